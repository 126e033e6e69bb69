// The prices a backtest trades and values at, checked against the rule
// worked out by hand from the served market: a market order takes the open
// of the bar that begins at the clock (match_mode 0) or the close of the
// first bar ending at or after it (match_mode 1), wherever the order falls
// in the loading plan or the cache file, live and from the cache alike; a
// price without a trade (0) prices and values nothing; a position's
// floating profit uses the whole multiplier.
#include <algorithm>
#include <cmath>
#include <boost/filesystem.hpp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backtest/engine.h"
#include "backtest/book.h"
#include "backtest/replay_cache.h"
#include "backtest/run.h"
#include "backtest_fixture.h"
#include "core/timeutil.h"
#include "history.service.pb.h"
#include "kqcsdk.h"
#include "kqdef.h"
#include "runtime/backtest_mode.h"
#include "trade.service.pb.h"

namespace kqtest {
namespace {

// 499 symbols of minute bars and the clock's minute record: 500 records a
// minute. From 09:30 the loading plan cuts one-hour parks (30000 records /
// (240 minutes x 501 fields of the list) is less than a day), so a park
// ends with the 10:30 bars; and the first 50,000-record chunk of the cache
// file ends with the 11:10 minute. Each order is placed in the callback of
// its symbol's bar at its time; they are listed in replay order.
const char* const kStart = "2024-03-05 09:30:00";
const char* const kEnd = "2024-03-05 11:30:00";
constexpr int kSymbols = 499;

struct PlacedOrder {
  const char* what;
  const char* symbol;
  const char* at;  // the bar's eob, China time
};

const PlacedOrder kOrders[] = {
    {"inside a park and a chunk", "SHSE.600100", "2024-03-05 10:00:00"},
    {"at the end of a park", "SHSE.600007", "2024-03-05 10:30:00"},
    {"at the end of a park, last symbol of the minute", "SHSE.600498", "2024-03-05 10:30:00"},
    {"at the end of the cache file's first chunk, first symbol", "SHSE.600000", "2024-03-05 11:10:00"},
    {"at the end of the cache file's first chunk", "SHSE.600400", "2024-03-05 11:10:00"},
};

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The time of record i of a cache file: a bar's eob, a tick's created_at.
double record_time(const std::string& file, size_t i) {
  const char* rec = file.data() + i * 604;
  double t;
  std::memcpy(&t, rec + 1 + (rec[0] == 0 ? offsetof(BackTestTick, created_at) : offsetof(Bar, eob)), sizeof t);
  return t;
}

std::string symbol_list() {
  std::string list;
  for (int i = 0; i < kSymbols; ++i) list += (i ? ",SHSE." : "SHSE.") + std::to_string(600000 + i);
  return list;
}

class MarketOrderPrices : public BacktestRun, public ::testing::WithParamInterface<int> {
 protected:
  // One run with the orders of kOrders; its events.
  std::vector<Seen> run_with_orders() {
    std::set<std::pair<std::string, double>> due;
    for (const PlacedOrder& o : kOrders) due.insert({o.symbol, static_cast<double>(kq::strtime2utc(o.at))});
    on_event = [this, due](const Seen& s) {
      if (s.name == "data.api.Bar" && due.count({s.symbol, s.time})) {
        EXPECT_EQ(place_market(s.symbol, 1, 1, 100), 0);
      }
    };
    kqi_set_backtest_config(kStart, kEnd, 1000000.0, 1.0, 0.0001, 0.0, 0.0, 0.0, 0.0, 0, GetParam(), 1);
    EXPECT_EQ(kqi_subscribe(symbol_list().c_str(), "60s", 0), 0);
    EXPECT_EQ(run(), 0);
    return c_events();
  }

