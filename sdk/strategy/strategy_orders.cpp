// Strategy's orders, algo orders, queries and the credit, IPO, fund, bond
// and option business: each fills the records of the C API (or the order
// message of the trading layer) and calls one trading function.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/c_boundary.h"
#include "kqstrategy.h"
#include "records/converters.h"
#include "records/fillers.h"
#include "records/text_copy.h"
#include "rpc/return_buffer.h"
#include "strategy/cxx_internal.h"
#include "trade/broker_calls.h"
#include "trade/orders.h"
#include "trade/request_checks.h"

namespace kq {

namespace {

// Builds the rejected record that an Order or AlgoOrder carries back when a placement fails; both
// record types must have the `status` and `ord_rej_reason_detail` fields that this template
// writes.
template <class Rec>
Rec rejected(int rc) noexcept {
  // The record is zeroed byte by byte before any field is set, so every field this template does
  // not write reads as zero.
  Rec r;
  std::memset(&r, 0, sizeof r);
  r.status = 8;  // OrderStatus_Rejected
  // A placement whose reply does not parse may have been booked: its
  // extended message says so, and the strategy must read it here.
  const bool explained = rc == ERR_CALL_TRADE_SERVICE || (rc == ERR_PARSE_NETWORK_MESSAGE && *ext_errormsg() != '\0');
  // The reason text is chosen in three cases. ERR_CALL_TRADE_SERVICE always takes the thread's
  // extended message. ERR_PARSE_NETWORK_MESSAGE takes it only when that message is not empty. Any
  // other code, and a parse failure with an empty message, gets the code's own text from
  // kqi_strerror.
  copy_text(r.ord_rej_reason_detail, explained ? ext_errormsg() : kqi_strerror(rc));
  return r;
}

// Gives an all-zero Order, the starting point of every record-form placement and of each failure
// result in this file.
Order blank_order() noexcept {
  Order o;
  std::memset(&o, 0, sizeof o);
  return o;
}

// The fields every business order shares: volume style, symbol, volume
// and the account when given.
Order business_order(int business, const char* symbol, int volume, const char* account) noexcept {
  // Starts from a zeroed order, so side, price, order type and every other field the caller does
  // not set stay zero.
  Order o = blank_order();
  o.order_business = business;
  o.order_style = 1;  // OrderStyle_Volume
  copy_text(o.symbol, symbol);
  o.volume = volume;
  // A null account leaves account_id empty. The symbol is copied even when it is null, and
  // copy_text decides what that gives.
  if (account) copy_text(o.account_id, account);
  return o;
}

// The protobuf counterpart of business_order, with the same business, volume style, symbol, volume
// and optional account. A null symbol or account leaves that field unset rather than empty.
core::api::Order business_message(int business, const char* symbol, int volume, const char* account) {
  core::api::Order o;
  o.set_order_business((business));
  o.set_order_style(1);
  if (symbol) o.set_symbol(symbol);
  o.set_volume(volume);
  if (account) o.set_account_id(account);
  return o;
}

// A null or empty debt number adds nothing to the message. Otherwise the number goes both into the
// `debtsno` property and into the `debtsno` field.
void set_debt(core::api::Order& o, const char* debtsno) {
  if (debtsno == nullptr || *debtsno == '\0') return;
  (*o.mutable_properties())["debtsno"] = debtsno;
  o.set_debtsno(debtsno);
}

// The container of a query that hands out records in the return buffer.
template <class T, class Call>
DataArray<T>* rows_of(const char* label, Call&& call) {
  // Shared by every record query. `call` fills `rows` and `count` from the return buffer, and
  // copy_rows copies them into a container the caller owns, so the result outlives the next call
  // that reuses the buffer.
  T* rows = nullptr;
  int count = 0;
  // The result code goes to copy_rows unchanged. A non-zero code gives an empty container whose
  // error text is the extended message.
  const int rc = call(&rows, &count);
  return copy_rows<T>(label, rc, rows, count);
}

}  // namespace

// Both wrappers share one template, so Order and AlgoOrder rejections pick their reason text by
// the same rule.
Order rejected_order(int rc) noexcept { return rejected<Order>(rc); }
AlgoOrder rejected_algo_order(int rc) noexcept { return rejected<AlgoOrder>(rc); }

// One C order through kqi_place_order: the order as accepted, or a
// rejected one.
Order _place_order_for_c(Order& order) {
  // `rows` points into the return buffer. Only the first record is copied out, by value, before
  // anything else can reuse the buffer.
  Order* rows = nullptr;
  int count = 0;
  // Sends exactly one order. The third argument is 0, matching the header's "not combined".
  const int rc = kqi_place_order(&order, 1, 0, &rows, &count);
  if (rc == 0 && rows != nullptr && count >= 1) return rows[0];
  // A success code with no row still gives a rejected order, whose reason is kqi_strerror of that
  // code.
  return rejected_order(rc);
}

Order _place_order(int order_style, const char* symbol, long long volume, double value, double percent,
                   int position_side, int side, int order_type, int position_effect, double price,
                   const char* account, long long target_volume, double target_value,
                   double target_percent) {
  // Every argument goes into its field unchanged. Which of volume, value, percent or target_*
  // matters depends on order_style, and callers pass zero for the rest.
  Order o = blank_order();
  o.order_style = order_style;
  copy_text(o.symbol, symbol);
  // `volume` is a long long here, so the int volumes of the Strategy wrappers widen without loss.
  o.volume = volume;
  o.value = value;
  o.percent = percent;
  o.position_side = position_side;
  o.side = side;
  o.order_type = order_type;
  o.position_effect = position_effect;
  o.price = price;
  // A null account leaves account_id empty. That is the only argument checked for null here.
  if (account) copy_text(o.account_id, account);
  o.target_volume = target_volume;
  o.target_value = target_value;
  o.target_percent = target_percent;
  return _place_order_for_c(o);
}

// One order message through the trading layer's protobuf path; a failure
// gives back the request as a rejected order.
Order _place_order_for_c(core::api::Order& order, Order& result) {
  // Every protobuf allocation is inside the try, so running out of memory while building the
  // request or the reply ends in the catch-all and a rejected order, never an exception to the
  // caller.
  try {
    core::api::Orders request;
    core::api::Orders reply;
    *request.add_data() = order;
    const int rc = _place_order(request, reply);
    // On success only the first reply order is taken, even if the reply holds more.
    if (rc == 0 && reply.data_size() > 0) {
      copy_msg_to_order(reply.data(0), result);
      return result;
    }
    // The result is zeroed before the request is copied in, so fields the message lacks do not
    // keep values from an earlier use of `result`.
    result = blank_order();
    copy_msg_to_order(order, result);
    result.status = 8;
    // The rejection reason code is cleared on purpose. Only the detail text carries the cause.
    result.ord_rej_reason = 0;
    // When the call succeeded but the reply held no order, no detail is written, and the record
    // shows status 8 with the request's own fields.
    if (rc != 0) {
      // Unlike `rejected`, this path uses the extended message only for ERR_CALL_TRADE_SERVICE.
      // Every other code gets kqi_strerror's text.
      copy_text(result.ord_rej_reason_detail, rc == ERR_CALL_TRADE_SERVICE ? ext_errormsg() : kqi_strerror(rc));
    }
  } KQ_CATCH_ALL {
    KQ_LOG_ERROR("order placement: out of memory");
    result = rejected_order(ERR_PARSE_NETWORK_MESSAGE);
  }
  // Every path returns `result`: the accepted order, the rejected request, or the out-of-memory
  // rejection set in the catch block.
  return result;
}

namespace {
// The orders built here as messages: their texts are the caller's (symbol,
// account, debt number) and must be refused as the record forms refuse
// them.
Order place_message(core::api::Order order) {
  // Symbol, account and debt number are checked before anything is sent. One that fails gives
  // ERR_INVALID_PARAMETER's rejection and no trading call.
  if (!is_request_text(order.symbol()) || !is_request_text(order.account_id()) ||
      !is_request_text(order.debtsno()))
    return rejected_order(ERR_INVALID_PARAMETER);
  // A fresh zeroed Order receives the outcome, so nothing from a previous placement can leak into
  // it.
  Order result = blank_order();
  return _place_order_for_c(order, result);
}
}  // namespace

}  // namespace kq

