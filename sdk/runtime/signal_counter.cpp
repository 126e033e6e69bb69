#include "runtime/signal_counter.h"

namespace kq {

void CSignalCounter::signal() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    --count;
  }
  signal_cond.notify_one();
}

void CSignalCounter::wait() {
  std::unique_lock<std::mutex> lock(mutex);
  while (count > 0) {
    signal_cond.wait(lock);
    if (event_handler && !event_handler(handler_arg)) break;
  }
}

}  // namespace kq
