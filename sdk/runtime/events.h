// The one table of events. Every event the library raises is one row: its
// name, the end of the queue it goes to, how an MQTT topic names it, the
// statistics counter the receive path bumps, what the C-struct callback
// receives and which callback of a C++ Strategy it reaches. The topic routing
// (live/mqtt_routing), the names used by every producer, the C dispatch, the
// counters and the Strategy dispatch all come from here: a new event type is
// one row, and its Strategy member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/runtime_state.h"

namespace kq {

// X(id, name, queue end, topic level, topic key, receive counter, C form,
//   Strategy member)
//
// queue end      Back, or Front for events that jump the queue.
// topic level    where a live topic names the event (pb/...):
//                Type        pb/<key>/..., at least 2 levels (market data);
//                TypeAndId   pb/<key>/<id>..., at least 3 levels;
//                Kind        the last level of a trade topic of at least 4;
//                AccountKind Kind, with "accounts" three levels up;
//                None        never raised by a topic.
//                The type levels decide before the kind levels.
// receive counter  the counter of KQ_EVENT_COUNTERS that the MQTT receive
//                path bumps for it, or None. (The CTP front and the bus count
//                their own feeds: CtpTick, BusMsg.)
// C form         what the C-struct callback receives:
//                KQ_C_RAW                          the payload as it is;
//                KQ_C_RECORD(message, record, converter)
//                    the payload parsed as `message`, converted into the
//                    kqdef.h `record`;
//                KQ_C_RECORD_THEN(message, record, converter, release)
//                    the same, `release(record)` after the callback;
//                KQ_C_EACH(message, field, record, converter)
//                    one callback per element of the repeated `field`.
//                A payload that does not parse is not given to the C
//                callback (the protobuf callback has had it).
// Strategy member  the virtual callback of the C++ class Strategy
//                (kqstrategy.h) that the event reaches: KQ_CXX(member), or
//                KQ_CXX_NONE for an event a Strategy does not see. Only
//                sdk/strategy expands it (this layer sits below it), and its
//                build fails when a member is missing, named by two rows, or
//                takes what the row's C form cannot give: a record form's
//                record, or for the raw form nothing, the payload's text, or
//                a format that sdk/strategy parses for that member.
#define KQ_EVENTS(X)                                                                                                  \
  X(Tick, "data.api.Tick", Back, Type, "data.api.Tick", Tick,                                                         \
    KQ_C_RECORD_THEN(data::api::Tick, Tick, copy_msg_to_tick, free_order_queue_in_tick), KQ_CXX(on_tick))             \
  X(Bar, "data.api.Bar", Back, Type, "data.api.Bar", Bar, KQ_C_RECORD(data::api::Bar, Bar, copy_msg_to_bar),          \
    KQ_CXX(on_bar))                                                                                                   \
  X(L2Transaction, "data.api.L2Transaction", Back, Type, "data.api.L2Transaction", L2Transaction,                     \
    KQ_C_RECORD(data::api::L2Transaction, L2Transaction, copy_msg_to_l2transaction), KQ_CXX(on_l2transaction))        \
  X(L2OrderQueue, "data.api.L2OrderQueue", Back, Type, "data.api.L2OrderQueue", L2Order,                              \
    KQ_C_RECORD(data::api::L2OrderQueue, L2OrderQueue, copy_msg_to_l2order_queue), KQ_CXX(on_l2order_queue))          \
  X(L2Order, "data.api.L2Order", Back, Type, "data.api.L2Order", L2Order,                                             \
    KQ_C_RECORD(data::api::L2Order, L2Order, copy_msg_to_l2order), KQ_CXX(on_l2order))                                \
  X(Depth, "data.api.Depth", Back, Type, "data.api.Depth", Bar, KQ_C_RAW, KQ_CXX_NONE)                                \
  X(Order, "core.api.Order", Back, Kind, "order", Order, KQ_C_RECORD(core::api::Order, Order, copy_msg_to_order),     \
    KQ_CXX(on_order_status))                                                                                          \
  X(AlgoOrder, "core.api.AlgoOrder", Back, Kind, "algoOrder", None,                                                   \
    KQ_C_RECORD(core::api::AlgoOrder, AlgoOrder, copy_msg_to_algo_order), KQ_CXX(on_algo_order_status))               \
  X(ExecRpt, "core.api.ExecRpt", Back, Kind, "execrpt", ExecRpt,                                                      \
    KQ_C_RECORD(core::api::ExecRpt, ExecRpt, copy_msg_to_execrpt), KQ_CXX(on_execution_report))                       \
  X(Position, "core.api.Position", Back, Kind, "position", Position,                                                  \
    KQ_C_RECORD(core::api::Position, Position, copy_msg_to_position), KQ_CXX(on_position))                            \
  X(Cash, "core.api.Cash", Back, Kind, "cash", Cash, KQ_C_RECORD(core::api::Cash, Cash, copy_msg_to_cash),            \
    KQ_CXX(on_cash))                                                                                                  \
  X(AccountStatus, "core.api.AccountStatus", Back, AccountKind, "status", None,                                       \
    KQ_C_RECORD(core::api::AccountStatus, AccountStatus, copy_msg_to_account_status), KQ_CXX(on_account_status))      \
  X(Parameter, "runtime-config", Back, Kind, "parameter", None,                                                       \
    KQ_C_EACH(rtconf::api::Parameters, parameters, Parameter, copy_msg_to_parameter), KQ_CXX(on_parameter))           \
  X(CustomizedMessage, "customized_message", Back, TypeAndId, "CustomizedMessage", None, KQ_C_RAW,                    \
    KQ_CXX(on_customized_message))                                                                                    \
  X(Stop, "stop", Front, Kind, "stop", None, KQ_C_RAW, KQ_CXX(on_stop))                                               \
  X(Init, "init", Back, None, nullptr, None, KQ_C_RAW, KQ_CXX(on_init))                                               \
  X(MdConnected, "md-connected", Back, None, nullptr, None, KQ_C_RAW, KQ_CXX(on_market_data_connected))               \
  X(TdConnected, "td-connected", Back, None, nullptr, None, KQ_C_RAW, KQ_CXX(on_trade_data_connected))                \
  X(MdDisconnected, "md-disconnected", Back, None, nullptr, None, KQ_C_RAW,                                           \
    KQ_CXX(on_market_data_disconnected))                                                                              \
  X(TdDisconnected, "td-disconnected", Back, None, nullptr, None, KQ_C_RAW,                                           \
    KQ_CXX(on_trade_data_disconnected))                                                                               \
  X(Error, "error", Back, None, nullptr, None, KQ_C_RAW, KQ_CXX(on_error))                                            \
  X(Timer, "timer", Back, None, nullptr, None, KQ_C_RAW, KQ_CXX_NONE)                                                 \
  X(UserTimer, "usr_timer", Back, None, nullptr, None, KQ_C_RAW, KQ_CXX(on_timer))                                    \
  X(Schedule, "schedule", Front, None, nullptr, None, KQ_C_RAW, KQ_CXX(on_schedule))                                  \
  X(BacktestFinished, "backtest-finished", Back, None, nullptr, None, KQ_C_RAW, KQ_CXX_NONE)                          \
  X(Indicator, "core.api.Indicator", Back, None, nullptr, None,                                                       \
    KQ_C_RECORD(performance::api::Indicator, Indicator, copy_msg_to_indicator), KQ_CXX(on_backtest_finished))

// X(id, label): the counters of the statistics report, in report order.
#define KQ_EVENT_COUNTERS(X) \
  X(CtpTick, "ctp_tick: ")   \
  X(BusMsg, "bus_msg: ")     \
  X(Tick, "tick: ")          \
  X(Bar, "bar: ")            \
  X(L2Order, "l2order: ")    \
  X(L2Transaction, "l2execrpt: ") \
  X(Cash, "cash: ")          \
  X(Position, "position: ")  \
  X(Order, "order: ")        \
  X(ExecRpt, "execrpt: ")

#define KQ_EVENT_ENUMERATOR(id, ...) id,
#define KQ_EVENT_PLUS_ONE(...) +1

enum class Event : uint8_t { KQ_EVENTS(KQ_EVENT_ENUMERATOR) };
constexpr int kEventCount = 0 KQ_EVENTS(KQ_EVENT_PLUS_ONE);

enum class Counter : uint8_t { KQ_EVENT_COUNTERS(KQ_EVENT_ENUMERATOR) None };
constexpr int kCounterCount = 0 KQ_EVENT_COUNTERS(KQ_EVENT_PLUS_ONE);

enum class QueueEnd : uint8_t { Back, Front };
enum class TopicLevel : uint8_t { None, Type, TypeAndId, Kind, AccountKind };

// Gives the payload to the C callback `cb` in the row's C form.
using CEventForm = void (*)(EventCallback cb, const char* name, const void* payload, int length);

struct EventRow {
  Event id;
  const char* name;
  QueueEnd end;
  TopicLevel level;
  const char* topic_key;  // null when level is None
  Counter counter;
  CEventForm c_form;      // null: the raw payload
};

// The rows in table order; kEventCount of them.
const EventRow* event_rows();
inline const EventRow& event_row(Event e) { return event_rows()[static_cast<int>(e)]; }
inline const char* event_name(Event e) { return event_row(e).name; }
// The row of a name (whole-name comparison), or null for a name outside the
// table.
const EventRow* find_event(const char* name);

// The report label of a counter ("tick: ", ...).
const char* counter_label(Counter c);

// Queues the event at its end of the queue; the payload is copied.
int post_event(Event e, const void* payload, int length);

// The longest "error" text the library makes: a reader may copy it into a
// fixed buffer of its own, and a detail quoting the platform is bounded.
constexpr size_t kErrorEventTextMax = 1023;

// The payload of an "error" event: "%d|%s" from `code` and its text, then,
// when `detail` is not empty, ": " and the detail, which may quote what the
// platform sent: as UTF-8 (platform_text_utf8), on one line
// (append_one_line), the whole cut to kErrorEventTextMax bytes without
// splitting a character.
std::string error_event_text(int code, std::string_view detail);
// Queues that "error" event at the back; post_event's result.
int post_error_event(int code, std::string_view detail);

// Delivers an event at once on the calling thread: the protobuf callback
// with the bytes, then the C callback in the event's C form. This is how the
// run loop dispatches a queued event, how kqi_init's connecting delivers
// "md-connected", "td-connected" and "error" directly, and how the backtest
// hands its events to the strategy. An exception thrown by a callback is
// logged and ends that callback only.
void deliver_event(const char* name, const void* payload, int length);
inline void deliver_event(Event e, const void* payload, int length) { deliver_event(event_name(e), payload, length); }

// The C callback alone, in the event's C form; nothing without a registered
// C callback. A name outside the table passes the payload as it is.
void handle_c_event(const char* name, const void* payload, int length);

}  // namespace kq