using kq::blank_order;
using kq::business_order;
using kq::copy_text;

// ---------------------------------------------------------------------------
// Orders

Order Strategy::order_volume(const char* symbol, int volume, int side, int order_type, int position_effect,
                             double price, const char* account) {
  // Style 1 puts the volume in `volume`. Position side and the three targets are zero.
  return kq::_place_order(1, symbol, volume, 0, 0, 0, side, order_type, position_effect, price, account, 0, 0, 0);
}
Order Strategy::order_value(const char* symbol, double value, int side, int order_type, int position_effect,
                            double price, const char* account) {
  // Style 2 puts the amount in `value` and leaves volume zero.
  return kq::_place_order(2, symbol, 0, value, 0, 0, side, order_type, position_effect, price, account, 0, 0, 0);
}
Order Strategy::order_percent(const char* symbol, double percent, int side, int order_type, int position_effect,
                              double price, const char* account) {
  // Style 3 puts the fraction in `percent`.
  return kq::_place_order(3, symbol, 0, 0, percent, 0, side, order_type, position_effect, price, account, 0, 0, 0);
}
Order Strategy::order_target_volume(const char* symbol, int volume, int position_side, int order_type, double price,
                                    const char* account) {
  // The target forms (styles 4 to 6) set position_side and leave side and position_effect at zero.
  // The requested amount goes into target_volume and not into volume.
  return kq::_place_order(4, symbol, 0, 0, 0, position_side, 0, order_type, 0, price, account, volume, 0, 0);
}
Order Strategy::order_target_value(const char* symbol, double value, int position_side, int order_type,
                                   double price, const char* account) {
  // Style 5 puts the amount in target_value.
  return kq::_place_order(5, symbol, 0, 0, 0, position_side, 0, order_type, 0, price, account, 0, value, 0);
}
Order Strategy::order_target_percent(const char* symbol, double percent, int position_side, int order_type,
                                     double price, const char* account) {
  // Style 6 puts the fraction in target_percent.
  return kq::_place_order(6, symbol, 0, 0, 0, position_side, 0, order_type, 0, price, account, 0, 0, percent);
}

// The general record-form order. Unlike the order_* forms it also carries duration, qualifier,
// stop price and the caller's business code.
Order Strategy::place_order(const char* symbol, int volume, int side, int order_type, int position_effect,
                            double price, int order_duration, int order_qualifier, double stop_price,
                            int order_business, const char* account) {
  Order o = business_order(order_business, symbol, volume, account);
  o.side = side;
  o.order_type = order_type;
  o.position_effect = position_effect;
  o.price = price;
  o.order_duration = order_duration;
  o.order_qualifier = order_qualifier;
  o.stop_price = stop_price;
  return kq::_place_order_for_c(o);
}

