// The account queries of the trading service: one frame (the all-accounts
// rule and its tries) expanded for every row of KQ_ACCOUNT_QUERIES, in the
// bytes, record and single-account (_pb_v2) forms; and the child orders of
// an algo order.
#include "trade/trade_queries.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/c_boundary.h"
#include "core/config.h"
#include "core/errors.h"
#include "kqcsdk.h"
#include "records/converters.h"
#include "rpc/call.h"
#include "rpc/message_bytes.h"
#include "trade/order_properties.h"
#include "trade/request_checks.h"
#include "core/comma_list.h"
#include "trade/trade_channel.h"
#include "trade/trade_common.h"

namespace kq {

namespace {

// Number of tries of an all-accounts query; repeat_tries gets no pause between them.
constexpr int kQueryTries = 5;
// The single-account (_pb_v2) form makes 5 tries, kSingleAccountPauseMs apart.
constexpr int kSingleAccountTries = 5;
constexpr int64_t kSingleAccountPauseMs = 1000;

// For each row of KQ_ACCOUNT_QUERIES, this defines a traits struct named after the rpc (GetOrders
// gives GetOrdersRow). It binds the request, reply and row messages, the global record type of the
// same name as the row, the stub method, the backtest member and the row-to-record converter;
// every template below takes it as Q.
#define KQ_ACCOUNT_QUERY_ROW(op, bytes_export, request, reply, row, rpc, hook, convert)           \
  struct rpc##Row {                                                                               \
    using Request = trade::api::request;                                                          \
    using Reply = core::api::reply;                                                               \
    using Row = core::api::row;                                                                   \
    using Record = ::row;                                                                         \
    static constexpr const char* kName = #rpc;                                                    \
    static constexpr auto kMethod = &TradeService::Stub::rpc;                                     \
    static constexpr auto kBacktest = &BacktestMode::hook;                                        \
    static constexpr int (*kConvert)(const Row&, Record&) noexcept = &convert;                    \
  };
KQ_ACCOUNT_QUERIES(KQ_ACCOUNT_QUERY_ROW)
#undef KQ_ACCOUNT_QUERY_ROW

// One account's query: the order properties on the request, one call.
template <class Q>
int query_one_account(typename Q::Request& request, typename Q::Reply& reply) {
  // The order properties are written into the per-account request just before each call.
  set_properties(request.mutable_properties());
  return Rpc<TradeService>::once<Q::kMethod>(CallSpec{Q::kName}, request, reply);
}

// A simulated-trading-only process asks for the day's orders of the account
// instead: only the account, the client order ids and the properties carry
// over (all the day's orders come back whatever symbols were asked for).
trade::api::GetIntradayOrdersReq conver_order_request(const trade::api::GetOrdersReq& request) {
  // Symbols are not carried over, so the caller's symbol filter does not narrow this reply.
  trade::api::GetIntradayOrdersReq intraday;
  intraday.set_account_id(request.account_id());
  *intraday.mutable_cl_ord_ids() = request.cl_ord_ids();
  *intraday.mutable_properties() = request.properties();
  return intraday;
}

// Specialising for GetOrdersRow replaces the generic one-account call for order queries only;
// simtrade_only alone picks between the two services.
template <>
int query_one_account<GetOrdersRow>(trade::api::GetOrdersReq& request, core::api::Orders& reply) {
  if (!get_config()->simtrade_only) {
    set_properties(request.mutable_properties());
    return Rpc<TradeService>::once<&TradeService::Stub::GetOrders>(CallSpec{"GetOrders"}, request, reply);
  }
  trade::api::GetIntradayOrdersReq intraday = conver_order_request(request);
  set_properties(intraday.mutable_properties());
  return Rpc<TradeService>::once<&TradeService::Stub::GetIntradayOrders>(CallSpec{"GetIntradayOrders"}, intraday,
                                                                         reply);
}

// One try of the all-accounts rule on a fresh copy of the caller's request.
template <class Q>
int query_accounts_once(const typename Q::Request& request, typename Q::Reply& joined) {
  // The reply is cleared first, so a retry by repeat_tries does not append to the rows of a failed
  // earlier try.
  joined.Clear();
  // The backtest answers the whole request itself, without account resolution.
  if (in_backtest()) return backtest_answer(Q::kBacktest, request, joined);
  if (int rc = check_account_ids()) return rc;
  // An empty account id means every resolved account; otherwise only the given one. Example:
  // accounts A and B with an empty id make two calls, and A's rows come before B's.
  const std::vector<std::string> ids =
      request.account_id().empty() ? all_account_ids() : std::vector<std::string>{request.account_id()};
  // The request is copied so the caller's request stays unchanged while account_id is rewritten
  // for each account.
  typename Q::Request per_account = request;
  for (const auto& id : ids) {
    per_account.set_account_id(id);
    typename Q::Reply part;
    // A failure on any account also discards the rows already gathered from earlier accounts, so
    // the result is every account or nothing.
    if (int rc = query_one_account<Q>(per_account, part)) {
      joined.Clear();
      return rc;
    }
    // Rows are moved out of the per-account reply instead of copied.
    for (auto& rec : *part.mutable_data()) *joined.add_data() = std::move(rec);
  }
  return 0;
}

template <class Q>
int query_accounts(const typename Q::Request& request, typename Q::Reply& reply) {
  // A backtest's query is the simulated book's answer, which kqi_stop does
  // not interrupt either.
  const OnStop on_stop = in_backtest() ? OnStop::kRunOn : OnStop::kEnd;
  // A live query stops retrying at kqi_stop; each try starts again from a cleared reply.
  return repeat_tries(Q::kName, kQueryTries, 0, on_stop, [&] { return query_accounts_once<Q>(request, reply); });
}

// The record form: the query's reply converted, never read back from bytes.
template <class Q>
int query_records(const typename Q::Request& request, typename Q::Record** rows, int* count) {
  // Null output pointers are refused before any query is made.
  if (!rows || !count) return ERR_INVALID_PARAMETER;
  typename Q::Reply reply;
  if (int rc = query_accounts<Q>(request, reply)) return rc;
  // Rows are converted with the row's kConvert into the returned record buffer.
  return records_to_returnbuf<typename Q::Record>(reply.data(), Q::kConvert, rows, count);
}

// The single-account form (_pb_v2): the single-account default instead of
// the all-accounts rule, no order properties, 5 tries 1000 ms apart.
template <class Q>
int query_single_account(const void* request, int request_len, void** reply, int* reply_len) {
  if (int rc = check_bytes_args(request, request_len, reply, reply_len)) return rc;
  typename Q::Request req;
  // The backtest path only parses and answers; it applies no account default and makes no retries.
  if (in_backtest()) {
    if (!req.ParseFromArray(request, request_len)) return ERR_PARSE_MESSAGE;
    typename Q::Reply rsp;
    if (int rc = backtest_answer(Q::kBacktest, req, rsp)) return rc;
    return reply_to_returnbuf(rsp, reply, reply_len);
  }
  zero_ext_errormsg_buf();
  if (!req.ParseFromArray(request, request_len)) return ERR_PARSE_MESSAGE;
  if (int rc = check_account_ids()) return rc;
  // An empty account id becomes the sole account; with no account or several, the code is returned
  // and no call is made.
  if (int rc = apply_single_account_default(*req.mutable_account_id())) return rc;
  typename Q::Reply rsp;
  int rc = repeat_tries(Q::kName, kSingleAccountTries, kSingleAccountPauseMs, OnStop::kEnd, [&] {
    // Each try starts from an empty reply, so a failed try leaves no rows behind.
    rsp.Clear();
    return Rpc<TradeService>::once<Q::kMethod>(CallSpec{Q::kName}, req, rsp);
  });
  if (rc != 0) return rc;
  return reply_to_returnbuf(rsp, reply, reply_len);
}

// Algo order ids as the Order record holds them: a child order matches when
// its record's text equals `algo_id`.
bool is_child_of(const core::api::Order& order, const char* algo_id) {
  // The reply's id passes through a buffer the size of the record's field before comparison, so
  // matching follows the text the record would store.
  char held[sizeof(Order::algo_order_id)];
  copy_text(held, order.algo_order_id());
  return std::strcmp(held, algo_id) == 0;
}

// The orders of the account (or of every account) whose algo order is
// `algo_id`, in order.
int child_orders(const char* account_id, const char* algo_id, core::api::Orders& children) {
  if (int rc = check_request_texts({account_id})) return rc;
  trade::api::GetOrdersReq request;
  if (account_id) request.set_account_id(account_id);
  core::api::Orders all;
  // Every order of the account, or of all accounts, is fetched and then filtered locally; no algo
  // filter is sent to the service.
  if (int rc = query_accounts<GetOrdersRow>(request, all)) return rc;
  for (auto& order : *all.mutable_data())
    if (is_child_of(order, algo_id ? algo_id : "")) *children.add_data() = std::move(order);
  return 0;
}

}  // namespace

