#include "backtest/events.h"

#include <string>

#include "runtime/events.h"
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

  // One pass per callback, in the callbacks' order.
  auto pass = [&](bool to_c) {
    EventCallback cb = to_c ? c : pb;
    if (!cb) return;
    int k = 0;
    for (const BtEvent& e : events) {
      if (k == i) break;
      const Payload& p = payloads[k++];
      if (to_c && e.record) {
        call_user_callback(cb, e.name, e.record, e.record_size);
      } else if (to_c && e.msg) {
        handle_c_event(e.name, const_cast<void*>(p.bytes), p.length);
      } else {
        call_user_callback(cb, e.name, p.bytes, p.length);
      }
    }
  };
  pass(c_first);
  pass(!c_first);
}

}  // namespace kq
