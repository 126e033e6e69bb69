#include "backtest/events.h"

#include <string>

#include "runtime/c_event_dispatch.h"
#include "runtime/runtime_state.h"

namespace kq {

namespace {

constexpr int kMaxEventsAtOnce = 4;

struct Payload {
  const void* bytes = nullptr;
  int length = 0;
};

}  // namespace

void deliver_events(std::initializer_list<BtEvent> events, bool c_first) {
  // Serialized payloads live here until both callbacks have had them. The
  // outermost delivery reuses buffers kept per thread, so that a replay does
  // not allocate per event; a delivery nested inside a callback gets its own.
  thread_local std::string kept[kMaxEventsAtOnce];
  thread_local int depth = 0;
  std::string nested[kMaxEventsAtOnce];
  std::string* buffers = depth == 0 ? kept : nested;
  struct Depth {
    Depth() { ++depth; }
    ~Depth() { --depth; }
  } in_delivery;
  Payload payloads[kMaxEventsAtOnce];
  EventCallback pb = g_data_pb_cb.load();
  EventCallback c = g_data_cb.load();

  int i = 0;
  for (const BtEvent& e : events) {
    if (i == kMaxEventsAtOnce) break;
    if (e.msg && (pb || (c && !e.record))) {
      e.msg->SerializeToString(&buffers[i]);
      payloads[i] = {buffers[i].data(), static_cast<int>(buffers[i].size())};
    } else {
      payloads[i] = {e.text, e.text_length};
    }
    ++i;
  }

  auto to_pb = [&] {
    if (!pb) return;
    int k = 0;
    for (const BtEvent& e : events) {
      if (k == i) break;
      call_user_callback(pb, e.name, payloads[k].bytes, payloads[k].length);
      ++k;
    }
  };
  auto to_c = [&] {
    if (!c) return;
    int k = 0;
    for (const BtEvent& e : events) {
      if (k == i) break;
      if (e.record) {
        call_user_callback(c, e.name, e.record, e.record_size);
      } else if (e.msg) {
        handle_c_event(e.name, const_cast<void*>(payloads[k].bytes), payloads[k].length);
      } else {
        call_user_callback(c, e.name, payloads[k].bytes, payloads[k].length);
      }
      ++k;
    }
  };
  if (c_first) {
    to_c();
    to_pb();
  } else {
    to_pb();
    to_c();
  }
}

}  // namespace kq
