// The backtest's answers in run mode 2 and the faults it must not have:
// repeated fills, metadata read from a context that served no call, state
// leaking from one run into the next, failures reported as success, market
// orders filled at 0, records lost between parks.
#include <algorithm>
#include <cmath>
#include <thread>

#include "backtest_fixture.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/timeutil.h"
#include "history.service.pb.h"
#include "kqcsdk.h"
#include "separate.bandwidth.service.pb.h"
#include "runtime/backtest_mode.h"
#include "trade.query.service.pb.h"
#include "trade.service.pb.h"
#include "watchdog.h"

namespace kqtest {
namespace {

const char* const kDayStart = "2024-03-05 09:00:00";
const char* const kDayEnd = "2024-03-05 15:30:00";

class Faults : public BacktestRun {
 protected:
  // Runs `act` once, in the callback of the first bar.
  void on_first_bar(std::function<void(const Seen&)> act) {
    auto done = std::make_shared<bool>(false);
    on_event = [done, act](const Seen& s) {
      if (s.name != "data.api.Bar" || *done) return;
      *done = true;
      act(s);
    };
  }
  std::vector<std::string> names_after(const std::string& first, size_t n) {
    const std::vector<Seen> ev = c_events();
    std::vector<std::string> out;
    for (size_t i = 0; i < ev.size(); ++i)
      if (ev[i].name == first) {
        for (size_t k = i + 1; k < ev.size() && out.size() < n; ++k) out.push_back(ev[k].name);
        break;
      }
    return out;
  }
};

TEST_F(Faults, ARetriedPlaceOrdersSendsTheSameIdsAndFillsOnce) {
  configure(kDayStart, kDayEnd);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  service.lose_next_place_orders_answer(grpc::StatusCode::UNAVAILABLE);
  int placed = -1;
  on_first_bar([&](const Seen&) { placed = place_market("SHSE.600000", 1, 1, 500); });
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(placed, 0);
  const auto calls = service.script.calls("PlaceOrders");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].request, calls[1].request) << "every try carries the same orders and ids";
  EXPECT_EQ(service.fills().size(), 1u);
  EXPECT_EQ(events_named("core.api.ExecRpt").size(), 1u);
  EXPECT_EQ(sleeps(), (std::vector<int64_t>{1000}));
}

struct FailureCase {
  const char* name;
  grpc::StatusCode code;
  const char* header;
  const char* value;
  int expected;
};

// Names the case in test output instead of its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FifthFailure : public Faults, public ::testing::WithParamInterface<FailureCase> {};

// After the fifth failed try the code is that of a reply without metadata,
// whatever the last reply carried; and nothing aborts reading metadata.
TEST_P(FifthFailure, IsMappedAsAReplyWithoutMetadata) {
  const FailureCase& c = GetParam();
  configure(kDayStart, kDayEnd);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  for (int i = 0; i < 5; ++i) {
    kqfake::Response r = kqfake::Response::fail(c.code, "refused");
    if (c.header) r.header(c.header, c.value);
    service.script.push("PlaceOrders", r);
  }
  int placed = -1;
  on_first_bar([&](const Seen&) { placed = place_market("SHSE.600000", 1, 1, 500); });
  EXPECT_EQ(run(), kq::ERR_CALL_BACKTEST_SERVICE);  // the sticky error stops the replay
  EXPECT_EQ(placed, c.expected);
  EXPECT_EQ(service.script.count("PlaceOrders"), 5u);
  EXPECT_EQ(sleeps(), (std::vector<int64_t>(5, 1000)));
  EXPECT_TRUE(service.fills().empty());
}