// For each row this defines the named query function op, which is the all-accounts query with its
// tries.
#define KQ_DEFINE_ACCOUNT_QUERY(op, bytes_export, request, reply, row, rpc, hook, convert) \
  int op(const trade::api::request& request_msg, core::api::reply& reply_msg) {           \
    return query_accounts<rpc##Row>(request_msg, reply_msg);                              \
  }
KQ_ACCOUNT_QUERIES(KQ_DEFINE_ACCOUNT_QUERY)
#undef KQ_DEFINE_ACCOUNT_QUERY

TryEnd _get_single_orders(const trade::api::GetOrdersReq& request, core::api::Orders& orders) {
  // One call, with no tries and no order properties. The TryEnd lets the caller tell the SDK's own
  // failure apart from the gRPC status.
  return Rpc<TradeService>::status<&TradeService::Stub::GetOrders>(CallSpec{"GetOrders"}, request, orders);
}

}  // namespace kq

using namespace kq;

// For each row this defines a C export that parses the request bytes, runs op and returns the
// reply as bytes.
#define KQ_DEFINE_ACCOUNT_QUERY_EXPORT(op, bytes_export, request, reply, row, rpc, hook, convert)             \
  KQ_API int bytes_export(const void* request_bytes, int request_len, void** reply_bytes, int* reply_len) { \
    return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {                                       \
      return message_op_bytes<trade::api::request, core::api::reply>(request_bytes, request_len,           \
                                                                     reply_bytes, reply_len, &op);         \
    });                                                                                                    \
  }
