// Test hooks of the record pool (records/record_pool.h): its counters, its
// limits and the idle trim with an explicit clock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kq {

struct RecordPoolStats {
  size_t idle_bytes = 0;   // held by the pool, used by nothing
  size_t idle_spans = 0;
  size_t used_bytes = 0;   // handed out and not given back
  size_t used_spans = 0;
  uint64_t fresh = 0;      // spans obtained from the system
  uint64_t reused = 0;     // takes answered from idle spans
  uint64_t released = 0;   // spans returned to the system
};

RecordPoolStats record_pool_stats();

// The usable size of a span (at least what was asked for).
size_t record_pool_capacity(const void* p);

// The pool's clock (steady, milliseconds).
int64_t record_pool_now_ms();

// Returns to the system every idle span given back before now_ms minus the
// idle limit; what the pool's thread does once a second.
void record_pool_trim(int64_t now_ms);

// Replaces the idle cap and the idle limit (0 each: back to the defaults);
// spans over a lowered cap go back at once.
void set_record_pool_limits_for_tests(size_t idle_cap, int64_t idle_ms);

}  // namespace kq
