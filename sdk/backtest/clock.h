// The backtest's state and clock. A backtest runs entirely on the thread
// that called kqi_run; the replay advances the clock record by record, and
// every timed clock event whose time has come (an end-of-day settlement, a
// strategy schedule) fires first. Nothing here is locked: only the clock
// itself is read from other threads (kqi_now), hence atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace kq {

// One pending clock event.
struct BacktestEvent {
  enum Type : int { kEndOfDay = 1, kSchedule = 2 };
  int type = kEndOfDay;
  int64_t time = 0;       // UTC seconds at which it is due
  std::string date_rule;  // schedules only
  std::string time_rule;
};

struct ScheduleSetting {
  std::string date_rule;
  std::string time_rule;  // "H:M:S"
};

// The pseudo symbol whose locally made minute bars drive the clock where
// subscribed data is sparse (and when nothing is subscribed).
constexpr const char* kTimeSymbol = "SHSE.000000";
constexpr const char* kTimeSymbolFreq = "172590s";

extern std::atomic<double> g_pb_cur_time;
// The data window still to be loaded, "%Y-%m-%d %H:%M:%S" China time.
extern std::string g_pb_cur_start_time;
extern std::string g_pb_cur_end_time;
extern std::deque<BacktestEvent> g_backtest_events;
extern std::vector<ScheduleSetting> g_backtest_schedule_settings;
// Trading dates as the UTC second of their midnight in China time; grows
// with every run and is kept for the process.
extern std::set<int64_t> g_trade_dates;
// The sticky error of a run: once set the replay stops with it.
extern int g_pb_trade_error;
// The subscriptions as a data request list (see load_plan.h).
extern std::string g_pb_symbol_list;

double _get_pb_mk_time();
// Fires the clock events due up to t (whole seconds), then sets the clock
// to t even when an event failed; 0 or the failing event's code.
int update_becktest_time(double t);
int invoke_backtest_event(int64_t t);
// Restarts the load window at the clock (after a subscription change).
void reset_pb_time();
// kqi_schedule in backtest mode, after its checks; always 0.
int backtest_schedule(const char* date_rule, const char* time_rule);

// End-of-day events at 16:00 China time of every weekday of the period,
// the first one also when it lies after the end.
void create_eob_events(const std::string& start, const std::string& end);
// The events of every registered schedule over the configured period.
void create_schedule_events();
// Stable ascending sort by time: end-of-day events (created first) stay
// before schedules of the same time, schedules in registration order.
void backtest_events_sort();

// Saturday or Sunday by the process's local time.
bool is_weekend(int64_t t);
// hhmm (such as 1515) as seconds of the day.
constexpr int abstime(int hhmm) { return (hhmm / 100) * 3600 + (hhmm % 100) * 60; }
inline int64_t date_of(int64_t t) {
  int64_t r = (t + 28800) % 86400;
  if (r < 0) r += 86400;
  return t - r;
}

}  // namespace kq
