// The backtest clock and its events. A backtest runs entirely on the thread
// that called kqi_run; the replay advances the clock record by record, and
// every timed clock event whose time has come (an end-of-day settlement, a
// strategy schedule) fires first. The clock itself is kept by the engine
// (backtest/engine.h), since kqi_now reads it from any thread; the events
// belong to the run.
#pragma once

#include <cstdint>
#include <string>

namespace kq {

struct BacktestRun;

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

// The clock of the running backtest (the last one's between runs).
double _get_pb_mk_time();
// Fires the run's clock events due up to t (whole seconds), then sets the
// clock to t even when an event failed; 0 or the failing event's code.
int update_becktest_time(BacktestRun& run, double t);
int invoke_backtest_event(BacktestRun& run, int64_t t);
// Restarts the run's load window at the clock (after a subscription change).
void reset_pb_time(BacktestRun& run);
// kqi_schedule in backtest mode, after its checks; always 0.
int backtest_schedule(BacktestRun& run, const char* date_rule, const char* time_rule);

// End-of-day events at 16:00 China time of every weekday of the period,
// the first one also when it lies after the end.
void create_eob_events(BacktestRun& run, const std::string& start, const std::string& end);
// The events of every registered schedule over the configured period.
void create_schedule_events(BacktestRun& run);
// Stable ascending sort by time: end-of-day events (created first) stay
// before schedules of the same time, schedules in registration order.
void backtest_events_sort(BacktestRun& run);

// Saturday or Sunday in China, whatever the host's zone.
bool is_weekend(int64_t t);
// hhmm (such as 1515) as seconds of the day.
constexpr int abstime(int hhmm) { return (hhmm / 100) * 3600 + (hhmm % 100) * 60; }
inline int64_t date_of(int64_t t) {
  int64_t r = (t + 28800) % 86400;
  if (r < 0) r += 86400;
  return t - r;
}

}  // namespace kq
