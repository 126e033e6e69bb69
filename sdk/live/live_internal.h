// Test-only hooks of the live connections.
#pragma once

namespace kq {

// Replaces the 1000 ms of mqtt_retry_pause_ms, so that a test can go through
// many reconnections in a short time.
void set_mqtt_retry_pause_for_tests(int ms);

// The connects (and connection probes) of the process waiting now for a
// receive thread that an earlier connect started to begin.
int mqtt_connects_waiting_for_receive_thread();

}  // namespace kq