// A limit order of business 0 with the duration of comment 621.
Order Strategy::order_after_hour(const char* symbol, int volume, int side, double price, const char* account) {
  Order o = business_order(0, symbol, volume, account);
  o.order_duration = 8;  // OrderDuration_AHT
  o.order_type = 1;      // OrderType_Limit
  o.side = side;
  o.price = price;
  // The position effect follows the side. Side 1 gives effect 1, side 2 gives effect 2, and any
  // other side gives 0.
  o.position_effect = side == 1 ? 1 : side == 2 ? 2 : 0;
  return kq::_place_order_for_c(o);
}

// Builds every request into one protobuf message and places them in a single trading call. The
// container the caller receives always has a status, and on success it holds one record per reply
// order.
DataArray<Order>* Strategy::order_batch(OrderRequest* requests, int count, const char* account) {
  // The container starts with status 0. Each later failure overwrites that status before
  // returning.
  auto* out = new (std::nothrow) kq::CDataArrayImp<Order>(0);
  if (!out) return nullptr;
  try {
    core::api::Orders request;
    core::api::Orders reply;
    // A null array with a positive count is refused at once. Otherwise the account text is checked
    // before any order is built.
    out->status_ = requests == nullptr && count > 0 ? kq::ERR_INVALID_PARAMETER : kq::check_request_texts({account});
    // The status is tested on each pass, so the first symbol that fails the text check stops the
    // loop. That order has already been added, but nothing is sent because of the check that
    // follows the loop.
    for (int i = 0; out->status_ == 0 && i < count; ++i) {
      const OrderRequest& r = requests[i];
      core::api::Order* o = request.add_data();
      if (account) o->set_account_id(account);
      // The symbol array may be full with no terminator, so at most its size is read.
      o->set_symbol(std::string(r.symbol, strnlen(r.symbol, sizeof r.symbol)));
      if (!kq::is_request_text(o->symbol())) out->status_ = kq::ERR_INVALID_PARAMETER;
      o->set_side((r.side));
      o->set_position_effect((r.position_effect));
      o->set_order_type((r.order_type));
      o->set_price(r.price);
      o->set_volume(r.volume);
      o->set_stop_price(r.stop_price);
      o->set_trigger_type((r.trigger_type));
      o->set_order_business((r.order_business));
    }
    // A refusal found while building returns here. The extended message is not copied, because no
    // trading call was made.
    if (out->status_ != 0) return out;
    out->status_ = kq::_place_order(request, reply);
    if (out->status_ != 0) {
      // After a failed trading call, the container's text is the extended message the call left
      // behind.
      out->errer_msg_ = kq::ext_errormsg();
      return out;
    }
    // The container is sized to the reply, which may hold a different number of orders than were
    // sent.
    out->allocate(reply.data_size());
    for (int i = 0; i < reply.data_size(); ++i) kq::copy_msg_to_order(reply.data(i), out->data_[i]);
  } KQ_CATCH_ALL {
    KQ_LOG_ERROR("order_batch: out of memory");
    out->allocate(0);
    out->status_ = kq::ERR_PARSE_NETWORK_MESSAGE;
  }
  // The caller owns the container and frees it with release().
  return out;
}

// A single request is placed as a batch of one. The record is copied out before the batch is
// released.
Order Strategy::place_order(OrderRequest& request, const char* account) {
  DataArray<Order>* batch = order_batch(&request, 1, account);
  // A null batch means its container could not be allocated, and this is reported as a parse-error
  // rejection.
  if (batch == nullptr) return kq::rejected_order(kq::ERR_PARSE_NETWORK_MESSAGE);
  Order result;
  // A failed status and an empty success both give a zeroed order with status 8 and the batch's
  // error text as the reason.
  if (batch->status() != 0 || batch->count() < 1) {
    result = blank_order();
    result.status = 8;
    copy_text(result.ord_rej_reason_detail, batch->errer_msg());
  } else {
    result = *batch->at(0);
  }
  // The release comes after the copy of at(0). Releasing first would leave `result` copied from a
  // freed container.
  batch->release();
  return result;
}

// Only the client order id and the optional account are filled. Every other field of the cancel
// record is zero.
int Strategy::order_cancel(const char* cl_ord_id, const char* account) {
  Order o = blank_order();
  copy_text(o.cl_ord_id, cl_ord_id);
  if (account) copy_text(o.account_id, account);
  return kqi_cancel_orders(&o, 1);
}

int Strategy::order_cancel_all() { return kqi_cancel_all_orders(nullptr); }

DataArray<Order>* Strategy::order_close_all() {
  // The closing orders the C call returns are copied out of the return buffer, together with its
  // status.
  return kq::rows_of<Order>("order_close_all", [](Order** r, int* n) { return kqi_close_all_positions(nullptr, r, n); });
}

// ---------------------------------------------------------------------------
// Algo orders

namespace {
// The AlgoOrder counterpart of blank_order: zeroed, so fields that are not set read as zero.
AlgoOrder blank_algo() {
  AlgoOrder a;
  std::memset(&a, 0, sizeof a);
  return a;
}
// Shared by the single and batch forms. Every request of a batch gets the same provider, name,
// parameter text and account.
void set_algo_texts(AlgoOrder& a, const char* provider, const char* name, const char* param, const char* account) {
  copy_text(a.algo_provider, provider);
  copy_text(a.algo_name, name);
  copy_text(a.algo_param, param);
  if (account) copy_text(a.account_id, account);
}
}  // namespace

