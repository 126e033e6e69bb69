// One backtest end to end against the fake platform, checked event by event
// against what the fake market served and what the strategy placed; then the
// same backtest again, replayed from the cache file.
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <fstream>
#include <iterator>

#include "backtest/replay_cache.h"
#include "backtest_fixture.h"
#include "core/timeutil.h"
#include "kqcsdk.h"
#include "strategy_model.h"

namespace kqtest {
namespace {

const char* const kSymbols = "SHSE.600000,SZSE.000001";
const char* const kStart = "2024-03-04 09:00:00";  // a Monday
const char* const kEnd = "2024-03-06 15:30:00";

class GoldenBacktest : public BacktestRun {
 protected:
  // The strategy: the moving-average cross on every bar, orders placed from
  // the bar's callback; no trading in the last ten minutes, where no next
  // bar would price a market order inside the replayed data.
  void arm_strategy() {
    model = MaCross();
    const double stop_at = static_cast<double>(kq::strtime2utc(kEnd) - 600);
    on_event = [this, stop_at](const Seen& s) {
      if (s.name != "data.api.Bar") return;
      const int signal = model.on_bar(s.symbol, s.price, s.time <= stop_at);
      if (signal > 0) {
        EXPECT_EQ(place_market(s.symbol, 1, 1, MaCross::kLot), 0);
      } else if (signal < 0) {
        EXPECT_EQ(place_market(s.symbol, 2, 2, MaCross::kLot), 0);
      }
    };
  }

  int run_once() {
    arm_strategy();
    EXPECT_EQ(kqi_subscribe(kSymbols, "60s", 0), 0);
    EXPECT_EQ(kqi_schedule("1d", "10:00:00"), 0);
    return run();
  }

