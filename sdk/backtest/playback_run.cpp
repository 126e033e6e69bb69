// kqi_run in backtest mode: the whole backtest on the calling thread, from
// the period check to Finish.
#include "backtest/playback_run.h"

#include <cstdio>

#include "backtest/book.h"
#include "backtest/clock.h"
#include "backtest/engine.h"
#include "backtest/events.h"
#include "backtest/replay.h"
#include "backtest/replay_cache.h"
#include "backtest/run.h"
#include "backtest/service_exchange.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/timeutil.h"
#include "discovery/discovery.h"
#include "live/subscribe_manage.h"
#include "runtime/backtest_mode.h"

namespace kq {

namespace {

int check_period_text(const std::string& text, const char* format) {
  if (isDateTime(text.c_str())) return 0;
  zero_ext_errormsg_buf();
  char msg[1024];
  std::snprintf(msg, sizeof msg, format, text.c_str());
  set_ext_errormsg(msg);
  return ERR_INVALID_DATE;
}

// Days after the calendar's last trading date that a period may still end
// in: the calendar is asked for three days past the end, and the longest
// exchange holidays close for about ten days.
constexpr int64_t kCalendarMarginSeconds = 31 * 86400;

// A period that ends at or before its start holds no record: refused, as a
// run of nothing would still open and finish a backtest and report success.
int check_period_order(const CConfig& cfg) {
  if (strtime2utc(cfg.backtest_start_time.c_str()) < strtime2utc(cfg.backtest_end_time.c_str())) return 0;
  zero_ext_errormsg_buf();
  return ERR_BACKTEST_PERIOD;
}

// A period that the trading calendar does not reach (no trading date for
// it, or an end well past its last date, such as a year 9999) cannot be
// replayed day by day: refused, where it would run for hours on days
// nobody trades.
int check_period_in_calendar(const CConfig& cfg, const BacktestRun& run) {
  const int64_t end = strtime2utc(cfg.backtest_end_time.c_str());
  if (run.calendar_last != kNoTradingDate && date_of(end) <= run.calendar_last + kCalendarMarginSeconds) return 0;
  KQ_LOG_WARN("backtest period beyond the trading calendar: " << cfg.backtest_start_time << " - "
                                                              << cfg.backtest_end_time);
  zero_ext_errormsg_buf();
  return ERR_BACKTEST_PERIOD;
}

// The clock to the end of the period (the last end-of-day settlements),
// then Finish. Either failing fails the run: its result is incomplete.
int finish_run(BacktestRun& run) {
  const int clock_rc = update_becktest_time(run, static_cast<double>(strtime2utc(run.load_to.c_str())));
  const int finish_rc = backtest_finish_req(run);
  return clock_rc != 0 ? clock_rc : finish_rc;
}

}  // namespace

int md_playback_run(BacktestRun& run) {
  CConfig* cfg = get_config();
  if (int rc = check_period_text(cfg->backtest_start_time, "回测开始时间:[%s]不符合[yyyy-mm-dd hh:mm:ss]格式规范"))
    return rc;
  if (int rc = check_period_text(cfg->backtest_end_time, "回测结束时间:[%s]不符合[yyyy-mm-dd hh:mm:ss]格式规范"))
    return rc;
  if (int rc = check_period_order(*cfg)) return rc;
  if (int rc = fundamental_init(run)) return rc;
  if (int rc = check_period_in_calendar(*cfg, run)) return rc;
  format_datetime(cfg->backtest_start_time);
  format_datetime(cfg->backtest_end_time);
  init_exchange_info();
  create_eob_events(run, cfg->backtest_start_time, cfg->backtest_end_time);
  run.engine.set_clock(static_cast<double>(strtime2utc(cfg->backtest_start_time.c_str())));
  run.load_from = cfg->backtest_start_time;
  run.load_to = cfg->backtest_end_time;
  if (backtest_start_req(run) != 0) return ERR_INIT_BACKTEST;

  deliver_event(BtEvent{"init"}, true);
  if (int rc = invoke_backtest_trade(run)) return rc;

  g_subscribe_manage.subscribe_batch(run.subscription_changes);
  run.symbol_list = g_subscribe_manage.get_pb_symbol_string();
  create_cache_file_name(run);
  bool record = true;
  // Without subscriptions only the clock symbol is replayed: nothing worth
  // caching. This run alone skips the cache; the setting stays for later
  // runs.
  bool use_cache = backtest_cache_check() != 0;
  if (run.symbol_list.empty()) {
    g_subscribe_manage.subscribe(kTimeSymbol, kTimeSymbolFreq);
    run.symbol_list = g_subscribe_manage.get_pb_symbol_string();
    use_cache = false;
    record = false;
  }
  if (cfg->use_ds_proxy) record = false;

  create_schedule_events(run);
  backtest_events_sort(run);
  run.subscription_change_count = 0;
  run.last_subscription_change = -1.0;
  run.subscription_changes.clear();
  run.trade_error = 0;

  if (!cfg->use_ds_proxy && use_cache && is_in_cache(run)) {
    KQ_LOG_INFO("backtest run with cache.");
    const int rc = play_file(run);
    if (rc == 0) return finish_run(run);
    if (rc != kCacheDamaged) return rc;
    // Refused part-way: the rest is loaded live, from where the file stopped.
  }
  KQ_LOG_INFO("backtest run on live.");
  run.engine.loader().init(cfg->backtest_thread_num < 1 ? 1 : cfg->backtest_thread_num);
  int rc = play_on_live(run, record);
  if (rc == 0) rc = finish_run(run);
  return rc;
}

}  // namespace kq
