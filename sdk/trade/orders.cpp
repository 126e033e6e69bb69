// Order placement and cancellation in their message, record and bytes forms.
#include "trade/orders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <google/protobuf/arena.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include "core/c_boundary.h"
#include "core/config.h"
#include "core/errors.h"
#include "kqcsdk.h"
#include "records/converters.h"
#include "rpc/call.h"
#include "rpc/call_arena.h"
#include "rpc/message_bytes.h"
#include "trade/order_properties.h"
#include "trade/price_tick.h"
#include "trade/request_checks.h"
#include "core/comma_list.h"
#include "trade/trade_channel.h"
#include "trade/trade_common.h"

namespace kq {

namespace {

constexpr double kSideEpsilon = 0.00001;
constexpr int64_t kCompletedVolume = 1000;
constexpr double kGridUnits = 10000.0;  // whole units of 0.0001
constexpr int kOrderBusinessNormal = 0;
constexpr int kOrderBusinessMarketMaking = 6;
constexpr int kOrderBusinessConditional = 18;

// Whole grid units of a value. Kept in doubles: a price or tick of any
// size, infinity or NaN converts without undefined behaviour, and no
// integer division is ever made (a tick of 0 must not raise SIGFPE).
double grid_units(double value) { return std::trunc((value + 0.00005) * kGridUnits); }

bool side_present(double price, int64_t volume) { return price > kSideEpsilon && volume > 0; }
bool side_absent(double price, int64_t volume) { return price < kSideEpsilon && volume <= 0; }

void stamp_strategy(core::api::Order& order) { order.set_strategy_id(get_config()->strategy_id); }

}  // namespace

PriceTickHook& price_tick_hook() {
  static PriceTickHook hook;
  return hook;
}

double get_price_tick(const std::string& symbol) {
  auto lookup = price_tick_hook().get_price_tick;
  return lookup ? lookup(symbol.c_str()) : 0.01;
}

double format_by_price_tick(double price, double tick, bool up) {
  const double p = grid_units(price);
  const double t = grid_units(tick);
  if (!(t >= 1.0)) return price;  // no grid: below one unit, negative or NaN
  if (std::fmod(p, t) == 0.0) return price;
  const double q = std::trunc(p / t);
  return (up ? q + 1.0 : q) * t / kGridUnits;
}

double formatfloat(double value, int digits) {
  const double s = digits > 0 ? std::pow(10.0, digits) : 1.0;
  const double scaled = std::trunc((value + 0.5 / s) * s);
  return std::isfinite(scaled) ? scaled / s : value;  // more digits than a double holds
}

int getDexOfDouble(double value) {
  const double k = grid_units(value);
  if (std::fmod(k, 10.0) != 0.0) return 4;
  if (std::fmod(k, 100.0) != 0.0) return 3;
  if (std::fmod(k, 1000.0) != 0.0) return 2;
  if (std::fmod(k, 10000.0) != 0.0) return 1;
  return 0;
}

double formatPrice(double price, double reference) { return formatfloat(price, getDexOfDouble(reference)); }

void _auto_fill_ordermm(core::api::Order& order) {
  if (order.order_auto_fill() == 0) return;
  const bool buy_present = side_present(order.buy_price(), order.buy_volume());
  const bool sell_present = side_present(order.sell_price(), order.sell_volume());
  if (buy_present && side_absent(order.sell_price(), order.sell_volume())) {
    const double tick = get_price_tick(order.symbol());
    const double buy = order.buy_price();
    order.set_sell_price(format_by_price_tick(std::max(buy / (1 - order.float_br()), buy + 2 * tick), tick, false));
    order.set_sell_volume(kCompletedVolume);
  } else if (sell_present && side_absent(order.buy_price(), order.buy_volume())) {
    const double tick = get_price_tick(order.symbol());
    const double sell = order.sell_price();
    order.set_buy_price(format_by_price_tick(std::min(sell * (1 - order.float_br()), sell - 2 * tick), tick, true));
    order.set_buy_volume(kCompletedVolume);
  }
}

namespace {

const CallSpec kPlaceOrders = acting_call("PlaceOrders");
const CallSpec kCancelOrders = acting_call("CancelOrders");

// What every live order list goes through before it leaves. An order whose
// own properties map is empty gets the fixed properties when it is encoded
// (encode_orders), not here.
int complete_orders(core::api::Orders& orders, const OrderProperties& properties) {
  if (int rc = check_account_ids()) return rc;
  for (auto& order : *orders.mutable_data()) {
    stamp_strategy(order);
    if (!order.properties().empty()) properties.apply(order.mutable_properties());
    if (order.order_business() == kOrderBusinessMarketMaking) _auto_fill_ordermm(order);
    if (order.order_business() == kOrderBusinessNormal && order.trigger_type() != 0)
      order.set_order_business(kOrderBusinessConditional);
    if (int rc = apply_single_account_default(*order.mutable_account_id())) return rc;
  }
  properties.apply(orders.mutable_properties());
  return 0;
}

uint8_t* put_varint(uint64_t value, uint8_t* at) {
  return google::protobuf::io::CodedOutputStream::WriteVarint64ToArray(value, at);
}

// The completed orders as the bytes of the request: each order as protobuf
// encodes it, followed, when its own map is empty, by the fixed properties
// as entries of that map (read by any parser as if they had been in it),
// then the list's other fields. Written into one slice of the exact size:
// for a batch of orders the maps were most of the work of building and
// encoding the request. 1027 for a request larger than gRPC sends.
int encode_orders(core::api::Orders& orders, const OrderProperties& properties, grpc::ByteBuffer& out) {
  using google::protobuf::io::CodedOutputStream;
  using google::protobuf::internal::WireFormatLite;
  const std::string entries = properties.encoded_entries(core::api::Order::kPropertiesFieldNumber);
  const uint32_t order_tag =
      WireFormatLite::MakeTag(core::api::Orders::kDataFieldNumber, WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
  uint64_t total = 0;
  for (const auto& order : orders.data()) {
    const uint64_t body = order.ByteSizeLong() + (order.properties().empty() ? entries.size() : 0);
    total += CodedOutputStream::VarintSize32(order_tag) + CodedOutputStream::VarintSize64(body) + body;
  }
  // The list's other fields (the kind of batch, its properties, fields
  // this build does not know) encoded by protobuf, the orders set aside.
  google::protobuf::RepeatedPtrField<core::api::Order> set_aside(orders.GetArena());
  set_aside.Swap(orders.mutable_data());
  struct PutBack {
    core::api::Orders& orders;
    google::protobuf::RepeatedPtrField<core::api::Order>& set_aside;
    ~PutBack() { set_aside.Swap(orders.mutable_data()); }
  } put_back{orders, set_aside};
  const uint64_t rest = orders.ByteSizeLong();
  total += rest;
  if (total > static_cast<uint64_t>(INT32_MAX)) {
    set_ext_errormsg("the orders are too large to be sent");
    return ERR_INVALID_PARAMETER;
  }
  grpc::Slice slice(static_cast<size_t>(total));
  uint8_t* at = const_cast<uint8_t*>(slice.begin());
  for (const auto& order : set_aside) {
    const bool add_entries = order.properties().empty();
    at = put_varint(order_tag, at);
    at = put_varint(order.GetCachedSize() + (add_entries ? entries.size() : 0), at);
    at = order.SerializeWithCachedSizesToArray(at);
    if (add_entries) at = std::copy(entries.begin(), entries.end(), at);
  }
  orders.SerializeWithCachedSizesToArray(at);
  out = grpc::ByteBuffer(&slice, 1);
  return 0;
}

}  // namespace

int _place_order(core::api::Orders& orders, core::api::Orders& result) {
  // The C++ methods come here straight: a forked child's order ends before
  // the properties' lock.
  if (int rc = refuse_in_forked_child("place_order")) return rc;
  if (!run_mode_set()) return ERR_MODE_NOT_SUPPORT;
  if (int rc = check_request_numbers(orders)) return rc;
  if (in_backtest()) return backtest_answer(&BacktestMode::place_order, orders, result);
  const OrderProperties properties;
  if (int rc = complete_orders(orders, properties)) return rc;
  grpc::ByteBuffer request;
  if (int rc = encode_orders(orders, properties, request)) return rc;
  return Rpc<TradeService>::once_encoded<&TradeService::Stub::PlaceOrders>(kPlaceOrders, request, result);
}

int _cancel_orders(core::api::Orders& orders) {
  if (in_backtest()) return 0;
  if (int rc = check_account_ids()) return rc;
  set_properties(orders.mutable_properties());
  for (auto& order : *orders.mutable_data()) {
    stamp_strategy(order);
    if (int rc = apply_single_account_default(*order.mutable_account_id())) return rc;
  }
  google::protobuf::Empty none;
  return Rpc<TradeService>::once<&TradeService::Stub::CancelOrders>(kCancelOrders, orders, none);
}

int _cancel_all_orders(trade::api::CancelAllOrdersReq& request) {
  if (in_backtest()) return 0;
  if (int rc = check_account_ids()) return rc;
  if (request.account_ids_size() == 0)
    for (auto& id : all_account_ids()) request.add_account_ids(std::move(id));
  set_properties(request.mutable_properties());
  google::protobuf::Empty none;
  return Rpc<TradeService>::once<&TradeService::Stub::CancelAllOrders>(acting_call("CancelAllOrders"), request,
                                                                       none);
}

int _close_all_positions(trade::api::CloseAllPositionsReq& request, core::api::Orders& result) {
  if (in_backtest()) return backtest_answer(&BacktestMode::close_all_positions, request, result);
  if (int rc = check_account_ids()) return rc;
  if (request.account_ids_size() == 0) {
    auto ids = all_account_ids();
    if (ids.empty()) return ERR_INVALID_ACCOUNT_ID;
    for (auto& id : ids) request.add_account_ids(std::move(id));
  }
  set_properties(request.mutable_properties());
  return Rpc<TradeService>::once<&TradeService::Stub::CloseAllPositions>(acting_call("CloseAllPositions"), request,
                                                                         result);
}

TryEnd _place_single_order(core::api::Orders& orders, core::api::Orders& result) {
  const OrderProperties properties;
  for (auto& order : *orders.mutable_data()) {
    stamp_strategy(order);
    properties.apply(order.mutable_properties());
  }
  properties.apply(orders.mutable_properties());
  return Rpc<TradeService>::status<&TradeService::Stub::PlaceOrders>(kPlaceOrders, orders, result);
}

TryEnd _cancel_single_order(const core::api::Orders& orders) {
  google::protobuf::Empty none;
  return Rpc<TradeService>::status<&TradeService::Stub::CancelOrders>(kCancelOrders, orders, none);
}

namespace {

// The caller's records as the `data` of an Orders; 1027 for a count that
// does not describe an array.
int orders_from_records(Order* records, int count, core::api::Orders& out) {
  if (count < 0 || (count > 0 && !records)) return ERR_INVALID_PARAMETER;
  out.mutable_data()->Reserve(count);
  for (int i = 0; i < count; ++i)
    if (int rc = copy_order_to_msg(records[i], *out.add_data())) return rc;
  return 0;
}

int order_records(const core::api::Orders& orders, Order** rows, int* count) {
  return records_to_returnbuf<Order>(orders.data(), &copy_msg_to_order, rows, count);
}

// The bytes form of placement: a live reply goes to the caller as the
// service sent it (checked to parse), not parsed and serialized again.
int place_order_bytes(core::api::Orders& orders, void** reply, int* reply_len) {
  if (in_live()) {
    if (int rc = check_request_numbers(orders)) return rc;
    const OrderProperties properties;
    if (int rc = complete_orders(orders, properties)) return rc;
    grpc::ByteBuffer request;
    if (int rc = encode_orders(orders, properties, request)) return rc;
    return Rpc<TradeService>::once_to_returnbuf<&TradeService::Stub::PlaceOrders>(kPlaceOrders, request, reply,
                                                                                  reply_len);
  }
  core::api::Orders result;
  if (int rc = _place_order(orders, result)) return rc;
  return reply_to_returnbuf(result, reply, reply_len);
}

}  // namespace

}  // namespace kq

using namespace kq;

KQ_API int kqi_place_order(Order* orders, int order_count, int is_combined, Order** rows, int* count) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (!rows || !count) return static_cast<int>(ERR_INVALID_PARAMETER);
    // Both messages live for this call only (see kqi_place_order_pb).
    CallArena arena;
    auto* request = google::protobuf::Arena::CreateMessage<core::api::Orders>(arena.get());
    auto* result = google::protobuf::Arena::CreateMessage<core::api::Orders>(arena.get());
    if (int rc = orders_from_records(orders, order_count, *request)) return rc;
    request->set_is_combined(is_combined);
    if (int rc = _place_order(*request, *result)) return rc;
    return order_records(*result, rows, count);
  });
}

