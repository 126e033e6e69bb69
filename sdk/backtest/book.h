// The simulated account book: the local mirror of the one backtest account
// that the backtest service keeps (cash, positions, the day's orders and
// execution reports, the latest indicator), filled from the service's
// answers, marked to market at every replayed price and read by the trading
// queries in backtest mode. Every change reaches the strategy as the events
// of the live trading feed. Strategy thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "account.pb.h"
#include "backtest.stream.service.pb.h"
#include "performance.pb.h"
#include "trade.service.pb.h"

namespace kq {

struct BacktestRun;

// One PlaceOrders answer waiting to be applied: the orders as the strategy
// got them back, and the service's reply.
struct BacktestTradeEvent {
  core::api::Orders request;
  backtest::api::PlaceOrdersRsp reply;
};

// What the book needs of an instrument to value a position.
struct BacktestInstrument {
  std::string symbol;
  int32_t sec_type = 0;
  double multiplier = 1.0;
};

// The account as the service last answered it. A run's book starts as the
// previous run's (the book outlives its run) and is replaced at Start.
struct Book {
  std::string backtest_id;
  core::api::Cash cash;
  std::map<std::string, core::api::Order> orders;  // by cl_ord_id
  // By build_positions_key.
  std::map<std::string, core::api::Position, std::less<>> positions;
  std::vector<core::api::ExecRpt> execrpts;
  performance::api::Indicator indicator;
};

// Start of a backtest: the id, the cash, and an empty book. No event.
void init_pb_trade_status(Book& book, const std::string& backtest_id, const core::api::Cash& cash);
// Applies every queued answer, also those queued by the callbacks it runs;
// stops with the run's sticky error once that is set.
int invoke_backtest_trade(BacktestRun& run);
void set_pb_trade_status_by_place_order(BacktestRun& run, const BacktestTradeEvent& event);
void set_pb_trade_status_by_eod(BacktestRun& run, const backtest::api::EODRsp& reply);

void invoke_backtest_order(const core::api::Order& order);
void update_backtest_position_and_cash(BacktestRun& run, core::api::Position& position, double price);
void update_backtest_position_and_cash_without_price(BacktestRun& run, core::api::Position& position);
// Revalues the symbol's long, short and covered short positions when held.
void update_backtest_position_and_cash_from_price(BacktestRun& run, std::string_view symbol, double price);
std::string build_positions_key(const core::api::Position& position);
double _get_pb_syboml_cur_price(const BacktestRun& run, std::string_view symbol);
double _calc_pnl(const BacktestRun& run, const std::string& symbol, int32_t volume, double price, double cost,
                 int32_t side);
double _calc_market_value(const BacktestRun& run, const std::string& symbol, int32_t volume, double price,
                          int32_t side);

// The book's answers to the trading queries in backtest mode, filtered as
// the trading service filters them: by account id and name, symbols and
// client order ids (orders), symbol and side (positions), client order id
// and execution type (execution reports); a field left empty or 0 selects
// all. `filter`, `channel_id` and `properties` are not used.
int backtest_get_orders(const Book& book, const trade::api::GetOrdersReq& request, core::api::Orders& reply);
// The orders that are not filled, canceled, rejected or expired.
int backtest_get_unfinished_orders(const Book& book, const trade::api::GetUnfinishedOrdersReq& request,
                                   core::api::Orders& reply);
int backtest_get_cash(const Book& book, const trade::api::GetCashReq& request, core::api::Cashes& reply);
// Held positions (volume above 0).
int backtest_get_positions(const Book& book, const trade::api::GetPositionsReq& request,
                           core::api::Positions& reply);
int backtest_get_execrpt(const Book& book, const trade::api::GetExecrptsReq& request, core::api::ExecRpts& reply);

}  // namespace kq