  MaCross model;
};

struct ExpectedTrade {
  size_t bar_index;
  std::string symbol;
  int side;
  double price;
};

TEST_F(GoldenBacktest, EventsInOrderAndIndicatorFromServedDataAndFills) {
  configure(kStart, kEnd);
  ASSERT_EQ(run_once(), 0);
  const std::vector<Seen> events = c_events();

  // The bars the market serves over the window, in time order, and the
  // trades the strategy makes on them.
  const int64_t start = kq::strtime2utc(kStart), end = kq::strtime2utc(kEnd);
  data::api::Bars served = market.bars(kSymbols, "60s", start + 1, end);
  ASSERT_EQ(served.data_size(), 3 * 240 * 2);
  MaCross expect_model;
  std::vector<ExpectedTrade> trades;
  for (int i = 0; i < served.data_size(); ++i) {
    const data::api::Bar& b = served.data(i);
    const int signal = expect_model.on_bar(b.symbol(), static_cast<double>(b.close()),
                                           b.eob().seconds() <= end - 600);
    if (signal == 0) continue;
    // A market order takes the open of the symbol's next bar.
    double price = 0;
    for (int j = i + 1; j < served.data_size(); ++j)
      if (served.data(j).symbol() == b.symbol()) {
        price = served.data(j).open();
        break;
      }
    trades.push_back({static_cast<size_t>(i), b.symbol(), signal > 0 ? 1 : 2, price});
  }
  ASSERT_GE(trades.size(), 4u) << "the series should make the strategy trade";

  // The event stream, walked once.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().name, "init");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].name, "backtest-finished");
  EXPECT_EQ(events.back().name, "core.api.Indicator");

  size_t bar = 0, trade = 0, eod_cash = 0, schedules = 0;
  std::map<std::string, long long> held;
  for (size_t k = 0; k < events.size(); ++k) {
    const Seen& e = events[k];
    if (e.name == "data.api.Bar") {
      ASSERT_LT(bar, static_cast<size_t>(served.data_size()));
      const data::api::Bar& b = served.data(static_cast<int>(bar));
      EXPECT_EQ(e.symbol, b.symbol());
      EXPECT_EQ(e.time, static_cast<double>(b.eob().seconds()));
      EXPECT_FLOAT_EQ(static_cast<float>(e.price), b.close());
      // A held symbol is revalued at the bar's close just before the bar.
      if (held[e.symbol] > 0) {
        ASSERT_GE(k, 2u);
        EXPECT_EQ(events[k - 2].name, "core.api.Position");
        EXPECT_EQ(events[k - 2].symbol, e.symbol);
        EXPECT_FLOAT_EQ(static_cast<float>(events[k - 2].price), b.close());
        EXPECT_EQ(events[k - 1].name, "core.api.Cash");
      }
      // The orders placed in this bar's callback settle right after it.
      if (trade < trades.size() && trades[trade].bar_index == bar) {
        const ExpectedTrade& t = trades[trade];
        ASSERT_LT(k + 6, events.size());
        const char* names[] = {"core.api.Order", "core.api.Order", "core.api.Position",
                               "core.api.Cash",  "core.api.Order", "core.api.ExecRpt"};
        for (int n = 0; n < 6; ++n) EXPECT_EQ(events[k + 1 + n].name, names[n]) << "trade " << trade;
        EXPECT_EQ(events[k + 1].status, 10);
        EXPECT_EQ(events[k + 2].status, 1);
        EXPECT_EQ(events[k + 3].volume, t.side == 1 ? MaCross::kLot : 0);
        EXPECT_EQ(events[k + 5].status, 3);
        EXPECT_EQ(events[k + 6].symbol, t.symbol);
        EXPECT_DOUBLE_EQ(events[k + 6].price, t.price);
        EXPECT_EQ(events[k + 6].volume, MaCross::kLot);
        held[t.symbol] = t.side == 1 ? MaCross::kLot : 0;
        ++trade;
        k += 6;
      }
      ++bar;
    } else if (e.name == "schedule") {
      EXPECT_EQ(e.what, "date_rule=1d,time_rule=10:00:00");
      // Fired by the 10:00 bar, before it.
      ASSERT_LT(bar, static_cast<size_t>(served.data_size()));
      EXPECT_EQ(kq::get_abstime_from_utc(served.data(static_cast<int>(bar)).eob().seconds()), 10 * 3600);
      ++schedules;
    } else if (e.name == "core.api.Cash" && k > 0 && events[k - 1].name != "core.api.Position") {
      // An end-of-day settlement: after the last bar of its day.
      ASSERT_GT(bar, 0u);
      const int64_t last = served.data(static_cast<int>(bar - 1)).eob().seconds();
      EXPECT_EQ(kq::get_abstime_from_utc(last), 15 * 3600);
      ++eod_cash;
    }
  }
  EXPECT_EQ(bar, static_cast<size_t>(served.data_size()));
  EXPECT_EQ(trade, trades.size());
  EXPECT_EQ(eod_cash, 2u);  // Monday and Tuesday 16:00; Wednesday's lies after the end
  EXPECT_EQ(schedules, 3u);

  // Both callbacks see every event; "init" reaches the C callback first,
  // every other event the protobuf callback first, a revaluation as the pair
  // protobuf Position, protobuf Cash, C Position, C Cash.
  std::vector<Seen> all;
  {
    std::lock_guard<std::mutex> lock(mu);
    all = seen;
  }
  std::vector<std::string> pb_names, c_names;
  for (const Seen& s : all) (s.pb ? pb_names : c_names).push_back(s.name);
  EXPECT_EQ(pb_names, c_names);
  ASSERT_GE(all.size(), 2u);
  EXPECT_FALSE(all[0].pb);
  EXPECT_TRUE(all[1].pb);
  EXPECT_EQ(all[1].name, "init");
  for (size_t k = 2; k < all.size(); ++k)
    if (!all[k].pb && all[k].name == "core.api.Position" && k + 1 < all.size() && all[k + 1].name == "core.api.Cash" &&
        !all[k + 1].pb) {
      EXPECT_TRUE(all[k - 2].pb && all[k - 2].name == "core.api.Position");
      EXPECT_TRUE(all[k - 1].pb && all[k - 1].name == "core.api.Cash");
    }

  // The indicator, recomputed from the fills the strategy saw and the
  // market's price at the end of the window.
  double available = 1000000.0;
  int opens = 0, closes = 0, wins = 0, losses = 0;
  std::map<std::string, std::pair<long long, double>> book;  // volume, cost
  for (const Seen& r : events_named("core.api.ExecRpt")) {
    const double amount = r.price * static_cast<double>(r.volume);
    const double commission = amount * 0.0001;
    auto& pos = book[r.symbol];
    if (pos.first == 0) {  // the strategy only ever opens from flat
      pos = {r.volume, r.price};
      available -= amount + commission;
      ++opens;
    } else {
      const double pnl = (r.price - pos.second) * static_cast<double>(r.volume) - commission;
      (pnl > 0 ? wins : losses)++;
      pos = {0, 0};
      available += amount - commission;
      ++closes;
    }
  }
  double nav = available;
  for (const auto& kv : book) nav += static_cast<double>(kv.second.first) * market.price(kv.first, end);
  const Seen indicator = events.back();
  EXPECT_NEAR(indicator.price, nav / 1000000.0 - 1.0, 1e-12);
  char counts[128];
  std::snprintf(counts, sizeof counts, "open=%d close=%d win=%d lose=%d", opens, closes, wins, losses);
  EXPECT_NE(indicator.what.find(counts), std::string::npos) << indicator.what;
  EXPECT_EQ(static_cast<int>(service.fills().size()), opens + closes);
}

TEST_F(GoldenBacktest, SecondRunReplaysFromTheCacheWithTheSameEvents) {
  configure(kStart, kEnd);
  ASSERT_EQ(run_once(), 0);
  const std::vector<Seen> first = c_events();
  const size_t calls = history.history_calls();
  EXPECT_GT(calls, 0u);

  ASSERT_EQ(run_once(), 0);
  const std::vector<Seen> second = c_events();
  EXPECT_EQ(history.history_calls(), calls) << "the second run must not ask for history";
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i].what, second[i].what) << i << " " << first[i].name;
}

