#include "core/timeutil.h"

#include <boost/date_time/date_parsing.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/date_time/time_parsing.hpp>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/c_boundary.h"
#include "core/fork_guard.h"

namespace kq {

namespace {

std::mutex& time_zone_lock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: threads convert while the process exits
  return *lock;
}
// At load, before any thread converts.
[[maybe_unused]] const bool g_time_zone_lock_held = (hold_across_forks(time_zone_lock()), true);

}  // namespace

namespace {

// The whole China days since 1970-01-01 and the seconds into the China day
// of t. t is split into days before the offset is added: adding it first
// would overflow at the end of the range.
void china_day(long long t, long long& days, long long& seconds) {
  days = t / kSecondsPerDay;
  seconds = t % kSecondsPerDay;
  if (seconds < 0) {
    seconds += kSecondsPerDay;
    --days;
  }
  seconds += kChinaOffset;
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    ++days;
  }
}

// The texts have always been a breakdown into a struct tm: a China year
// that its int year cannot hold has no text, as when the C library's
// breakdown failed; every other year is printed whole.
std::string format_utc(long long t, bool with_time) {
  if (t <= 0) return {};
  long long days, seconds, year;
  unsigned month, day;
  china_day(t, days, seconds);
  civil_from_days(days, year, month, day);
  if (year - 1900 > std::numeric_limits<int>::max()) return {};
  char buf[64];
  if (!with_time) {
    snprintf(buf, sizeof buf, "%lld-%02u-%02u", year, month, day);
  } else {
    snprintf(buf, sizeof buf, "%lld-%02u-%02u %02lld:%02lld:%02lld", year, month, day, seconds / 3600,
             seconds / 60 % 60, seconds % 60);
  }
  return buf;
}

// "%d-%02d-%02d %02d:%02d:%02d" of a broken-down time; the year is widened
// first, as tm_year + 1900 overflows int for the last years a tm holds.
std::string tm_text(const struct tm& tmv) {
  char buf[64];
  snprintf(buf, sizeof buf, "%lld-%02d-%02d %02d:%02d:%02d", tmv.tm_year + 1900LL, tmv.tm_mon + 1, tmv.tm_mday,
           tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  return buf;
}

// Year, month, day, hour, minute and second as a struct tm (tm_isdst 0);
// false when the year or the month lies too far out for the tm's offsets
// from 1900 and from January.
bool tm_from_fields(const int f[6], struct tm& out) {
  std::memset(&out, 0, sizeof out);
  if (f[0] < std::numeric_limits<int>::min() + 1900 || f[1] == std::numeric_limits<int>::min()) return false;
  out.tm_year = f[0] - 1900;
  out.tm_mon = f[1] - 1;
  out.tm_mday = f[2];
  out.tm_hour = f[3];
  out.tm_min = f[4];
  out.tm_sec = f[5];
  return true;
}

// mktime and timegm return -1 both for the last second of 1969 and when
// they cannot convert; only in the first case does -1 break down to the
// fields they normalised.
bool converted(time_t t, const struct tm& normalised, bool local) {
  if (t != static_cast<time_t>(-1)) return true;
  struct tm back;
  if (!(local ? to_local_time(t, back) : to_utc_time(t, back))) return false;
  return back.tm_year == normalised.tm_year && back.tm_mon == normalised.tm_mon &&
         back.tm_mday == normalised.tm_mday && back.tm_hour == normalised.tm_hour &&
         back.tm_min == normalised.tm_min && back.tm_sec == normalised.tm_sec;
}

boost::posix_time::ptime parse_datetime(const char* s) {
  std::string text(s);
  auto blank = text.find(' ');
  if (blank == std::string::npos) throw std::invalid_argument("no time part");
  boost::gregorian::date d = boost::date_time::parse_date<boost::gregorian::date>(text.substr(0, blank), boost::date_time::ymd_order_iso);
  boost::posix_time::time_duration td =
      boost::date_time::parse_delimited_time_duration<boost::posix_time::time_duration>(text.substr(blank + 1));
  return boost::posix_time::ptime(d, td);
}

}  // namespace

