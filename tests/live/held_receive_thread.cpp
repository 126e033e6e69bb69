#include "held_receive_thread.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace heldthread {
namespace {

// The name Paho gives its receive thread, cut as the kernel keeps it.
const char kName[] = "MQTTClient_run";

std::atomic<long long> g_hold_ms{0};
std::atomic<int> g_starts{0};
std::atomic<int> g_in_hold{0};

}  // namespace

void hold_starts(std::chrono::milliseconds hold) { g_hold_ms.store(hold.count()); }
int starts() { return g_starts.load(); }
int in_hold() { return g_in_hold.load(); }

int named_receive_threads() {
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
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
    heldthread::g_in_hold.fetch_add(1);
    heldthread::g_starts.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(heldthread::g_hold_ms.load()));
    heldthread::g_in_hold.fetch_sub(1);
  }
  return rc;
}
