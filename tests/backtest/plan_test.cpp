// The loading plan as a table: subscriptions and window in, groups and parks
// out, in China time whatever the process's zone (CTest runs these in China
// time and in UTC; calendar_zones_test.cpp tries the closes in more zones).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backtest/load_plan.h"
#include "backtest/service_exchange.h"
#include "core/timeutil.h"

namespace {

using kq::LoadPlan;

// Builds n consecutive SHSE codes from first_code, each followed by the suffix and a comma, so
// symbols(2, ".tick") gives "SHSE.600000.tick,SHSE.600001.tick,", the same trailing-comma form as
// kClock.
std::string symbols(int n, const char* suffix, int first_code = 600000) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "SHSE." + std::to_string(first_code + i) + suffix + ",";
  return out;
}

// One row of the plan table: proxy chooses split_filter_plus_new over split_filter_new, and list
// is the subscription list both planners take.
struct PlanCase {
  const char* name;
  bool proxy;
  std::string list;
  const char* start;
  const char* end;
  // Compared in plan order with the groups the planner returns; in these rows frequencies has one
  // entry per group, 0 for ticks.
  std::vector<size_t> group_sizes;  // symbols per group
  std::vector<int> frequencies;
  // Each park as "start|end", with "|after" appended when it loads from
  // before its start.
  std::vector<std::string> parks;
};

// Counts commas plus one, so "A,B" gives 2; the empty check makes an empty group count 0 rather
// than 1.
size_t count_symbols(const std::string& group) {
  return group.empty() ? 0 : static_cast<size_t>(std::count(group.begin(), group.end(), ',')) + 1;
}

// Writes a park as "start|end", adding the load start only where it differs, e.g. "2024-02-01
// 09:00:01|2024-03-02 09:00:01|2024-02-01 09:00:00" for a proxy park that loads from a second
// before its start.
std::vector<std::string> park_texts(const LoadPlan& plan) {
  std::vector<std::string> out;
  for (const auto& p : plan.parks) {
    std::string s = p.start_text + "|" + p.end_text;
    if (p.after_utc != p.start_utc) s += "|" + kq::utc2str(p.after_utc);
    out.push_back(s);
  }
  return out;
}

// Names the case in test output instead of its bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// Runs init_exchange_info before each case, so every plan is made after the exchange information
// is set up.
class Plans : public ::testing::TestWithParam<PlanCase> {
 protected:
  void SetUp() override { kq::init_exchange_info(); }
};

TEST_P(Plans, GroupsAndParks) {
  const PlanCase& c = GetParam();
  LoadPlan plan;
  if (c.proxy) {
    EXPECT_EQ(kq::split_filter_plus_new(c.list, c.start, c.end, plan), 0);
  } else {
    EXPECT_EQ(kq::split_filter_new(c.list, c.start, c.end, plan), 0);
  }
  std::vector<size_t> sizes;
  for (const auto& g : plan.groups) sizes.push_back(count_symbols(g));
  EXPECT_EQ(sizes, c.group_sizes);
  EXPECT_EQ(plan.frequencies, c.frequencies);
  EXPECT_EQ(park_texts(plan), c.parks);
  // Request ids must strictly rise in park order; equal or falling ids fail here.
  for (size_t i = 1; i < plan.parks.size(); ++i) EXPECT_GT(plan.parks[i].request_id, plan.parks[i - 1].request_id);
}

// The clock's entry; in the rows that subscribe it, it ends up as its own one-symbol group with
// this frequency.
const std::string kClock = "SHSE.000000.bar.172590,";

