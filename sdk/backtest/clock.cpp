#include "backtest/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "backtest/book.h"
#include "backtest/engine.h"
#include "backtest/events.h"
#include "backtest/run.h"
#include "backtest/service_exchange.h"
#include "core/c_boundary.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/timeutil.h"

namespace kq {

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kEndOfDayOffset = 57600;  // 16:00 China time

bool is_trading_date(const BacktestRun& run, int64_t t) { return run.engine.trade_dates.count(date_of(t)) != 0; }

// The schedule's time of day; a part the rule leaves out counts as 0.
int64_t schedule_offset(const std::string& time_rule) {
  int h = 0, m = 0, s = 0;
  std::sscanf(time_rule.c_str(), "%d:%d:%d", &h, &m, &s);
  return static_cast<int64_t>(h) * 3600 + m * 60 + s;
}

void add_event(BacktestRun& run, int type, int64_t t, const std::string& date_rule = {},
               const std::string& time_rule = {}) {
  BacktestEvent e;
  e.type = type;
  e.time = t;
  e.date_rule = date_rule;
  e.time_rule = time_rule;
  run.events.push_back(std::move(e));
}

// Every day from ds to de whose day of the week (or of the month) is the
// anchor gets one event on the first trading date among it and the
// `search_days` - 1 days after it.
template <class IsAnchor>
void add_periodic(BacktestRun& run, const ScheduleSetting& s, int64_t start, int64_t end, int search_days,
                  IsAnchor is_anchor) {
  const int64_t offset = schedule_offset(s.time_rule);
  for (int64_t d = date_of(start); d <= date_of(end); d += kDay) {
    if (!is_anchor(d)) continue;
    for (int k = 0; k < search_days; ++k) {
      const int64_t day = d + k * kDay;
      if (!is_trading_date(run, day)) continue;
      const int64_t t = day + offset;
      if (start <= t && t <= end) add_event(run, BacktestEvent::kSchedule, t, s.date_rule, s.time_rule);
      break;
    }
  }
}

int fire_schedule(BacktestRun& run, const BacktestEvent& e) {
  char text[128] = {0};
  int n = std::snprintf(text, sizeof text, "date_rule=%s,time_rule=%s", e.date_rule.c_str(), e.time_rule.c_str());
  n = std::max(0, std::min(n, static_cast<int>(sizeof text) - 1));
  BtEvent ev{"schedule"};
  ev.text = text;
  ev.text_length = n;
  deliver_event(ev);
  if (int rc = invoke_backtest_trade(run)) return rc;
  return run.trade_error;
}

}  // namespace

double _get_pb_mk_time() { return backtest_engine().clock(); }

bool is_weekend(int64_t t) {
  const int wd = weekday(static_cast<long>(t));
  return wd == 0 || wd == 6;
}

int invoke_backtest_event(BacktestRun& run, int64_t t) {
  while (!run.events.empty() && run.events.front().time <= t) {
    // Forked in a schedule's callback: as a replayed record (replay_one).
    if (int rc = refuse_in_forked_child("kqi_run")) return rc;
    const BacktestEvent& e = run.events.front();
    run.engine.set_clock(static_cast<double>(e.time));
    if (e.type == BacktestEvent::kEndOfDay) {
      if (backtest_eod(run, static_cast<double>(e.time)) != 0) return ERR_CALL_BACKTEST_SERVICE;
    } else if (e.type == BacktestEvent::kSchedule && is_trading_date(run, e.time)) {
      // A copy: the callbacks may not touch the list, but the event must
      // outlive nothing it does not own.
      BacktestEvent copy = e;
      if (int rc = fire_schedule(run, copy)) return rc;
    }
    run.events.pop_front();
  }
  return 0;
}

int update_becktest_time(BacktestRun& run, double t) {
  int rc = 0;
  // Checked before the call: the front's time is the common answer "none
  // due", and the replay asks once per record. The conversion truncates as
  // trunc() does for every time a record can hold, without a call.
  const int64_t whole = static_cast<int64_t>(t);
  if (!run.events.empty() && run.events.front().time <= whole) rc = invoke_backtest_event(run, whole);
  run.engine.set_clock(t);
  return rc;
}

void reset_pb_time(BacktestRun& run) {
  run.load_from = utc2str(static_cast<long long>(run.engine.clock()));
  run.load_to = get_config()->backtest_end_time;
}

int backtest_schedule(BacktestRun& run, const char* date_rule, const char* time_rule) {
  run.schedules.push_back({date_rule ? date_rule : "", time_rule ? time_rule : ""});
  return 0;
}

void create_eob_events(BacktestRun& run, const std::string& start, const std::string& end) {
  const int64_t s = strtime2utc(start.c_str());
  const int64_t e = strtime2utc(end.c_str());
  const int64_t d = date_of(s);
  const int64_t first = d + kEndOfDayOffset;
  if (s <= first && !is_weekend(first)) add_event(run, BacktestEvent::kEndOfDay, first);
  for (int64_t b = first + kDay; b <= e; b += kDay)
    if (!is_weekend(b)) add_event(run, BacktestEvent::kEndOfDay, b);
}

void create_schedule_events(BacktestRun& run) {
  CConfig* cfg = get_config();
  const int64_t start = strtime2utc(cfg->backtest_start_time.c_str());
  const int64_t end = strtime2utc(cfg->backtest_end_time.c_str());
  for (const ScheduleSetting& s : run.schedules) {
    const std::string& rule = s.date_rule;
    if (rule == "daily" || rule == "1d") {
      const int64_t offset = schedule_offset(s.time_rule);
      for (int64_t d = date_of(start); d <= date_of(end); d += kDay) {
        const int64_t t = d + offset;
        if (start <= t && t <= end) add_event(run, BacktestEvent::kSchedule, t, s.date_rule, s.time_rule);
      }
    } else if (rule == "weekly" || rule == "1w") {
      add_periodic(run, s, start, end, 6, [](int64_t d) { return weekday(static_cast<long>(d)) == 1; });
    } else if (rule == "monthly" || rule == "1m") {
      add_periodic(run, s, start, end, 28, [](int64_t d) { return month_day(static_cast<long>(d)) == 1; });
    }
  }
}

void backtest_events_sort(BacktestRun& run) {
  std::stable_sort(run.events.begin(), run.events.end(),
                   [](const BacktestEvent& a, const BacktestEvent& b) { return a.time < b.time; });
}

}  // namespace kq
