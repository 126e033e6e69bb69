// C entry points over the C records themselves.
#include "kqcsdk.h"
#include "records/converters.h"

KQ_API void free_order_queue_in_ticks(void* ticks, int count) { kq::free_order_queue_in_ticks(ticks, count); }
