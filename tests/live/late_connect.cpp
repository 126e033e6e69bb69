#include "late_connect.h"

#include <MQTTClient.h>
#include <dlfcn.h>

#include <condition_variable>
#include <mutex>

namespace lateconnect {
namespace {

std::mutex g_mu;
std::condition_variable g_cv;
bool g_armed = false;
bool g_holding = false;

}  // namespace

void hold_next_failure() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_armed = true;
}

bool holding() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_holding;
}

void release() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_armed = false;
  g_holding = false;
  g_cv.notify_all();
}

}  // namespace lateconnect

extern "C" int MQTTClient_connect(MQTTClient handle, MQTTClient_connectOptions* options) {
  using Real = int (*)(MQTTClient, MQTTClient_connectOptions*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "MQTTClient_connect"));
  const int rc = real ? real(handle, options) : MQTTCLIENT_FAILURE;
  if (rc == MQTTCLIENT_SUCCESS) return rc;
  std::unique_lock<std::mutex> lock(lateconnect::g_mu);
  if (!lateconnect::g_armed) return rc;
  lateconnect::g_armed = false;
  lateconnect::g_holding = true;
  lateconnect::g_cv.wait(lock, [] { return !lateconnect::g_holding; });
  return rc;
}
