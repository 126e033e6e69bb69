#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/timeutil.h"

namespace {

class TimeUtil : public ::testing::Test {
 protected:
  // China-time helpers must not depend on the host's zone: run them where
  // the local zone is far from China.
  void SetUp() override {
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
};

constexpr long long kJan1_2024China = 1704038400;  // 2023-12-31 16:00:00 UTC

TEST_F(TimeUtil, ChinaTimeTextsIgnoreTheHostZone) {
  EXPECT_EQ(kq::utc2str(0), "");
  EXPECT_EQ(kq::utc2str(-5), "");
  EXPECT_EQ(kq::utc2str(1), "1970-01-01 08:00:01");
  EXPECT_EQ(kq::utc2strdate(kJan1_2024China), "2024-01-01");
  EXPECT_EQ(kq::utc2strdate(kJan1_2024China - 1), "2023-12-31");
  EXPECT_EQ(kq::utc2str(kq::strtime2utc("2024-03-05 09:30:00")), "2024-03-05 09:30:00");
}

TEST_F(TimeUtil, ChinaDayBoundaryIsSixteenHundredUtc) {
  for (long long offset : {0LL, 1LL, 43200LL, 86399LL}) {
    EXPECT_EQ(kq::get_date_from_datetime(kJan1_2024China + offset), kJan1_2024China) << offset;
    EXPECT_EQ(kq::get_abstime_from_utc(kJan1_2024China + offset), offset);
  }
  EXPECT_EQ(kq::get_date_from_datetime(kJan1_2024China + 86400), kJan1_2024China + 86400);
}

// The day of the week and of the month are China's: 16:00 UTC on Sunday
// 31 December 2023 is already Monday the 1st in China, in New York's zone
// as in any other.
TEST_F(TimeUtil, WeekdayAndMonthDayAreChinas) {
  const struct {
    long long t;
    int weekday;
    int month_day;
  } cases[] = {
      {kJan1_2024China, 1, 1},            // Monday 2024-01-01 00:00 China
      {kJan1_2024China - 1, 0, 31},       // Sunday 2023-12-31 23:59:59 China
      {kJan1_2024China + 86399, 1, 1},    // Monday 23:59:59
      {kJan1_2024China + 5 * 86400, 6, 6},  // Saturday the 6th
      {0, 4, 1},                          // Thursday 1970-01-01 08:00 China
      {-28801, 3, 31},                    // Wednesday 1969-12-31 23:59:59 China
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kq::weekday(c.t), c.weekday) << c.t;
    EXPECT_EQ(kq::month_day(c.t), c.month_day) << c.t;
  }
}

TEST_F(TimeUtil, ParsesAndFormatsTexts) {
  std::string s = "2024-1-2 3:4:5";
  EXPECT_EQ(kq::format_datetime(s), "2024-01-02 03:04:05");
  std::string huge = "2147483647-2147483647-2147483647 2147483647:2147483647:2147483647";
  EXPECT_LE(kq::format_datetime(huge).size(), 63u);  // cut, never overrun

  EXPECT_EQ(kq::strdate2int("2024-3-5"), 20240305);
  EXPECT_EQ(kq::strdate2int("2024-03-05"), 20240305);

  EXPECT_EQ(kq::strtime2timestamp("1970-01-02 00:00:00"), 86400);
  EXPECT_EQ(kq::strtime2timestamp("not a date"), 0);
  EXPECT_EQ(kq::strtime2timestamp("2024-01-01"), 0);
  EXPECT_EQ(kq::strtime2timestamp("2040-01-01 00:00:00"), 2208988800LL);  // past 2038 stays exact

  EXPECT_TRUE(kq::isDate("2024-02-29"));
  EXPECT_FALSE(kq::isDate("2024-02-30"));
  EXPECT_FALSE(kq::isDate(""));
  EXPECT_FALSE(kq::isDate(nullptr));
  EXPECT_TRUE(kq::isDateTime("2024-01-01 23:59:59"));
  EXPECT_FALSE(kq::isDateTime("2024-01-01 24:00:00"));
  EXPECT_FALSE(kq::isDateTime("2024-01-01"));
}

TEST_F(TimeUtil, LocalTimeHelpersFollowTheProcessZone) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(kq::NextDate("2024-02-28 10:00:00", 1), "2024-02-29 10:00:00");
  EXPECT_EQ(kq::NextDate("2024-03-01", 0), "2024-02-29 00:00:00");
  EXPECT_EQ(kq::strdate2utc("2024-01-01"), 1704067200);

  // A rule equal to the current second counts as passed: tomorrow.
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  char rule[16];
  strftime(rule, sizeof rule, "%H:%M:%S", &tmv);
  time_t next = kq::next_expiry_time("", rule);
  EXPECT_GE(next - now, 86400 - 2);
  EXPECT_LE(next - now, 86400 + 2);
}

}  // namespace
