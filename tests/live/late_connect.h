// Holds an MQTTClient_connect as a descheduled thread would: before it
// reaches the MQTT library, or once the library has failed it and before
// its caller hears of it, until the test lets go. For tests only, linked
// into their program, whose own MQTTClient_connect the calls reach first.
#pragma once

namespace lateconnect {

// The next connect that fails waits, after the library returned, until
// release.
void hold_next_failure();
// The next connect waits before it calls the library, until release.
void hold_next_call();
// True while a connect waits.
bool holding();
void release();

}  // namespace lateconnect
