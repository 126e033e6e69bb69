// Test-only hooks of the CTP front.
#pragma once

namespace kq {

// Pause between the login checks of start_ctp (1000 ms by default).
void set_ctp_login_check_interval_for_tests(unsigned ms);

// True when `front` already names a transport ("tcp", "udp", "ssl", "sock4",
// "sock4a", "sock5" anywhere in the text) and is registered unchanged.
bool is_broker_uri_with_fix(const char* front);

}  // namespace kq
