// The simulated account book: the local mirror of the one backtest account
// that the backtest service keeps (cash, positions, the day's orders and
// execution reports, the latest indicator), filled from the service's
// answers, marked to market at every replayed price and read by the trading
// queries in backtest mode. Every change reaches the strategy as the events
// of the live trading feed. Strategy thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "account.pb.h"
#include "backtest.stream.service.pb.h"
#include "performance.pb.h"
#include "trade.service.pb.h"

namespace kq {

// One PlaceOrders answer waiting to be applied: the orders as the strategy
// got them back, and the service's reply.
struct BacktestTradeEvent {
  core::api::Orders request;
  backtest::api::PlaceOrdersRsp reply;
};

struct InstrumentPb {
  std::string symbol;
  int32_t sec_type = 0;
  double multiplier = 1.0;
};

// Price of the last replayed record of each symbol, emptied at the start of
// a run, at every end of day and at the end of a run.
class LastPrices {
 public:
  void set(std::string_view symbol, double price);
  // -1 when the symbol has none.
  double get(std::string_view symbol) const;
  bool has(std::string_view symbol) const { return get_ptr(symbol) != nullptr; }
  void clear() { prices_.clear(); }

 private:
  const double* get_ptr(std::string_view symbol) const;
  std::map<std::string, double, std::less<>> prices_;
};

extern std::string g_pb_id;
extern core::api::Cash g_pb_cash;
extern std::map<std::string, core::api::Order> g_pb_orders;
extern std::map<std::string, core::api::Position, std::less<>> g_pb_positions;
extern std::vector<core::api::ExecRpt> g_pb_execrpts;
extern performance::api::Indicator g_pb_Indicator;
extern LastPrices g_pb_last_price;
extern std::deque<BacktestTradeEvent> g_backtest_trade_events;
// Only ever grows; a symbol missing from it counts with multiplier 1.
extern std::map<std::string, InstrumentPb> g_pb_instrument;

// Start of a backtest: the id, the cash, and an empty book. No event.
void init_pb_trade_status(const std::string& backtest_id, const core::api::Cash& cash);
// Applies every queued answer, also those queued by the callbacks it runs;
// stops with the sticky run error once that is set.
int invoke_backtest_trade();
void set_pb_trade_status_by_place_order(const BacktestTradeEvent& event);
void set_pb_trade_status_by_eod(const backtest::api::EODRsp& reply);

void invoke_backtest_order(const core::api::Order& order);
void update_backtest_position_and_cash(core::api::Position& position, double price);
void update_backtest_position_and_cash_without_price(core::api::Position& position);
// Revalues the symbol's long, short and covered short positions when held.
void update_backtest_position_and_cash_from_price(std::string_view symbol, double price);
std::string build_positions_key(const core::api::Position& position);
double _get_pb_syboml_cur_price(std::string_view symbol);
double _calc_pnl(const std::string& symbol, int32_t volume, double price, double cost, int32_t side);
double _calc_market_value(const std::string& symbol, int32_t volume, double price, int32_t side);

// The book's answers to the trading queries in backtest mode (the request
// fields are not used).
int backtest_get_orders(const trade::api::GetOrdersReq& request, core::api::Orders& reply);
int backtest_get_unfinished_orders(const trade::api::GetUnfinishedOrdersReq& request, core::api::Orders& reply);
int backtest_get_cash(const trade::api::GetCashReq& request, core::api::Cashes& reply);
int backtest_get_positions(const trade::api::GetPositionsReq& request, core::api::Positions& reply);
int backtest_get_execrpt(const trade::api::GetExecrptsReq& request, core::api::ExecRpts& reply);

}  // namespace kq
