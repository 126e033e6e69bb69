// kqi_run in backtest mode: the whole backtest on the calling thread, from
// the period check to Finish.
#include "backtest/playback_run.h"

#include <atomic>
#include <cstdio>

#include "backtest/book.h"
#include "backtest/clock.h"
#include "backtest/events.h"
#include "backtest/market_lookups.h"
#include "backtest/replay.h"
#include "backtest/replay_cache.h"
#include "backtest/service_exchange.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/timeutil.h"
#include "discovery/discovery.h"
#include "live/subscribe_manage.h"
#include "runtime/runtime_hooks.h"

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

// The clock to the end of the period (the last end-of-day settlements),
// then Finish. Either failing fails the run: its result is incomplete.
int finish_run() {
  const int clock_rc = update_becktest_time(static_cast<double>(strtime2utc(g_pb_cur_end_time.c_str())));
  const int finish_rc = backtest_finish_req();
  return clock_rc != 0 ? clock_rc : finish_rc;
}

int run_backtest() {
  CConfig* cfg = get_config();
  if (int rc = check_period_text(cfg->backtest_start_time, "回测开始时间:[%s]不符合[yyyy-mm-dd hh:mm:ss]格式规范"))
    return rc;
  if (int rc = check_period_text(cfg->backtest_end_time, "回测结束时间:[%s]不符合[yyyy-mm-dd hh:mm:ss]格式规范"))
    return rc;
  if (int rc = fundamental_init()) return rc;
  format_datetime(cfg->backtest_start_time);
  format_datetime(cfg->backtest_end_time);
  init_exchange_info();
  create_eob_events(cfg->backtest_start_time, cfg->backtest_end_time);
  g_pb_last_price.clear();
  g_pb_cur_time.store(static_cast<double>(strtime2utc(cfg->backtest_start_time.c_str())));
  g_pb_cur_start_time = cfg->backtest_start_time;
  g_pb_cur_end_time = cfg->backtest_end_time;
  if (backtest_start_req() != 0) return ERR_INIT_BACKTEST;

  deliver_event(BtEvent{"init"}, true);
  if (int rc = invoke_backtest_trade()) return rc;

  g_subscribe_manage.subscribe_batch(g_pb_resub_opt_contexts);
  g_pb_symbol_list = g_subscribe_manage.get_pb_symbol_string();
  create_cache_file_name();
  bool record = true;
  // Without subscriptions only the clock symbol is replayed: nothing worth
  // caching. This run alone skips the cache; the setting stays for later
  // runs.
  bool use_cache = g_check_cache != 0;
  if (g_pb_symbol_list.empty()) {
    g_subscribe_manage.subscribe(kTimeSymbol, kTimeSymbolFreq);
    g_pb_symbol_list = g_subscribe_manage.get_pb_symbol_string();
    use_cache = false;
    record = false;
  }
  if (cfg->use_ds_proxy) record = false;

  create_schedule_events();
  backtest_events_sort();
  g_pb_sub_change_count = 0;
  g_pb_last_resubscribe_time = -1.0;
  g_pb_resub_opt_contexts.clear();
  g_pb_trade_error = 0;

  if (!cfg->use_ds_proxy && use_cache && is_in_cache()) {
    KQ_LOG_INFO("backtest run with cache.");
    if (int rc = play_file()) return rc;
    return finish_run();
  }
  KQ_LOG_INFO("backtest run on live.");
  backtest_quant_data().init(cfg->backtest_thread_num < 1 ? 1 : cfg->backtest_thread_num);
  int rc = play_on_live(record);
  if (rc == 0) rc = finish_run();
  return rc;
}

}  // namespace

int md_playback_run() {
  // One backtest at a time: its state is the process's. A second kqi_run
  // (another thread, or a callback of the running one) is refused.
  static std::atomic<bool> running{false};
  if (running.exchange(true)) {
    KQ_LOG_WARN("kqi_run: a backtest is already running");
    return ERR_INVALID_PARAMETER;
  }
  struct Done {
    ~Done() { running.store(false); }
  } done;
  CConfig* cfg = get_config();
  if (int rc = query_data_service_addr()) return rc;
  KQ_LOG_INFO("strategy run -> strategy_id:" << cfg->strategy_id << ", mode:" << cfg->mode);
  // Every exit from here on clears the run's state, also an exception.
  struct Clear {
    ~Clear() { back_test_clear(); }
  } clear;
  // Nothing of an earlier run (or placed between runs) is applied to this one.
  g_backtest_trade_events.clear();
  clear_last_ticks();
  return run_backtest();
}

}  // namespace kq