KQ_API int kqi_place_order_pb(const void* request, int request_len, void** reply, int* reply_len) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (int rc = check_bytes_args(request, request_len, reply, reply_len)) return rc;
    // The request lives for this call only: on an arena its orders and
    // their properties cost no allocation and no free of their own.
    CallArena arena;
    auto* orders = google::protobuf::Arena::CreateMessage<core::api::Orders>(arena.get());
    if (!orders->ParseFromArray(request, request_len)) return static_cast<int>(ERR_PARSE_MESSAGE);
    return place_order_bytes(*orders, reply, reply_len);
  });
}

KQ_API int kqi_cancel_orders(Order* orders, int order_count) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    core::api::Orders request;
    if (int rc = orders_from_records(orders, order_count, request)) return rc;
    return _cancel_orders(request);
  });
}

KQ_API int kqi_cancel_orders_pb(const void* request, int request_len) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    return message_op_request<core::api::Orders>(request, request_len, &_cancel_orders);
  });
}

KQ_API int kqi_cancel_all_orders(const char* account_ids) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (int rc = check_request_texts({account_ids})) return rc;
    trade::api::CancelAllOrdersReq request;
    for (auto& id : list_items(account_ids)) request.add_account_ids(std::move(id));
    return _cancel_all_orders(request);
  });
}

// Leaves the extended error message of an earlier call in place.
KQ_API int kqi_cancel_all_orders_pb(const void* request, int request_len) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_TRADE_SERVICE, [&] {
    return message_op_request<trade::api::CancelAllOrdersReq>(request, request_len, &_cancel_all_orders);
  });
}

KQ_API int kqi_close_all_positions(const char* account_ids, Order** rows, int* count) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (!rows || !count) return static_cast<int>(ERR_INVALID_PARAMETER);
    if (int rc = check_request_texts({account_ids})) return rc;
    trade::api::CloseAllPositionsReq request;
    for (auto& id : list_items(account_ids)) request.add_account_ids(std::move(id));
    core::api::Orders result;
    if (int rc = _close_all_positions(request, result)) return rc;
    return order_records(result, rows, count);
  });
}

KQ_API int kqi_close_all_positions_pb(const void* request, int request_len, void** reply, int* reply_len) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    return message_op_bytes<trade::api::CloseAllPositionsReq, core::api::Orders>(request, request_len, reply,
                                                                                 reply_len, &_close_all_positions);
  });
}
