// Class Strategy: registration, run and settings, and onData, the C-struct
// event callback that turns each event into one virtual call of the
// registered strategy.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/c_boundary.h"
#include "core/config.h"
#include "core/text.h"
#include "kqstrategy.h"
#include "strategy/cxx_internal.h"

#include "common.pb.h"

#ifndef KQ_DATA_MANAGEMENT_DOC_URL
#define KQ_DATA_MANAGEMENT_DOC_URL "http://127.0.0.1:7001/docs/data-management.html"
#endif

namespace kq {
namespace {

Strategy* g_strategy = nullptr;
int g_run_mode = 0;

// The library hands payloads out as const; the callbacks take them as
// they always have.
void on_event(const char* name, const void* data, int len) { onData(name, const_cast<void*>(data), len); }

void register_strategy(Strategy* s) {
  g_strategy = s;
  kqi_set_event_callback(&on_event);
}

// The text of a payload, never read past `len` bytes nor past its first
// zero byte.
std::string payload_text(const void* data, int len) {
  if (data == nullptr || len <= 0) return std::string();
  const char* p = static_cast<const char*>(data);
  return std::string(p, strnlen(p, static_cast<size_t>(len)));
}

// A struct payload is handed on only when it is one whole record.
template <class T>
T* record(void* data, int len) {
  return data != nullptr && len >= static_cast<int>(sizeof(T)) ? static_cast<T*>(data) : nullptr;
}

// "date_rule=<d>,time_rule=<t>": the date rule ends at the first comma,
// the time rule runs to the end.
void dispatch_schedule(Strategy* s, const void* data, int len) {
  const std::string text = payload_text(data, len);
  const size_t comma = text.find(',');
  const size_t date = text.find("date_rule");
  const size_t time = text.find("time_rule");
  if (comma == std::string::npos || date == std::string::npos || time == std::string::npos) return;
  const size_t date_begin = date + 10;
  const size_t time_begin = time + 10;
  std::string date_rule;
  if (date_begin <= text.size()) {
    date_rule = comma >= date_begin ? text.substr(date_begin, comma - date_begin) : text.substr(date_begin);
  }
  const std::string time_rule = time_begin <= text.size() ? text.substr(time_begin) : std::string();
  s->on_schedule(date_rule.c_str(), time_rule.c_str());
}

void dispatch_timer(Strategy* s, const void* data, int len) {
  const std::string text = payload_text(data, len);
  int id = 0;
  if (std::sscanf(text.c_str(), "time_id=%d", &id) == 1) s->on_timer(id);
}

void dispatch_customized(Strategy* s, const void* data, int len) {
  core::api::CustomizedMessage msg;
  if (data != nullptr && len > 0) (void)msg.ParseFromArray(data, len);  // fields as far as they were read
  s->on_customized_message(msg.msg_type().c_str(), msg.msg_body().c_str());
}

// "<code>|<text>".
void dispatch_error(Strategy* s, const void* data, int len) {
  const std::string text = payload_text(data, len);
  const size_t bar = text.find('|');
  if (bar == std::string::npos) return;
  const std::string code = text.substr(0, bar);
  const int value = static_cast<int>(std::strtol(code.c_str(), nullptr, 10));
  s->on_error(value, text.c_str() + bar + 1);
}

void print_gbk_line(const char* utf8) {
  const std::string gbk = utf8_to_gbk(utf8);
  std::fwrite(gbk.data(), 1, gbk.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// After on_init of a backtest that reads through the local data proxy:
// where the first data download goes and how to prepare it.
void backtest_notice() {
  if (g_run_mode != kModeBacktest || kqi_use_dsproxy() == 0) return;
  std::fputc('\n', stdout);
  std::fflush(stdout);
  print_gbk_line("回测开始，正下载数据到本地...\n");
  print_gbk_line("提示：");
  print_gbk_line("1. 如果请求数据量较大，首次准备数据可能需要较长时间，请耐心等待。");
  print_gbk_line("2. 可预先下载数据以加速回测，功能入口：鲲擎终端->量化研究->数据管理");
  print_gbk_line((std::string("3. 相关指引：") + KQ_DATA_MANAGEMENT_DOC_URL).c_str());
}

template <class T>
void call_with(Strategy* s, void (Strategy::*cb)(T*), void* data, int len) {
  if (T* rec = record<T>(data, len)) (s->*cb)(rec);
}

void dispatch(Strategy* s, const char* name, void* data, int len) {
  // The market-data events first: they are the most frequent.
  if (std::strcmp(name, "data.api.Tick") == 0) return call_with(s, &Strategy::on_tick, data, len);
  if (std::strcmp(name, "data.api.Bar") == 0) return call_with(s, &Strategy::on_bar, data, len);
  if (std::strcmp(name, "core.api.Cash") == 0) return call_with(s, &Strategy::on_cash, data, len);
  if (std::strcmp(name, "data.api.L2Transaction") == 0) return call_with(s, &Strategy::on_l2transaction, data, len);
  if (std::strcmp(name, "data.api.L2Order") == 0) return call_with(s, &Strategy::on_l2order, data, len);
  if (std::strcmp(name, "core.api.Position") == 0) return call_with(s, &Strategy::on_position, data, len);
  if (std::strcmp(name, "data.api.L2OrderQueue") == 0) return call_with(s, &Strategy::on_l2order_queue, data, len);
  if (std::strcmp(name, "core.api.Order") == 0) return call_with(s, &Strategy::on_order_status, data, len);
  if (std::strcmp(name, "core.api.ExecRpt") == 0) return call_with(s, &Strategy::on_execution_report, data, len);
  if (std::strcmp(name, "core.api.Indicator") == 0) return call_with(s, &Strategy::on_backtest_finished, data, len);
  if (std::strcmp(name, "schedule") == 0) return dispatch_schedule(s, data, len);
  if (std::strcmp(name, "usr_timer") == 0) return dispatch_timer(s, data, len);
  if (std::strcmp(name, "customized_message") == 0) return dispatch_customized(s, data, len);
  if (std::strcmp(name, "error") == 0) return dispatch_error(s, data, len);
  if (std::strcmp(name, "runtime-config") == 0) return call_with(s, &Strategy::on_parameter, data, len);
  if (std::strcmp(name, "stop") == 0) return s->on_stop();
  if (std::strcmp(name, "td-connected") == 0) return s->on_trade_data_connected();
  if (std::strcmp(name, "md-connected") == 0) return s->on_market_data_connected(payload_text(data, len).c_str());
  if (std::strcmp(name, "td-disconnected") == 0) return s->on_trade_data_disconnected();
  if (std::strcmp(name, "md-disconnected") == 0) {
    return s->on_market_data_disconnected(payload_text(data, len).c_str());
  }
  if (std::strcmp(name, "core.api.AccountStatus") == 0) return call_with(s, &Strategy::on_account_status, data, len);
  if (std::strcmp(name, "init") == 0) {
    s->on_init();
    return backtest_notice();
  }
  if (std::strcmp(name, "core.api.AlgoOrder") == 0) return call_with(s, &Strategy::on_algo_order_status, data, len);
}

}  // namespace

int cxx_run_mode() { return g_run_mode; }
void set_cxx_run_mode(int mode) { g_run_mode = mode; }
const void* cxx_registered_strategy() { return g_strategy; }

}  // namespace kq

using kq::g_strategy;

// The registered strategy receives the event; an exception of its callback
// ends that callback only (the library's delivery goes on).
void onData(const char* name, void* data, int len) {
  Strategy* s = g_strategy;
  if (s == nullptr || name == nullptr) return;
  try {
    kq::dispatch(s, name, data, len);
  } catch (const std::exception& e) {
    KQ_LOG_ERROR("strategy callback for " << name << " threw: " << e.what());
  } KQ_CATCH_ALL {
    KQ_LOG_ERROR("strategy callback for " << name << " threw a non-standard exception");
  }
}

Strategy::Strategy(const char* token, const char* strategy_id, int mode) {
  kqi_set_token(token);
  kqi_set_strategy_id(strategy_id);
  kqi_set_mode(mode);
  kq::set_cxx_run_mode(mode);
  kq::register_strategy(this);
}

Strategy::Strategy() { kq::register_strategy(this); }

// A strategy that is gone must not receive another event.
Strategy::~Strategy() {
  if (g_strategy == this) g_strategy = nullptr;
}

void Strategy::on_init() {}
void Strategy::on_tick(Tick*) {}
void Strategy::on_bar(Bar*) {}
void Strategy::on_l2transaction(L2Transaction*) {}
void Strategy::on_l2order(L2Order*) {}
void Strategy::on_l2order_queue(L2OrderQueue*) {}
void Strategy::on_order_status(Order*) {}
void Strategy::on_execution_report(ExecRpt*) {}
void Strategy::on_algo_order_status(AlgoOrder*) {}
void Strategy::on_cash(Cash*) {}
void Strategy::on_position(Position*) {}
void Strategy::on_parameter(Parameter*) {}
void Strategy::on_schedule(const char*, const char*) {}
void Strategy::on_timer(int) {}
void Strategy::on_customized_message(const char*, const char*) {}
void Strategy::on_backtest_finished(Indicator*) {}
void Strategy::on_account_status(AccountStatus*) {}
void Strategy::on_error(int, const char*) {}
void Strategy::on_stop() {}
void Strategy::on_market_data_connected(const char*) {}
void Strategy::on_trade_data_connected() {}
void Strategy::on_market_data_disconnected(const char*) {}
void Strategy::on_trade_data_disconnected() {}

int Strategy::run() {
  if (int rc = kqi_init()) return rc;
  return kqi_run();
}

int Strategy::stop() { return kqi_stop(); }
void Strategy::set_strategy_id(const char* strategy_id) { kqi_set_strategy_id(strategy_id); }
int Strategy::set_token(const char* token) { return kqi_set_token(token); }

void Strategy::set_mode(int mode) {
  kqi_set_mode(mode);
  kq::set_cxx_run_mode(mode);
}

int Strategy::schedule(const char* date_rule, const char* time_rule) { return kqi_schedule(date_rule, time_rule); }
int Strategy::timer(int period, int start_delay) { return kqi_user_timer(period, start_delay); }
void Strategy::timer_stop(int timer_id) { kqi_user_timer_stop(timer_id); }
double Strategy::now() { return kqi_now_plus(); }

int Strategy::set_backtest_config(const char* start_time, const char* end_time, double initial_cash,
                                  double transaction_ratio, double commission_ratio, double slippage_ratio,
                                  int adjust, int check_cache) {
  return kqi_set_backtest_config(start_time, end_time, initial_cash, transaction_ratio, commission_ratio, 0.0,
                                 slippage_ratio, 0.2, 0.4, adjust, 0, check_cache);
}

int Strategy::set_backtest_config(BacktestConfig& c) {
  kqi_set_backtest_intraday(c.intraday);
  // The two texts may fill their arrays: read them as bounded texts.
  const std::string start(c.start_time, strnlen(c.start_time, sizeof c.start_time));
  const std::string end(c.end_time, strnlen(c.end_time, sizeof c.end_time));
  return kqi_set_backtest_config(start.c_str(), end.c_str(), c.initial_cash, c.transaction_ratio,
                                 c.commission_ratio, c.commission_unit, c.slippage_ratio,
                                 c.option_float_margin_ratio1, c.option_float_margin_ratio2, c.adjust, c.match_mode,
                                 c.check_cache);
}

const char* Strategy::get_last_error_detail() { return kqi_get_ext_errormsg(); }
