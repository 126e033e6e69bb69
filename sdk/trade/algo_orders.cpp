// Algo orders: placement (with the batch form that names the algorithm for a
// whole basket), cancellation, pause and resume, and the query. Algo orders
// have no backtest counterpart: in run mode 2 placement echoes the request
// and the other operations do nothing.
#include <set>
#include <string>

#include "core/c_boundary.h"
#include "core/config.h"
#include "core/errors.h"
#include "kqcsdk.h"
#include "records/converters.h"
#include "rpc/call.h"
#include "rpc/message_bytes.h"
#include "trade/algo_orders.h"
#include "trade/order_properties.h"
#include "trade/request_checks.h"
#include "core/comma_list.h"
#include "trade/trade_channel.h"
#include "trade/trade_common.h"

namespace kq {

namespace {

// Stamps the strategy id on every algo order and applies the
// single-account default to each (1020 at the first one without a
// default).
int complete_algo_orders(core::api::AlgoOrders& orders) {
  for (auto& order : *orders.mutable_data()) {
    order.set_strategy_id(get_config()->strategy_id);
    // A failure stops at that order, and the orders before it keep the strategy id and default
    // already applied.
    if (int rc = apply_single_account_default(*order.mutable_account_id())) return rc;
  }
  return 0;
}

}  // namespace

int _place_algo_orders(core::api::AlgoOrders& orders, const char* algo_name, const char* algo_params,
                       core::api::AlgoOrders& result) {
  // Numbers and texts are checked before the backtest test, so invalid input fails in a backtest
  // too; there the unmodified request is returned as the result.
  if (int rc = check_request_numbers(orders)) return rc;
  if (int rc = check_request_texts({algo_name, algo_params})) return rc;
  if (in_backtest()) {
    result = orders;
    return 0;
  }
  if (int rc = check_account_ids()) return rc;
  std::set<std::string> seen;
  std::string repeated;
  for (auto& order : *orders.mutable_data()) {
    // Each repeated occurrence after the first is listed, so symbols A, B, A, A give "A A ". The
    // loop still completes the remaining orders, and an account-default failure is returned before
    // the duplicate error.
    if (!seen.insert(order.symbol()).second) repeated += order.symbol() + " ";
    // A null name or null params leaves each order's own algorithm fields untouched.
    if (algo_name) order.set_algo_name(algo_name);
    if (algo_params) copy_algo_param_to_google_map(algo_params, order.mutable_algo_params());
    // "%f" of the price, whole however many digits it has (std::to_string's
    // form): a cut text would send the algorithm another price.
    order.mutable_algo_params()->insert({"price", std::to_string(order.price())});
    order.set_strategy_id(get_config()->strategy_id);
    if (int rc = apply_single_account_default(*order.mutable_account_id())) return rc;
  }
  if (!repeated.empty()) {
    // The message lists the repeated symbols separated by spaces.
    set_ext_errormsg(("算法单篮子中有重复的委托标的: " + repeated).c_str());
    return ERR_INVALID_PARAMETER;
  }
  // Properties are attached only after every check has passed, just before the RPC.
  set_properties(orders.mutable_properties());
  return Rpc<AlgoService>::once<&AlgoService::Stub::PlaceAlgoOrders>(acting_call("PlaceAlgoOrders"), orders, result);
}

int _cancel_algo_orders(core::api::AlgoOrders& orders) {
  if (in_backtest()) return 0;
  if (int rc = check_account_ids()) return rc;
  // Unlike pause, cancellation carries the order properties; the properties are set before the
  // per-order completion.
  set_properties(orders.mutable_properties());
  if (int rc = complete_algo_orders(orders)) return rc;
  google::protobuf::Empty none;
  return Rpc<AlgoService>::once<&AlgoService::Stub::CancelAlgoOrders>(acting_call("CancelAlgoOrders"), orders, none);
}

// Pause or resume, as each order's algo_status says; sent without the order
// properties.
int _pause_algo_orders(core::api::AlgoOrders& orders) {
  if (in_backtest()) return 0;
  if (int rc = check_account_ids()) return rc;
  if (int rc = complete_algo_orders(orders)) return rc;
  google::protobuf::Empty none;
  return Rpc<AlgoService>::once<&AlgoService::Stub::PauseAlgoOrders>(acting_call("PauseAlgoOrders"), orders, none);
}

int _get_algo_orders(trade::api::GetAlgoOrdersReq& request, core::api::AlgoOrders& result) {
  // In a backtest the query succeeds with an empty result.
  if (in_backtest()) return 0;
  if (int rc = check_account_ids()) return rc;
  set_properties(request.mutable_properties());
  // The default applies to the request's single account field, not to each returned order.
  if (int rc = apply_single_account_default(*request.mutable_account_id())) return rc;
  return Rpc<AlgoService>::once<&AlgoService::Stub::GetAlgoOrders>(CallSpec{"GetAlgoOrders"}, request, result);
}

namespace {

int algo_orders_from_records(AlgoOrder* records, int count, core::api::AlgoOrders& out) {
  // A negative count, or a positive count with null records, is rejected. A count of 0 with null
  // records yields an empty basket.
  if (count < 0 || (count > 0 && !records)) return ERR_INVALID_PARAMETER;
  for (int i = 0; i < count; ++i)
    if (int rc = copy_algo_order_to_msg(records[i], *out.add_data())) return rc;
  return 0;
}

int algo_order_records(const core::api::AlgoOrders& orders, AlgoOrder** rows, int* count) {
  return records_to_returnbuf<AlgoOrder>(orders.data(), &copy_msg_to_algo_order, rows, count);
}

// The bytes form of placement, with the basket's algorithm when given.
int place_algo_orders_bytes(const void* request, int request_len, const char* algo_name, const char* algo_params,
                            void** reply, int* reply_len) {
  // The lambda carries the basket's name and parameters into _place_algo_orders, and
  // message_op_bytes handles the request and reply buffers.
  return message_op_bytes<core::api::AlgoOrders, core::api::AlgoOrders>(
      request, request_len, reply, reply_len, [&](core::api::AlgoOrders& orders, core::api::AlgoOrders& result) {
        return _place_algo_orders(orders, algo_name, algo_params, result);
      });
}

}  // namespace

}  // namespace kq

