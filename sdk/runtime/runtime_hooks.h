// Everything the runtime needs from the layers above it (trading, the live
// connections), in one place; the backtest is one interface of its own
// (runtime/backtest_mode.h). Each member names who registers it; providers
// register during static initialisation, and a member that is not
// registered is skipped (a step counts as 0).
#pragma once

#include <cstdint>

namespace kq {

// kqi_init's live start-up steps (runtime/live_startup.cpp).
struct LiveStartupHooks {
  // Registered by trading (trade/account_status.cpp): account resolution
  // and the account-status table.
  int (*check_account_ids)() = nullptr;
  int (*check_account_status)() = nullptr;
  // Registered by trading: kqi_del_parameters(NULL), the order cache
  // (get_mem_context) and the smart re-order manager; their results are
  // not used.
  int (*del_parameters)() = nullptr;
  void (*start_order_cache)() = nullptr;
  void (*start_smart_reorder)() = nullptr;
  // Registered by the live connections (live/live_connections.cpp): the
  // connections of kqi_connect; waits end on a kqi_stop after the stop
  // count given.
  int (*connect)(uint64_t since) = nullptr;
};

// What kqi_stop runs for the layers above, before it returns (after the
// stop hook below).
struct StopHooks {
  // Registered by the smart re-order manager (trade/smart_reorder.cpp):
  // ends the running tasks; once it returns none of them places an order.
  void (*stop_smart_reorder)() = nullptr;
};

LiveStartupHooks& live_startup_hooks();
StopHooks& stop_hooks();

// What kqi_stop runs before it clears the run flag. Registered by the
// worker (runtime/worker.cpp), which stops its timers; may be replaced at
// any time from any thread.
using StopHook = void (*)();
void set_stop_hook(StopHook hook);
void run_stop_hook();

}  // namespace kq
