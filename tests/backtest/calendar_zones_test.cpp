// The calendar computations of the backtest outside its clock, in every
// host zone of host_zones.h with the same China-time answers: where a
// night-session exchange's daily bar begins, the closes and the CDN end
// time of the loading plan, and whether the period is over when the cache
// file is named.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "backtest/engine.h"
#include "backtest/load_plan.h"
#include "backtest/market_lookups.h"
#include "backtest/replay_cache.h"
#include "backtest/run.h"
#include "core/timeutil.h"
#include "host_zones.h"
#include "kqcsdk.h"

namespace {

class Calendar : public kqtest::InHostZone {};

std::string china(double t) { return kq::utc2str(static_cast<long long>(t)); }
double at(const char* china_text) { return static_cast<double>(kq::strtime2utc(china_text)); }

// A daily bar of an exchange with a night session begins at 21:00 of the
// trading day before: Friday's for a Monday bar. Bars of the stock and
// financial-futures exchanges begin at their bob.
TEST_P(Calendar, DailyBarsOfNightSessionsBeginTheTradingDayBefore) {
  const struct {
    const char* symbol;
    const char* bob;
    const char* begins;
  } cases[] = {
      {"DCE.m2405", "2024-03-11 00:00:00", "2024-03-08 21:00:00"},   // Monday
      {"SHFE.cu2405", "2024-03-11 00:00:00", "2024-03-08 21:00:00"},  // Monday
      {"DCE.m2405", "2024-03-12 00:00:00", "2024-03-11 21:00:00"},   // Tuesday
      {"CZCE.SR405", "2024-03-09 00:00:00", "2024-03-08 21:00:00"},  // Saturday: not a Monday
      {"SHSE.600000", "2024-03-11 00:00:00", "2024-03-11 00:00:00"},
      {"CFFEX.IF2403", "2024-03-11 00:00:00", "2024-03-11 00:00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(china(kq::get_daily_bar_begin_datetime(c.symbol, at(c.bob))), c.begins) << c.symbol << " " << c.bob;
}

// The proxy planner's closes: 18:00 of the China day (the next trading
// day's when past it), the midday close at 12:00, none at weekends; the CDN
// end time is the last weekday 18:00 before today.
TEST_P(Calendar, LoadingPlanClosesAreChinaTimes) {
  const struct {
    const char* t;
    const char* next_close;
    const char* midday;  // "" for none
    const char* cdn_end;
  } cases[] = {
      {"2024-03-08 10:00:00", "2024-03-08 18:00:00", "2024-03-08 12:00:00", "2024-03-07 18:00:00"},  // Friday
      {"2024-03-08 19:00:00", "2024-03-11 18:00:00", "2024-03-08 12:00:00", "2024-03-07 18:00:00"},
      {"2024-03-09 10:00:00", "2024-03-11 18:00:00", "", "2024-03-08 18:00:00"},                     // Saturday
      {"2024-03-10 23:30:00", "2024-03-11 18:00:00", "", "2024-03-08 18:00:00"},                     // Sunday
      {"2024-03-11 02:00:00", "2024-03-11 18:00:00", "2024-03-11 12:00:00", "2024-03-08 18:00:00"},  // Monday
      {"2024-03-12 23:59:59", "2024-03-13 18:00:00", "2024-03-12 12:00:00", "2024-03-11 18:00:00"},  // Tuesday
  };
  for (const auto& c : cases) {
    const int64_t t = kq::strtime2utc(c.t);
    EXPECT_EQ(kq::utc2str(kq::next_close_time(t)), c.next_close) << c.t;
    const int64_t m = kq::get_midd_close_time(t);
    EXPECT_EQ(m < 0 ? std::string() : kq::utc2str(m), c.midday) << c.t;
    EXPECT_EQ(kq::utc2str(kq::get_cdn_endtime(t)), c.cdn_end) << c.t;
  }
}

// A period that is not over in China time names its cache file from the
// current China time (so a later run never replays a file missing the
// period's latest data); one that is over, from its end text.
TEST_P(Calendar, ACacheFileOfAPeriodStillRunningInChinaIsNotReused) {
  kq::BacktestRun run(kq::backtest_engine());
  run.symbol_list = "SHSE.600000.bar.60,";
  const long long now = static_cast<long long>(time(nullptr));
  for (long long ahead : {3 * 3600LL, -3 * 3600LL, 13 * 3600LL, -13 * 3600LL}) {
    const std::string end = kq::utc2str(now + ahead);
    kqi_set_backtest_config("2020-01-02 09:00:00", end.c_str(), 1, 1, 0, 0, 0, 0, 0, 1, 0, 1);
    const long long before = static_cast<long long>(time(nullptr));
    const std::string key = kq::make_cache_key(run);
    const long long after = static_cast<long long>(time(nullptr));
    const std::string prefix = "/SHSE.600000.bar.60/2020-01-02 09:00:00/";
    if (ahead < 0) {
      EXPECT_EQ(key, prefix + end + "/1") << ahead;
    } else {
      EXPECT_TRUE(key == prefix + kq::utc2str(before) + "/1" || key == prefix + kq::utc2str(after) + "/1")
          << ahead << ": " << key;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TimeZones, Calendar, ::testing::ValuesIn(kqtest::kHostZones), kqtest::host_zone_name);

}  // namespace
