// Returns a failed MQTTClient_connect to its caller late, as a descheduled
// thread would see it: the MQTT library has finished the call, and the
// caller hears of it only once the test lets go. For tests only, linked
// into their program, whose own MQTTClient_connect the calls reach first.
#pragma once

namespace lateconnect {

// The next connect that fails waits, after the library returned, until
// release.
void hold_next_failure();
// True while a failed connect waits.
bool holding();
void release();

}  // namespace lateconnect