// Edge rows: a window inside the midday break and one ending at its start give no parks; 501 tick
// symbols split 500 + 1 without the proxy, and the proxy groups by 100, so 301 symbols give 100,
// 100, 100, 1.
const PlanCase kCases[] = {
    {"OneTickSymbolTwoHourSteps", false, "SHSE.600000.tick," + kClock, "2024-03-05 09:00:00", "2024-03-05 16:00:00",
     {1, 1}, {0, 172590},
     {"2024-03-05 09:00:00|2024-03-05 11:00:00", "2024-03-05 11:00:00|2024-03-05 13:00:00",
      "2024-03-05 13:00:00|2024-03-05 15:00:00", "2024-03-05 15:00:00|2024-03-05 16:00:00"}},
    {"MiddayBreakHasNoPark", false, "SHSE.600000.tick," + kClock, "2024-03-05 11:40:00", "2024-03-05 12:50:00",
     {1, 1}, {0, 172590}, {}},
    {"ElevenTickSymbolsTwoMinuteSteps", false, symbols(11, ".tick") + kClock, "2024-03-05 11:28:00",
     "2024-03-05 11:34:00", {11, 1}, {0, 172590}, {"2024-03-05 11:28:00|2024-03-05 11:30:00"}},
    {"MinuteBarsFortyOneDayParks", false, "SHSE.600000.bar.60," + kClock, "2024-01-02 09:00:00",
     "2024-04-01 15:00:00", {1, 1}, {60, 172590},
     {"2024-01-02 09:00:00|2024-02-12 09:00:00", "2024-02-12 09:00:00|2024-03-24 09:00:00",
      "2024-03-24 09:00:00|2024-04-01 15:00:00"}},
    {"FiveHundredAndOneTickSymbols", false, symbols(501, ".tick"), "2024-03-05 09:30:00", "2024-03-05 09:34:00",
     {500, 1}, {0, 0}, {"2024-03-05 09:30:00|2024-03-05 09:32:00", "2024-03-05 09:32:00|2024-03-05 09:34:00"}},
    {"DailyBarsOnly", false, symbols(3, ".bar.daily"), "2020-01-02 09:00:00", "2024-01-02 09:00:00", {3},
     {86400}, {"2020-01-02 09:00:00|2024-01-02 09:00:00"}},
    {"EmptyWindow", false, "SHSE.600000.bar.60,", "2024-03-05 09:00:00", "2024-03-05 09:00:00", {1}, {60}, {}},
    {"ProxyThreeHundredOneMinuteSymbols", true, symbols(301, ".bar.60"), "2024-01-02 09:00:00",
     "2024-03-15 15:00:00", {100, 100, 100, 1}, {60, 60, 60, 60},
     {"2024-01-02 09:00:00|2024-02-01 09:00:00",
      "2024-02-01 09:00:01|2024-03-02 09:00:01|2024-02-01 09:00:00",
      "2024-03-02 09:00:02|2024-03-15 15:00:00|2024-03-02 09:00:01"}},
    {"ProxyFourHundredOneTickSymbolsOverAWeekend", true, symbols(401, ".tick"), "2024-03-08 09:00:00",
     "2024-03-12 09:00:00", {100, 100, 100, 100, 1}, {0, 0, 0, 0, 0},
     {"2024-03-08 09:00:00|2024-03-08 12:00:00", "2024-03-08 12:00:00|2024-03-08 17:59:59",
      "2024-03-08 18:00:01|2024-03-11 12:00:00|2024-03-08 17:59:59", "2024-03-11 12:00:00|2024-03-11 17:59:59",
      "2024-03-11 18:00:01|2024-03-12 09:00:00|2024-03-11 17:59:59"}},
    {"ProxyFourHundredTickSymbolsOverAWeekend", true, symbols(400, ".tick"), "2024-03-08 09:00:00",
     "2024-03-12 09:00:00", {100, 100, 100, 100}, {0, 0, 0, 0},
     {"2024-03-08 09:00:00|2024-03-08 17:59:59", "2024-03-08 18:00:01|2024-03-11 17:59:59|2024-03-08 17:59:59",
      "2024-03-11 18:00:01|2024-03-12 09:00:00|2024-03-11 17:59:59"}},
};

