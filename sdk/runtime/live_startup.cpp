// kqi_init: the live start-up, in the order the platform expects (accounts
// before connections, connections before timers), and the registry of the
// steps other layers provide.
#include <atomic>

#include "core/c_boundary.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/stop_signal.h"
#include "core/text.h"
#include "discovery/discovery.h"
#include "kqcsdk.h"
#include "runtime/msg_status.h"
#include "runtime/runtime_state.h"
#include "runtime/runtime_hooks.h"
#include "runtime/worker.h"

namespace kq {

LiveStartupHooks& live_startup_hooks() {
  static LiveStartupHooks hooks;
  return hooks;
}

StopHooks& stop_hooks() {
  static StopHooks hooks;
  return hooks;
}

namespace {

int run_step(int (*step)()) { return step ? step() : 0; }
void run_step(void (*step)()) {
  if (step) step();
}

// What both live set-ups start once connected. Nothing is rolled back on a
// later failure: threads are detached and live until the process ends.
void start_background(bool simtrade_only) {
  g_work.start();
  if (simtrade_only) {
    g_work.start_keep_alive();
  } else {
    g_work.start_strategy_status();  // its first report's result is not used
  }
  g_msg_status.start();
}

// The caller's ids that become trade-topic levels, stored by their setters
// as given: one that is not MQTT UTF-8 could never be subscribed, and
// start-up would wait for it forever.
int check_topic_ids(const CConfig& cfg) {
  bool bad = false;
  if (!cfg.simtrade_only && !is_mqtt_utf8(cfg.strategy_id)) {
    set_ext_errormsg("the strategy id is not valid UTF-8 text");
    bad = true;
  }
  for (const AccountidCtx& acc : *g_account_ids.snapshot()) {
    if (is_mqtt_utf8(acc.account_id)) continue;
    set_ext_errormsg("an account id is not valid UTF-8 text");
    bad = true;
  }
  if (!bad) return 0;
  KQ_LOG_ERROR("kqi_init refused: " << ext_errormsg());
  return ERR_INVALID_PARAMETER;
}

// kqi_init runs once per process. Until a step has started something
// (connections, threads, caches) a failed run may be repeated; from then on
// every later call is refused and changes nothing, since a second set of
// clients would deliver every event twice.
enum InitState { kInitIdle, kInitRunning, kInitStarted };
std::atomic<int> g_init_state{kInitIdle};

int live_init() {
  // A stop from another thread from here on ends the start-up's waits.
  const uint64_t since = stop_count();
  CConfig* cfg = get_config();
  const LiveStartupHooks& h = live_startup_hooks();
  if (int rc = check_topic_ids(*cfg)) return rc;
  if (int rc = query_data_service_addr()) return rc;

  if (!cfg->simtrade_only) {
    if (int rc = run_step(h.check_account_ids)) return rc;
    g_init_state.store(kInitStarted);
    run_step(h.check_account_status);
    run_step(h.del_parameters);
    run_step(h.start_order_cache);
    run_step(h.start_smart_reorder);
  }
  g_init_state.store(kInitStarted);
  const int rc = h.connect ? h.connect(since) : 0;
  // The events of the connection are delivered here, on this thread: a
  // child forked in one of their callbacks comes back this way, with the
  // parent's connections, and starts nothing of its own.
  if (int refused = refuse_in_forked_child("kqi_init")) return refused;
  if (rc != 0) return rc;
  start_background(cfg->simtrade_only);
  return 0;
}

int live_init_once() {
  int idle = kInitIdle;
  if (!g_init_state.compare_exchange_strong(idle, kInitRunning)) {
    KQ_LOG_ERROR("kqi_init: already called");
    set_ext_errormsg("kqi_init has already been called");
    return ERR_MODE_NOT_SUPPORT;
  }
  // However live_init ends (a code, an exception, or a forced unwind of the
  // thread while it waits), a failure before anything started leaves the
  // next call free to retry.
  struct ReleaseRunning {
    ~ReleaseRunning() {
      int running = kInitRunning;
      g_init_state.compare_exchange_strong(running, kInitIdle);
    }
  } release;
  return live_init();
}

}  // namespace
}  // namespace kq

KQ_API int kqi_init(void) {
  // -1: an internal failure, not a caller error.
  return KQ_C_ENTRY(ClearMessage, -1, [] {
    if (!kq::in_live()) return 0;
    return kq::live_init_once();
  });
}
