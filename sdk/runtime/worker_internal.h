// Test-only controls of the worker. Not part of any public interface.
#pragma once

namespace kq {

// Replaces the 5-second status-report interval and the 1-second keep-alive
// pause (0 restores the real value).
void set_worker_intervals_for_tests(int report_ms, int keep_alive_ms);

}  // namespace kq
