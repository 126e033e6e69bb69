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

// Year, month (1..12) and day (1..31) of a count of days since 1970-01-01 in
// the proleptic Gregorian calendar. Plain arithmetic, right for every day a
// 64-bit count of seconds reaches, and safe inside a signal handler.
void civil_from_days(long long days, long long& y, unsigned& m, unsigned& d);

// Reads up to `count` numbers as sscanf's "%d" does, separators[i] between
// number i and i + 1 (a blank there takes any run of white space, or none);
// returns how many were read. A number that int cannot hold ends the reading
// like text that is no number: it is never wrapped into a smaller one.
int scan_ints(const char* s, const char* separators, int* out, int count);

// The C library's time-zone conversions (localtime_r, gmtime_r, mktime,
// timegm) for the whole library, one at a time under one lock that every
// fork holds across (core/fork_guard.h): each takes the C library's own
// time-zone lock, which a fork made while a library thread converted would
// leave held for good in the child.
//
// The process's local time of t (localtime_r); false, with `out` zeroed,
// when the C library cannot convert it.
bool to_local_time(time_t t, struct tm& out);
// The same in UTC (gmtime_r).
bool to_utc_time(time_t t, struct tm& out);
// mktime and timegm of `tmv`, which they normalise.
time_t from_local_time(struct tm& tmv);
time_t from_utc_time(struct tm& tmv);
// t as "%d-%02d-%02d %02d:%02d:%02d" in the process's local time; empty
// when the C library cannot convert it.
std::string local_time_text(time_t t);                   // local

// China time texts of t; empty for t <= 0 and past the years a struct tm
// holds.
std::string utc2str(long long t);
std::string utc2strdate(long long t);
// The start of t's China day (the earliest second of the range where that
// start lies before it) and the seconds since then.
long long get_date_from_datetime(long long t);
long long get_abstime_from_utc(long long t);
std::string& format_datetime(std::string& s);
// The date-time text a day later (n > 0) or earlier; empty when the text or
// the answer is past what a struct tm holds.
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