// Names each instance by its row's name, so a failure reads like
// "Cases/Plans.GroupsAndParks/EmptyWindow".
INSTANTIATE_TEST_SUITE_P(Cases, Plans, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// Reuses the Plans set-up for checks that are not table-driven.
class PlanRules : public Plans {};

// Times are hhmm integers; a span that crosses midnight, such as 2300 to 100, counts as trading,
// while the midday break and 800 to 900 with a 915 opening do not.
TEST_F(PlanRules, TradingSpansAndSteps) {
  // is_trade_time with the stock opening 09:15 and the futures 08:50.
  EXPECT_FALSE(kq::is_trade_time(915, 1130, 1300));
  EXPECT_TRUE(kq::is_trade_time(915, 1300, 1500));
  EXPECT_FALSE(kq::is_trade_time(915, 800, 900));
  EXPECT_TRUE(kq::is_trade_time(915, 2300, 100));
  EXPECT_TRUE(kq::is_trade_time(915, 100, 200));
  EXPECT_TRUE(kq::is_trade_time(850, 2100, 2300));

  // day is midnight of 5 March in China time, so at(12, 0) is noon of that day whatever the host
  // zone.
  const int64_t day = kq::strtime2utc("2024-03-05 00:00:00");
  auto at = [day](int h, int m) { return day + h * 3600 + m * 60; };
  EXPECT_FALSE(kq::in_trading_time(true, at(12, 0), at(12, 30)));
  EXPECT_FALSE(kq::in_trading_time(false, at(16, 0), at(16, 30)));
  EXPECT_TRUE(kq::in_trading_time(false, at(20, 40), at(21, 0)));
  EXPECT_TRUE(kq::in_trading_time(true, at(1, 0), at(2, 0)));

  // Two tick symbols give 45000; three 60 s symbols, two commas, give 900000; one 60 s symbol and
  // the empty group both give 86400.
  EXPECT_EQ(kq::get_step_length_by_symbol_group({"SHSE.600000,SZSE.000001"}, {0}), 45000);
  EXPECT_EQ(kq::get_step_length_by_symbol_group({"SHSE.600000,SZSE.000001,SZSE.000002"}, {60}), 900000);
  EXPECT_EQ(kq::get_step_length_by_symbol_group({"SHSE.600000"}, {60}), 86400);
  EXPECT_EQ(kq::get_step_length_by_symbol_group({}, {}), 86400);

  // The smallest frequency subscribed for the symbol: 60 from 300, 60 and daily; 0 when it has
  // ticks; -1 when it is absent or its entry carries no frequency, as in "SHSE.600000.bar,".
  const std::string list = "SHSE.600000.bar.300,SHSE.600000.bar.60,SHSE.600000.bar.daily,SZSE.000001.tick,"
                           "SZSE.000001.bar.60,";
  EXPECT_EQ(kq::get_symbol_min_freq(list, "SHSE.600000"), 60);
  EXPECT_EQ(kq::get_symbol_min_freq(list, "SZSE.000001"), 0);
  EXPECT_EQ(kq::get_symbol_min_freq(list, "SHSE.600001"), -1);
  EXPECT_EQ(kq::get_symbol_min_freq("SHSE.600000.bar,", "SHSE.600000"), -1);

  // The CDN end time: the last weekday 18:00 before today.
  EXPECT_EQ(kq::utc2str(kq::get_cdn_endtime(kq::strtime2utc("2024-03-11 10:00:00"))), "2024-03-08 18:00:00");
  // From Monday 2024-03-11 the search skips the weekend back to Friday 18:00; from Tuesday it is
  // Monday 18:00.
  EXPECT_EQ(kq::utc2str(kq::get_cdn_endtime(kq::strtime2utc("2024-03-12 10:00:00"))), "2024-03-11 18:00:00");
}

TEST_F(PlanRules, CdnResplitKeepsEarlyParksAndCutsLateOnes) {
  LoadPlan plan;
  const std::string list = "SHSE.600000.bar.60,SHSE.600001.bar.60,SHSE.600002.bar.60,";
  ASSERT_EQ(kq::split_filter_plus_new(list, "2024-01-02 09:00:00", "2024-03-12 15:00:00", plan), 0);
  ASSERT_EQ(plan.parks.size(), 3u);
  // Kept to show the resplit leaves the first park's request id as it was.
  const int first_id = plan.parks[0].request_id;
  // Now is Tuesday 2024-03-12: the CDN end time is Monday 18:00.
  kq::cdn_resplit(list, kq::strtime2utc("2024-03-12 10:00:00"), plan);
  // At least three, since cutting the late park adds parks after it.
  ASSERT_GE(plan.parks.size(), 3u);
  EXPECT_EQ(plan.parks[0].request_id, first_id);
  EXPECT_EQ(plan.parks[0].end_text, "2024-02-01 09:00:00");
  // The last planned park ran past the CDN end time: cut at it, then in
  // steps of 900000 s (two commas of one 60 s group) over trading hours.
  const auto& cut = plan.parks[2];
  // The cut park keeps its start and load start; only its end moves back to Monday 18:00.
  EXPECT_EQ(cut.start_text, "2024-03-02 09:00:02");
  EXPECT_EQ(cut.end_text, "2024-03-11 18:00:00");
  EXPECT_EQ(kq::utc2str(cut.after_utc), "2024-03-02 09:00:01");
  // The added steps carry the plan through to the original window end.
  EXPECT_EQ(plan.parks.back().end_text, "2024-03-12 15:00:00");
}

}  // namespace