void civil_from_days(long long days, long long& y, unsigned& m, unsigned& d) {
  days += 719468;  // counted from 0000-03-01, so that a leap day ends its year
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<long long>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

int scan_ints(const char* s, const char* separators, int* out, int count) {
  if (!s || !separators) return 0;
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  int n = 0;
  for (; n < count; ++n) {
    if (n > 0) {
      const char sep = separators[n - 1];
      if (sep == '\0') break;
      if (sep == ' ') {
        while (blank(*s)) ++s;
      } else if (*s == sep) {
        ++s;
      } else {
        break;
      }
    }
    while (blank(*s)) ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    if (!digit(*s)) break;
    // Reading stops once the number is past every int: the digits left
    // then say it does not fit.
    constexpr long long kPastInt = (1LL << 31) + 1;
    long long v = 0;
    for (; digit(*s) && v < kPastInt; ++s) v = v * 10 + (*s - '0');
    if (negative) v = -v;
    if (digit(*s) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) break;
    out[n] = static_cast<int>(v);
  }
  return n;
}

bool to_local_time(time_t t, struct tm& out) {
  std::lock_guard<std::mutex> lock(time_zone_lock());
  if (localtime_r(&t, &out)) return true;
  std::memset(&out, 0, sizeof out);
  return false;
}

bool to_utc_time(time_t t, struct tm& out) {
  std::lock_guard<std::mutex> lock(time_zone_lock());
  if (gmtime_r(&t, &out)) return true;
  std::memset(&out, 0, sizeof out);
  return false;
}

time_t from_local_time(struct tm& tmv) {
  std::lock_guard<std::mutex> lock(time_zone_lock());
  return mktime(&tmv);
}

time_t from_utc_time(struct tm& tmv) {
  std::lock_guard<std::mutex> lock(time_zone_lock());
  return timegm(&tmv);
}

std::string local_time_text(time_t t) {
  struct tm tmv;
  return to_local_time(t, tmv) ? tm_text(tmv) : std::string();
}

std::string utc2str(long long t) { return format_utc(t, true); }

std::string utc2strdate(long long t) { return format_utc(t, false); }

long long get_date_from_datetime(long long t) {
  const long long into_day = get_abstime_from_utc(t);
  // The China day of the earliest times began before the first second a
  // 64-bit count holds: that first second is the nearest answer there is.
  if (t < std::numeric_limits<long long>::min() + into_day) return std::numeric_limits<long long>::min();
  return t - into_day;
}

long long get_abstime_from_utc(long long t) {
  long long days, seconds;
  china_day(t, days, seconds);
  return seconds;
}

std::string& format_datetime(std::string& s) {
  int f[6] = {0, 0, 0, 0, 0, 0};
  scan_ints(s.c_str(), "-- ::", f, 6);
  char buf[64];
  // snprintf cuts a text that would not fit; the area is never overrun.
  snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", f[0], f[1], f[2], f[3], f[4], f[5]);
  s = buf;
  return s;
}

std::string NextDate(const char* s, int n) {
  int f[6] = {0, 0, 0, 0, 0, 0};
  scan_ints(s, "-- ::", f, 6);
  struct tm tmv;
  if (!tm_from_fields(f, tmv)) return {};
  const struct tm wall = tmv;
  const time_t step = n > 0 ? kSecondsPerDay : -kSecondsPerDay;
  const time_t t = from_local_time(tmv);
  if (converted(t, tmv, true)) return local_time_text(t + step);
  // A clock time that the zone skipped (its offset jumped over it) is no
  // instant, but the days before and after its date still exist: the same
  // clock time on the neighbouring calendar day, counted without the zone.
  struct tm calendar = wall;
  time_t as_utc = from_utc_time(calendar);
  if (!converted(as_utc, calendar, false)) return {};
  as_utc += step;
  if (!to_utc_time(as_utc, calendar)) return {};
  return tm_text(calendar);
}

time_t next_expiry_time(const char* /*date_rule*/, const char* time_rule) {
  int f[3] = {0, 0, 0};
  scan_ints(time_rule, "::", f, 3);
  time_t now = time(nullptr);
  struct tm tmv;
  to_local_time(now, tmv);
  tmv.tm_hour = f[0];
  tmv.tm_min = f[1];
  tmv.tm_sec = f[2];
  tmv.tm_isdst = -1;
  time_t t = from_local_time(tmv);
  return now < t - 1 ? t : t + kSecondsPerDay;
}

int weekday(long t) {
  long long days, seconds;
  china_day(t, days, seconds);
  const long long wd = (days + 4) % 7;  // 1970-01-01 was a Thursday
  return static_cast<int>(wd < 0 ? wd + 7 : wd);
}

int month_day(long t) {
  long long days, seconds, year;
  unsigned month, day;
  china_day(t, days, seconds);
  civil_from_days(days, year, month, day);
  return static_cast<int>(day);
}

int strdate2int(const char* s) {
  int f[3] = {0, 0, 0};
  scan_ints(s, "--", f, 3);
  const long long v = f[0] * 10000LL + f[1] * 100LL + f[2];
  // A date whose number int cannot hold is no date, as an unreadable text.
  return v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() ? 0 : static_cast<int>(v);
}

time_t strdate2utc(const char* s) {
  int f[6] = {0, 0, 0, 0, 0, 0};
  scan_ints(s, "--", f, 3);
  struct tm tmv;
  if (!tm_from_fields(f, tmv)) return -1;
  tmv.tm_isdst = -1;
  return from_local_time(tmv);
}

bool isDate(const char* s) {
  if (!s || !*s) return false;
  try {
    boost::date_time::parse_date<boost::gregorian::date>(s, boost::date_time::ymd_order_iso);
    return true;
  } KQ_CATCH_ALL {
    return false;
  }
}

long long strtime2timestamp(const char* s) {
  if (!s || !*s) return 0;
  try {
    boost::posix_time::ptime t = parse_datetime(s);
    boost::posix_time::time_duration diff = t - boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1));
    // Whole seconds in 64 bits, so dates after 2038 stay right.
    return static_cast<long long>(diff.ticks() / diff.ticks_per_second());
  } KQ_CATCH_ALL {
    return 0;
  }
}

long long strtime2utc(const char* s) { return strtime2timestamp(s) - kChinaOffset; }

bool isDateTime(const char* s) {
  if (!s || !*s) return false;
  try {
    parse_datetime(s);
  } KQ_CATCH_ALL {
    return false;
  }
  int f[6];
  if (scan_ints(s, "-- ::", f, 6) < 4) return false;
  return f[3] <= 23;
}

}  // namespace kq
