/*
 * Mirrors the backtest service's account answers into the run's book and values positions at
 * replayed prices. invoke_backtest_trade drains the run's queued PlaceOrders answers, and
 * set_pb_trade_status_by_place_order applies each one: the request orders first, then cash,
 * positions, and the reply's orders, with an execution report for each fill. Price updates revalue
 * a symbol's held positions through _calc_pnl and _calc_market_value, recompute the cash totals
 * and deliver Position and Cash events. End-of-day answers replace cash and positions and clear
 * the day's orders, reports and last prices. The query functions only read the book.
 */
#include "backtest/book.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "backtest/engine.h"
#include "backtest/events.h"
#include "backtest/run.h"
#include "kqdef.h"
#include "live/tick_cache.h"
#include "records/converters.h"

namespace kq {

namespace {

// Enum values that this file compares with, or writes into, the protobuf status, exec type, side
// and security type fields.
constexpr int kOrderStatusNew = 1;
constexpr int kOrderStatusRejected = 8;
constexpr int kExecTypeTrade = 15;
constexpr int kSideLong = 1;
constexpr int kSideShort = 2;
constexpr int kSecTypeOption = 5;

// Returns null for a symbol missing from the engine's table; callers then use multiplier 1 for
// profit and plain volume times price for market value.
const BacktestInstrument* instrument_of(const BacktestRun& run, const std::string& symbol) {
  const auto& table = run.engine.instruments;
  auto it = table.find(symbol);
  return it == table.end() ? nullptr : &it->second;
}

// symbol ":" side ":" covered_flag, side 0 counting as 1.
void append_key(std::string& key, std::string_view symbol, int32_t side, int32_t covered) {
  // Example: symbol "SHSE.600000", side 0, covered 0 gives "SHSE.600000:1:0". assign replaces the
  // old contents, so one string can be reused across lookups.
  char tail[32];
  std::snprintf(tail, sizeof tail, ":%d:%d", side == 0 ? kSideLong : side, covered);
  key.assign(symbol.data(), symbol.size());
  key += tail;
}

void fire_position_and_cash(const Book& book, const core::api::Position& position) {
  deliver_events({BtEvent{"core.api.Position", &position}, BtEvent{"core.api.Cash", &book.cash}});
}

// Rebuilds the five totals from scratch over every stored position instead of adjusting by deltas,
// so the result does not depend on which position changed.
void recalc_cash_totals(Book& book) {
  double fpnl = 0, fpnl_diluted = 0, mv = 0, mv_long = 0, mv_short = 0;
  for (const auto& kv : book.positions) {
    const core::api::Position& p = kv.second;
    fpnl += p.fpnl();
    fpnl_diluted += p.fpnl_diluted();
    mv += p.market_value();
    if (p.side() == kSideLong) mv_long += p.market_value();
    if (p.side() == kSideShort) mv_short += p.market_value();
  }
  book.cash.set_fpnl(fpnl);
  book.cash.set_fpnl_diluted(fpnl_diluted);
  book.cash.set_market_value(mv);
  book.cash.set_market_value_long(mv_long);
  book.cash.set_market_value_short(mv_short);
}

void take_cash(Book& book, const core::api::Cash& cash) {
  book.cash = cash;
  // Orders and positions get the same treatment: the account name is overwritten with the account
  // id.
  book.cash.set_account_name(book.cash.account_id());
}

// Overwrites the whole entry with `from`. When `existed` is given, it reports whether the key was
// already present. The returned reference stays valid across later inserts because std::map nodes
// do not move.
core::api::Position& store_position(Book& book, const core::api::Position& from, bool* existed = nullptr) {
  std::string key = build_positions_key(from);
  auto it = book.positions.find(key);
  if (existed) *existed = it != book.positions.end();
  if (it == book.positions.end()) it = book.positions.emplace(std::move(key), core::api::Position()).first;
  it->second = from;
  it->second.set_account_name(it->second.account_id());
  return it->second;
}

void make_execrpt(BacktestRun& run, const core::api::Order& o) {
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
  // The counter lives on the engine, not the run, so ids keep rising across runs; for example,
  // counter 42 gives "000000042".
  std::snprintf(id, sizeof id, "%09d", run.engine.next_exec_id++);
  r.set_exec_id(id);
  r.set_exec_type(kExecTypeTrade);
  r.set_price(o.filled_vwap());
  r.set_volume(o.filled_volume());
  r.set_amount(o.filled_amount());
  r.set_commission(o.filled_commission());
  // An order without a creation time gets a report at second 0.
  r.mutable_created_at()->set_seconds(o.has_created_at() ? o.created_at().seconds() : 0);
  // The event points at the copy stored in the book, not at the local.
  run.book.execrpts.push_back(r);
  deliver_event(BtEvent{"core.api.ExecRpt", &run.book.execrpts.back()});
}

}  // namespace

std::string build_positions_key(const core::api::Position& position) {
  std::string key;
  append_key(key, position.symbol(), position.side(), position.covered_flag());
  return key;
}

double _get_pb_syboml_cur_price(const BacktestRun& run, std::string_view symbol) {
  // The last price is kept by symbol handle; run.symbols maps the name to that handle.
  return run.last_prices.get(run.symbols.find(symbol));
}

double _calc_pnl(const BacktestRun& run, const std::string& symbol, int32_t volume, double price, double cost,
                 int32_t side) {
  const BacktestInstrument* inst = instrument_of(run, symbol);
  // Whole, as in the market value: a multiplier of 2.5 truncated to 2 would
  // understate the profit of every such contract by a fifth.
  const double m = inst ? inst->multiplier : 1.0;
  // Worked: 100 long at cost 10, price 11, multiplier 10 gives (11-10)*100*10*1 = 1000; the same
  // figures on the short side give -1000.
  const double d = side == kSideLong ? 1.0 : -1.0;
  return (price - cost) * volume * m * d;
}

double _calc_market_value(const BacktestRun& run, const std::string& symbol, int32_t volume, double price,
                          int32_t side) {
  const BacktestInstrument* inst = instrument_of(run, symbol);
  if (!inst) return volume * price;
  // Only short options count negative: 2 short contracts at 3 with multiplier 10000 give -60000; a
  // short future stays positive.
  const double v = inst->sec_type == kSecTypeOption && side == kSideShort ? -static_cast<double>(volume) : volume;
  return v * price * inst->multiplier;
}

void init_pb_trade_status(Book& book, const std::string& backtest_id, const core::api::Cash& cash) {
  // The indicator is kept and no event fires; the strategy learns the starting state only through
  // later updates.
  book.backtest_id = backtest_id;
  take_cash(book, cash);
  book.orders.clear();
  book.positions.clear();
  book.execrpts.clear();
}

void invoke_backtest_order(const core::api::Order& order) { deliver_event(BtEvent{"core.api.Order", &order}); }

// p is a reference into book.positions, so the totals computed next already see its new values.
// Volume is truncated to int32 before every formula.
void update_backtest_position_and_cash(BacktestRun& run, core::api::Position& p, double price) {
  p.set_price(price);
  const int32_t v = static_cast<int32_t>(p.volume());
  const int32_t s = p.side();
  p.set_fpnl(_calc_pnl(run, p.symbol(), v, price, p.vwap(), s));
  p.set_fpnl_diluted(_calc_pnl(run, p.symbol(), v, price, p.vwap_diluted(), s));
  p.set_fpnl_open(_calc_pnl(run, p.symbol(), v, price, p.vwap_open(), s));
  p.set_market_value(_calc_market_value(run, p.symbol(), v, price, s));
  recalc_cash_totals(run.book);
  fire_position_and_cash(run.book, p);
}

void update_backtest_position_and_cash_without_price(BacktestRun& run, core::api::Position& p) {
  fire_position_and_cash(run.book, p);
}

void update_backtest_position_and_cash_from_price(BacktestRun& run, std::string_view symbol, double price) {
  if (run.book.positions.empty()) return;  // the common case of a replayed record
  if (!usable_price(price)) return;        // no trade yet: the last valuation stands
  // The three (side, covered) pairs a symbol can be held under: long, short, and covered short.
  // Entries with volume below 1 are skipped.
  static const int32_t kSides[3][2] = {{kSideLong, 0}, {kSideShort, 0}, {kSideShort, 1}};
  std::string key;
  for (const auto& sc : kSides) {
    append_key(key, symbol, sc[0], sc[1]);
    auto it = run.book.positions.find(key);
    if (it != run.book.positions.end() && it->second.volume() >= 1)
      update_backtest_position_and_cash(run, it->second, price);
  }
}

// Each event is popped before it is applied, so answers queued by the callbacks it runs are
// handled in the same loop. The loop stops at the first nonzero sticky error.
int invoke_backtest_trade(BacktestRun& run) {
  while (!run.trade_events.empty()) {
    BacktestTradeEvent event = std::move(run.trade_events.front());
    run.trade_events.pop_front();
    set_pb_trade_status_by_place_order(run, event);
    if (run.trade_error != 0) return run.trade_error;
  }
  return 0;
}

void set_pb_trade_status_by_place_order(BacktestRun& run, const BacktestTradeEvent& event) {
  Book& book = run.book;
  const backtest::api::PlaceOrdersRsp& reply = event.reply;
  const bool has_orders = reply.orders_size() > 0;
  // Request orders are stored first, so the accepted reply entries below can find their cl_ord_id.
  // Rejected ones are left as the request had them until the final pass.
  if (has_orders) {
    for (const core::api::Order& o : event.request.data()) {
      book.orders[o.cl_ord_id()] = o;
      invoke_backtest_order(o);
    }
    for (const core::api::Order& o : reply.orders()) {
      if (o.status() == kOrderStatusRejected) continue;
      auto it = book.orders.find(o.cl_ord_id());
      // An unknown cl_ord_id is skipped here, but the final pass below inserts it through
      // operator[].
      if (it == book.orders.end()) continue;
      it->second.set_status(kOrderStatusNew);
      it->second.set_order_id(it->second.cl_ord_id());
      it->second.set_ex_ord_id(it->second.cl_ord_id());
      invoke_backtest_order(it->second);
    }
  }
  // Cash is taken before the positions, because their revaluation overwrites the cash's profit and
  // market value totals.
  if (reply.has_cash()) take_cash(book, reply.cash());
  for (const core::api::Position& from : reply.positions()) {
    core::api::Position& entry = store_position(book, from);
    const double p = _get_pb_syboml_cur_price(run, entry.symbol());
    // Without a usable last price the stored figures stand; the events still fire.
    if (usable_price(p)) {
      update_backtest_position_and_cash(run, entry, p);
    } else {
      update_backtest_position_and_cash_without_price(run, entry);
    }
  }
  // An answer without orders updates only cash and positions.
  if (!has_orders) return;
  for (const core::api::Order& from : reply.orders()) {
    core::api::Order& entry = book.orders[from.cl_ord_id()];
    entry = from;
    entry.set_account_name(entry.account_id());
    invoke_backtest_order(entry);
    // Only orders with at least one unit filled get an execution report.
    if (entry.filled_volume() >= 1) make_execrpt(run, entry);
  }
}

void set_pb_trade_status_by_eod(BacktestRun& run, const backtest::api::EODRsp& reply) {
  Book& book = run.book;
  // The Cash event fires only when the answer carries cash.
  if (reply.has_cash()) {
    take_cash(book, reply.cash());
    deliver_event(BtEvent{"core.api.Cash", &book.cash});
  }
  if (reply.has_indicator()) book.indicator = reply.indicator();
  for (const core::api::Position& from : reply.positions()) {
    bool existed = false;
    core::api::Position& entry = store_position(book, from, &existed);
    // Positions new to the book are stored without an event; only replaced ones are announced. The
    // positions themselves are never cleared here, unlike orders and reports.
    if (existed) deliver_event(BtEvent{"core.api.Position", &entry});
  }
  book.orders.clear();
  book.execrpts.clear();
  // Clearing the last prices keeps the next day's answers from revaluing positions at a price from
  // the day before.
  run.last_prices.clear();
}

namespace {

// The filters of a query as the trading service applies them: an empty
// field (0 for a number, no items for a list) selects everything; the
// fields given must all match.
bool selects(const std::string& wanted, const std::string& value) { return wanted.empty() || wanted == value; }

bool selects(const google::protobuf::RepeatedPtrField<std::string>& wanted, const std::string& value) {
  return wanted.empty() || std::find(wanted.begin(), wanted.end(), value) != wanted.end();
}

template <class Request, class Record>
bool account_selects(const Request& request, const Record& r) {
  return selects(request.account_id(), r.account_id()) && selects(request.account_name(), r.account_name());
}

template <class Request>
bool order_selects(const Request& request, const core::api::Order& o) {
  return account_selects(request, o) && selects(request.symbols(), o.symbol()) &&
         selects(request.cl_ord_ids(), o.cl_ord_id());
}

}  // namespace

// Results come in cl_ord_id order, the map's order.
int backtest_get_orders(const Book& book, const trade::api::GetOrdersReq& request, core::api::Orders& reply) {
  for (const auto& kv : book.orders)
    if (order_selects(request, kv.second)) *reply.add_data() = kv.second;
  return 0;
}

int backtest_get_unfinished_orders(const Book& book, const trade::api::GetUnfinishedOrdersReq& request,
                                   core::api::Orders& reply) {
  for (const auto& kv : book.orders)
    if (!order_status_final(kv.second.status()) && order_selects(request, kv.second)) *reply.add_data() = kv.second;
  return 0;
}

int backtest_get_cash(const Book& book, const trade::api::GetCashReq& request, core::api::Cashes& reply) {
  // The book holds one cash record, so the reply has zero or one entries.
  if (account_selects(request, book.cash)) *reply.add_data() = book.cash;
  return 0;
}

int backtest_get_positions(const Book& book, const trade::api::GetPositionsReq& request,
                           core::api::Positions& reply) {
  for (const auto& kv : book.positions) {
    const core::api::Position& p = kv.second;
    // Side 0 in a position counts as long, as in its key.
    const int32_t side = p.side() == 0 ? kSideLong : p.side();
    // A request side of 0 selects both sides. A position stored with side 0 matches a request for
    // side 1.
    if (p.volume() > 0 && account_selects(request, p) && selects(request.symbol(), p.symbol()) &&
        (request.side() == 0 || request.side() == side))
      *reply.add_data() = p;
  }
  return 0;
}

int backtest_get_execrpt(const Book& book, const trade::api::GetExecrptsReq& request, core::api::ExecRpts& reply) {
  // Reports come in the order they were made, since the vector is only appended to and cleared.
  for (const core::api::ExecRpt& r : book.execrpts)
    if (account_selects(request, r) && selects(request.cl_ord_id(), r.cl_ord_id()) &&
        (request.exec_type() == 0 || request.exec_type() == r.exec_type()))
      *reply.add_data() = r;
  return 0;
}

}  // namespace kq
