/*
 * Wraps Paho's MQTTClient_connect so a test can stop one connect either before the real call
 * (hold_next_call) or after it has failed (hold_next_failure). Arming is one-shot: the first
 * matching connect clears it, sets g_holding and waits on g_cv until release, which a test can
 * wait for by polling holding(). All state is under g_mu.
 */
#include "late_connect.h"

#include <MQTTClient.h>
#include <dlfcn.h>

#include <condition_variable>
#include <mutex>

namespace lateconnect {
namespace {

enum class Armed { kNo, kFailure, kCall };

std::mutex g_mu;
std::condition_variable g_cv;
Armed g_armed = Armed::kNo;
bool g_holding = false;

void arm(Armed what) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_armed = what;
}

// Under g_mu: waits here when `what` is armed.
void hold_if(std::unique_lock<std::mutex>& lock, Armed what) {
  if (g_armed != what) return;
  g_armed = Armed::kNo;
  g_holding = true;
  g_cv.wait(lock, [] { return !g_holding; });
}

}  // namespace

void hold_next_failure() { arm(Armed::kFailure); }
void hold_next_call() { arm(Armed::kCall); }

bool holding() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_holding;
}

void release() {
  std::lock_guard<std::mutex> lock(g_mu);
  // Also drops an arm no connect has used yet.
  g_armed = Armed::kNo;
  g_holding = false;
  g_cv.notify_all();
}

}  // namespace lateconnect

extern "C" int MQTTClient_connect(MQTTClient handle, MQTTClient_connectOptions* options) {
  using Real = int (*)(MQTTClient, MQTTClient_connectOptions*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "MQTTClient_connect"));
  {
    std::unique_lock<std::mutex> lock(lateconnect::g_mu);
    lateconnect::hold_if(lock, lateconnect::Armed::kCall);
  }
  // With no real function found, the call counts as a failure.
  const int rc = real ? real(handle, options) : MQTTCLIENT_FAILURE;
  // A successful connect is never held; a kFailure arm stays set for a later failing call.
  if (rc == MQTTCLIENT_SUCCESS) return rc;
  std::unique_lock<std::mutex> lock(lateconnect::g_mu);
  lateconnect::hold_if(lock, lateconnect::Armed::kFailure);
  return rc;
}
