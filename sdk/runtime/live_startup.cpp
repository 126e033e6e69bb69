// kqi_init: the live start-up, in the order the platform expects (accounts
// before connections, connections before timers), and the registry of the
// steps other layers provide.
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "kqcsdk.h"
#include "runtime/msg_status.h"
#include "runtime/runtime_hooks.h"
#include "runtime/worker.h"

namespace kq {

LiveStartupHooks& live_startup_hooks() {
  static LiveStartupHooks hooks;
  return hooks;
}

BacktestHooks& backtest_hooks() {
  static BacktestHooks hooks;
  return hooks;
}

// The cache may be used unless kqi_set_backtest_config turns it off.
int g_check_cache = 1;

namespace {

int run_step(int (*step)()) { return step ? step() : 0; }
void run_step(void (*step)()) {
  if (step) step();
}

// What both live set-ups start once connected. Nothing is rolled back on a
// later failure: threads are detached and live until the process ends.
void start_background(const LiveStartupHooks& h, bool simtrade_only) {
  g_work.start();
  if (simtrade_only) {
    g_work.start_keep_alive();
  } else {
    g_work.start_strategy_status();  // its first report's result is not used
  }
  g_msg_status.start();
  run_step(h.start_tick_cache);
}

int live_init() {
  CConfig* cfg = get_config();
  const LiveStartupHooks& h = live_startup_hooks();
  if (int rc = cfg->query_data_service_addr()) return rc;

  if (!cfg->simtrade_only) {
    if (int rc = run_step(h.check_account_ids)) return rc;
    run_step(h.check_account_status);
    run_step(h.del_parameters);
    run_step(h.start_order_cache);
    run_step(h.start_smart_reorder);
  }
  if (int rc = run_step(h.connect)) return rc;
  start_background(h, cfg->simtrade_only);
  return 0;
}

}  // namespace
}  // namespace kq

KQ_API int kqi_init(void) {
  try {
    kq::zero_ext_errormsg_buf();
    if (kq::get_config()->mode != 1) return 0;
    return kq::live_init();
  } catch (const std::exception& e) {
    KQ_LOG_ERROR("kqi_init: " << e.what());
    return -1;  // an internal failure, not a caller error
  } catch (...) {
    KQ_LOG_ERROR("kqi_init: unknown exception");
    return -1;  // an internal failure, not a caller error
  }
}
