#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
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

void use_zone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

// A corrupt timestamp from a server can be any 64-bit count. Expected values
// worked out with Python's datetime for years up to 9999 and beyond that by
// whole 400-year cycles (146,097 days, also a whole number of weeks) moved
// into its range; China time is t + 28,800 s taken as UTC.
TEST_F(TimeUtil, ChinaHelpersHoldAtTheEndsOfTheRange) {
  const struct {
    long long t;
    const char* text;  // utc2str; utc2strdate is its first ten or more characters
    long long day_start;
    long long into_day;
    int weekday;
    int month_day;
  } cases[] = {
      // 292277026596-12-04 23:30:07, a Sunday: no tm holds that year.
      {LLONG_MAX, "", 9223372036854691200LL, 84607, 0, 4},
      // -292277022657-01-27 16:29:52, a Sunday; the day began 59,392 s
      // before the first second of the range.
      {LLONG_MIN, "", LLONG_MIN, 59392, 0, 27},
      // The last year a tm holds (tm_year INT_MAX), its last second, a Wednesday.
      {67768036191647999LL, "2147485547-12-31 23:59:59", 67768036191561600LL, 86399, 3, 31},
      {67768036191648000LL, "", 67768036191648000LL, 0, 4, 1},
      // The first year past int, where tm_year + 1900 overflows.
      {67767976233504000LL, "2147483648-01-01 00:00:00", 67767976233504000LL, 0, 3, 1},
      // The year leaves four digits: Friday 9999-12-31, Saturday 10000-01-01.
      {253402271999LL, "9999-12-31 23:59:59", 253402185600LL, 86399, 5, 31},
      {253402272000LL, "10000-01-01 00:00:00", 253402272000LL, 0, 6, 1},
  };
  for (const char* zone : {"America/New_York", "UTC", "Pacific/Kiritimati"}) {
    use_zone(zone);
    for (const auto& c : cases) {
      const std::string text = c.text;
      EXPECT_EQ(kq::utc2str(c.t), text) << zone << " " << c.t;
      EXPECT_EQ(kq::utc2strdate(c.t), text.substr(0, text.find(' '))) << zone << " " << c.t;
      EXPECT_EQ(kq::get_date_from_datetime(c.t), c.day_start) << zone << " " << c.t;
      EXPECT_EQ(kq::get_abstime_from_utc(c.t), c.into_day) << zone << " " << c.t;
      EXPECT_EQ(kq::weekday(c.t), c.weekday) << zone << " " << c.t;
      EXPECT_EQ(kq::month_day(c.t), c.month_day) << zone << " " << c.t;
    }
  }
}

// The date texts are read as "%d" fields; a number that int cannot hold
// (4294969320 is 2024 once wrapped to 32 bits) is no number at all, never
// a plausible small one, and no field's arithmetic overflows.
TEST_F(TimeUtil, TextsWithNumbersPastIntAreNoDates) {
  use_zone("UTC");
  const struct {
    const char* text;
    int date_number;        // strdate2int: year * 10,000 + month * 100 + day
    const char* formatted;  // format_datetime
  } cases[] = {
      {"214748-36-47", 2147483647, "214748-36-47 00:00:00"},
      {"214748-36-48", 0, "214748-36-48 00:00:00"},
      {"-214749-63-52", INT_MIN, "-214749-63-52 00:00:00"},
      {"-214749-63-51", 0, "-214749-63-51 00:00:00"},
      {"4294969320-03-05", 0, "0-00-00 00:00:00"},
      {"-2147483648-01-01", 0, "-2147483648-01-01 00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kq::strdate2int(c.text), c.date_number) << c.text;
    std::string s = c.text;
    EXPECT_EQ(kq::format_datetime(s), c.formatted) << c.text;
  }
  // A year or month too far out for a tm's int offsets is no date; a number
  // past int is read as no number, as in a text without one: 0000-00-00,
  // which mktime takes as 30 November of the year -1 (proleptic, UTC).
  const struct {
    const char* text;
    time_t midnight;  // strdate2utc
  } local_dates[] = {
      {"-2147483648-01-01", -1},
      {"2024--2147483648-01", -1},
      {"4294969320-01-01", -62169984000LL},
  };
  for (const auto& c : local_dates) EXPECT_EQ(kq::strdate2utc(c.text), c.midnight) << c.text;
  EXPECT_FALSE(kq::isDateTime("2024-01-01 4294967305:00:00"));  // hour 9 once wrapped

  const struct {
    const char* from;
    const char* next;  // NextDate(from, 1)
  } next_days[] = {
      {"4294969320-02-28 10:00:00", "-1-12-01 00:00:00"},
      {"-2147483648-01-01 00:00:00", ""},
      // Month 13 is January of the year past int: tm_year + 1900 overflows.
      {"2147483647-13-01 00:00:00", "2147483648-01-02 00:00:00"},
      // 178,956,970 years on: past every year a tm holds.
      {"2147483647-2147483647-01 00:00:00", ""},
  };
  for (const auto& c : next_days) EXPECT_EQ(kq::NextDate(c.from, 1), c.next) << c.from;
}

// The reader behind the date texts takes what sscanf's "%d-%d-%d %d:%d:%d"
// takes, for every number int holds.
TEST(TimeText, FieldsAreReadAsSscanfReadsThem) {
  for (const char* text : {"2024-1-2 3:4:5", " 2024-01-02   03:04:05", "2024-01-02\t03:04:05", "+2024--3-+4 5:6:7",
                           "2024-01", "2024-01-02T03:04:05", "2024/01/02", "12:30", "-", "", "2024-01-02 -1:-2:-3 x",
                           "2147483647-1-1 0:0:0", "-2147483648-1-1"}) {
    int expected[6] = {0, 0, 0, 0, 0, 0}, got[6] = {0, 0, 0, 0, 0, 0};
    const int n = std::sscanf(text, "%d-%d-%d %d:%d:%d", &expected[0], &expected[1], &expected[2], &expected[3],
                              &expected[4], &expected[5]);
    EXPECT_EQ(kq::scan_ints(text, "-- ::", got, 6), n < 0 ? 0 : n) << text;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], expected[i]) << text << " field " << i;
  }
  int f[3] = {0, 0, 0};
  EXPECT_EQ(kq::scan_ints(nullptr, "::", f, 3), 0);
  EXPECT_EQ(kq::scan_ints("1:99999999999999999999999:3", "::", f, 3), 1);
}

// Kiritimati skipped 1979-10-01 00:00 to 00:40 (-10:40 to -10:00) and the
// whole of 1994-12-31 (-10:00 to +14:00): a date that never existed there
// still has the days around it. Across the jump the day after the 30th is
// the 1st, as adding 86,400 s gives.
TEST_F(TimeUtil, NextDateStepsOverLocalTimesTheZoneSkipped) {
  use_zone("Pacific/Kiritimati");
  const struct {
    const char* from;
    int n;
    const char* next;
  } cases[] = {
      {"1979-10-01 00:00:00", 1, "1979-10-02 00:00:00"}, {"1979-10-01 00:00:00", 0, "1979-09-30 00:00:00"},
      {"1994-12-31 12:00:00", 1, "1995-01-01 12:00:00"}, {"1994-12-31", -1, "1994-12-30 00:00:00"},
      {"1994-12-30 12:00:00", 1, "1995-01-01 12:00:00"}, {"1995-01-01 12:00:00", -1, "1994-12-30 12:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(kq::NextDate(c.from, c.n), c.next) << c.from << " " << c.n;
}

}  // namespace