AlgoOrder Strategy::algo_order(const char* symbol, int volume, int position_effect, int side, int order_type,
                               double price, const char* algo_provider, const char* algo_name,
                               const char* algo_param, const char* account) {
  // Unlike the order_* forms, the side and position effect are both the caller's own.
  AlgoOrder a = blank_algo();
  copy_text(a.symbol, symbol);
  a.volume = volume;
  a.position_effect = position_effect;
  a.side = side;
  a.order_type = order_type;
  a.price = price;
  a.order_style = 1;
  set_algo_texts(a, algo_provider, algo_name, algo_param, account);
  AlgoOrder* rows = nullptr;
  int count = 0;
  const int rc = kqi_place_algo_orders(&a, 1, &rows, &count);
  // As with the single order, only the first returned record is copied. An empty success gives a
  // rejection with kqi_strerror's text.
  if (rc == 0 && rows != nullptr && count >= 1) return rows[0];
  return kq::rejected_algo_order(rc);
}

DataArray<AlgoOrder>* Strategy::algo_order_batch(AlgoOrderRequest* requests, int count, const char* algo_provider,
                                                 const char* algo_name, const char* algo_param,
                                                 const char* account) {
  // Refused before any call: no extended message of this call to show.
  if (requests == nullptr && count > 0)
    return new (std::nothrow) kq::CDataArrayImp<AlgoOrder>(kq::ERR_INVALID_PARAMETER);
  // The records are built in a vector owned by this call. If its allocation fails, a parse-error
  // container is returned before any request is read.
  std::vector<AlgoOrder> algos;
  try {
    // A zero or negative count gives an empty vector, which is still handed to the placement call
    // with a count of zero.
    algos.resize(count > 0 ? static_cast<size_t>(count) : 0, blank_algo());
  } KQ_CATCH_ALL {
    return new (std::nothrow) kq::CDataArrayImp<AlgoOrder>(kq::ERR_PARSE_NETWORK_MESSAGE);
  }
  for (size_t i = 0; i < algos.size(); ++i) {
    AlgoOrder& a = algos[i];
    const AlgoOrderRequest& r = requests[i];
    a.order_style = 1;
    // Each request's symbol is read bounded by its array, because it may fill the array without a
    // terminator.
    copy_text(a.symbol, std::string(r.symbol, strnlen(r.symbol, sizeof r.symbol)));
    a.volume = r.volume;
    a.side = r.side;
    a.order_type = r.order_type;
    a.position_effect = r.position_effect;
    a.price = r.price;
    set_algo_texts(a, algo_provider, algo_name, algo_param, account);
  }
  AlgoOrder* rows = nullptr;
  int n = 0;
  const int rc = kqi_place_algo_orders(algos.data(), static_cast<int>(algos.size()), &rows, &n);
  // copy_rows owns the conversion to a container. On failure it already takes the extended
  // message.
  DataArray<AlgoOrder>* out = kq::copy_rows<AlgoOrder>("algo_order_batch", rc, rows, n);
  // The error text is set from the extended message on every outcome that has a container, success
  // included.
  if (out) static_cast<kq::CDataArrayImp<AlgoOrder>*>(out)->errer_msg_ = kq::ext_errormsg();
  return out;
}

// A cancel needs the provider and the client order id. Every other field stays zero.
int Strategy::algo_order_cancel(const char* algo_provider, const char* cl_ord_id, const char* account) {
  AlgoOrder a = blank_algo();
  copy_text(a.algo_provider, algo_provider);
  copy_text(a.cl_ord_id, cl_ord_id);
  if (account) copy_text(a.account_id, account);
  return kqi_cancel_algo_orders(&a, 1);
}

// The requested algo status goes in the record, and kqi_pause_algo_orders acts on it.
int Strategy::algo_order_pause(const char* algo_provider, const char* cl_ord_id, int algo_status,
                               const char* account) {
  AlgoOrder a = blank_algo();
  copy_text(a.algo_provider, algo_provider);
  copy_text(a.cl_ord_id, cl_ord_id);
  a.algo_status = algo_status;
  if (account) copy_text(a.account_id, account);
  return kqi_pause_algo_orders(&a, 1);
}

int Strategy::smart_reorder(SmartReorderParameter& p) {
  // The struct's texts may fill their arrays without a terminator.
  const std::string symbol(p.symbol, strnlen(p.symbol, sizeof p.symbol));
  // Both texts are copied into bounded strings, so the C call always receives terminated text.
  const std::string account(p.account, strnlen(p.account, sizeof p.account));
  const int rc = kqi_smart_reorder(symbol.c_str(), p.price, p.volume, p.side, p.order_type, p.position_effect,
                                   p.repeat_n, p.max_price_offset, p.time_out, p.time_wait, account.c_str());
  // The C call returns small codes for failure or success. Any value above 999999 is read as the
  // new reorder's id. For example, a return of 1000003 stores 1000003 in p.reorder_id and this
  // method returns 0.
  if (rc <= 999999) return rc;
  p.reorder_id = rc;
  return 0;
}

int Strategy::smart_reorder_cancel(int reorder_id) { return kqi_smart_reorder_cancel(reorder_id); }

// ---------------------------------------------------------------------------
// Queries

DataArray<Account>* Strategy::get_accounts() {
  // Every account the C layer reports is copied into the container.
  return kq::rows_of<Account>("get_accounts", [](Account** r, int* n) { return kqi_get_account_info(r, n); });
}

