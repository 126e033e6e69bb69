/*
 * Delivers a queued event to the registered C callback. handle_c_event looks the event name up in
 * kConversions. A matching row parses the payload as its protobuf message, zeroes a record on the
 * stack, fills it with the row's converter, then passes the record's address and size to the
 * callback. A name with no row reaches the callback as the raw payload and length. The
 * CLiveMessage overload only forwards the message's fields.
 */
#include "runtime/c_event_dispatch.h"

#include <cstring>

#include "runtime/runtime_state.h"

#include "account.pb.h"
#include "data.pb.h"
#include "records/converters.h"
#include "rtconf.pb.h"

namespace kq {

namespace {

// Parse, convert, deliver; the record lives on this stack frame and is valid
// only during the callback. The converter's result is not used.
template <class Msg, class Rec, auto Convert>
void deliver_as(EventCallback cb, const char* name, const void* payload, int length) {
  Msg msg;
  if (!msg.ParseFromArray(payload, length)) return;
  Rec rec;
  // Zeroed first, so any field the converter leaves unset reaches the callback as zero bytes
  // rather than leftover stack contents.
  std::memset(&rec, 0, sizeof rec);
  Convert(msg, rec);
  call_user_callback(cb, name, &rec, static_cast<int>(sizeof rec));
}

// Kept separate from deliver_as because the tick record needs a release step after the callback
// returns. The callback must not keep anything it reads from rec's order queue.
void deliver_tick(EventCallback cb, const char* name, const void* payload, int length) {
  data::api::Tick msg;
  if (!msg.ParseFromArray(payload, length)) return;
  ::Tick rec;
  std::memset(&rec, 0, sizeof rec);
  copy_msg_to_tick(msg, rec);
  call_user_callback(cb, name, &rec, static_cast<int>(sizeof rec));
  free_order_queue_in_tick(rec);  // the converter's order-queue blocks
}

// One callback per parameter, the record reused.
void deliver_parameters(EventCallback cb, const char* name, const void* payload, int length) {
  rtconf::api::Parameters msg;
  if (!msg.ParseFromArray(payload, length)) return;
  ::Parameter rec;
  for (const auto& p : msg.parameters()) {
    // Reset for each element, so a field set for one parameter cannot carry over into the next
    // one's record. A message with no parameters produces no callback.
    std::memset(&rec, 0, sizeof rec);
    copy_msg_to_parameter(p, rec);
    call_user_callback(cb, name, &rec, static_cast<int>(sizeof rec));
  }
}

using Deliver = void (*)(EventCallback, const char*, const void*, int);

// Compared in this order, whole names only.
const struct {
  const char* name;
  Deliver deliver;
} kConversions[] = {
    {"core.api.Cash", &deliver_as<core::api::Cash, ::Cash, &copy_msg_to_cash>},
    {"core.api.Position", &deliver_as<core::api::Position, ::Position, &copy_msg_to_position>},
    {"core.api.Order", &deliver_as<core::api::Order, ::Order, &copy_msg_to_order>},
    {"core.api.AlgoOrder", &deliver_as<core::api::AlgoOrder, ::AlgoOrder, &copy_msg_to_algo_order>},
    {"core.api.ExecRpt", &deliver_as<core::api::ExecRpt, ::ExecRpt, &copy_msg_to_execrpt>},
    {"data.api.Tick", &deliver_tick},
    {"data.api.L2Transaction",
     &deliver_as<data::api::L2Transaction, ::L2Transaction, &copy_msg_to_l2transaction>},
    {"data.api.L2Order", &deliver_as<data::api::L2Order, ::L2Order, &copy_msg_to_l2order>},
    {"data.api.L2OrderQueue", &deliver_as<data::api::L2OrderQueue, ::L2OrderQueue, &copy_msg_to_l2order_queue>},
    {"data.api.Bar", &deliver_as<data::api::Bar, ::Bar, &copy_msg_to_bar>},
    {"runtime-config", &deliver_parameters},
    {"core.api.AccountStatus",
     &deliver_as<core::api::AccountStatus, ::AccountStatus, &copy_msg_to_account_status>},
};

}  // namespace

void handle_c_event(const char* name, void* payload, int length) {
  EventCallback cb = g_data_cb.load();
  // Checked before the table search, so with no C callback registered nothing is parsed or
  // converted.
  if (!cb) return;
  for (const auto& row : kConversions) {
    // A linear search over the 12 rows, comparing whole names; the first match delivers and ends
    // the call.
    if (std::strcmp(name, row.name) == 0) {
      row.deliver(cb, name, payload, length);
      return;
    }
  }
  // A name with no row, such as "stop" or "data.api.Depth", reaches the callback with its original
  // bytes and length unchanged.
  call_user_callback(cb, name, payload, length);
}

void handle_c_event(CLiveMessage& msg) { handle_c_event(msg.name, msg.data, msg.len); }

}  // namespace kq
