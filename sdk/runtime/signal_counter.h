// A counting latch: one thread waits until n others have signalled, or until
// its test says to stop waiting early (the backtest prefetch stops at the
// first failed download).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace kq {

class CSignalCounter {
 public:
  explicit CSignalCounter(int n) : count(n) {}
  CSignalCounter(const CSignalCounter&) = delete;
  CSignalCounter& operator=(const CSignalCounter&) = delete;

  // Not locked: set it before any task can signal.
  void set_event_handler(bool (*handler)(void*), void* arg) {
    event_handler = handler;
    handler_arg = arg;
  }
  void signal();
  // Returns once the count reaches 0, or after a waking at which the handler
  // returns false. The handler runs with the lock held: it must not signal.
  void wait();

 private:
  int count;
  std::mutex mutex;
  std::condition_variable signal_cond;
  bool (*event_handler)(void*) = nullptr;
  void* handler_arg = nullptr;
};

// Shared so that a task finishing after the waiter gave up still finds it.
using signal_counter_ptr = std::shared_ptr<CSignalCounter>;

}  // namespace kq
