// The order, unfinished-order, cash, position and execution-report queries
// of the trading service, as rows of one table (trade_queries.cpp), and the
// message-level operations their bytes and record forms are built on.
#pragma once

#include "account.pb.h"
#include "rpc/call.h"
#include "trade.service.pb.h"

namespace kq {

// X(operation, bytes export, request, reply, row and C record, RPC, backtest hook, converter)
#define KQ_ACCOUNT_QUERIES(X)                                                                                   \
  X(_get_orders, kqi_get_orders_pb, GetOrdersReq, Orders, Order, GetOrders, get_orders, copy_msg_to_order)     \
  X(_get_unfinished_orders, kqi_get_unfinished_orders_pb, GetUnfinishedOrdersReq, Orders, Order,                \
    GetUnfinishedOrders, get_unfinished_orders, copy_msg_to_order)                                              \
  X(_get_cash, kqi_get_cash_pb, GetCashReq, Cashes, Cash, GetCash, get_cash, copy_msg_to_cash)                 \
  X(_get_positions, kqi_get_positions_pb, GetPositionsReq, Positions, Position, GetPositions, get_positions,    \
    copy_msg_to_position)                                                                                       \
  X(_get_execution_reports, kqi_get_execution_reports_pb, GetExecrptsReq, ExecRpts, ExecRpt, GetExecrpts,       \
    get_execrpts, copy_msg_to_execrpt)

// Each operation applies the all-accounts rule: the request's account, or
// every account of the strategy in list order, joined into `reply` in that
// order. One failed account fails the try and the query starts again from
// the first account, up to 5 tries one right after the other; the code of
// the last try. Run mode 2: the simulated book's answer (1030 while the
// backtest has not registered it). Strategy's thread.
#define KQ_DECLARE_ACCOUNT_QUERY(op, bytes_export, request, reply, row, rpc, hook, convert) \
  int op(const trade::api::request& request_msg, core::api::reply& reply_msg);
KQ_ACCOUNT_QUERIES(KQ_DECLARE_ACCOUNT_QUERY)
#undef KQ_DECLARE_ACCOUNT_QUERY

// The account's orders as the order cache asks for them: one GetOrders call
// with the request unchanged (no properties, no account rule, any run mode,
// any thread); the gRPC status as it came, or the code of a reply that does
// not parse.
TryEnd _get_single_orders(const trade::api::GetOrdersReq& request, core::api::Orders& orders);

}  // namespace kq
