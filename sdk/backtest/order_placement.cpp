/*
 * Places backtest orders: each is stamped with the strategy id, a time, a market price and a
 * sequential id. Those that pass the price check go to the backtest stream service in one request,
 * with repeated tries. Orders refused here get a rejected reply built locally. Each placement is
 * recorded as a trade event holding the orders as returned to the strategy and the service's
 * reply. Closing all positions builds market orders for every position with positive volume and
 * sends them through the same placement path.
 */
#include "backtest/order_placement.h"

#include <cstdio>
#include <string>
#include <vector>

#include "backtest/book.h"
#include "backtest/clock.h"
#include "backtest/engine.h"
#include "backtest/market_lookups.h"
#include "backtest/run.h"
#include "core/config.h"
#include "core/errors.h"
#include "rpc/backtest_services.h"
#include "rpc/call.h"

namespace kq {

namespace {

using Stream = backtest::api::BacktestStreamService;
using Query = backtest::api::BacktestStreamQueryService;

// Passed to every Rpc tries call in this file as the number of tries and the pause in
// milliseconds.
constexpr int kServiceTries = 5;
constexpr int64_t kServicePauseMs = 1000;

constexpr int kOrderTypeMarket = 2;
constexpr int kOrderStatusPendingNew = 10;
constexpr int kOrderStatusRejected = 8;
constexpr int kRejectIllegalPrice = 8;
constexpr int kSideBuy = 1;
constexpr int kSideSell = 2;
constexpr int kEffectOpen = 1;
constexpr int kEffectClose = 2;
constexpr int kStyleTargetVolume = 4;
constexpr int kBusinessCoveredSellOpen = 504;
constexpr int kBusinessCoveredBuyClose = 505;

// Type 2 and types 20 to 26 count as market orders, so 23 is one and 27 is not; each such order is
// priced by the next-price search, not by the price the strategy gave.
bool is_market(int order_type) { return order_type == kOrderTypeMarket || (order_type >= 20 && order_type <= 26); }

void add_origin_properties(core::api::Order& o) {
  (*o.mutable_properties())["origin_product"] = "TALVERN";
  (*o.mutable_properties())["origin_module"] = "API";
}

// Stamps one order as sent: strategy id, clock time, market price, ids.
core::api::Order prepare_order(BacktestRun& run, const core::api::Order& in) {
  core::api::Order o = in;
  o.set_strategy_id(get_config()->strategy_id);
  // An order carrying created_at is priced at that time (12 s and 500000000 ns give 12.5).
  // Otherwise it is stamped with _get_pb_mk_time() cut to whole seconds and priced at the next
  // price from the clock.
  if (o.has_created_at()) {
    if (is_market(o.order_type()))
      o.set_price(_get_pb_syboml_next_price_by_time(run, o.symbol(),
                                                    o.created_at().seconds() + o.created_at().nanos() / 1e9));
  } else {
    o.mutable_created_at()->set_seconds(static_cast<int64_t>(_get_pb_mk_time()));
    if (is_market(o.order_type())) o.set_price(_get_pb_syboml_next_price(run, o.symbol()));
  }
  // updated_at defaults to created_at's seconds only; the nanos are dropped.
  if (!o.has_updated_at()) o.mutable_updated_at()->set_seconds(o.created_at().seconds());
  char id[36] = {0};
  // Ids are nine zero-padded digits, so counter 42 gives "000000042". The same text serves as
  // client, order and exchange id.
  std::snprintf(id, sizeof id, "%09d", run.engine.next_order_id++);
  o.set_cl_ord_id(id);
  o.set_order_id(id);
  o.set_ex_ord_id(id);
  o.set_status(kOrderStatusPendingNew);
  // Covered-call businesses override whatever side and effect the strategy set: 504 sells to open,
  // 505 buys to close.
  if (o.order_business() == kBusinessCoveredSellOpen) {
    o.set_side(kSideSell);
    o.set_position_effect(kEffectOpen);
  } else if (o.order_business() == kBusinessCoveredBuyClose) {
    o.set_side(kSideBuy);
    o.set_position_effect(kEffectClose);
  }
  return o;
}

}  // namespace

bool _backtest_check_order(const core::api::Order& order, std::string& reason) {
  // A market order is filled at the price it carries: without a known price
  // it would be filled at 0.
  if (is_market(order.order_type()) && !(order.price() > 0)) {
    reason = "no price known for the market order at the backtest clock";
    return false;
  }
  return true;
}

int backtest_place_order(BacktestRun& run, const core::api::Orders& orders, core::api::Orders& result) {
  // The orders are prepared once: every try sends the same ids, so the
  // service can recognise a repeat of a request it already filled.
  struct Prepared {
    core::api::Order order;
    std::string refusal;  // empty when it goes to the service
  };
  std::vector<Prepared> prepared;
  backtest::api::PlaceOrdersReq req;
  req.set_backtest_id(run.book.backtest_id);
  for (const core::api::Order& in : orders.data()) {
    // The id counter advances even for an order refused here, so ids follow the input order. The
    // request gets a copy, while prepared keeps its own copy for the replies.
    Prepared p{prepare_order(run, in), {}};
    if (_backtest_check_order(p.order, p.refusal)) *req.add_orders() = p.order;
    prepared.push_back(std::move(p));
  }

  backtest::api::PlaceOrdersRsp rsp;
  // When every order was refused locally, no call is made and rsp holds only the rejections added
  // below.
  if (req.orders_size() > 0) {
    int rc = Rpc<Stream>::tries<&Stream::Stub::PlaceOrders>(acting_call("back_test_service.PlaceOrders"),
                                                           kServiceTries, kServicePauseMs, req, rsp);
    // On a failed call, nothing is recorded and result is left untouched; trade_error marks the
    // run.
    if (rc != 0) {
      run.trade_error = ERR_CALL_BACKTEST_SERVICE;
      return rc;
    }
  }

  const std::string& strategy_id = get_config()->strategy_id;
  BacktestTradeEvent event;
  for (const Prepared& p : prepared) {
    core::api::Order back = p.order;
    back.set_account_id(strategy_id);
    back.set_account_name(strategy_id);
    // The copy returned to the strategy and recorded as the request keeps cl_ord_id but loses
    // order_id and ex_ord_id, with the strategy id as account.
    back.clear_order_id();
    back.clear_ex_ord_id();
    add_origin_properties(back);
    *result.add_data() = back;
    *event.request.add_data() = std::move(back);
    if (!p.refusal.empty()) {
      // Answered here as the service answers its own refusals: the order
      // as sent (pending), then rejected.
      core::api::Order rejected = p.order;
      rejected.set_account_id(strategy_id);
      rejected.set_status(kOrderStatusRejected);
      rejected.set_ord_rej_reason(kRejectIllegalPrice);
      rejected.set_ord_rej_reason_detail(p.refusal);
      *rsp.add_orders() = std::move(rejected);
    }
  }
  // The reply lists the service's orders first, then the local rejections in input order.
  event.reply = std::move(rsp);
  for (core::api::Order& o : *event.reply.mutable_orders()) add_origin_properties(o);
  run.trade_events.push_back(std::move(event));
  return 0;
}

int backtest_close_all_positions(BacktestRun& run, const trade::api::CloseAllPositionsReq& /*request*/,
                                 core::api::Orders& result) {
  core::api::Orders orders;
  for (const auto& kv : run.book.positions) {
    const core::api::Position& p = kv.second;
    if (p.volume() <= 0) continue;
    core::api::Order* o = orders.add_data();
    o->set_strategy_id(get_config()->strategy_id);
    o->set_symbol(p.symbol());
    o->set_position_effect(kEffectClose);
    // A position of side 1 is closed by a sell and any other side by a buy. Price 0 is replaced in
    // prepare_order because the type is market.
    o->set_side(p.side() == 1 ? kSideSell : kSideBuy);
    o->set_position_side(p.side());
    o->set_order_type(kOrderTypeMarket);
    o->set_price(0);
    o->set_order_style(kStyleTargetVolume);
    o->set_target_volume(0);
    o->set_volume(p.available_now());
    // Business 505 makes prepare_order set buy and close.
    if (p.covered_flag() == 1) o->set_order_business(kBusinessCoveredBuyClose);
  }
  // With no position of positive volume, nothing is placed and no event is recorded.
  if (orders.data_size() == 0) return 0;
  return backtest_place_order(run, orders, result);
}

int backtest_get_entrustable_volume_by_symbol(BacktestRun& run,
                                              const trade::api::GetEntrustableVolumeBySymbolReq& request,
                                              trade::api::GetEntrustableVolumeBySymbolRsp& reply) {
  backtest::api::GetEntrustableVolumeBySymbolReq req;
  req.set_backtest_id(run.book.backtest_id);
  req.set_symbol(request.symbol());
  req.set_price(request.price());
  req.set_order_business(request.order_business());
  req.set_order_type(request.order_type());
  backtest::api::GetEntrustableVolumeBySymbolRsp rsp;
  // A failed call returns its code and leaves reply untouched.
  if (int rc = Rpc<Query>::tries<&Query::Stub::GetEntrustableVolumeBySymbol>(
          CallSpec{"BacktestStreamQueryService.GetEntrustableVolumeBySymbol"}, kServiceTries, kServicePauseMs, req,
          rsp))
    return rc;
  reply.set_max_entrustable_volume(rsp.max_entrustable_volume());
  reply.set_available_volume(rsp.available_volume());
  reply.set_margin_per_unit(rsp.margin_per_unit());
  return 0;
}

}  // namespace kq
