// Orders in backtest mode: ids and creation time from the backtest clock,
// market orders priced with the next replayed price, PlaceOrders on the
// backtest service, and the answer queued until the strategy's current
// callback has returned.
#pragma once

#include "account.pb.h"
#include "trade.query.service.pb.h"
#include "trade.service.pb.h"

namespace kq {

struct BacktestRun;

// The orders as the strategy gets them back are appended to `result`; the
// service's answer waits in the run until the current callback returns.
int backtest_place_order(BacktestRun& run, const core::api::Orders& orders, core::api::Orders& result);
// One closing market order per held position; 0 without a call when nothing
// is held.
int backtest_close_all_positions(BacktestRun& run, const trade::api::CloseAllPositionsReq& request,
                                 core::api::Orders& result);
int backtest_get_entrustable_volume_by_symbol(BacktestRun& run,
                                              const trade::api::GetEntrustableVolumeBySymbolReq& request,
                                              trade::api::GetEntrustableVolumeBySymbolRsp& reply);
// The local acceptance check; fills `reason` when it refuses.
bool _backtest_check_order(const core::api::Order& order, std::string& reason);

}  // namespace kq