  // The rule: the open of the bar that begins at t, or the close of the bar
  // that ends at t (every symbol has a bar each minute here).
  double expected_price(const std::string& symbol, int64_t t) const {
    return GetParam() == 0 ? market.bar(symbol, 60, t + 60).open() : market.bar(symbol, 60, t).close();
  }
};

TEST_P(MarketOrderPrices, AreTheRulesAtParkAndChunkEndsLiveAndFromTheCache) {
  const std::vector<Seen> live = run_with_orders();
  const size_t bar_calls = history.script.count("GetHistoryBars");
  // The edges lie where the orders are: a park loaded up to 10:30, and the
  // file's first chunk ending with the 11:10 minute.
  bool park_ends_at_1030 = false;
  for (const auto& call : history.script.calls("GetHistoryBars")) {
    history::api::GetHistoryBarsReq req;
    ASSERT_TRUE(req.ParseFromString(call.request));
    park_ends_at_1030 |= req.symbols().find(',') != std::string::npos && req.end_time() == "2024-03-05 10:30:00";
  }
  EXPECT_TRUE(park_ends_at_1030);
  const std::string file = [] {
    for (boost::filesystem::directory_iterator it("kqcache"), end; it != end; ++it)
      if (it->path().filename().string().size() == 32) return read_bytes(it->path().string());
    return std::string();
  }();
  ASSERT_GT(file.size(), (kq::kCacheChunkRecords + 1) * 604);
  EXPECT_EQ(kq::utc2str(static_cast<int64_t>(record_time(file, kq::kCacheChunkRecords - 1))), "2024-03-05 11:10:00");
  EXPECT_EQ(kq::utc2str(static_cast<int64_t>(record_time(file, kq::kCacheChunkRecords))), "2024-03-05 11:11:00");

  const std::vector<Seen> cached = run_with_orders();

  // The second run replayed the file: it asked the service for no park,
  // at most for the next price of single symbols.
  const auto calls = history.script.calls("GetHistoryBars");
  for (size_t i = bar_calls; i < calls.size(); ++i) {
    history::api::GetHistoryBarsReq req;
    ASSERT_TRUE(req.ParseFromString(calls[i].request));
    EXPECT_EQ(req.symbols().find(','), std::string::npos) << "a park loaded again: " << req.symbols();
  }

  for (const auto* events : {&live, &cached}) {
    SCOPED_TRACE(events == &live ? "live" : "from the cache");
    const std::vector<Seen> fills = named(*events, "core.api.ExecRpt");
    ASSERT_EQ(fills.size(), std::size(kOrders));
    for (size_t i = 0; i < fills.size(); ++i) {
      const PlacedOrder& o = kOrders[i];
      EXPECT_EQ(fills[i].symbol, o.symbol) << o.what;
      EXPECT_FLOAT_EQ(static_cast<float>(fills[i].price),
                      static_cast<float>(expected_price(o.symbol, kq::strtime2utc(o.at))))
          << o.what;
    }
  }
  ASSERT_EQ(live.size(), cached.size());
  for (size_t i = 0; i < live.size(); ++i) ASSERT_EQ(live[i].what, cached[i].what) << i << " " << live[i].name;
}

INSTANTIATE_TEST_SUITE_P(MatchModes, MarketOrderPrices, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("OpenOfTheBarBeginning")
                                                  : std::string("CloseOfTheBarEnding");
                         });

// Daily bars: a "1d" schedule at 10:00 buys each weekday. The bar of a
// day is replayed at its end (its exchange's close and a second after its
// start), so the park that ends at noon on Friday holds no bar at or after
// Thursday's and Friday's orders: those are priced by the history service,
// whose daily bars end at the next midnight, and must follow the same rule
// as the others: the close of the day's bar (match_mode 1), the open of the
// next weekday's (match_mode 0).
class ScheduledBuys : public BacktestRun {
 protected:
  // A backtest of SHSE.600000 at `frequency` that buys 100 at every "1d"
  // schedule at `time_rule`; its fills.
  std::vector<Seen> fills_of(const char* start, const char* end, int match_mode, const char* frequency,
                             const char* time_rule) {
    kqi_set_backtest_config(start, end, 1000000.0, 1.0, 0.0001, 0.0, 0.0, 0.0, 0.0, 0, match_mode, 1);
    EXPECT_EQ(kqi_subscribe("SHSE.600000", frequency, 0), 0);
    EXPECT_EQ(kqi_schedule("1d", time_rule), 0);
    on_event = [this](const Seen& s) {
      if (s.name == "schedule") {
        EXPECT_EQ(place_market("SHSE.600000", 1, 1, 100), 0);
      }
    };
    EXPECT_EQ(run(), 0);
    return events_named("core.api.ExecRpt");
  }
};

class DailyMarketOrders : public ScheduledBuys, public ::testing::WithParamInterface<int> {};

TEST_P(DailyMarketOrders, FollowTheRuleWhereTheReplayedDataHoldsNoNextBar) {
  const int64_t monday = kq::strtime2utc("2024-03-04 00:00:00");
  const auto fills = fills_of("2024-03-04 09:00:00", "2024-03-08 12:00:00", GetParam(), "1d", "10:00:00");
  ASSERT_EQ(fills.size(), 5u);
  for (int day = 0; day < 5; ++day) {
    // A day's bar is the one the market makes with eob at the next midnight.
    const int64_t d = monday + day * 86400;
    const int64_t next_weekday = d + (day == 4 ? 3 : 1) * 86400;
    const double expected = GetParam() != 0 ? market.bar("SHSE.600000", 86400, d + 86400).close()
                                            : market.bar("SHSE.600000", 86400, next_weekday + 86400).open();
    EXPECT_FLOAT_EQ(static_cast<float>(fills[static_cast<size_t>(day)].price), static_cast<float>(expected))
        << "order of " << kq::utc2str(d + 36000);
  }
}

INSTANTIATE_TEST_SUITE_P(MatchModes, DailyMarketOrders, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("OpenOfTheNextDay") : std::string("CloseOfTheDay");
                         });

