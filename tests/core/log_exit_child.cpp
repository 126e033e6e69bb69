// A process whose threads log without pause while its main thread returns
// from main: the normal exit path (exit handlers, static destructors, the
// libraries' teardown) runs with log lines in flight, as it does when MQTT,
// bus or timer threads outlive the program. Prints "log <its log file>"
// first. Exits 0 unless the exit crashes.
#include <atomic>
#include <cstdio>
#include <thread>

#include "core/logging.h"

int main() {
  std::printf("log %s\n", kq::log_file_path());
  std::fflush(stdout);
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
