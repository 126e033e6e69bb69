// Delivery of a queued event to the strategy's C-struct callback: the
// payload of a known event becomes its kqdef.h record, any other event is
// passed as raw bytes.
#pragma once

#include "runtime/live_queue.h"

namespace kq {

// Does nothing without a registered C callback. A payload that does not
// parse as its event's message is not delivered (the protobuf callback has
// already had it). Runs on the strategy's thread.
void handle_c_event(const char* name, void* payload, int length);
void handle_c_event(CLiveMessage& msg);

}  // namespace kq