using namespace kq;

// The record form names no basket algorithm, so each record's own algorithm name and parameters
// are sent.
KQ_API int kqi_place_algo_orders(AlgoOrder* orders, int order_count, AlgoOrder** rows, int* count) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (!rows || !count) return static_cast<int>(ERR_INVALID_PARAMETER);
    core::api::AlgoOrders request;
    if (int rc = algo_orders_from_records(orders, order_count, request)) return rc;
    core::api::AlgoOrders result;
    if (int rc = _place_algo_orders(request, nullptr, nullptr, result)) return rc;
    return algo_order_records(result, rows, count);
  });
}

KQ_API int kqi_place_algo_orders_pb(const void* request, int request_len, void** reply, int* reply_len) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    return place_algo_orders_bytes(request, request_len, nullptr, nullptr, reply, reply_len);
  });
}

KQ_API int kqi_algo_order_batch_pb(const void* request, int request_len, const char* algo_name,
                                   const char* algo_params, void** reply, int* reply_len) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    return place_algo_orders_bytes(request, request_len, algo_name, algo_params, reply, reply_len);
  });
}

// Cancel and pause, each in its record and bytes form:
// X(record export, bytes export, operation)
#define KQ_ALGO_UPDATES(X)                                                  \
  X(kqi_cancel_algo_orders, kqi_cancel_algo_orders_pb, _cancel_algo_orders) \
  X(kqi_pause_algo_orders, kqi_pause_algo_orders_pb, _pause_algo_orders)

// Each X entry defines two exports with no reply: the record one converts records into a basket
// first, and the bytes one hands the buffer and the operation to message_op_request.
#define KQ_DEFINE_ALGO_UPDATE(record_export, bytes_export, op)                                      \
  KQ_API int record_export(AlgoOrder* orders, int order_count) {                                     \
    return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {                                \
      core::api::AlgoOrders request;                                                                 \
      if (int rc = algo_orders_from_records(orders, order_count, request)) return rc;                \
      return op(request);                                                                            \
    });                                                                                              \
  }                                                                                                  \
  KQ_API int bytes_export(const void* request, int request_len) {                                    \
    return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {                                 \
      return message_op_request<core::api::AlgoOrders>(request, request_len, &op);                   \
    });                                                                                              \
  }
// Expands into kqi_cancel_algo_orders, kqi_cancel_algo_orders_pb, kqi_pause_algo_orders and
// kqi_pause_algo_orders_pb.
KQ_ALGO_UPDATES(KQ_DEFINE_ALGO_UPDATE)
#undef KQ_DEFINE_ALGO_UPDATE

KQ_API int kqi_get_algo_orders(const char* account_id, const char* symbols, const char* cl_ord_ids,
                               AlgoOrder** rows, int* count) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (!rows || !count) return static_cast<int>(ERR_INVALID_PARAMETER);
    if (int rc = check_request_texts({account_id, symbols, cl_ord_ids})) return rc;
    trade::api::GetAlgoOrdersReq request;
    // A null account id leaves the field empty, so _get_algo_orders fills it with the
    // single-account default.
    if (account_id) request.set_account_id(account_id);
    for (auto& s : list_items(symbols)) request.add_symbols(std::move(s));
    for (auto& id : list_items(cl_ord_ids)) request.add_cl_ord_ids(std::move(id));
    core::api::AlgoOrders result;
    if (int rc = _get_algo_orders(request, result)) return rc;
    return algo_order_records(result, rows, count);
  });
}

KQ_API int kqi_get_algo_orders_pb(const void* request, int request_len, void** reply, int* reply_len) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    // The request buffer is parsed as a GetAlgoOrdersReq and handed to _get_algo_orders unchanged,
    // and the resulting orders are written back as bytes.
    return message_op_bytes<trade::api::GetAlgoOrdersReq, core::api::AlgoOrders>(request, request_len, reply,
                                                                                 reply_len, &_get_algo_orders);
  });
}
