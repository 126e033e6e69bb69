// What the current-tick, last-tick and latest-price queries ask of the
// backtest engine in run mode 2. The engine sits above this layer and
// registers its answers when it starts (sdk/backtest); until then those
// queries return 1030 in run mode 2.
#pragma once

#include "data.pb.h"
#include "separate.bandwidth.service.pb.h"

namespace kq {

struct BacktestQueryHooks {
  // backtest_current: one tick per symbol of the comma list at the backtest
  // clock (`fields` as the live query takes it); 0 or the failure code.
  int (*current_ticks)(const char* symbols, const char* fields, data::api::Ticks& ticks) = nullptr;
  // The latest price of each symbol at the backtest clock; 0 or the code.
  int (*latest_prices)(const char* symbols, separate::api::LatestPriceRsp& prices) = nullptr;
  // backtest_get_ticks: appends the last replayed tick of each symbol; 0 or
  // the failure code (the ticks appended so far stay).
  int (*get_ticks)(const char* symbols, data::api::Ticks& ticks, bool include_call_auction) = nullptr;
};

// Replaces the registered hooks (a null member unregisters that one).
void set_backtest_query_hooks(const BacktestQueryHooks& hooks);
BacktestQueryHooks backtest_query_hooks();

}  // namespace kq
