// Test-only hooks of the live connections.
#pragma once

namespace kq {

// Replaces the 1000 ms of mqtt_retry_pause_ms, so that a test can go through
// many reconnections in a short time.
void set_mqtt_retry_pause_for_tests(int ms);

}  // namespace kq
