// The encrypted access token: its exchange at the user centre and the
// thread that renews it before it expires or when a service refused it.
#pragma once

namespace kq {

// Who asks for the exchange. Discovery runs on a caller's thread: a
// kqi_stop ends its exchange and a failure is told in the extended message
// (the token service's address and what gRPC said). The renewal thread
// belongs to no caller: neither applies to it.
enum class TokenExchange { kDiscovery, kRenewal };

// Exchanges the user token for an encrypted one at the user centre and
// stores it with its expiry (CConfig's token state, under token_lock).
// 0; 1025 when the token service cannot be reached; 1026 for any other
// failure, a token that could not be sent as a header included; 1022 when
// kqi_stop ended it. A failure changes nothing.
int get_encrypted_token(TokenExchange who = TokenExchange::kDiscovery);

// Starts the renewal thread once per process (detached, never stopped).
void start_update_encryped_token();

// The renewal thread: every second, renews the token once half its lifetime
// has passed or a service refused it (token_refresh_needed), and asks again
// at the next tick when the renewal failed.
[[noreturn]] void func_update_encryped_token();

}  // namespace kq
