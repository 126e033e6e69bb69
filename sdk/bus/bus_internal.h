// Test-only hooks and pure helpers of the message bus.
#pragma once

#include <string>

namespace kq {

struct MessageBlock;

// The "customized_message" event of a bus message: a block holding the
// serialized core.api.CustomizedMessage (msg_type = subject, msg_body =
// the message's bytes), named. nullptr for a message too large to encode.
MessageBlock* encode_bus_message(const char* subject, const char* body, int body_len);

// Pause after each failed connection attempt (3000 ms by default).
void set_bus_connect_wait_for_tests(unsigned ms);

// A subject the NATS protocol line can carry unchanged and the event's
// string field can hold: well-formed UTF-8, not empty, no blank or control
// character. Publishing also refuses wildcard tokens.
bool is_valid_bus_subject(const char* subject, bool for_publish);

}  // namespace kq