KQ_ACCOUNT_QUERIES(KQ_DEFINE_ACCOUNT_QUERY_EXPORT)
#undef KQ_DEFINE_ACCOUNT_QUERY_EXPORT

KQ_API int kqi_get_orders(const char* account_id, const char* symbols, const char* cl_ord_ids, Order** rows,
                          int* count) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (int rc = check_request_texts({account_id, symbols, cl_ord_ids})) return rc;
    trade::api::GetOrdersReq request;
    if (account_id) request.set_account_id(account_id);
    // The comma lists of symbols and client order ids become repeated fields of the request.
    for (auto& s : list_items(symbols)) request.add_symbols(std::move(s));
    for (auto& id : list_items(cl_ord_ids)) request.add_cl_ord_ids(std::move(id));
    return query_records<GetOrdersRow>(request, rows, count);
  });
}

KQ_API int kqi_get_unfinished_orders(const char* account_id, Order** rows, int* count) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (int rc = check_request_texts({account_id})) return rc;
    trade::api::GetUnfinishedOrdersReq request;
    if (account_id) request.set_account_id(account_id);
    return query_records<GetUnfinishedOrdersRow>(request, rows, count);
  });
}

KQ_API int kqi_get_cash(const char* account_id, Cash** rows, int* count) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (int rc = check_request_texts({account_id})) return rc;
    trade::api::GetCashReq request;
    if (account_id) request.set_account_id(account_id);
    return query_records<GetCashRow>(request, rows, count);
  });
}

KQ_API int kqi_get_positions(const char* account_id, const char* symbol, int side, Position** rows, int* count) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (int rc = check_request_texts({account_id, symbol})) return rc;
    trade::api::GetPositionsReq request;
    if (account_id) request.set_account_id(account_id);
    if (symbol) request.set_symbol(symbol);
    // Side is sent as given, with no check here.
    request.set_side(side);
    return query_records<GetPositionsRow>(request, rows, count);
  });
}

KQ_API int kqi_get_execution_reports(const char* account_id, const char* cl_ord_id, int exec_type, ExecRpt** rows,
                                     int* count) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (int rc = check_request_texts({account_id, cl_ord_id})) return rc;
    trade::api::GetExecrptsReq request;
    if (account_id) request.set_account_id(account_id);
    if (cl_ord_id) request.set_cl_ord_id(cl_ord_id);
    // exec_type is sent as given.
    request.set_exec_type(exec_type);
    return query_records<GetExecrptsRow>(request, rows, count);
  });
}

KQ_API int kqi_get_cash_pb_v2(const void* request, int request_len, void** reply, int* reply_len) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_TRADE_SERVICE, [&] {
    return query_single_account<GetCashRow>(request, request_len, reply, reply_len);
  });
}

KQ_API int kqi_get_positions_pb_v2(const void* request, int request_len, void** reply, int* reply_len) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_TRADE_SERVICE, [&] {
    return query_single_account<GetPositionsRow>(request, request_len, reply, reply_len);
  });
}

KQ_API int kqi_get_child_orders(const char* account_id, const char* algo_id, Order** rows, int* count) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    // Null output pointers are refused before the orders are queried.
    if (!rows || !count) return static_cast<int>(ERR_INVALID_PARAMETER);
    core::api::Orders children;
    if (int rc = child_orders(account_id, algo_id, children)) return rc;
    return records_to_returnbuf<Order>(children.data(), &copy_msg_to_order, rows, count);
  });
}

// The children travel as their records would: what a record does not hold
// (timestamps, properties) is left out, as the record form leaves it out.
KQ_API int kqi_get_child_orders_pb(const char* account_id, const char* algo_id, void** reply, int* reply_len) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (!reply || !reply_len) return static_cast<int>(ERR_INVALID_PARAMETER);
    core::api::Orders children;
    if (int rc = child_orders(account_id, algo_id, children)) return rc;
    core::api::Orders out;
    for (const auto& child : children.data()) {
      Order rec;
      // A conversion failure on any child aborts the whole reply with that code.
      if (int rc = copy_msg_to_order(child, rec)) return rc;
      if (int rc = copy_order_to_msg(rec, *out.add_data())) return rc;
    }
    // The rebuilt children are serialised into the caller's return buffer.
    return reply_to_returnbuf(out, reply, reply_len);
  });
}
