#include "core/timeutil.h"

#include <boost/date_time/date_parsing.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/date_time/time_parsing.hpp>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/c_boundary.h"

namespace kq {

namespace {

// t's China date and time of day; false past the calendar's range.
bool china_tm(long long t, struct tm& out) {
  // A time within the China offset of the largest count is past any
  // calendar: adding the offset would overflow.
  if (t > std::numeric_limits<long long>::max() - kChinaOffset) return false;
  time_t shifted = static_cast<time_t>(t + kChinaOffset);
  return gmtime_r(&shifted, &out) != nullptr;
}

std::string format_utc(long long t, const char* fmt) {
  struct tm tmv;
  if (t <= 0 || !china_tm(t, tmv)) return {};
  char buf[64];
  size_t n = strftime(buf, sizeof buf, fmt, &tmv);
  return std::string(buf, n);
}

// Floor modulo: times before 1970 still land inside their China day.
long long mod_day(long long v) {
  long long r = v % kSecondsPerDay;
  return r < 0 ? r + kSecondsPerDay : r;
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

bool to_local_time(time_t t, struct tm& out) {
  if (localtime_r(&t, &out)) return true;
  std::memset(&out, 0, sizeof out);
  return false;
}

std::string local_time_text(time_t t) {
  struct tm tmv;
  to_local_time(t, tmv);
  char buf[64];
  // Every field fits: snprintf cuts nothing of a year the C library returns.
  snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
           tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  return buf;
}

std::string utc2str(long long t) { return format_utc(t, "%Y-%m-%d %H:%M:%S"); }

std::string utc2strdate(long long t) { return format_utc(t, "%Y-%m-%d"); }

long long get_date_from_datetime(long long t) { return t - mod_day(t + kChinaOffset); }

long long get_abstime_from_utc(long long t) { return mod_day(t + kChinaOffset); }

std::string& format_datetime(std::string& s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  sscanf(s.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se);
  char buf[64];
  // snprintf cuts a text that would not fit; the area is never overrun.
  snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, se);
  s = buf;
  return s;
}

std::string NextDate(const char* s, int n) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  if (s) sscanf(s, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se);
  struct tm tmv;
  std::memset(&tmv, 0, sizeof tmv);
  tmv.tm_year = y - 1900;
  tmv.tm_mon = mo - 1;
  tmv.tm_mday = d;
  tmv.tm_hour = h;
  tmv.tm_min = mi;
  tmv.tm_sec = se;
  tmv.tm_isdst = 0;
  time_t t = mktime(&tmv);
  t += n > 0 ? kSecondsPerDay : -kSecondsPerDay;
  return local_time_text(t);
}

time_t next_expiry_time(const char* /*date_rule*/, const char* time_rule) {
  int h = 0, mi = 0, se = 0;
  if (time_rule) sscanf(time_rule, "%d:%d:%d", &h, &mi, &se);
  time_t now = time(nullptr);
  struct tm tmv;
  to_local_time(now, tmv);
  tmv.tm_hour = h;
  tmv.tm_min = mi;
  tmv.tm_sec = se;
  tmv.tm_isdst = -1;
  time_t t = mktime(&tmv);
  return now < t - 1 ? t : t + kSecondsPerDay;
}

int weekday(long t) {
  // 1970-01-01 (China) was a Thursday; whole days counted without adding
  // the offset to t, which could overflow at the end of the range.
  long long days = t / kSecondsPerDay;
  long long rest = t % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  if (rest + kChinaOffset >= kSecondsPerDay) ++days;
  const long long wd = (days + 4) % 7;
  return static_cast<int>(wd < 0 ? wd + 7 : wd);
}

int month_day(long t) {
  struct tm tmv;
  return china_tm(t, tmv) ? tmv.tm_mday : 0;
}

int strdate2int(const char* s) {
  int y = 0, mo = 0, d = 0;
  if (s) sscanf(s, "%d-%d-%d", &y, &mo, &d);
  return y * 10000 + mo * 100 + d;
}

time_t strdate2utc(const char* s) {
  int y = 0, mo = 0, d = 0;
  if (s) sscanf(s, "%d-%d-%d", &y, &mo, &d);
  struct tm tmv;
  std::memset(&tmv, 0, sizeof tmv);
  tmv.tm_year = y - 1900;
  tmv.tm_mon = mo - 1;
  tmv.tm_mday = d;
  tmv.tm_isdst = -1;
  return mktime(&tmv);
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
  int y, mo, d, h = 0, mi, se;
  if (sscanf(s, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) < 4) return false;
  return h <= 23;
}

}  // namespace kq