const FailureCase kFailures[] = {
    {"PermissionDeniedWithErrType", grpc::StatusCode::PERMISSION_DENIED, "err-type", "ERR_NO_DATA_PERMISSION",
     kq::ERR_NO_DATA_PERMISSION},
    {"ResourceExhaustedWithRetryAfter", grpc::StatusCode::RESOURCE_EXHAUSTED, "retry-after", "10",
     kq::ERR_TOO_LARGE},
    {"Unavailable", grpc::StatusCode::UNAVAILABLE, nullptr, nullptr, kq::ERR_CALL_BACKTEST_SERVICE},
    {"InvalidArgument", grpc::StatusCode::INVALID_ARGUMENT, nullptr, nullptr, kq::ERR_INVALID_PARAMETER},
};
INSTANTIATE_TEST_SUITE_P(Cases, FifthFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(Faults, AFailedFinishIsReportedAsAFailure) {
  configure(kDayStart, kDayEnd);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  for (int i = 0; i < 5; ++i) service.script.push("Finish", kqfake::Response::fail(grpc::StatusCode::UNAVAILABLE));
  EXPECT_EQ(run(), kq::ERR_CALL_BACKTEST_SERVICE);
  EXPECT_EQ(events_named("backtest-finished").size(), 1u);
  EXPECT_TRUE(events_named("core.api.Indicator").empty());
  EXPECT_EQ(service.script.count("Finish"), 5u);
}

TEST_F(Faults, AFailedFinalClockStepIsReportedAsAFailure) {
  // Ticks over a span outside trading hours: nothing is loaded, so the end
  // of day at 16:00 fires in the final clock step.
  configure("2024-03-05 15:20:00", "2024-03-05 16:30:00");
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "tick", 0), 0);
  for (int i = 0; i < 5; ++i) service.script.push("EOD", kqfake::Response::fail(grpc::StatusCode::UNAVAILABLE));
  EXPECT_EQ(run(), kq::ERR_CALL_BACKTEST_SERVICE);
  EXPECT_EQ(service.script.count("EOD"), 5u);
  EXPECT_EQ(sleeps(), (std::vector<int64_t>(5, 1000)));
  EXPECT_EQ(events_named("backtest-finished").size(), 1u);
}

TEST_F(Faults, AnEndOfDayFailingFiveTimesStopsTheReplay) {
  configure("2024-03-05 09:00:00", "2024-03-06 15:00:00");
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  for (int i = 0; i < 5; ++i) service.script.push("EOD", kqfake::Response::fail(grpc::StatusCode::UNAVAILABLE));
  EXPECT_EQ(run(), kq::ERR_CALL_BACKTEST_SERVICE);
  for (const Seen& b : events_named("data.api.Bar")) {
    EXPECT_LE(b.time, kq::strtime2utc("2024-03-05 16:00:00"));
  }
  EXPECT_TRUE(events_named("backtest-finished").empty());
}

TEST_F(Faults, AMarketOrderWithoutAKnownPriceIsRejectedNotFilledAtZero) {
  configure(kDayStart, kDayEnd);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  on_first_bar([&](const Seen&) { EXPECT_EQ(place_market("SHSE.688999", 1, 1, 100), 0); });
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(service.script.count("PlaceOrders"), 0u);
  const auto orders = events_named("core.api.Order");
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0].status, 10);
  EXPECT_EQ(orders[1].status, 8);
  EXPECT_EQ(orders[1].symbol, "SHSE.688999");
  EXPECT_TRUE(events_named("core.api.ExecRpt").empty());
}

TEST_F(Faults, QueuedAnswersAndReplayedTicksDoNotLeakIntoTheNextRun) {
  // First run: ticks late in the day; an order placed after Finish stays
  // queued.
  configure("2024-03-06 14:00:00", "2024-03-06 15:30:00");
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "tick", 0), 0);
  on_event = [this](const Seen& s) {
    if (s.name == "backtest-finished") {
      EXPECT_EQ(place_market("SHSE.600000", 1, 1, 100), 0);
    }
  };
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(service.script.count("PlaceOrders"), 1u);

  // Second run, on the day before: at "init" the last tick of the symbol is
  // the service's at the new clock, not the first run's; and the queued
  // answer is never applied.
  configure("2024-03-05 10:00:00", "2024-03-05 10:30:00");
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "tick", 0), 0);
  double init_tick_time = -1;
  on_event = [&](const Seen& s) {
    if (s.name != "init") return;
    // Nothing of the first run prices it: without a price of this run it is
    // refused.
    EXPECT_EQ(place_market("SHSE.600000", 1, 1, 100), 0);
    data::api::Ticks ticks;
    ASSERT_EQ(kq::backtest_mode().get_ticks("SHSE.600000", ticks, false), 0);
    ASSERT_EQ(ticks.data_size(), 1);
    init_tick_time = static_cast<double>(ticks.data(0).created_at().seconds());
  };
  ASSERT_EQ(run(), 0);
  EXPECT_GT(init_tick_time, 0);
  EXPECT_LE(init_tick_time, static_cast<double>(kq::strtime2utc("2024-03-05 10:00:00")));
  EXPECT_EQ(service.script.count("PlaceOrders"), 1u);  // the first run's only
  const auto orders = events_named("core.api.Order");
  ASSERT_EQ(orders.size(), 2u);  // the order of "init": pending, then rejected
  EXPECT_EQ(orders[1].status, 8);
}

