// The carrier of live events between the network and timer threads that
// produce them and the strategy's thread that consumes them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace kq {

// One event: a name ("data.api.Tick", "init", ...), a payload block and its
// length. The record owns the block until the consumer frees it with
// FreeBuffer(data, len).
struct CLiveMessage {
  char name[64];
  char* data;
  int32_t len;
};

// Unbounded: a slow strategy delays events, it never loses them.
//
// Waking a sleeping thread costs the producer (a network thread) and the
// consumer several microseconds each, more than handing over the event. So
// a post signals only a consumer that sleeps, and a consumer that finds the
// queue empty first watches it for up to kPollSpinMicros (yielding its CPU
// to any other runnable thread) before it sleeps: at high rates it rarely
// sleeps, and producers rarely signal. The watch costs at most 50 us of CPU
// per gap between events, nothing when no event comes.
class CLiveMessageQueue {
 public:
  static constexpr int kPollSpinMicros = 50;

  int post_back(const CLiveMessage& m);
  int post_front(const CLiveMessage& m);
  // 0 with a record, or -1 when none arrived within one second (`wait`).
  int pop_front(CLiveMessage& out);
  int pop_front(CLiveMessage& out, std::chrono::milliseconds wait);
  size_t size();

  // Consumers asleep in pop_front right now, and how many posts have
  // signalled one so far (tests, benchmarks).
  int sleepers();
  uint64_t signals() const { return signals_.load(std::memory_order_relaxed); }

 private:
  int post(const CLiveMessage& m, bool front);

  std::mutex lock_;
  std::condition_variable cond_;
  std::deque<CLiveMessage> list_;
  int sleepers_ = 0;
  // list_.size(), readable without the lock by a spinning consumer.
  std::atomic<size_t> count_{0};
  std::atomic<uint64_t> signals_{0};
};

CLiveMessageQueue* get_message_queue();

constexpr int kBlockSize = 1024;

// Payloads of up to 1024 bytes come from a pool of fixed blocks, larger ones
// from the heap; FreeBuffer needs the length the block was obtained with.
char* MallocBuffer(int n);
void FreeBuffer(void* p, int n);

// Copies the payload into a new block; the caller keeps what it passed.
void convert_single_message(const char* name, const void* data, int len, CLiveMessage& out);
int post_back_single_live_message(const char* name, const void* data, int len);
// For urgent events ("stop", "schedule"): taken before everything queued.
int post_front_single_live_message(const char* name, const void* data, int len);

void MySleep(unsigned long ms);
int64_t MyAtoi64(const char* text);

}  // namespace kq