// Only the first returned row is copied into `status`. On any failure `status` is left untouched.
int Strategy::get_account_status(const char* account, AccountStatus& status) {
  AccountStatus* rows = nullptr;
  int count = 0;
  if (int rc = kqi_get_account_status(account, &rows, &count)) return rc;
  // A success that returns no row is treated as an unknown account.
  if (rows == nullptr || count < 1) return kq::ERR_INVALID_ACCOUNT_ID;
  status = rows[0];
  return 0;
}

DataArray<AccountStatus>* Strategy::get_all_account_status() {
  // The same C call as get_account_status, with an empty account text, and every returned row is
  // kept instead of only the first.
  return kq::rows_of<AccountStatus>("get_all_account_status",
                                    [](AccountStatus** r, int* n) { return kqi_get_account_status("", r, n); });
}

DataArray<Order>* Strategy::get_orders(const char* account) {
  // The lambdas capture `account` by reference. rows_of calls them at once, before this method
  // returns, so the reference is still valid.
  return kq::rows_of<Order>("get_orders",
                            [&](Order** r, int* n) { return kqi_get_orders(account, nullptr, nullptr, r, n); });
}

DataArray<Order>* Strategy::get_unfinished_orders(const char* account) {
  return kq::rows_of<Order>("get_unfinished_orders",
                            [&](Order** r, int* n) { return kqi_get_unfinished_orders(account, r, n); });
}

DataArray<ExecRpt>* Strategy::get_execution_reports(const char* account) {
  // The two filter arguments are null and 0, so the query is narrowed by account only.
  return kq::rows_of<ExecRpt>("get_execution_reports", [&](ExecRpt** r, int* n) {
    return kqi_get_execution_reports(account, nullptr, 0, r, n);
  });
}

DataArray<Cash>* Strategy::get_cash(const char* account) {
  return kq::rows_of<Cash>("get_cash", [&](Cash** r, int* n) { return kqi_get_cash(account, r, n); });
}

DataArray<Position>* Strategy::get_position(const char* account) {
  // As with execution reports, the filters are null and 0, so only the account narrows the
  // positions.
  return kq::rows_of<Position>("get_position",
                               [&](Position** r, int* n) { return kqi_get_positions(account, nullptr, 0, r, n); });
}

DataArray<AlgoOrder>* Strategy::get_algo_orders(const char* account) {
  return kq::rows_of<AlgoOrder>("get_algo_orders", [&](AlgoOrder** r, int* n) {
    return kqi_get_algo_orders(account, nullptr, nullptr, r, n);
  });
}

DataArray<Order>* Strategy::get_algo_child_orders(const char* cl_ord_id, const char* account) {
  // The child orders of the algo order with this client order id.
  return kq::rows_of<Order>("get_algo_child_orders",
                            [&](Order** r, int* n) { return kqi_get_child_orders(account, cl_ord_id, r, n); });
}

// The reply is terminated inside the return buffer when it has room after
// the answer, otherwise the answer is copied once more with its terminator.
int Strategy::raw_func(const char* account, const char* func_id, const char* func_args, char*& reply) {
  // The reply text lives in the return buffer, so `reply` stays valid only until the next call
  // that writes that buffer.
  char* text = nullptr;
  int length = 0;
  if (int rc = kqi_raw_func(account, func_id, func_args, &text, &length)) return rc;
  // A success with no text or with a negative length is reported as a parse error, and `reply` is
  // left unchanged.
  if (text == nullptr || length < 0) return kq::ERR_PARSE_NETWORK_MESSAGE;
  // The test is whether the terminator's byte, at offset (text - buffer start) + length, still
  // fits within capacity. For example, with capacity 100, text at offset 10 and length 89, the
  // byte goes at offset 99 and is written in place, while a length of 90 takes the copy path.
  if (kq::returnbuf_capacity() > static_cast<int64_t>(length) + (text - kq::get_returnbuf(0))) {
    text[length] = '\0';
  } else {
    try {
      // The copy is taken first, because writing into the return buffer may move or overwrite the
      // bytes `text` points at.
      const std::string copy(text, static_cast<size_t>(length));
      int copied = 0;
      // The final argument asks for a terminator, and `text` is moved to the new copy's place in
      // the buffer.
      if (int rc = kq::bytes_to_returnbuf(copy.data(), copy.size(), &text, &copied, true)) return rc;
    } KQ_CATCH_ALL {
      return kq::ERR_PARSE_NETWORK_MESSAGE;
    }
  }
  reply = text;
  return 0;
}

// ---------------------------------------------------------------------------
// Credit

namespace {
// Shared by the four margin businesses. The position source, price, type, duration and qualifier
// come from the caller, and side and position effect stay zero.
Order credit_order(int business, int position_src, const char* symbol, int volume, double price, int order_type,
                   int order_duration, int order_qualifier, const char* account) {
  Order o = business_order(business, symbol, volume, account);
  o.position_src = position_src;
  o.price = price;
  o.order_type = order_type;
  o.order_duration = order_duration;
  o.order_qualifier = order_qualifier;
  return kq::_place_order_for_c(o);
}

// The collateral forms set side and position effect from the same value. Buying on collateral
// passes 1 and selling passes 2.
Order collateral_order(int business, int side, const char* symbol, int volume, double price, int order_type,
                       int order_duration, int order_qualifier, const char* account) {
  Order o = business_order(business, symbol, volume, account);
  o.side = side;
  o.position_effect = side;  // buy opens, sell closes
  o.price = price;
  o.order_type = order_type;
  o.order_duration = order_duration;
  o.order_qualifier = order_qualifier;
  return kq::_place_order_for_c(o);
}

// A business order of only symbol, volume and limit type; `price` when
// the business takes one.
Order limit_business(int business, const char* symbol, int volume, const char* account, double price = 0,
                     int side = 0) {
  // limit_business always sets order type 1. Side and position effect both take `side`, which
  // defaults to 0.
  Order o = business_order(business, symbol, volume, account);
  o.order_type = 1;
  o.price = price;
  o.side = side;
  o.position_effect = side;
  return kq::_place_order_for_c(o);
}

// Only the price is added to the shared fields, so the order type stays zero.
Order priced_business(int business, const char* symbol, int volume, double price, const char* account) {
  Order o = business_order(business, symbol, volume, account);
  o.price = price;
  return kq::_place_order_for_c(o);
}
}  // namespace

