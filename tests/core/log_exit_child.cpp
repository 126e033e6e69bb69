// A process whose threads log without pause while its main thread returns
// from main: the normal exit path (exit handlers, static destructors, the
// libraries' teardown) runs with log lines in flight, as it does when MQTT,
// bus or timer threads outlive the program. Exits 0 unless the exit crashes.
#include <log4cplus/nullappender.h>

#include <atomic>
#include <thread>

#include "core/logging.h"

int main() {
  // Every line takes the whole path through log4cplus, but none reaches a file.
  kq::logger().removeAllAppenders();
  kq::logger().addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender()));
  constexpr int kThreads = 4;
  static std::atomic<int> started{0};
  for (int i = 0; i < kThreads; ++i) {
    std::thread([i] {
      for (long n = 0;; ++n) {
        KQ_LOG_INFO("line " << n << " of thread " << i);
        if (n == 0) started.fetch_add(1);
      }
    }).detach();
  }
  while (started.load() < kThreads) std::this_thread::yield();
  return 0;
}
