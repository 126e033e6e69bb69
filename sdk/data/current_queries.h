// The bodies of the current-tick, last-tick and latest-price exports; the
// C entry points check arguments and call these.
#pragma once

#include "kqdef.h"

namespace kq {

int current_pb(const char* symbols, bool include_call_auction, const char* fields, void** reply, int* reply_length);
// The ticks as Tick records in the return buffer. The records' order-queue
// blocks belong to the caller (free_order_queue_in_ticks).
int current_ticks(const char* symbols, bool include_call_auction, Tick** ticks, int* count);
int last_tick_pb(const void* request, int request_length, void** reply, int* reply_length);
int current_price_pb(const void* request, int request_length, void** reply, int* reply_length);

}  // namespace kq
