/*
 * Builds the event table from KQ_EVENTS and serves it. kRows is in Event order, so event_row
 * indexes it directly, while find_event searches it by name. post_event queues at the row's end of
 * the queue. deliver_event hands a payload first to the protobuf callback, then through
 * handle_c_event to the C callback in the row's form. Each C form is a template instantiation
 * chosen by the row's macro. converted() keeps only the rows with a conversion, so a raw event
 * scans a shorter list.
 */
#include "runtime/events.h"

#include <cstring>
#include <utility>

#include "account.pb.h"
#include "core/errors.h"
#include "core/text.h"
#include "data.pb.h"
#include "performance.pb.h"
#include "records/converters.h"
#include "rtconf.pb.h"
#include "runtime/live_queue.h"

namespace kq {

namespace {

// Parse, convert, deliver; the record lives on this stack frame and is valid
// only during the callback. The converter's result is not used.
template <class Msg, class Rec, auto Convert, auto... Release>
void deliver_record(EventCallback cb, const char* name, const void* payload, int length) {
  Msg msg;
  if (!msg.ParseFromArray(payload, length)) return;
  Rec rec;
  std::memset(&rec, 0, sizeof rec);
  Convert(msg, rec);
  // After this call, the fold below runs each Release on rec; with KQ_C_RECORD the pack is empty
  // and nothing runs.
  call_user_callback(cb, name, &rec, static_cast<int>(sizeof rec));
  (Release(rec), ...);
}

// One callback per element, the record reused.
template <class Msg, auto Field, class Rec, auto Convert>
void deliver_each(EventCallback cb, const char* name, const void* payload, int length) {
  Msg msg;
  if (!msg.ParseFromArray(payload, length)) return;
  Rec rec;
  // Calls the const getter that KQ_C_EACH selected; a repeated field with zero elements gives zero
  // callbacks.
  for (const auto& element : (msg.*Field)()) {
    std::memset(&rec, 0, sizeof rec);
    Convert(element, rec);
    call_user_callback(cb, name, &rec, static_cast<int>(sizeof rec));
  }
}

// A null c_form keeps a row out of converted(), so handle_c_event passes such an event's payload
// through untouched.
#define KQ_C_RAW nullptr
#define KQ_C_RECORD(Msg, Rec, Convert) &deliver_record<Msg, ::Rec, &Convert>
#define KQ_C_RECORD_THEN(Msg, Rec, Convert, Release) &deliver_record<Msg, ::Rec, &Convert, &Release>
// The getter of the repeated field, picked among its overloads.
#define KQ_C_EACH(Msg, field, Rec, Convert)                                                          \
  &deliver_each<Msg, static_cast<decltype(std::declval<const Msg&>().field()) (Msg::*)() const>(&Msg::field), \
                ::Rec, &Convert>
// The Strategy member argument is dropped here, so KQ_CXX is never needed in this file. Each row's
// id becomes Event::id in the same order as the enum.
#define KQ_EVENT_ROW(id, name, end, level, key, counter, form, strategy_member) \
  {Event::id, name, QueueEnd::end, TopicLevel::level, key, Counter::counter, form},

const EventRow kRows[] = {KQ_EVENTS(KQ_EVENT_ROW)};

#undef KQ_EVENT_ROW
#undef KQ_C_EACH
#undef KQ_C_RECORD_THEN
#undef KQ_C_RECORD
#undef KQ_C_RAW

// event_row indexes kRows by enum value. That holds because the enum and the table expand the same
// KQ_EVENTS list in the same order, and this check confirms the counts match.
static_assert(sizeof kRows / sizeof kRows[0] == kEventCount);

#define KQ_COUNTER_LABEL(id, label) label,
// Indexed by Counter value. None is the last enumerator and has no label, so counter_label handles
// it before indexing.
const char* const kCounterLabels[] = {KQ_EVENT_COUNTERS(KQ_COUNTER_LABEL)};
#undef KQ_COUNTER_LABEL

// The rows the C callback receives converted, looked at first: a raw event
// costs one pass over these only.
struct Converted {
  // Sized for every row, though only rows with a c_form are stored: 13 of the 26.
  const EventRow* rows[kEventCount];
  int count = 0;
  Converted() {
    for (const auto& row : kRows)
      if (row.c_form) rows[count++] = &row;
  }
};

const Converted& converted() {
  // Built once, on the first call; C++ makes this local static's initialization thread-safe.
  static const Converted c;
  return c;
}

}  // namespace

const EventRow* event_rows() { return kRows; }

const EventRow* find_event(const char* name) {
  for (const auto& row : kRows)
    if (std::strcmp(name, row.name) == 0) return &row;
  return nullptr;
}

const char* counter_label(Counter c) {
  // For example, Counter::Tick has value 2, so its label is "tick: ".
  return c == Counter::None ? "" : kCounterLabels[static_cast<int>(c)];
}

int post_event(Event e, const void* payload, int length) {
  const EventRow& row = event_row(e);
  // Only "stop" and "schedule" are Front rows; every other event goes to the back.
  return row.end == QueueEnd::Front ? post_front_single_live_message(row.name, payload, length)
                                    : post_back_single_live_message(row.name, payload, length);
}

std::string error_event_text(int code, std::string_view detail) {
  // For example, code 5 gives "5|" followed by error_text(5).
  std::string text = std::to_string(code) + "|" + error_text(code);
  if (!detail.empty()) {
    text += ": ";
    append_one_line(text, platform_text_utf8(detail));
  }
  // Trimmed last, so the limit covers the code, its text and the detail together.
  text.resize(utf8_head_length(text.data(), text.size(), kErrorEventTextMax));
  return text;
}

int post_error_event(int code, std::string_view detail) {
  const std::string text = error_event_text(code, detail);
  // post_event copies the payload into the queue, so text may be destroyed when this returns.
  return post_event(Event::Error, text.data(), static_cast<int>(text.size()));
}

void handle_c_event(const char* name, const void* payload, int length) {
  EventCallback cb = g_data_cb.load();
  if (!cb) return;
  const Converted& c = converted();
  for (int i = 0; i < c.count; ++i) {
    // Only converted rows are compared. Raw events, and names outside the table, fall through to
    // the untouched delivery below.
    if (std::strcmp(name, c.rows[i]->name) == 0) {
      c.rows[i]->c_form(cb, name, payload, length);
      return;
    }
  }
  call_user_callback(cb, name, payload, length);
}

void deliver_event(const char* name, const void* payload, int length) {
  // Each callback is loaded and checked separately, so the C delivery below still happens when no
  // protobuf callback is registered.
  if (EventCallback pb = g_data_pb_cb.load()) call_user_callback(pb, name, payload, length);
  handle_c_event(name, payload, length);
}

}  // namespace kq
