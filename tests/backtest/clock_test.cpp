// The backtest clock's events: end-of-day settlements at 16:00 China time
// of every China weekday, and schedules on the China calendar, whatever the
// host's zone: each case runs in every zone of host_zones.h with the same
// answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "backtest/clock.h"
#include "backtest/engine.h"
#include "backtest/run.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/timeutil.h"
#include "host_zones.h"
#include "kqcsdk.h"

namespace {

struct Fired {
  std::string name;
  std::string text;
  std::string at;
};
std::vector<Fired> g_fired;

void record(const char* name, const void* data, int size) {
  g_fired.push_back({name, std::string(static_cast<const char*>(data ? data : ""), data ? size : 0),
                     kq::utc2str(kqi_now())});
}

class Clock : public kqtest::InHostZone {
 protected:
  void SetUp() override {
    InHostZone::SetUp();
    kqi_set_mode(2);
    kqi_set_strategy_id("");  // end of day without the service: no call, no event
    // The run the next kqi_run would run: kqi_schedule registers there.
    run().events.clear();
    run().schedules.clear();
    kq::backtest_engine().trade_dates.clear();
    g_fired.clear();
    kqi_set_event_callback(&record);
  }
  void TearDown() override {
    kqi_set_event_callback(nullptr);
    InHostZone::TearDown();
  }
  static kq::BacktestRun& run() { return kq::backtest_engine().current(); }

  // Weekdays of [from, to] except the holidays.
  static void trading_dates(const char* from, const char* to, std::vector<const char*> holidays) {
    for (int64_t d = kq::strtime2utc(from); d <= kq::strtime2utc(to); d += 86400) {
      const int wd = static_cast<int>(((d + 28800) / 86400 + 4) % 7);  // China calendar, 0 Sunday
      bool holiday = false;
      for (const char* h : holidays) holiday |= kq::utc2str(d) == h;
      if (wd != 0 && wd != 6 && !holiday) kq::backtest_engine().trade_dates.insert(d);
    }
  }

