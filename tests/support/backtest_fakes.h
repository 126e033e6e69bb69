// The backtest side of the fake platform: a market computed from a seed
// (any symbol, trading hours of Shanghai and Shenzhen, weekdays), the
// backtest history service that serves it, a backtest service that fills
// every order at its price (and recognises a repeated request by its order
// ids), its entrustable-volume query, and the reference data a backtest run
// loads first. A test recomputes from the same seed what was served.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backtest.stream.query.service.grpc.pb.h"
#include "backtest.stream.service.grpc.pb.h"
#include "fundamental_fakes.h"
#include "history.service.grpc.pb.h"
#include "scripted.h"

namespace kqfake {

// "%Y-%m-%d %H:%M:%S" (or "%Y-%m-%d") in China time <-> UTC seconds.
int64_t china_text_to_utc(const std::string& text);
std::string utc_to_china_text(int64_t t);
// 00:00 China time of t's day.
int64_t china_date_of(int64_t t);
bool is_china_weekday(int64_t t);

class BacktestMarket {
 public:
  explicit BacktestMarket(uint64_t seed) : seed_(seed) {}

  // True when a bar of `frequency` seconds may end at `eob`: a weekday,
  // inside 09:30-11:30 or 13:00-15:00 China time, on the frequency's grid.
  static bool bar_ends_at(int frequency, int64_t eob);
  // Every `tick_every` seconds inside the same sessions.
  static bool tick_at(int64_t t);
  static constexpr int kTickEvery = 3;

  // The deterministic price of `symbol` at t (UTC seconds).
  double price(const std::string& symbol, int64_t t) const;
  data::api::Bar bar(const std::string& symbol, int frequency, int64_t eob) const;
  data::api::Tick tick(const std::string& symbol, int64_t t) const;
  // Bars of every symbol of the comma list ending in [start, end], in time
  // order, symbols in list order at equal times. Frequency "1d": one bar per
  // weekday, bob at 00:00 China time.
  data::api::Bars bars(const std::string& symbols, const std::string& frequency, int64_t start, int64_t end) const;
  data::api::Ticks ticks(const std::string& symbols, int64_t start, int64_t end) const;
  // The last `count` bars or ticks of one symbol up to `end`.
  data::api::Bars bars_n(const std::string& symbol, const std::string& frequency, int count, int64_t end) const;
  data::api::Ticks ticks_n(const std::string& symbol, int count, int64_t end) const;

 private:
  uint64_t mix(uint64_t a, uint64_t b) const;
  uint64_t seed_;
};

// The market's GetHistoryBars and GetHistoryTicks answers, as the history
// fake serves them; `edit` (when given) first changes each reply: a
// platform that orders, stamps or prices its records otherwise. `market`
// must outlive the response.
Response market_bars(const BacktestMarket& market, std::function<void(data::api::Bars&)> edit = {});
Response market_ticks(const BacktestMarket& market, std::function<void(data::api::Ticks&)> edit = {});

// history.api.HistoryService serving the market. Calls are recorded by the
// script; a response pushed there comes before the market's answer.
class FakeBacktestHistory : public history::api::HistoryService::Service {
 public:
  Script script;
  explicit FakeBacktestHistory(const BacktestMarket& market);
  KQ_FAKE_UNARY(GetHistoryTicks, history::api::GetHistoryTicksReq, data::api::Ticks)
  KQ_FAKE_UNARY(GetHistoryBars, history::api::GetHistoryBarsReq, data::api::Bars)
  KQ_FAKE_UNARY(GetHistoryTicksN, history::api::GetHistoryTicksNReq, data::api::Ticks)
  KQ_FAKE_UNARY(GetHistoryBarsN, history::api::GetHistoryBarsNReq, data::api::Bars)
  // GetHistoryTicks + GetHistoryBars calls so far.
  size_t history_calls() const { return script.count("GetHistoryTicks") + script.count("GetHistoryBars"); }
};

// One fill of the fake backtest service.
struct FakeFill {
  std::string cl_ord_id;
  std::string symbol;
  int side = 0;
  int position_effect = 0;
  int64_t volume = 0;
  double price = 0;
  double commission = 0;
};

// The backtest service. Orders are filled whole at their price (buys open,
// sells close; a sell beyond the position or a buy beyond the cash is
// rejected). Positions are valued with `price_at` at every end of day and
// at Finish; the indicator: pnl_ratio = nav / initial cash - 1, open and
// close counts, win and lose counts of the closing fills (against the
// position's average cost), win_ratio = wins / closes.
class FakeBacktestService : public backtest::api::BacktestStreamService::Service {
 public:
  using PriceAt = std::function<double(const std::string& symbol, int64_t t)>;
  Script script;
  explicit FakeBacktestService(PriceAt price_at);
  KQ_FAKE_UNARY(Start, backtest::api::BacktestReq, backtest::api::BacktestRsp)
  KQ_FAKE_UNARY(PlaceOrders, backtest::api::PlaceOrdersReq, backtest::api::PlaceOrdersRsp)
  KQ_FAKE_UNARY(EOD, backtest::api::EODReq, backtest::api::EODRsp)
  KQ_FAKE_UNARY(Finish, backtest::api::FinishReq, backtest::api::BacktestRes)

  // The next PlaceOrders is taken (and filled) but answered with `code`, as
  // when the answer is lost on the way back.
  void lose_next_place_orders_answer(grpc::StatusCode code);
  std::vector<FakeFill> fills() const;
  double initial_cash() const;

  // The engine, also for the local platform.
  grpc::Status start(const backtest::api::BacktestReq& req, backtest::api::BacktestRsp* rsp);
  grpc::Status place_orders(const backtest::api::PlaceOrdersReq& req, backtest::api::PlaceOrdersRsp* rsp);
  grpc::Status eod(const backtest::api::EODReq& req, backtest::api::EODRsp* rsp);
  grpc::Status finish(const backtest::api::FinishReq& req, backtest::api::BacktestRes* rsp);
  grpc::Status entrustable(const backtest::api::GetEntrustableVolumeBySymbolReq& req,
                           backtest::api::GetEntrustableVolumeBySymbolRsp* rsp);

 private:
  struct Holding {
    int64_t volume = 0;
    double cost = 0;  // average cost per unit
  };
  performance::api::Indicator indicator_at(int64_t t);
  core::api::Cash cash_at(int64_t t);
  core::api::Position position_of(const std::string& symbol) const;

  PriceAt price_at_;
  mutable std::mutex mu_;
  std::string strategy_id_;
  std::string backtest_id_;
  int starts_ = 0;
  double initial_cash_ = 0;
  double commission_ratio_ = 0;
  double available_ = 0;
  std::map<std::string, Holding> holdings_;
  std::map<std::string, core::api::Order> answered_;  // by cl_ord_id
  std::vector<FakeFill> fills_;
  int wins_ = 0, losses_ = 0, opens_ = 0, closes_ = 0;
};

class FakeBacktestQuery : public backtest::api::BacktestStreamQueryService::Service {
 public:
  Script script;
  explicit FakeBacktestQuery(FakeBacktestService& engine);
  KQ_FAKE_UNARY(GetEntrustableVolumeBySymbol, backtest::api::GetEntrustableVolumeBySymbolReq,
                backtest::api::GetEntrustableVolumeBySymbolRsp)
};

// The calendar (every weekday between the requested dates) and the
// instruments (multiplier 1, sec_type 1) of a backtest run.
void serve_backtest_reference(FakeFundamental& fundamental, const std::vector<std::string>& symbols);

}  // namespace kqfake