std::string cache_file_bytes(std::string* path_out) {
  for (boost::filesystem::directory_iterator it("kqcache"), end; it != end; ++it) {
    if (it->path().filename().string().size() != 32) continue;
    const std::string path = it->path().string();
    if (path_out) *path_out = path;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return {};
}

// A cache file is replayed in one pass, checked as it is read: damage found
// part-way leaves what was replayed as it was, and the rest comes from the
// history service, nothing lost, repeated or reordered, trades included; the
// file is recorded anew. Replayed in chunks of 300 records, so the damage
// lies in the first chunk, inside or at the start of a later one, or last.
TEST_F(GoldenBacktest, DamageFoundPartWayIsReplayedUpToItThenLoadedAgain) {
  configure(kStart, kEnd);
  ASSERT_EQ(run_once(), 0);
  const std::vector<Seen> first = c_events();
  std::string path;
  const std::string recorded = cache_file_bytes(&path);
  const size_t records = (recorded.size() - 16) / 604;
  ASSERT_GT(records, 2000u);
  kq::set_cache_chunk_records_for_tests(300);
  for (size_t at : {size_t{0}, size_t{7}, size_t{300}, size_t{1000}, records / 2 + 1, records - 1}) {
    SCOPED_TRACE(at);
    std::string damaged = recorded;
    damaged[604 * at] = 7;  // no record kind
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    }
    const size_t calls = history.history_calls();
    ASSERT_EQ(run_once(), 0);
    EXPECT_GT(history.history_calls(), calls);
    const std::vector<Seen> again = c_events();
    ASSERT_EQ(first.size(), again.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i].what, again[i].what) << i << " " << first[i].name;
    EXPECT_TRUE(cache_file_bytes(nullptr) == recorded) << "recorded anew";
  }
  kq::set_cache_chunk_records_for_tests(0);

}

}  // namespace
}  // namespace kqtest
