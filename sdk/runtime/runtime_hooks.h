// What start-up, the run loop and the clock need from the layers above the
// runtime (trading, backtest, connections) and from the tick cache. Each
// provider registers its functions during static initialisation; a step
// whose function is not registered is skipped (and counts as 0).
#pragma once

namespace kq {

struct LiveStartupHooks {
  // Trading: account resolution and the account-status table.
  int (*check_account_ids)() = nullptr;
  int (*check_account_status)() = nullptr;
  // Trading: kqi_del_parameters(NULL), the order cache (get_mem_context) and
  // the smart re-order manager; their results are not used.
  int (*del_parameters)() = nullptr;
  void (*start_order_cache)() = nullptr;
  void (*start_smart_reorder)() = nullptr;
  // Connections: kqi_connect.
  int (*connect)() = nullptr;
  // The latest-tick cache (CContext::start).
  void (*start_tick_cache)() = nullptr;
};

// Backtest mode: the playback and its clock.
struct BacktestHooks {
  int (*playback_run)() = nullptr;
  double (*clock)() = nullptr;
};

LiveStartupHooks& live_startup_hooks();
BacktestHooks& backtest_hooks();

// The backtest's local-data-cache flag, set by kqi_set_backtest_config and
// read by the playback.
extern int g_check_cache;

}  // namespace kq
