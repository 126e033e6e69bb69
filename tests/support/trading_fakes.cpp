/*
 * Implements the shared trading helpers and LoopbackExchange. stamp_now and fill_of build event
 * timestamps and execution reports. answer_empty gives the scripted trading methods an empty OK
 * default. serve_orders installs PlaceOrders and CancelOrders defaults that parse the request and
 * hand it to callbacks, and LoopbackExchange::serve points those callbacks at place and cancel.
 * Those two change the shared prices, fill plan, open orders and counters only while holding mu_,
 * then publish order and execrpt events after releasing it.
 */
#include "trading_fakes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace kqfake {

namespace {

// These are written as plain ints into Order.status and ExecRpt.exec_type.
constexpr int kStatusNew = 1;
constexpr int kStatusPartiallyFilled = 2;
constexpr int kStatusFilled = 3;
constexpr int kStatusCanceled = 5;
constexpr int kExecTypeTrade = 15;

}  // namespace

void stamp_now(google::protobuf::Timestamp* at) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  at->set_seconds(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  // The nanoseconds are the remainder below one second, so 12.25 s since the epoch gives seconds
  // 12 and nanos 250000000.
  at->set_nanos(static_cast<int32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1000000000));
}

// Copies the order's identity, symbol, side and position effect. The amount is price times volume,
// so 10.5 at 200 gives 2100.
core::api::ExecRpt fill_of(const core::api::Order& order, const std::string& exec_id, double price, int64_t volume) {
  core::api::ExecRpt fill;
  fill.set_strategy_id(order.strategy_id());
  fill.set_account_id(order.account_id());
  fill.set_account_name(order.account_name());
  fill.set_cl_ord_id(order.cl_ord_id());
  fill.set_order_id(order.order_id());
  fill.set_exec_id(exec_id);
  fill.set_symbol(order.symbol());
  fill.set_side(order.side());
  fill.set_position_effect(order.position_effect());
  fill.set_exec_type(kExecTypeTrade);
  fill.set_price(price);
  fill.set_volume(volume);
  fill.set_amount(price * static_cast<double>(volume));
  stamp_now(fill.mutable_created_at());
  return fill;
}

void TradingFakes::answer_empty() {
  // Empty bytes parse as the empty message of any reply type.
  const std::pair<Script*, std::vector<const char*>> methods[] = {
      {&trade.script,
       {"PlaceOrders", "CancelOrders", "CancelAllOrders", "CloseAllPositions", "GetCash", "GetPositions", "GetOrders",
        "GetIntradayOrders", "GetUnfinishedOrders", "GetExecrpts"}},
      {&algo.script, {"PlaceAlgoOrders", "CancelAlgoOrders", "PauseAlgoOrders", "GetAlgoOrders"}},
      {&raw_func.script, {"RawFunc"}},
      {&rtconf.script,
       {"AddParameters", "SetParameters", "GetParameters", "DelParameters", "SetSymbols", "GetSymbols"}},
      {&pools.script,
       {"AddInstrumentPool", "DelInstrumentPool", "SetInstrumentPoolSymbols", "GetInstrumentPools",
        "GetInstrumentPoolById"}},
      {&credit.script,
       {"RepayCashDirectly", "GetCollateralInstruments", "GetBorrowableInstruments",
        "GetBorrowableInstrumentsPositions", "GetCreditContracts", "GetCreditCash"}},
      {&ipo.script, {"GetIPOQuota", "GetIPOInstruments", "GetIPOMatchNumber", "GetIPOLotInfo"}},
      {&query.script, {"GetEntrustableVolumeBySymbol"}},
      {&option.script, {"OptionCombEntrust", "OptionSepEntrust", "GetOptionCombinable", "GetOptionCombPosition"}},
  };
  // Only defaults are set here, so answers already scripted for a method are still served before
  // the empty reply.
  for (const auto& [script, names] : methods)
    for (const char* name : names) script->set_default(name, Response());
}

void LoopbackExchange::set_last_price(const std::string& symbol, double price) {
  std::lock_guard<std::mutex> guard(mu_);
  last_price_[symbol] = price;
}

// User "u1", strategy "s1" and kind "order" give "pb/users/u1/strategies/s1/order".
std::string LoopbackExchange::topic(const core::api::Order& order, const char* kind) const {
  return "pb/users/" + user_ + "/strategies/" + order.strategy_id() + "/" + kind;
}

void LoopbackExchange::set_fill_plan(FillPlan plan) {
  std::lock_guard<std::mutex> guard(mu_);
  fill_plan_ = std::move(plan);
}

