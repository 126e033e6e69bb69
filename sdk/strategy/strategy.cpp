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
#include "runtime/events.h"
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

// ---- From an event to its Strategy member ----
//
// The event table (runtime/events.h) names each event's member. What the
// member receives follows from the row's C form and the member's signature:
//   a record form, member (Rec*)     the row's record, when the payload is one
//                                    whole record (the C form's output);
//   the raw form, member ()          nothing;
//   the raw form, member (const char*)  the payload's text.
// A member whose payload has a format of its own has a Deliver of its own
// below. Any other pairing fails to compile, so a row cannot hand a member
// bytes of another shape.

// A row's C form as a type: its record, or void for the raw payload.
template <class Rec>
struct CForm {};

template <class Rec>
void call(Strategy* s, void (Strategy::*member)(Rec*), CForm<Rec>, void* data, int len) {
  if (Rec* rec = record<Rec>(data, len)) (s->*member)(rec);
}
void call(Strategy* s, void (Strategy::*member)(), CForm<void>, void*, int) { (s->*member)(); }
void call(Strategy* s, void (Strategy::*member)(const char*), CForm<void>, void* data, int len) {
  (s->*member)(payload_text(data, len).c_str());
}
template <class>
constexpr bool kNoPairing = false;
template <class Member, class Form>
void call(Strategy*, Member, Form, void*, int) {
  static_assert(kNoPairing<Member>,
                "this Strategy member takes what its event's C form cannot give: give the member a Deliver of its own");
}

using Dispatch = void (*)(Strategy* s, void* data, int len);

template <class Rec, auto Member>
struct Deliver {
  static void to(Strategy* s, void* data, int len) { call(s, Member, CForm<Rec>{}, data, len); }
};

// An event a Strategy does not see.
template <class Rec>
struct Deliver<Rec, nullptr> {
  static constexpr Dispatch to = nullptr;
};

// After on_init, the notice of a backtest's first data download.
template <>
struct Deliver<void, &Strategy::on_init> {
  static void to(Strategy* s, void*, int) {
    s->on_init();
    backtest_notice();
  }
};

// "date_rule=<d>,time_rule=<t>": the date rule ends at the first comma,
// the time rule runs to the end.
template <>
struct Deliver<void, &Strategy::on_schedule> {
  static void to(Strategy* s, void* data, int len) {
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
};

// "time_id=<id>".
template <>
struct Deliver<void, &Strategy::on_timer> {
  static void to(Strategy* s, void* data, int len) {
    const std::string text = payload_text(data, len);
    int id = 0;
    if (std::sscanf(text.c_str(), "time_id=%d", &id) == 1) s->on_timer(id);
  }
};

// A core.api.CustomizedMessage.
template <>
struct Deliver<void, &Strategy::on_customized_message> {
  static void to(Strategy* s, void* data, int len) {
    core::api::CustomizedMessage msg;
    if (data != nullptr && len > 0) (void)msg.ParseFromArray(data, len);  // fields as far as they were read
    s->on_customized_message(msg.msg_type().c_str(), msg.msg_body().c_str());
  }
};

// "<code>|<text>".
template <>
struct Deliver<void, &Strategy::on_error> {
  static void to(Strategy* s, void* data, int len) {
    const std::string text = payload_text(data, len);
    const size_t bar = text.find('|');
    if (bar == std::string::npos) return;
    const std::string code = text.substr(0, bar);
    const int value = static_cast<int>(std::strtol(code.c_str(), nullptr, 10));
    s->on_error(value, text.c_str() + bar + 1);
  }
};

// The table's columns as this layer reads them.
#define KQ_C_RAW void
#define KQ_C_RECORD(Msg, Rec, Convert) ::Rec
#define KQ_C_RECORD_THEN(Msg, Rec, Convert, Release) ::Rec
#define KQ_C_EACH(Msg, field, Rec, Convert) ::Rec
#define KQ_CXX(member) &Strategy::member
#define KQ_CXX_NONE nullptr
#define KQ_STRATEGY_DISPATCH(id, name, end, level, key, counter, c_form, member) Deliver<c_form, member>::to,

// Indexed by Event: one entry per row, in table order; null for an event a
// Strategy does not see.
constexpr Dispatch kDispatch[] = {KQ_EVENTS(KQ_STRATEGY_DISPATCH)};
static_assert(sizeof kDispatch / sizeof kDispatch[0] == kEventCount);

#undef KQ_STRATEGY_DISPATCH
#undef KQ_CXX
#undef KQ_C_EACH
#undef KQ_C_RECORD_THEN
#undef KQ_C_RECORD
#undef KQ_C_RAW

// Each member is reached by one event: a row copied from another and left
// naming the other's member fails here instead of calling it twice.
#define KQ_CXX(member) #member
#define KQ_STRATEGY_MEMBER(id, name, end, level, key, counter, c_form, member) member,

constexpr const char* kMembers[] = {KQ_EVENTS(KQ_STRATEGY_MEMBER)};

#undef KQ_STRATEGY_MEMBER
#undef KQ_CXX
#undef KQ_CXX_NONE

constexpr bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

constexpr bool each_member_once() {
  for (int i = 0; i < kEventCount; ++i)
    for (int j = i + 1; j < kEventCount; ++j)
      if (kMembers[i] != nullptr && kMembers[j] != nullptr && same_text(kMembers[i], kMembers[j])) return false;
  return true;
}
static_assert(each_member_once(), "two events of the table name the same Strategy member");

void dispatch(Strategy* s, const char* name, void* data, int len) {
  // Tick and Bar lead the table: the most frequent events find their row
  // first.
  const EventRow* row = find_event(name);
  if (row == nullptr) return;
  if (Dispatch to = kDispatch[static_cast<int>(row->id)]) to(s, data, len);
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
