// Test-only hooks of the CTP front.
#pragma once

namespace kq {

// Pause between the login checks of start_ctp (1000 ms by default).
void set_ctp_login_check_interval_for_tests(unsigned ms);

// True when `front` begins with a transport the CTP API knows ("tcp", "udp",
// "ssl", "sock4", "sock4a", "sock5" or "socks4", "socks4a", "socks5", in any
// letter case) followed by "://", and is registered unchanged; otherwise
// "tcp://" is put in front.
bool is_broker_uri_with_fix(const char* front);

}  // namespace kq