// Works in two phases. Under mu_ it assigns ids, picks each order's price and fill and fills
// `accepted`. It then publishes the events with the lock released.
grpc::Status LoopbackExchange::place(const core::api::Orders& orders, core::api::Orders* accepted) {
  struct Placed {
    core::api::Order order;
    double price;
    int64_t fill;
  };
  std::vector<Placed> placed;
  {
    std::lock_guard<std::mutex> guard(mu_);
    for (const auto& in : orders.data()) {
      core::api::Order order = in;
      char id[32];
      // next_id_ 7 gives "loop-000007". The same id becomes order_id and ex_ord_id, and also
      // cl_ord_id when the caller left that empty.
      std::snprintf(id, sizeof id, "loop-%06ld", next_id_++);
      // A cl_ord_id supplied by the caller is kept, so cancel must name the order by that id.
      if (order.cl_ord_id().empty()) order.set_cl_ord_id(id);
      order.set_order_id(id);
      order.set_ex_ord_id(id);
      order.set_status(kStatusNew);
      stamp_now(order.mutable_created_at());
      *order.mutable_updated_at() = order.created_at();
      auto it = last_price_.find(order.symbol());
      // Without a last price for the symbol, the fill is made at the order's own price.
      double price = it != last_price_.end() ? it->second : order.price();
      // The plan is asked with placed_, which counts orders across all calls, and its answer is
      // clipped to the volume. A plan answer of 500 for a 300-lot order fills 300.
      const int64_t fill = fill_plan_ ? std::min(fill_plan_(placed_, order), order.volume()) : order.volume();
      ++placed_;
      *accepted->add_data() = order;
      // Holds the price and fill decided under the lock, for the publishing loop below.
      placed.push_back(Placed{std::move(order), price, fill});
    }
  }
  for (auto& [order, price, filled] : placed) {
    // New is published first in every case. Only a positive fill adds an execrpt and a second
    // order event.
    publish_(topic(order, "order"), order.SerializeAsString());
    if (filled > 0) {
      const core::api::ExecRpt fill = fill_of(order, "exec-" + order.order_id(), price, filled);
      publish_(topic(order, "execrpt"), fill.SerializeAsString());
      // 300 filled of 300 gives Filled, and 100 of 300 gives PartiallyFilled.
      order.set_status(filled == order.volume() ? kStatusFilled : kStatusPartiallyFilled);
      order.set_filled_volume(filled);
      order.set_filled_vwap(price);
      order.set_filled_amount(fill.amount());
      stamp_now(order.mutable_updated_at());
      publish_(topic(order, "order"), order.SerializeAsString());
    }
    // An order keeps its place in open_ by cl_ord_id, with its fill fields, so a later cancel can
    // report them. A second order with the same cl_ord_id replaces the first.
    if (filled < order.volume()) {
      std::lock_guard<std::mutex> guard(mu_);
      open_[order.cl_ord_id()] = order;
    }
  }
  return grpc::Status::OK;
}

// Ids that are not open are skipped silently. Each removed order is published Canceled with the
// filled volume, VWAP and amount it already had.
grpc::Status LoopbackExchange::cancel(const core::api::Orders& orders) {
  std::vector<core::api::Order> cancelled;
  {
    std::lock_guard<std::mutex> guard(mu_);
    for (const auto& in : orders.data()) {
      auto it = open_.find(in.cl_ord_id());
      if (it == open_.end()) continue;
      // The order is moved out before erase, because erase invalidates the iterator.
      cancelled.push_back(std::move(it->second));
      open_.erase(it);
    }
  }
  for (auto& order : cancelled) {
    order.set_status(kStatusCanceled);
    stamp_now(order.mutable_updated_at());
    publish_(topic(order, "order"), order.SerializeAsString());
  }
  return grpc::Status::OK;
}

void serve_orders(FakeTrade& trade, std::function<grpc::Status(const core::api::Orders&, core::api::Orders*)> place,
                  std::function<grpc::Status(const core::api::Orders&)> cancel) {
  trade.script.set_default("PlaceOrders", Response::compute([place](const std::string& bytes, std::string* out) {
    core::api::Orders orders;
    // A request that does not parse is refused without calling `place`.
    if (!orders.ParseFromString(bytes)) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "bad orders");
    core::api::Orders accepted;
    grpc::Status s = place(orders, &accepted);
    *out = accepted.SerializeAsString();
    return s;
  }));
  trade.script.set_default("CancelOrders", Response::compute([cancel](const std::string& bytes, std::string* out) {
    core::api::Orders orders;
    if (!orders.ParseFromString(bytes)) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "bad orders");
    // Empty reply bytes parse as google.protobuf.Empty.
    out->clear();
    return cancel(orders);
  }));
}

void LoopbackExchange::serve(FakeTrade& trade) {
  // The lambdas capture `this`, so the exchange must outlive every PlaceOrders or CancelOrders
  // call the fake serves.
  serve_orders(
      trade, [this](const core::api::Orders& orders, core::api::Orders* accepted) { return place(orders, accepted); },
      [this](const core::api::Orders& orders) { return cancel(orders); });
}

}  // namespace kqfake
