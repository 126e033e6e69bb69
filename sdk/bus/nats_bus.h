// The message bus: strategies' own text messages over a NATS server. The
// NATS client library is loaded at run time as libnats.so from the directory
// that holds the SDK library; nothing links it.
#pragma once

namespace kq {

// Loads libnats.so and resolves every function the bus uses; 0, or -1 when
// the file cannot be opened or lacks one of them (logged, and told in the
// extended message with the path and the loader's text).
int init_nats_module();

// kqi_connect's bus step, called when bus_enabled: loads the library,
// connects with the bus settings (up to ten attempts, 3 s apart) and
// subscribes the bus topics. 0, or -1 (kqi_connect then returns 1031) with
// the failed step in the extended message.
// Strategy thread. Incoming messages become "customized_message" events.
int nats_init();

// kqi_send_msg_to_bus's work: 0, -1 without a connection, 1027 for a null
// argument, a subject the protocol cannot carry or a subject or message
// that is not UTF-8, else the NATS status.
int send_msg_to_bus(const char* topic, const char* msg);

}  // namespace kq