  static std::vector<std::string> event_times() {
    std::vector<std::string> out;
    for (const auto& e : run().events)
      out.push_back(std::to_string(e.type) + " " + kq::utc2str(e.time) + (e.date_rule.empty() ? "" : " " + e.date_rule));
    return out;
  }
};

TEST_P(Clock, EndOfDayEventsOnWeekdaysAt1600) {
  kq::create_eob_events(run(), "2024-03-05 09:00:00", "2024-03-12 10:00:00");  // Tuesday to Tuesday
  EXPECT_EQ(event_times(), (std::vector<std::string>{"1 2024-03-05 16:00:00", "1 2024-03-06 16:00:00",
                                                     "1 2024-03-07 16:00:00", "1 2024-03-08 16:00:00",
                                                     "1 2024-03-11 16:00:00"}));
  run().events.clear();
  kq::create_eob_events(run(), "2024-03-05 17:00:00", "2024-03-07 15:00:00");
  // Started after Tuesday's 16:00: Wednesday's is the first.
  EXPECT_EQ(event_times(), (std::vector<std::string>{"1 2024-03-06 16:00:00"}));
  run().events.clear();
  kq::create_eob_events(run(), "2024-03-05 09:00:00", "2024-03-05 15:00:00");
  // The start day's is created even when it lies after the end.
  EXPECT_EQ(event_times(), (std::vector<std::string>{"1 2024-03-05 16:00:00"}));
  run().events.clear();
  kq::create_eob_events(run(), "2024-03-09 09:00:00", "2024-03-10 18:00:00");  // Saturday and Sunday
  EXPECT_TRUE(event_times().empty());
}

TEST_P(Clock, SchedulesFollowTheChinaCalendarAndFireOnTradingDates) {
  trading_dates("2024-02-20 00:00:00", "2024-04-10 00:00:00", {"2024-03-04 00:00:00"});  // Monday 4 March off
  kqi_set_backtest_config("2024-02-26 09:00:00", "2024-03-08 15:00:00", 1, 1, 0, 0, 0, 0, 0, 0, 0, 1);
  ASSERT_EQ(kqi_schedule("1w", "09:31:00"), 0);
  ASSERT_EQ(kqi_schedule("monthly", "09:31:00"), 0);
  ASSERT_EQ(kqi_schedule("1d", "09:31:00"), 0);
  ASSERT_EQ(kqi_schedule("1d", "16:00:00"), 0);
  ASSERT_EQ(kqi_schedule("2d", "09:31:00"), kq::ERR_INVALID_PARAMETER);
  kq::create_eob_events(run(), "2024-02-26 09:00:00", "2024-03-08 15:00:00");
  kq::create_schedule_events(run());
  kq::backtest_events_sort(run());

  // Monday 26 February fires on itself; Monday 4 March is a holiday, so its
  // week fires on Tuesday the 5th; the 1st of March is a Friday and a
  // trading date. (West or east of China a China midnight falls on another
  // local day: a local calendar would anchor these on other days.)
  std::vector<std::string> weekly, monthly;
  for (const auto& e : run().events) {
    if (e.date_rule == "1w") weekly.push_back(kq::utc2str(e.time));
    if (e.date_rule == "monthly") monthly.push_back(kq::utc2str(e.time));
  }
  EXPECT_EQ(weekly, (std::vector<std::string>{"2024-02-26 09:31:00", "2024-03-05 09:31:00"}));
  EXPECT_EQ(monthly, (std::vector<std::string>{"2024-03-01 09:31:00"}));

  // Fired by the clock: weekends and the holiday give no daily schedule; at
  // 16:00 the end of day (created first) comes before the schedule.
  kq::update_becktest_time(run(), static_cast<double>(kq::strtime2utc("2024-03-08 15:00:00")));
  EXPECT_TRUE(run().events.empty());
  std::vector<std::string> daily_0931, daily_1600;
  for (const Fired& f : g_fired) {
    ASSERT_EQ(f.name, "schedule");
    if (f.text == "date_rule=1d,time_rule=09:31:00") daily_0931.push_back(f.at);
    if (f.text == "date_rule=1d,time_rule=16:00:00") daily_1600.push_back(f.at);
  }
  EXPECT_EQ(daily_0931, (std::vector<std::string>{"2024-02-26 09:31:00", "2024-02-27 09:31:00",
                                                  "2024-02-28 09:31:00", "2024-02-29 09:31:00",
                                                  "2024-03-01 09:31:00", "2024-03-05 09:31:00",
                                                  "2024-03-06 09:31:00", "2024-03-07 09:31:00",
                                                  "2024-03-08 09:31:00"}));
  EXPECT_EQ(daily_1600.size(), 8u);
  EXPECT_EQ(kqi_now(), kq::strtime2utc("2024-03-08 15:00:00"));
}

TEST_P(Clock, EndOfDayComesBeforeAScheduleAtTheSameTime) {
  trading_dates("2024-03-01 00:00:00", "2024-03-10 00:00:00", {});
  kqi_set_backtest_config("2024-03-05 09:00:00", "2024-03-05 17:00:00", 1, 1, 0, 0, 0, 0, 0, 0, 0, 1);
  ASSERT_EQ(kqi_schedule("1d", "16:00:00"), 0);
  kq::create_eob_events(run(), "2024-03-05 09:00:00", "2024-03-05 17:00:00");
  kq::create_schedule_events(run());
  kq::backtest_events_sort(run());
  EXPECT_EQ(event_times(), (std::vector<std::string>{"1 2024-03-05 16:00:00", "2 2024-03-05 16:00:00 1d"}));
}

// A subscription change made in backtest mode waits in the run with the
// clock's time, and loading restarts from the clock to the period's end.
TEST_P(Clock, ASubscriptionChangeWaitsWithTheClockAndRestartsLoading) {
  kqi_set_backtest_config("2024-03-05 09:00:00", "2024-03-08 15:00:00", 1, 1, 0, 0, 0, 0, 0, 0, 0, 1);
  const int64_t at = kq::strtime2utc("2024-03-06 10:31:00");
  kq::backtest_engine().set_clock(static_cast<double>(at) + 0.5);
  const int32_t before = run().subscription_change_count;
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "1m", 1), 0);
  ASSERT_FALSE(run().subscription_changes.empty());
  const kq::SubOptContext& change = run().subscription_changes.back();
  EXPECT_EQ(change.symbols, "SHSE.600000");
  EXPECT_EQ(change.frequency, "60s");
  EXPECT_TRUE(change.unsubscribe_previous);
  EXPECT_EQ(run().subscription_change_count, before + 1);
  EXPECT_DOUBLE_EQ(run().last_subscription_change, static_cast<double>(at) + 0.5);
  EXPECT_EQ(run().load_from, "2024-03-06 10:31:00");
  EXPECT_EQ(run().load_to, "2024-03-08 15:00:00");
  run().subscription_changes.clear();  // not for the next run of this process
}

INSTANTIATE_TEST_SUITE_P(TimeZones, Clock, ::testing::ValuesIn(kqtest::kHostZones), kqtest::host_zone_name);

}  // namespace
