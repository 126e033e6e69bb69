// What the trading functions hand to the backtest in run mode 2: placement,
// close-all, the entrustable-volume query and the order, cash, position and
// execution-report queries are answered by the simulated book and the
// backtest service instead of the trading service. The backtest
// (sdk/backtest) registers these during static initialisation; while a
// member is not registered the function it serves returns 1030 in run mode 2.
// Every hook runs on the strategy's thread and fills a message; the trading
// function turns it into bytes or records for its caller.
#pragma once

#include "account.pb.h"
#include "trade.query.service.pb.h"
#include "trade.service.pb.h"

namespace kq {

struct BacktestTradeHooks {
  // backtest_place_order: the orders as placed are appended to `result`.
  int (*place_order)(const core::api::Orders& orders, core::api::Orders& result) = nullptr;
  // backtest_close_all_positions: one closing order per held position.
  int (*close_all_positions)(const trade::api::CloseAllPositionsReq& request, core::api::Orders& result) = nullptr;
  // backtest_get_entrustable_volume_by_symbol.
  int (*get_entrustable_volume)(const trade::api::GetEntrustableVolumeBySymbolReq& request,
                                trade::api::GetEntrustableVolumeBySymbolRsp& reply) = nullptr;
  // The simulated book's answers: backtest_get_orders,
  // backtest_get_unfinished_orders, backtest_get_cash, backtest_get_positions
  // and backtest_get_execrpt.
  int (*get_orders)(const trade::api::GetOrdersReq& request, core::api::Orders& reply) = nullptr;
  int (*get_unfinished_orders)(const trade::api::GetUnfinishedOrdersReq& request, core::api::Orders& reply) = nullptr;
  int (*get_cash)(const trade::api::GetCashReq& request, core::api::Cashes& reply) = nullptr;
  int (*get_positions)(const trade::api::GetPositionsReq& request, core::api::Positions& reply) = nullptr;
  int (*get_execrpts)(const trade::api::GetExecrptsReq& request, core::api::ExecRpts& reply) = nullptr;
};

// The one registry; members are set once at load and read afterwards.
BacktestTradeHooks& backtest_trade_hooks();

}  // namespace kq