Order Strategy::credit_buying_on_margin(int position_src, const char* symbol, int volume, double price,
                                        int order_type, int order_duration, int order_qualifier,
                                        const char* account) {
  // Each credit wrapper differs only in the business code it passes to credit_order.
  return credit_order(200, position_src, symbol, volume, price, order_type, order_duration, order_qualifier,
                      account);
}
Order Strategy::credit_short_selling(int position_src, const char* symbol, int volume, double price, int order_type,
                                     int order_duration, int order_qualifier, const char* account) {
  return credit_order(201, position_src, symbol, volume, price, order_type, order_duration, order_qualifier,
                      account);
}
Order Strategy::credit_repay_share_by_buying_share(int position_src, const char* symbol, int volume, double price,
                                                   int order_type, int order_duration, int order_qualifier,
                                                   const char* account) {
  return credit_order(202, position_src, symbol, volume, price, order_type, order_duration, order_qualifier,
                      account);
}
Order Strategy::credit_repay_cash_by_selling_share(int position_src, const char* symbol, int volume, double price,
                                                   int order_type, int order_duration, int order_qualifier,
                                                   const char* account) {
  return credit_order(203, position_src, symbol, volume, price, order_type, order_duration, order_qualifier,
                      account);
}
Order Strategy::credit_buying_on_collateral(const char* symbol, int volume, double price, int order_type,
                                            int order_duration, int order_qualifier, const char* account) {
  // Side 1 also becomes the position effect, as comment 892 says.
  return collateral_order(207, 1, symbol, volume, price, order_type, order_duration, order_qualifier, account);
}
Order Strategy::credit_selling_on_collateral(const char* symbol, int volume, double price, int order_type,
                                             int order_duration, int order_qualifier, const char* account) {
  // Side 2 also becomes the position effect.
  return collateral_order(208, 2, symbol, volume, price, order_type, order_duration, order_qualifier, account);
}
Order Strategy::credit_repay_share_directly(int position_src, const char* symbol, int volume, const char* account) {
  // Repaying shares directly takes no price. The order is of type 1 with the caller's position
  // source.
  Order o = business_order(204, symbol, volume, account);
  o.position_src = position_src;
  o.order_type = 1;
  return kq::_place_order_for_c(o);
}
Order Strategy::credit_collateral_in(const char* symbol, int volume, const char* account) {
  // Moving collateral in or out takes only symbol, volume and account, placed as a limit order at
  // price 0.
  return limit_business(209, symbol, volume, account);
}
Order Strategy::credit_collateral_out(const char* symbol, int volume, const char* account) {
  return limit_business(210, symbol, volume, account);
}

Order Strategy::credit_repay_share_by_buying_share_on_debt(int position_src, const char* symbol, int volume,
                                                           double price, const char* debtsno, int order_type,
                                                           int order_duration, int order_qualifier,
                                                           const char* account) {
  // The debt forms are built as messages, because the debt number travels in the message's field
  // and property and not in the C record. Any allocation failure gives a parse-error rejection.
  try {
    core::api::Order o = kq::business_message(202, symbol, volume, account);
    o.set_position_src((position_src));
    o.set_price(price);
    o.set_order_type((order_type));
    o.set_order_duration((order_duration));
    o.set_order_qualifier((order_qualifier));
    kq::set_debt(o, debtsno);
    // place_message checks the symbol, account and debt texts before the order is sent.
    return kq::place_message(std::move(o));
  } KQ_CATCH_ALL {
    return kq::rejected_order(kq::ERR_PARSE_NETWORK_MESSAGE);
  }
}

Order Strategy::credit_repay_cash_by_selling_share_on_debt(int position_src, const char* symbol, int volume,
                                                           double price, const char* debtsno, int repay_type,
                                                           int order_type, int order_duration, int order_qualifier,
                                                           const char* account) {
  try {
    core::api::Order o = kq::business_message(203, symbol, volume, account);
    o.set_position_src((position_src));
    o.set_price(price);
    // The repayment type is sent twice: in the repay_type field and, as decimal text, in the
    // `bond_fee_only` property (repay_type 1 gives "1").
    o.set_repay_type(repay_type);
    o.set_order_type((order_type));
    o.set_order_duration((order_duration));
    o.set_order_qualifier((order_qualifier));
    kq::set_debt(o, debtsno);
    (*o.mutable_properties())["bond_fee_only"] = std::to_string(repay_type);
    return kq::place_message(std::move(o));
  } KQ_CATCH_ALL {
    return kq::rejected_order(kq::ERR_PARSE_NETWORK_MESSAGE);
  }
}

