#include "held_receive_thread.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace heldthread {
namespace {

// The name Paho gives its receive thread, cut as the kernel keeps it.
const char kName[] = "MQTTClient_run";

// A hold of kUntilReleased lasts until release_holds.
constexpr long long kUntilReleased = -1;
std::atomic<long long> g_hold_ms{0};
std::atomic<int> g_starts{0};
std::atomic<int> g_in_hold{0};
std::atomic<int> g_most_in_hold{0};
std::mutex g_mu;
std::condition_variable g_released_cv;
long long g_releases = 0;

void hold() {
  const long long ms = g_hold_ms.load();
  if (ms != kUntilReleased) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  std::unique_lock<std::mutex> lock(g_mu);
  const long long at = g_releases;
  g_released_cv.wait(lock, [at] { return g_releases != at; });
}

}  // namespace

void hold_starts(std::chrono::milliseconds hold) { g_hold_ms.store(hold.count()); }
void hold_starts_until_released() { g_hold_ms.store(kUntilReleased); }
void release_holds() {
  g_hold_ms.store(0);
  std::lock_guard<std::mutex> lock(g_mu);
  ++g_releases;
  g_released_cv.notify_all();
}
int starts() { return g_starts.load(); }
int in_hold() { return g_in_hold.load(); }
int most_in_hold() { return g_most_in_hold.load(); }

int named_receive_threads() {
  int n = 0;
  std::error_code ec;
  // By the process id: the test may hide "/proc/self/task" from the library.
  const std::string tasks = "/proc/" + std::to_string(getpid()) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == kName) ++n;
  }
  return n;
}

}  // namespace heldthread

// Named first, then held: a thread out of its hold is always counted.
extern "C" int pthread_setname_np(pthread_t thread, const char* name) {
  using Real = int (*)(pthread_t, const char*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_setname_np"));
  const int rc = real ? real(thread, name) : 0;
  if (std::strcmp(name, heldthread::kName) == 0 && pthread_equal(thread, pthread_self())) {
    const int held = heldthread::g_in_hold.fetch_add(1) + 1;
    int most = heldthread::g_most_in_hold.load();
    while (held > most && !heldthread::g_most_in_hold.compare_exchange_weak(most, held)) {
    }
    heldthread::g_starts.fetch_add(1);
    heldthread::hold();
    heldthread::g_in_hold.fetch_sub(1);
  }
  return rc;
}
