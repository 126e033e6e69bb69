// C entry points over the C records themselves.
#include "core/c_boundary.h"
#include "kqcsdk.h"
#include "records/converters.h"

KQ_API void free_order_queue_in_ticks(void* ticks, int count) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] { kq::free_order_queue_in_ticks(ticks, count); });
}