Order Strategy::credit_repay_share_directly_on_debt(int position_src, const char* symbol, int volume,
                                                    const char* debtsno, const char* account) {
  try {
    // The same business code as the record-form direct repayment, with the debt number added.
    core::api::Order o = kq::business_message(204, symbol, volume, account);
    o.set_position_src((position_src));
    o.set_order_type(1);
    kq::set_debt(o, debtsno);
    return kq::place_message(std::move(o));
  } KQ_CATCH_ALL {
    return kq::rejected_order(kq::ERR_PARSE_NETWORK_MESSAGE);
  }
}

int Strategy::credit_repay_cash_directly(int position_src, double amount, const char* account,
                                         double* actual_repay_amount, char* error_msg, int error_msg_len) {
  // The plain form passes no debt number and repayment type 0. The amount actually repaid and any
  // error text come back through the caller's pointers.
  return kqi_repay_cash_directly(account, amount, position_src, nullptr, 0, actual_repay_amount, error_msg,
                                 error_msg_len);
}

int Strategy::credit_repay_cash_directly_ex(int position_src, double amount, const char* debtsno, int repay_type,
                                            const char* account, double* actual_repay_amount, char* error_msg,
                                            int error_msg_len) {
  // The extended form forwards the debt number and repayment type unchanged.
  return kqi_repay_cash_directly(account, amount, position_src, debtsno, repay_type, actual_repay_amount, error_msg,
                                 error_msg_len);
}

DataArray<CollateralInstrument>* Strategy::credit_get_collateral_instruments(const char* account) {
  // Each credit query copies its return-buffer rows into a container the caller owns.
  return kq::rows_of<CollateralInstrument>("credit_get_collateral_instruments", [&](CollateralInstrument** r, int* n) {
    return kqi_get_collateral_instruments(account, r, n);
  });
}

DataArray<BorrowableInstrument>* Strategy::credit_get_borrowable_instruments(int position_src, const char* account) {
  return kq::rows_of<BorrowableInstrument>("credit_get_borrowable_instruments", [&](BorrowableInstrument** r, int* n) {
    return kqi_get_borrowable_instruments(position_src, account, r, n);
  });
}

DataArray<BorrowableInstrumentPosition>* Strategy::credit_get_borrowable_instruments_positions(int position_src,
                                                                                               const char* account) {
  return kq::rows_of<BorrowableInstrumentPosition>(
      "credit_get_borrowable_instruments_positions", [&](BorrowableInstrumentPosition** r, int* n) {
        return kqi_get_borrowable_instruments_positions(position_src, account, r, n);
      });
}

DataArray<CreditContract>* Strategy::credit_get_contracts(int position_src, const char* account) {
  return kq::rows_of<CreditContract>("credit_get_contracts", [&](CreditContract** r, int* n) {
    return kqi_get_credit_contracts(position_src, account, r, n);
  });
}

// The credit cash record is filled in place by the C call, and its code is returned unchanged.
int Strategy::credit_get_cash(CreditCash& cash, const char* account) { return kqi_get_credit_cash(account, &cash); }

// A report is a raw function call with an empty JSON object as its arguments, and its reply text
// is parsed into a DataSet.
DataSet* Strategy::credit_get_report(const char* func_id, const char* account) {
  auto* out = new (std::nothrow) kq::CDataSetImp();
  // Only a failed allocation of the DataSet gives null. A failed call gives a DataSet that carries
  // the code.
  if (!out) return nullptr;
  char* reply = nullptr;
  const int rc = raw_func(account, func_id, "{}", reply);
  if (rc != 0) {
    out->set_status(rc);
    return out;
  }
  out->set_status(0);
  // A reply that copy_raw_to_ds cannot turn into the DataSet marks the set with a parse error.
  if (kq::copy_raw_to_ds(reply, out) != 0) out->set_status(kq::ERR_PARSE_NETWORK_MESSAGE);
  return out;
}

// ---------------------------------------------------------------------------
// IPO, funds, bonds

Order Strategy::ipo_buy(const char* symbol, int volume, double price, const char* account) {
  // A limit order at the caller's price, with side and position effect zero.
  return limit_business(100, symbol, volume, account, price);
}

DataArray<IPOQI>* Strategy::ipo_get_quota(const char* account) {
  return kq::rows_of<IPOQI>("ipo_get_quota", [&](IPOQI** r, int* n) { return kqi_get_ipo_quota(account, r, n); });
}

DataArray<IPOInstruments>* Strategy::ipo_get_instruments(int sec_type, const char* account) {
  return kq::rows_of<IPOInstruments>("ipo_get_instruments", [&](IPOInstruments** r, int* n) {
    return kqi_get_ipo_instruments(account, sec_type, r, n);
  });
}

DataArray<IPOMatchNumber>* Strategy::ipo_get_match_number(const char* start_date, const char* end_date,
                                                          const char* account) {
  return kq::rows_of<IPOMatchNumber>("ipo_get_match_number", [&](IPOMatchNumber** r, int* n) {
    return kqi_get_ipo_match_number(start_date, end_date, account, r, n);
  });
}

DataArray<IPOLotInfo>* Strategy::ipo_get_lot_info(const char* start_date, const char* end_date,
                                                  const char* account) {
  return kq::rows_of<IPOLotInfo>("ipo_get_lot_info", [&](IPOLotInfo** r, int* n) {
    return kqi_get_ipo_lot_info(start_date, end_date, account, r, n);
  });
}

