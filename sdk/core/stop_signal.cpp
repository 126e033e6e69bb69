#include "core/stop_signal.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "core/thread_cancel.h"

namespace kq {

namespace {

struct StopState {
  std::mutex mu;
  std::condition_variable cv;
  uint64_t count = 0;
  std::set<std::function<void()>*> in_flight;
};

// Never destroyed: detached threads may wait or stop while the process exits.
StopState& state() {
  static StopState* s = new StopState();
  return *s;
}

}  // namespace

uint64_t stop_count() {
  StopState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.count;
}

void signal_stop() {
  StopState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  ++s.count;
  // Under the lock, so no scope can end (and its context go away) while its
  // cancel runs.
  for (auto* cancel : s.in_flight) (*cancel)();
  s.cv.notify_all();
}

bool stopped_since(uint64_t since) { return since != kUnstoppable && stop_count() != since; }

bool sleep_unless_stopped(uint64_t since, int64_t ms) {
  const auto duration = std::chrono::milliseconds(ms < 0 ? 0 : ms);
  // Every caller's frames unwind cleanly from here: a pthread_cancel held
  // off while the library worked ends the thread in this pause.
  return cancellable_wait([&] {
    if (since == kUnstoppable) {
      std::this_thread::sleep_for(duration);
      return false;
    }
    StopState& s = state();
    std::unique_lock<std::mutex> lock(s.mu);
    return s.cv.wait_for(lock, duration, [&] { return s.count != since; });
  });
}

CancelOnStop::CancelOnStop(uint64_t since, std::function<void()> cancel) : cancel_(std::move(cancel)) {
  if (since == kUnstoppable) {
    cancel_ = nullptr;
    return;
  }
  StopState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.count != since) cancel_();
  s.in_flight.insert(&cancel_);
}

CancelOnStop::~CancelOnStop() {
  if (!cancel_) return;
  StopState& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.in_flight.erase(&cancel_);
}

}  // namespace kq
