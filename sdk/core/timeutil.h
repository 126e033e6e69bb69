// Time and date helpers. The platform's times are China time, computed as UTC
// plus a fixed 28,800 seconds whatever the host's time zone; the few helpers
// marked "local" go through the C library's local time on purpose (daily
// schedules follow the clock of the machine the strategy runs on).
#pragma once

#include <ctime>
#include <string>

namespace kq {

constexpr long long kChinaOffset = 28800;
constexpr long long kSecondsPerDay = 86400;

// The process's local time of t (localtime_r); false, with `out` zeroed,
// when the C library cannot convert it.
bool to_local_time(time_t t, struct tm& out);
// t as "%d-%02d-%02d %02d:%02d:%02d" in the process's local time.
std::string local_time_text(time_t t);                   // local

std::string utc2str(long long t);
std::string utc2strdate(long long t);
long long get_date_from_datetime(long long t);
long long get_abstime_from_utc(long long t);
std::string& format_datetime(std::string& s);
std::string NextDate(const char* s, int n);              // local
time_t next_expiry_time(const char* date_rule, const char* time_rule);  // local
// Day of the week (0 Sunday) and of the month of t's China date: the
// backtest's market calendars (weekends, weekly and monthly anchors, night
// sessions) are China's on any host.
int weekday(long t);
int month_day(long t);
int strdate2int(const char* s);
time_t strdate2utc(const char* s);                       // local
bool isDate(const char* s);
long long strtime2timestamp(const char* s);
long long strtime2utc(const char* s);
bool isDateTime(const char* s);

}  // namespace kq