TEST_F(Faults, RecordsBetweenTheProxyPlannersParksAreReplayed) {
  kq::get_config()->use_ds_proxy = true;
  // 30-day parks: the first ends at 09:30:59 on 1 February, the next starts
  // at 09:31:00, the end of a bar.
  const char* start = "2024-01-02 09:30:59";
  const char* end = "2024-02-02 10:00:00";
  configure(start, end);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  ASSERT_EQ(run(), 0);
  kq::get_config()->use_ds_proxy = false;
  const auto bars = events_named("data.api.Bar");
  const data::api::Bars served =
      market.bars("SHSE.600000", "60s", kq::strtime2utc(start) + 1, kq::strtime2utc(end));
  ASSERT_EQ(bars.size(), static_cast<size_t>(served.data_size()));
  const double gap_bar = static_cast<double>(kq::strtime2utc("2024-02-01 09:31:00"));
  bool found = false;
  for (const Seen& b : bars) found |= b.time == gap_bar;
  EXPECT_TRUE(found);
}

// A history reply that is not in time order (here a group's bars served
// newest first) reaches the strategy in time order, and so does the
// recording: the next run replays it from the cache file.
TEST_F(Faults, RecordsServedOutOfOrderAreReplayedInTimeOrder) {
  configure(kDayStart, kDayEnd);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  history.script.push("GetHistoryBars", kqfake::market_bars(market, [](data::api::Bars& bars) {
                        std::reverse(bars.mutable_data()->begin(), bars.mutable_data()->end());
                      }));
  ASSERT_EQ(run(), 0);
  const std::vector<Seen> live = events_named("data.api.Bar");
  const data::api::Bars served =
      market.bars("SHSE.600000", "60s", kq::strtime2utc(kDayStart) + 1, kq::strtime2utc(kDayEnd));
  ASSERT_EQ(live.size(), static_cast<size_t>(served.data_size()));
  for (size_t i = 1; i < live.size(); ++i) ASSERT_LE(live[i - 1].time, live[i].time) << "bar " << i;

  const size_t calls = history.history_calls();
  configure(kDayStart, kDayEnd);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(history.history_calls(), calls) << "replayed from the cache file";
  const std::vector<Seen> cached = events_named("data.api.Bar");
  ASSERT_EQ(cached.size(), live.size());
  for (size_t i = 0; i < live.size(); ++i) EXPECT_EQ(cached[i].time, live[i].time) << "bar " << i;
}