// Ticks of two symbols every 3 s, and in match_mode 1 a market order for the
// second placed in the callback of the first's tick: the second's tick of
// the same time is at or after the clock, and gives the price. Replayed
// from the cache in chunks of 5 records, a chunk ends between the two
// ticks of a time at every other time; the replay must not price those
// orders otherwise.
TEST_F(BacktestRun, ATickAtTheClockPricesInMatchModeOneAlsoAtAChunkEnd) {
  const char* start = "2024-03-05 10:00:00";
  kqi_set_backtest_config(start, "2024-03-05 10:01:00", 1000000.0, 1.0, 0.0001, 0.0, 0.0, 0.0, 0.0, 0, 1, 1);
  auto run_with_orders = [this] {
    on_event = [this](const Seen& s) {
      if (s.name == "data.api.Tick" && s.symbol == "SHSE.600000") {
        EXPECT_EQ(place_market("SZSE.000001", 1, 1, 100), 0);
      }
    };
    EXPECT_EQ(kqi_subscribe("SHSE.600000,SZSE.000001", "tick", 0), 0);
    EXPECT_EQ(run(), 0);
    return c_events();
  };
  const std::vector<Seen> live = run_with_orders();
  kq::set_cache_chunk_records_for_tests(5);
  const std::vector<Seen> cached = run_with_orders();
  kq::set_cache_chunk_records_for_tests(0);

  const int64_t from = kq::strtime2utc(start);
  for (const auto* events : {&live, &cached}) {
    SCOPED_TRACE(events == &live ? "live" : "from the cache");
    const std::vector<Seen> fills = named(*events, "core.api.ExecRpt");
    ASSERT_EQ(fills.size(), 20u);  // a tick every 3 s from 10:00:03 to 10:01:00
    for (size_t i = 0; i < fills.size(); ++i) {
      const int64_t at = from + 3 * static_cast<int64_t>(i + 1);
      EXPECT_FLOAT_EQ(static_cast<float>(fills[i].price), static_cast<float>(market.price("SZSE.000001", at)))
          << kq::utc2str(at);
    }
  }
  ASSERT_EQ(live.size(), cached.size());
  for (size_t i = 0; i < live.size(); ++i) EXPECT_EQ(live[i].what, cached[i].what) << i << " " << live[i].name;
}

// Ticks stamped at milliseconds (as exchanges stamp them), and in match_mode
// 0 a market order placed in each tick's callback: it takes the next tick's
// price, never the tick's own, whatever the millisecond.
TEST_F(BacktestRun, AnOrderInATickCallbackTakesTheNextTickAtAnyMillisecond) {
  const char* start = "2024-03-05 10:00:00";
  configure(start, "2024-03-05 10:05:01");
  // The tick of second t is stamped t + ms(t): a different millisecond for
  // each tick of the window.
  auto ms = [](int64_t t) { return static_cast<int32_t>(t % 1000 * 7 % 1000); };
  history.script.set_default("GetHistoryTicks", kqfake::market_ticks(market, [ms](data::api::Ticks& ticks) {
                               for (data::api::Tick& t : *ticks.mutable_data())
                                 t.mutable_created_at()->set_nanos(ms(t.created_at().seconds()) * 1000000);
                             }));
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "tick", 0), 0);
  on_event = [this](const Seen& s) {
    if (s.name == "data.api.Tick") {
      EXPECT_EQ(place_market("SHSE.600000", 1, 1, 100), 0);
    }
  };
  ASSERT_EQ(run(), 0);
  const auto fills = events_named("core.api.ExecRpt");
  ASSERT_EQ(fills.size(), 100u);  // a tick every 3 s from 10:00:03 to 10:05:00
  const int64_t from = kq::strtime2utc(start);
  for (size_t i = 0; i < fills.size(); ++i) {
    const int64_t at = from + 3 * static_cast<int64_t>(i + 1);
    EXPECT_FLOAT_EQ(static_cast<float>(fills[i].price), static_cast<float>(market.price("SHSE.600000", at + 3)))
        << "order at " << kq::utc2str(at) << " + " << ms(at) << " ms";
  }
}

