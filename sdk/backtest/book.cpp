#include "backtest/book.h"

#include <cstdio>
#include <cstring>

#include "backtest/clock.h"
#include "backtest/events.h"
#include "kqdef.h"
#include "records/converters.h"

namespace kq {

std::string g_pb_id;
core::api::Cash g_pb_cash;
std::map<std::string, core::api::Order> g_pb_orders;
std::map<std::string, core::api::Position, std::less<>> g_pb_positions;
std::vector<core::api::ExecRpt> g_pb_execrpts;
performance::api::Indicator g_pb_Indicator;
LastPrices g_pb_last_price;
std::deque<BacktestTradeEvent> g_backtest_trade_events;
std::map<std::string, InstrumentPb> g_pb_instrument;

namespace {

int g_execrpt_counter = 1;  // never reset: exec ids stay unique in the process

constexpr int kOrderStatusNew = 1;
constexpr int kOrderStatusRejected = 8;
constexpr int kExecTypeTrade = 15;
constexpr int kSideLong = 1;
constexpr int kSideShort = 2;
constexpr int kSecTypeOption = 5;

const InstrumentPb* instrument_of(const std::string& symbol) {
  auto it = g_pb_instrument.find(symbol);
  return it == g_pb_instrument.end() ? nullptr : &it->second;
}

// symbol ":" side ":" covered_flag, side 0 counting as 1.
void append_key(std::string& key, std::string_view symbol, int32_t side, int32_t covered) {
  char tail[32];
  std::snprintf(tail, sizeof tail, ":%d:%d", side == 0 ? kSideLong : side, covered);
  key.assign(symbol.data(), symbol.size());
  key += tail;
}

void fire_position_and_cash(const core::api::Position& position) {
  deliver_events({BtEvent{"core.api.Position", &position}, BtEvent{"core.api.Cash", &g_pb_cash}});
}

void recalc_cash_totals() {
  double fpnl = 0, fpnl_diluted = 0, mv = 0, mv_long = 0, mv_short = 0;
  for (const auto& kv : g_pb_positions) {
    const core::api::Position& p = kv.second;
    fpnl += p.fpnl();
    fpnl_diluted += p.fpnl_diluted();
    mv += p.market_value();
    if (p.side() == kSideLong) mv_long += p.market_value();
    if (p.side() == kSideShort) mv_short += p.market_value();
  }
  g_pb_cash.set_fpnl(fpnl);
  g_pb_cash.set_fpnl_diluted(fpnl_diluted);
  g_pb_cash.set_market_value(mv);
  g_pb_cash.set_market_value_long(mv_long);
  g_pb_cash.set_market_value_short(mv_short);
}

void take_cash(const core::api::Cash& cash) {
  g_pb_cash = cash;
  g_pb_cash.set_account_name(g_pb_cash.account_id());
}

core::api::Position& store_position(const core::api::Position& from, bool* existed = nullptr) {
  std::string key = build_positions_key(from);
  auto it = g_pb_positions.find(key);
  if (existed) *existed = it != g_pb_positions.end();
  if (it == g_pb_positions.end()) it = g_pb_positions.emplace(std::move(key), core::api::Position()).first;
  it->second = from;
  it->second.set_account_name(it->second.account_id());
  return it->second;
}

void make_execrpt(const core::api::Order& o) {
  core::api::ExecRpt r;
  r.set_strategy_id(o.strategy_id());
  r.set_account_id(o.account_id());
  r.set_account_name(o.account_name());
  r.set_cl_ord_id(o.cl_ord_id());
  r.set_order_id(o.order_id());
  r.set_symbol(o.symbol());
  r.set_side(o.side());
  r.set_position_effect(o.position_effect());
  char id[36] = {0};
  std::snprintf(id, sizeof id, "%09d", g_execrpt_counter++);
  r.set_exec_id(id);
  r.set_exec_type(kExecTypeTrade);
  r.set_price(o.filled_vwap());
  r.set_volume(o.filled_volume());
  r.set_amount(o.filled_amount());
  r.set_commission(o.filled_commission());
  r.mutable_created_at()->set_seconds(o.has_created_at() ? o.created_at().seconds() : 0);
  g_pb_execrpts.push_back(r);
  deliver_event(BtEvent{"core.api.ExecRpt", &g_pb_execrpts.back()});
}

}  // namespace

void LastPrices::set(std::string_view symbol, double price) {
  auto it = prices_.find(symbol);
  if (it != prices_.end()) {
    it->second = price;
  } else {
    prices_.emplace(std::string(symbol), price);
  }
}

const double* LastPrices::get_ptr(std::string_view symbol) const {
  auto it = prices_.find(symbol);
  return it == prices_.end() ? nullptr : &it->second;
}

double LastPrices::get(std::string_view symbol) const {
  const double* p = get_ptr(symbol);
  return p ? *p : -1.0;
}

std::string build_positions_key(const core::api::Position& position) {
  std::string key;
  append_key(key, position.symbol(), position.side(), position.covered_flag());
  return key;
}

double _get_pb_syboml_cur_price(std::string_view symbol) { return g_pb_last_price.get(symbol); }

double _calc_pnl(const std::string& symbol, int32_t volume, double price, double cost, int32_t side) {
  const InstrumentPb* inst = instrument_of(symbol);
  const double m = inst ? static_cast<double>(static_cast<int64_t>(inst->multiplier)) : 1.0;
  const double d = side == kSideLong ? 1.0 : -1.0;
  return (price - cost) * volume * m * d;
}

double _calc_market_value(const std::string& symbol, int32_t volume, double price, int32_t side) {
  const InstrumentPb* inst = instrument_of(symbol);
  if (!inst) return volume * price;
  const double v = inst->sec_type == kSecTypeOption && side == kSideShort ? -static_cast<double>(volume) : volume;
  return v * price * inst->multiplier;
}

void init_pb_trade_status(const std::string& backtest_id, const core::api::Cash& cash) {
  g_pb_id = backtest_id;
  take_cash(cash);
  g_pb_orders.clear();
  g_pb_positions.clear();
  g_pb_execrpts.clear();
}

void invoke_backtest_order(const core::api::Order& order) { deliver_event(BtEvent{"core.api.Order", &order}); }

void update_backtest_position_and_cash(core::api::Position& p, double price) {
  p.set_price(price);
  const int32_t v = static_cast<int32_t>(p.volume());
  const int32_t s = p.side();
  p.set_fpnl(_calc_pnl(p.symbol(), v, price, p.vwap(), s));
  p.set_fpnl_diluted(_calc_pnl(p.symbol(), v, price, p.vwap_diluted(), s));
  p.set_fpnl_open(_calc_pnl(p.symbol(), v, price, p.vwap_open(), s));
  p.set_market_value(_calc_market_value(p.symbol(), v, price, s));
  recalc_cash_totals();
  fire_position_and_cash(p);
}

void update_backtest_position_and_cash_without_price(core::api::Position& p) { fire_position_and_cash(p); }

void update_backtest_position_and_cash_from_price(std::string_view symbol, double price) {
  if (g_pb_positions.empty()) return;  // the common case of a replayed record
  static const int32_t kSides[3][2] = {{kSideLong, 0}, {kSideShort, 0}, {kSideShort, 1}};
  std::string key;
  for (const auto& sc : kSides) {
    append_key(key, symbol, sc[0], sc[1]);
    auto it = g_pb_positions.find(key);
    if (it != g_pb_positions.end() && it->second.volume() >= 1) update_backtest_position_and_cash(it->second, price);
  }
}

int invoke_backtest_trade() {
  while (!g_backtest_trade_events.empty()) {
    BacktestTradeEvent event = std::move(g_backtest_trade_events.front());
    g_backtest_trade_events.pop_front();
    set_pb_trade_status_by_place_order(event);
    if (g_pb_trade_error != 0) return g_pb_trade_error;
  }
  return 0;
}

void set_pb_trade_status_by_place_order(const BacktestTradeEvent& event) {
  const backtest::api::PlaceOrdersRsp& reply = event.reply;
  const bool has_orders = reply.orders_size() > 0;
  if (has_orders) {
    for (const core::api::Order& o : event.request.data()) {
      g_pb_orders[o.cl_ord_id()] = o;
      invoke_backtest_order(o);
    }
    for (const core::api::Order& o : reply.orders()) {
      if (o.status() == kOrderStatusRejected) continue;
      auto it = g_pb_orders.find(o.cl_ord_id());
      if (it == g_pb_orders.end()) continue;
      it->second.set_status(kOrderStatusNew);
      it->second.set_order_id(it->second.cl_ord_id());
      it->second.set_ex_ord_id(it->second.cl_ord_id());
      invoke_backtest_order(it->second);
    }
  }
  if (reply.has_cash()) take_cash(reply.cash());
  for (const core::api::Position& from : reply.positions()) {
    core::api::Position& entry = store_position(from);
    const double p = _get_pb_syboml_cur_price(entry.symbol());
    if (p > 0) {
      update_backtest_position_and_cash(entry, p);
    } else {
      update_backtest_position_and_cash_without_price(entry);
    }
  }
  if (!has_orders) return;
  for (const core::api::Order& from : reply.orders()) {
    core::api::Order& entry = g_pb_orders[from.cl_ord_id()];
    entry = from;
    entry.set_account_name(entry.account_id());
    invoke_backtest_order(entry);
    if (entry.filled_volume() >= 1) make_execrpt(entry);
  }
}

void set_pb_trade_status_by_eod(const backtest::api::EODRsp& reply) {
  if (reply.has_cash()) {
    take_cash(reply.cash());
    deliver_event(BtEvent{"core.api.Cash", &g_pb_cash});
  }
  if (reply.has_indicator()) g_pb_Indicator = reply.indicator();
  for (const core::api::Position& from : reply.positions()) {
    bool existed = false;
    core::api::Position& entry = store_position(from, &existed);
    if (existed) deliver_event(BtEvent{"core.api.Position", &entry});
  }
  g_pb_orders.clear();
  g_pb_execrpts.clear();
  g_pb_last_price.clear();
}

int backtest_get_orders(const trade::api::GetOrdersReq&, core::api::Orders& reply) {
  for (const auto& kv : g_pb_orders) *reply.add_data() = kv.second;
  return 0;
}

int backtest_get_unfinished_orders(const trade::api::GetUnfinishedOrdersReq&, core::api::Orders&) { return 0; }

int backtest_get_cash(const trade::api::GetCashReq&, core::api::Cashes& reply) {
  *reply.add_data() = g_pb_cash;
  return 0;
}

int backtest_get_positions(const trade::api::GetPositionsReq&, core::api::Positions& reply) {
  for (const auto& kv : g_pb_positions)
    if (kv.second.volume() > 0) *reply.add_data() = kv.second;
  return 0;
}

int backtest_get_execrpt(const trade::api::GetExecrptsReq&, core::api::ExecRpts& reply) {
  for (const core::api::ExecRpt& r : g_pb_execrpts) *reply.add_data() = r;
  return 0;
}

}  // namespace kq
