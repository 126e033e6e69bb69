#include "runtime/live_queue.h"

#include <boost/pool/pool.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace kq {

namespace {

class CMdPool {
 public:
  explicit CMdPool(int len) : len_(len), pool_(len, 32) {}
  char* take() {
    boost::unique_lock<boost::shared_mutex> lock(mu_);
    void* p = pool_.malloc();
    if (!p) throw std::bad_alloc();
    return static_cast<char*>(p);
  }
  void give_back(void* p) {
    boost::unique_lock<boost::shared_mutex> lock(mu_);
    pool_.free(p);
  }
  int len() const { return len_; }

 private:
  int len_;
  boost::shared_mutex mu_;
  boost::pool<> pool_;
};

// Process-wide and never destroyed: detached threads may still post or free
// blocks while static destructors run at exit.
CMdPool* pool() {
  static CMdPool* p = new CMdPool(kBlockSize);
  return p;
}

[[maybe_unused]] CLiveMessageQueue* const g_message_queue = get_message_queue();
[[maybe_unused]] CMdPool* const g_mem_pool = pool();

}  // namespace

int CLiveMessageQueue::post(const CLiveMessage& m, bool front) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (front)
      list_.push_front(m);
    else
      list_.push_back(m);
    count_.store(list_.size(), std::memory_order_release);
    wake = sleepers_ > 0;
  }
  if (wake) {
    signals_.fetch_add(1, std::memory_order_relaxed);
    cond_.notify_one();
  }
  return 0;
}

int CLiveMessageQueue::post_back(const CLiveMessage& m) { return post(m, false); }

int CLiveMessageQueue::post_front(const CLiveMessage& m) { return post(m, true); }

int CLiveMessageQueue::pop_front(CLiveMessage& out) { return pop_front(out, std::chrono::seconds(1)); }

int CLiveMessageQueue::pop_front(CLiveMessage& out, std::chrono::milliseconds wait) {
  if (count_.load(std::memory_order_acquire) == 0) {
    // Yielding, not pausing: on a busy machine the threads that produce the
    // next event (the broker, the receive thread) get this CPU meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kPollSpinMicros);
    while (count_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  }
  std::unique_lock<std::mutex> lock(lock_);
  if (list_.empty()) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Counted out again however the wait ends: a thread cancelled in it
    // unwinds from here with the lock held.
    struct Sleeping {
      int& count;
      ~Sleeping() { --count; }
    } sleeping{++sleepers_};
    while (list_.empty() && cond_.wait_until(lock, deadline) != std::cv_status::timeout) {
    }
    if (list_.empty()) return -1;
  }
  out = list_.front();
  list_.pop_front();
  count_.store(list_.size(), std::memory_order_release);
  return 0;
}

size_t CLiveMessageQueue::size() {
  std::lock_guard<std::mutex> lock(lock_);
  return list_.size();
}

int CLiveMessageQueue::sleepers() {
  std::lock_guard<std::mutex> lock(lock_);
  return sleepers_;
}

CLiveMessageQueue* get_message_queue() {
  static CLiveMessageQueue* q = new CLiveMessageQueue();
  return q;
}

char* MallocBuffer(int n) {
  if (n > pool()->len()) return new char[n];
  return pool()->take();
}

void FreeBuffer(void* p, int n) {
  if (!p) return;
  if (n > pool()->len()) {
    delete[] static_cast<char*>(p);
  } else {
    pool()->give_back(p);
  }
}

void convert_single_message(const char* name, const void* data, int len, CLiveMessage& out) {
  if (len < 0) len = 0;
  std::memset(out.name, 0, sizeof out.name);
  if (name) std::strncpy(out.name, name, sizeof out.name - 1);  // cut, always terminated
  out.len = len;
  char* buf = MallocBuffer(len);
  std::memset(buf, 0, len > kBlockSize ? kBlockSize : kBlockSize);
  if (len > 0 && data) std::memcpy(buf, data, static_cast<size_t>(len));
  out.data = buf;
}

int post_back_single_live_message(const char* name, const void* data, int len) {
  CLiveMessage m;
  convert_single_message(name, data, len, m);
  return get_message_queue()->post_back(m);
}

int post_front_single_live_message(const char* name, const void* data, int len) {
  CLiveMessage m;
  convert_single_message(name, data, len, m);
  return get_message_queue()->post_front(m);
}

void MySleep(unsigned long ms) { std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000ULL)); }

int64_t MyAtoi64(const char* text) { return text ? std::strtoll(text, nullptr, 10) : 0; }

}  // namespace kq