// A history service that serves its records newest first: the records of
// a park reach the strategy in time order, and the next-price search, asked
// where the loaded data holds no next record (a schedule after the last
// one), takes the first record by the rule, not the first of the reply.
struct SearchCase {
  const char* name;
  const char* frequency;
  const char* start;
  const char* end;
  const char* schedule;  // after the last record of the period
  int match_mode;
  // The record whose price the rule gives, as the market makes it: a tick
  // ('t') at `at`, or the open ('o') or close ('c') of the bar of
  // `bar_seconds` ending at `at`.
  char price_of;
  int bar_seconds;
  const char* at;
};

const SearchCase kSearchCases[] = {
    // The first tick after 10:30:31 is 10:30:33's, in either mode.
    {"TickAfter", "tick", "2024-03-05 10:30:00", "2024-03-05 10:30:31", "10:30:31", 0, 't', 0, "2024-03-05 10:30:33"},
    {"TickAtOrAfter", "tick", "2024-03-05 10:30:00", "2024-03-05 10:30:31", "10:30:31", 1, 't', 0,
     "2024-03-05 10:30:33"},
    // The first bar beginning after 10:30:31 ends at 10:32; the first
    // ending at or after it, at 10:31.
    {"BarOpen", "60s", "2024-03-05 10:00:00", "2024-03-05 10:30:31", "10:30:31", 0, 'o', 60, "2024-03-05 10:32:00"},
    {"BarClose", "60s", "2024-03-05 10:00:00", "2024-03-05 10:30:31", "10:30:31", 1, 'c', 60, "2024-03-05 10:31:00"},
    // Friday's daily bar ends at 15:15:01, after the period: Monday's open
    // (the market's Monday bar ends at Tuesday's midnight), or Friday's close.
    {"DailyOpen", "1d", "2024-03-08 09:00:00", "2024-03-08 12:00:00", "10:00:00", 0, 'o', 86400, "2024-03-12 00:00:00"},
    {"DailyClose", "1d", "2024-03-08 09:00:00", "2024-03-08 12:00:00", "10:00:00", 1, 'c', 86400,
     "2024-03-09 00:00:00"},
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

// A reply of the market's records, newest first.
const auto newest_first = [](auto& records) {
  std::reverse(records.mutable_data()->begin(), records.mutable_data()->end());
};

class NewestFirstHistory : public ScheduledBuys, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(NewestFirstHistory, TheSearchTakesTheNextRecordByTime) {
  const SearchCase& c = GetParam();
  history.script.set_default("GetHistoryBars", kqfake::market_bars(market, newest_first));
  history.script.set_default("GetHistoryTicks", kqfake::market_ticks(market, newest_first));
  const auto fills = fills_of(c.start, c.end, c.match_mode, c.frequency, c.schedule);
  ASSERT_EQ(fills.size(), 1u);
  const int64_t at = kq::strtime2utc(c.at);
  const data::api::Bar bar = market.bar("SHSE.600000", c.bar_seconds, at);
  const double expected = c.price_of == 't' ? market.price("SHSE.600000", at) : c.price_of == 'o' ? bar.open()
                                                                                                  : bar.close();
  EXPECT_FLOAT_EQ(static_cast<float>(fills[0].price), static_cast<float>(expected));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NewestFirstHistory, ::testing::ValuesIn(kSearchCases),
                         [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// Ticks of which some carry no trade (price 0), or a price that is none (a
// negative or infinite one, not a number): an order placed where the next
// tick is such a one takes the next tick with a price, and the held
// position is never valued at it.
class TicksWithoutATrade : public BacktestRun, public ::testing::WithParamInterface<float> {};

TEST_P(TicksWithoutATrade, NeitherPriceNorValue) {
  const float none = GetParam();
  const char* start = "2024-03-05 10:00:00";
  const char* end = "2024-03-05 10:05:00";
  configure(start, end);
  const int64_t from = kq::strtime2utc(start), to = kq::strtime2utc(end);
  // Every fifth tick (from 10:00:12 on) has price 0, and so have the two
  // after 10:01:00, where the order is placed.
  const int64_t buy_at = from + 60;
  auto without_trade = [from, buy_at](int64_t t) {
    return t == buy_at + 3 || t == buy_at + 6 || (t - from) / 3 % 5 == 4;
  };
  history.script.set_default("GetHistoryTicks",
                             kqfake::market_ticks(market, [without_trade, none](data::api::Ticks& ticks) {
                               for (data::api::Tick& t : *ticks.mutable_data())
                                 if (without_trade(t.created_at().seconds())) t.set_price(none);
                             }));
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "tick", 0), 0);
  on_event = [this, buy_at](const Seen& s) {
    if (s.name == "data.api.Tick" && s.time == static_cast<double>(buy_at)) {
      EXPECT_EQ(place_market("SHSE.600000", 1, 1, 1000), 0);
    }
  };
  ASSERT_EQ(run(), 0);

  // The ticks at +3 s and +6 s have no trade: the order takes +9 s's price.
  const double paid = market.price("SHSE.600000", buy_at + 9);
  const auto fills = events_named("core.api.ExecRpt");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_FLOAT_EQ(static_cast<float>(fills[0].price), static_cast<float>(paid));

  // The position is valued at the fill at the last tick with a trade (the
  // one at 10:01:00), then before each later tick with a trade at its price;
  // never at a tick without one. Its profit: (price - paid) x 1000.
  std::vector<float> expected{static_cast<float>(market.price("SHSE.600000", buy_at))};
  for (int64_t t = buy_at + 3; t <= to; t += 3)
    if (!without_trade(t)) expected.push_back(static_cast<float>(market.price("SHSE.600000", t)));
  std::vector<float> valued;
  for (const Seen& s : events_named("core.api.Position")) {
    valued.push_back(static_cast<float>(s.price));
    char fpnl[64];
    std::snprintf(fpnl, sizeof fpnl, "fpnl=%.4f",
                  (static_cast<double>(static_cast<float>(s.price)) - static_cast<double>(static_cast<float>(paid))) *
                      1000);
    EXPECT_NE(s.what.find(fpnl), std::string::npos) << s.what;
  }
  EXPECT_EQ(valued, expected);
}

INSTANTIATE_TEST_SUITE_P(Prices, TicksWithoutATrade,
                         ::testing::Values(0.0f, -10.5f, std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::quiet_NaN()),
                         [](const ::testing::TestParamInfo<float>& info) {
                           const float p = info.param;
                           return std::string(p == 0 ? "Zero" : p < 0 ? "Negative" : std::isinf(p) ? "Infinite"
                                                                                                  : "NotANumber");
                         });

// Floating profit and market value of a position as the book values it:
// (price - cost) x volume x multiplier, negated for a short; the market
// value volume x price x multiplier, negated for a short option.
TEST(BacktestValuation, UsesTheWholeMultiplier) {
  kq::BacktestEngine& engine = kq::backtest_engine();
  engine.instruments["SHSE.10006001"] = {"SHSE.10006001", 5, 2.5};  // an option
  engine.instruments["DCE.m2405"] = {"DCE.m2405", 4, 2.5};
  engine.instruments["SZSE.000001"] = {"SZSE.000001", 1, 1.0};
  const struct {
    const char* symbol;
    int side;
    double fpnl;
    double market_value;
  } cases[] = {
      // The short option of 1 contract bought at 0.5, now 1.4375: it lost
      // 0.9375 per unit, 2.5 units a contract.
      {"SHSE.10006001", 2, -0.9375 * 2.5, -1.4375 * 2.5},
      {"SHSE.10006001", 1, 0.9375 * 2.5, 1.4375 * 2.5},
      {"DCE.m2405", 2, -0.9375 * 2.5, 1.4375 * 2.5},
      {"SZSE.000001", 1, 0.9375, 1.4375},
      {"SHSE.688001", 2, -0.9375, 1.4375},  // not in the table: multiplier 1
  };
  for (const auto& c : cases) {
    kq::BacktestRun run(engine);
    core::api::Position p;
    p.set_symbol(c.symbol);
    p.set_side(c.side);
    p.set_volume(1);
    p.set_vwap(0.5);
    p.set_vwap_diluted(0.5);
    p.set_vwap_open(0.5);
    core::api::Position& held = run.book.positions[kq::build_positions_key(p)] = p;
    kq::update_backtest_position_and_cash(run, held, 1.4375);
    EXPECT_DOUBLE_EQ(held.fpnl(), c.fpnl) << c.symbol << " side " << c.side;
    EXPECT_DOUBLE_EQ(held.fpnl_open(), c.fpnl) << c.symbol << " side " << c.side;
    EXPECT_DOUBLE_EQ(held.market_value(), c.market_value) << c.symbol << " side " << c.side;
    EXPECT_DOUBLE_EQ(run.book.cash.fpnl(), c.fpnl) << c.symbol << " side " << c.side;
  }
}

}  // namespace
}  // namespace kqtest