Order Strategy::fund_etf_buy(const char* symbol, int volume, double, const char* account) {
  // Side 1 is passed, so limit_business sets both side and position effect to 1.
  return limit_business(301, symbol, volume, account, 0, 1);
}
Order Strategy::fund_etf_redemption(const char* symbol, int volume, double, const char* account) {
  // The remaining fund businesses are limit orders at price 0 with side zero, differing only in
  // their code.
  return limit_business(302, symbol, volume, account);
}
Order Strategy::fund_subscribing(const char* symbol, int volume, const char* account) {
  return limit_business(303, symbol, volume, account);
}
Order Strategy::fund_buy(const char* symbol, int volume, const char* account) {
  return limit_business(304, symbol, volume, account);
}
Order Strategy::fund_redemption(const char* symbol, int volume, const char* account) {
  return limit_business(305, symbol, volume, account);
}

Order Strategy::bond_reverse_repurchase_agreement(const char* symbol, int volume, double price, int order_type,
                                                  int order_duration, int order_qualifier, const char* account) {
  // The repurchase order takes price, type, duration and qualifier from the caller. Side stays
  // zero.
  Order o = business_order(400, symbol, volume, account);
  o.price = price;
  o.order_type = order_type;
  o.order_duration = order_duration;
  o.order_qualifier = order_qualifier;
  return kq::_place_order_for_c(o);
}
Order Strategy::bond_convertible_call(const char* symbol, int volume, double price, const char* account) {
  // The convertible-bond businesses set only the price. The put cancel passes 0 for it.
  return priced_business(402, symbol, volume, price, account);
}
Order Strategy::bond_convertible_put(const char* symbol, int volume, double price, const char* account) {
  return priced_business(403, symbol, volume, price, account);
}
Order Strategy::bond_convertible_put_cancel(const char* symbol, int volume, const char* account) {
  return priced_business(404, symbol, volume, 0, account);
}

// ---------------------------------------------------------------------------
// Options

namespace {
Order option_message(int business, const char* symbol, int volume, int order_type, double price,
                     const char* account) {
  // Option orders go through the message path, so place_message checks their texts before sending,
  // and any allocation failure gives a parse-error rejection.
  try {
    core::api::Order o = kq::business_message(business, symbol, volume, account);
    o.set_order_type((order_type));
    o.set_price(price);
    return kq::place_message(std::move(o));
  } KQ_CATCH_ALL {
    return kq::rejected_order(kq::ERR_PARSE_NETWORK_MESSAGE);
  }
}

// The entrustable-volume query of an option order; `read` takes the answer
// on success.
template <class Read>
int entrustable(const char* account, const char* symbol, double price, int order_type, int business, Read&& read) {
  // Account and symbol are checked first. A text that fails the check returns that code without a
  // request being made.
  try {
    if (int rc = kq::check_request_texts({account, symbol})) return rc;
    trade::api::GetEntrustableVolumeBySymbolReq req;
    trade::api::GetEntrustableVolumeBySymbolRsp rsp;
    // A null account or symbol is sent as an empty field.
    req.set_account_id(account ? account : "");
    req.set_symbol(symbol ? symbol : "");
    req.set_price(price);
    req.set_order_type((order_type));
    req.set_order_business((business));
    const int rc = kq::_get_entrustable_volume_by_symbol(req, rsp);
    // `read` runs only on success, so the caller's output is left unchanged on any failure.
    if (rc == 0) read(rsp);
    return rc;
  } KQ_CATCH_ALL {
    return kq::ERR_CALL_TRADE_SERVICE;
  }
}

// Reads at most `cap` bytes of a fixed array that may be full with no terminator.
std::string bounded(const char* field, size_t cap) { return std::string(field, strnlen(field, cap)); }
}  // namespace

Order Strategy::option_covered_open(const char* symbol, int volume, int order_type, double price,
                                    const char* account) {
  // The three option wrappers differ in business code. Exercise sends order type and price as
  // zero.
  return option_message(504, symbol, volume, order_type, price, account);
}
Order Strategy::option_covered_close(const char* symbol, int volume, int order_type, double price,
                                     const char* account) {
  return option_message(505, symbol, volume, order_type, price, account);
}
// Exercise takes neither type nor price, so both go to option_message as 0.
Order Strategy::option_exercise(const char* symbol, int volume, const char* account) {
  return option_message(506, symbol, volume, 0, 0, account);
}

int Strategy::option_preorder_valid_volume(OptionPreorderValidVolumeRequest& request, int& volume) {
  // The business code is chosen from side and covered. Side 1 gives 500. Side 2 gives 504 when
  // covered is 1 and 502 otherwise, so side 2 with covered 0 is 502. Any other side gives 0.
  const int business = request.side == 1 ? 500 : request.side == 2 ? (request.covered == 1 ? 504 : 502) : 0;
  // The temporaries from bounded() live until the end of this full expression, which includes the
  // whole entrustable call, so the c_str pointers stay valid.
  return entrustable(bounded(request.account, sizeof request.account).c_str(),
                     bounded(request.symbol, sizeof request.symbol).c_str(), request.price, 1, business,
                     [&](const trade::api::GetEntrustableVolumeBySymbolRsp& rsp) {
                       // The maximum entrustable volume from the reply is narrowed to int.
                       volume = static_cast<int>(rsp.max_entrustable_volume());
                     });
}

// The margin query always uses price 0, order type 2 and business 502, and reads the margin per
// unit from the reply.
int Strategy::option_preorder_sell_margin(OptionPreorderSellMarginRequest& request, double& margin) {
  return entrustable(bounded(request.account, sizeof request.account).c_str(),
                     bounded(request.symbol, sizeof request.symbol).c_str(), 0, 2, 502,
                     [&](const trade::api::GetEntrustableVolumeBySymbolRsp& rsp) { margin = rsp.margin_per_unit(); });
}
