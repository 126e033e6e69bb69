// What the current-tick, last-tick and latest-price queries ask of the
// backtest engine in run mode 2. The engine sits above this layer and
// registers its answers when it starts; until then those queries return
// 1030 in run mode 2.
#pragma once

#include "data.pb.h"

namespace kq {

struct BacktestQueryHooks {
  // backtest_current: one entry per symbol at the backtest clock, serialized
  // into the return buffer as data.api.Ticks (form 0) or
  // separate.api.LatestPriceRsp (form 1); 0 or the failure code.
  int (*current)(const char* symbols, const char* fields, int form, void** reply, int* reply_length) = nullptr;
  // backtest_get_ticks: appends the last replayed tick of each symbol; 0 or
  // the failure code (the ticks appended so far stay).
  int (*get_ticks)(const char* symbols, data::api::Ticks& ticks, bool include_call_auction) = nullptr;
};

// Replaces the registered hooks (a null member unregisters that one).
void set_backtest_query_hooks(const BacktestQueryHooks& hooks);
BacktestQueryHooks backtest_query_hooks();

}  // namespace kq