// A market order that carries its own creation time is priced at that
// time; one no record can have (before year 1, after 9999) has no price and
// is rejected, never priced from a time that wrapped round.
TEST_F(Faults, AMarketOrderCreatedAtAnImpossibleTimeIsRejected) {
  configure(kDayStart, kDayEnd);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  const int64_t times[] = {INT64_MAX, INT64_MIN, 400000000000LL, -70000000000LL};
  std::vector<int> placed;
  on_first_bar([&](const Seen&) {
    for (int64_t t : times) {
      core::api::Orders orders;
      core::api::Order* o = orders.add_data();
      o->set_symbol("SHSE.600000");
      o->set_side(1);
      o->set_position_effect(1);
      o->set_order_type(2);
      o->set_volume(100);
      o->mutable_created_at()->set_seconds(t);
      const std::string bytes = orders.SerializeAsString();
      void* reply = nullptr;
      int len = 0;
      placed.push_back(kqi_place_order_pb(bytes.data(), static_cast<int>(bytes.size()), &reply, &len));
    }
  });
  ASSERT_EQ(kqfake::returns_within(std::chrono::seconds(30), "kqi_run", [this] { return run(); }), 0);
  EXPECT_EQ(placed, std::vector<int>(std::size(times), 0));
  EXPECT_TRUE(service.fills().empty());
  const auto orders = events_named("core.api.Order");
  ASSERT_EQ(orders.size(), 2 * std::size(times));
  for (size_t i = 0; i < orders.size(); i += 2) EXPECT_EQ(orders[i + 1].status, 8) << "order " << i / 2;
}

TEST_F(Faults, StartRefusedGivesInitBacktestAndNoInit) {
  configure(kDayStart, kDayEnd);
  service.script.push("Start", kqfake::Response::fail(grpc::StatusCode::FAILED_PRECONDITION, "no such strategy"));
  EXPECT_EQ(run(), kq::ERR_INIT_BACKTEST);
  EXPECT_TRUE(c_events().empty());
}

TEST_F(Faults, ASecondRunWhileOneIsRunningIsRefused) {
  configure(kDayStart, kDayEnd);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
  int nested = -1, other_thread = -1;
  on_event = [&](const Seen& s) {
    if (s.name != "init") return;
    nested = kqi_run();
    std::thread t([&] { other_thread = kqi_run(); });
    t.join();
  };
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(nested, kq::ERR_INVALID_PARAMETER);
  EXPECT_EQ(other_thread, kq::ERR_INVALID_PARAMETER);
  EXPECT_FALSE(events_named("data.api.Bar").empty());
  EXPECT_EQ(events_named("init").size(), 1u);
}

// A period without trading is refused with 1301 before the backtest service
// is asked for anything: one that ends at or before its start used to open
// and finish an empty backtest and report success, one reaching years past
// the trading calendar (published to 2100 here) ran for hours.
TEST_F(Faults, PeriodsWithoutTradingAreRefused) {
  const struct {
    const char* start;
    const char* end;
  } cases[] = {
      {kDayEnd, kDayStart},                            // ends before it starts
      {kDayStart, kDayStart},                          // ends where it starts
      {"2095-01-04 09:00:00", "9999-12-31 15:00:00"},  // past the calendar's end
      {"2250-01-04 09:00:00", "2250-03-01 15:00:00"},  // no trading date known
  };
  for (const auto& c : cases) {
    configure(c.start, c.end);
    ASSERT_EQ(kqi_subscribe("SHSE.600000", "60s", 0), 0);
    EXPECT_EQ(kqfake::returns_within(std::chrono::seconds(30), "kqi_run", [this] { return run(); }),
              kq::ERR_BACKTEST_PERIOD)
        << c.start << " - " << c.end;
    EXPECT_TRUE(c_events().empty()) << c.start << " - " << c.end;
  }
  EXPECT_EQ(service.script.count("Start"), 0u);
  // A period ending a little past the calendar's last date still runs.
  configure("2100-12-31 09:00:00", "2101-01-02 15:00:00");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(service.script.count("Start"), 1u);
}

TEST_F(Faults, BadPeriodTextIsRefusedWithItsMessage) {
  configure("2024-03-05", kDayEnd);
  EXPECT_EQ(run(), kq::ERR_INVALID_DATE);
  EXPECT_NE(std::string(kqi_get_ext_errormsg()).find("回测开始时间:[2024-03-05]"), std::string::npos);
  EXPECT_EQ(service.script.count("Start"), 0u);
}

