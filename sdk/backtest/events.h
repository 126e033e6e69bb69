// Delivery of the backtest's events. A backtest never goes through the live
// queue: it calls the strategy's callbacks directly, on the thread that runs
// kqi_run, in replay order.
#pragma once

#include <google/protobuf/message_lite.h>

#include <initializer_list>

namespace kq {

// One event and its payload, in one of three forms:
// - `msg`: the protobuf callback gets it serialized; the C callback gets
//   `record` when given, else the C dispatch's record made from the bytes;
// - `record` without `msg`: the C callback gets the record, the protobuf
//   callback the bytes of `text` (replayed data builds `msg` only when a
//   protobuf callback is registered);
// - neither: both callbacks get `text` (raw text, or nothing for "init").
struct BtEvent {
  const char* name;
  const google::protobuf::MessageLite* msg = nullptr;
  const void* record = nullptr;
  int record_size = 0;
  const char* text = nullptr;
  int text_length = 0;
};

// Delivers `events` in order to the protobuf callback, then in order to the
// C callback ("core.api.Position" and "core.api.Cash" of one revaluation are
// one such pair). With `c_first` the C callback comes first (only "init").
// An unregistered callback is skipped; an exception thrown by a callback is
// logged and ends that callback only.
void deliver_events(std::initializer_list<BtEvent> events, bool c_first = false);

inline void deliver_event(const BtEvent& event, bool c_first = false) { deliver_events({event}, c_first); }

}  // namespace kq
