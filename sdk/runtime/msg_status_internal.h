// Test-only controls of the message statistics. Not part of any public
// interface.
#pragma once

#include <cstdint>

namespace kq {

// Replaces the 1-second pass of the statistics thread and the clock it reads
// (nullptr: time()). Set before start().
void set_msg_status_pacing_for_tests(int pass_ms, int64_t (*time_source)());

}  // namespace kq