// The queries that answer 1030 in run mode 2 without a backtest answer from
// it: quotes at the clock, last ticks, the book, the entrustable volume.
TEST_F(Faults, QueriesAnswerFromTheBacktest) {
  configure(kDayStart, kDayEnd);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "tick", 0), 0);
  bool checked = false;
  on_event = [&](const Seen& s) {
    if (s.name == "data.api.Tick" && !checked && s.time > kq::strtime2utc("2024-03-05 10:00:00")) {
      checked = true;
      void* reply = nullptr;
      int len = 0;
      ASSERT_EQ(kqi_current_pb("SHSE.600000", false, "", &reply, &len), 0);
      data::api::Ticks ticks;
      ASSERT_TRUE(ticks.ParseFromArray(reply, len));
      ASSERT_EQ(ticks.data_size(), 1);
      EXPECT_FLOAT_EQ(ticks.data(0).price(), static_cast<float>(s.price));
      EXPECT_EQ(ticks.data(0).created_at().seconds(), static_cast<int64_t>(s.time));

      history::api::GetCurrentTicksReq last_req;
      last_req.set_symbols("SHSE.600000");
      const std::string bytes = last_req.SerializeAsString();
      ASSERT_EQ(kqi_last_tick_pb(bytes.data(), static_cast<int>(bytes.size()), &reply, &len), 0);
      ASSERT_TRUE(ticks.ParseFromArray(reply, len));
      ASSERT_EQ(ticks.data_size(), 1);
      EXPECT_DOUBLE_EQ(static_cast<double>(ticks.data(0).created_at().seconds()) +
                           ticks.data(0).created_at().nanos() / 1e9,
                       s.time);

      separate::api::LatestPriceReq price_req;
      price_req.add_symbols("SHSE.600000");
      price_req.add_symbols("SZSE.000001");  // not subscribed: the day's close before
      const std::string pbytes = price_req.SerializeAsString();
      ASSERT_EQ(kqi_current_price_pb(pbytes.data(), static_cast<int>(pbytes.size()), &reply, &len), 0);
      separate::api::LatestPriceRsp prices;
      ASSERT_TRUE(prices.ParseFromArray(reply, len));
      ASSERT_EQ(prices.data_size(), 2);
      EXPECT_FLOAT_EQ(static_cast<float>(prices.data(0).last_price()), static_cast<float>(s.price));
      EXPECT_FLOAT_EQ(static_cast<float>(prices.data(1).last_price()),
                      market.bar("SZSE.000001", 86400, kq::strtime2utc("2024-03-05 00:00:00")).close());

      trade::api::GetEntrustableVolumeBySymbolReq ev_req;
      ev_req.set_symbol("SHSE.600000");
      ev_req.set_price(10.0);
      trade::api::GetEntrustableVolumeBySymbolRsp ev;
      ASSERT_EQ(kq::backtest_mode().get_entrustable_volume(ev_req, ev), 0);
      EXPECT_EQ(ev.max_entrustable_volume(), 100000);
      EXPECT_DOUBLE_EQ(ev.margin_per_unit(), 10.0);
      EXPECT_EQ(place_market("SHSE.600000", 1, 1, 300), 0);
    }
    if (s.name == "core.api.ExecRpt") {
      core::api::Positions positions;
      ASSERT_EQ(kq::backtest_mode().get_positions(trade::api::GetPositionsReq(), positions), 0);
      ASSERT_EQ(positions.data_size(), 1);
      EXPECT_EQ(positions.data(0).volume(), 300);
      core::api::Cashes cashes;
      ASSERT_EQ(kq::backtest_mode().get_cash(trade::api::GetCashReq(), cashes), 0);
      ASSERT_EQ(cashes.data_size(), 1);
      EXPECT_EQ(cashes.data(0).account_name(), kStrategy);
      core::api::Orders orders;
      ASSERT_EQ(kq::backtest_mode().get_orders(trade::api::GetOrdersReq(), orders), 0);
      ASSERT_EQ(orders.data_size(), 1);
      EXPECT_EQ(orders.data(0).status(), 3);
      core::api::Orders unfinished;
      ASSERT_EQ(kq::backtest_mode().get_unfinished_orders(trade::api::GetUnfinishedOrdersReq(), unfinished), 0);
      EXPECT_EQ(unfinished.data_size(), 0);
    }
  };
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(events_named("core.api.ExecRpt").size(), 1u);
}

}  // namespace
}  // namespace kqtest
