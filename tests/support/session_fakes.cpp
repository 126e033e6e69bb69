/*
 * Builds discovery replies and an unused address for tests of session setup.
 */
#include "session_fakes.h"

#include "fake_server.h"

namespace kqfake {

discovery::api::Services all_services_at(const std::string& host, const std::string& port) {
  discovery::api::Services reply;
  for (const char* name :
       {"ds-fundamental-rpc-utc", "ds-fundamental-rpc-utcgw", "ds-fund-rpc", "ds-history-rpcgw", "ds-history-rpc",
        "ds-backtest-rpcgw", "ds-backtest-rpc", "ds-history-l2-rpc", "term-serv-rpc", "ds-separate-user-rpc"}) {
    // Each name gets its own entry in the reply's data map, all pointing at the same host and
    // port.
    auto& svc = (*reply.mutable_data())[name];
    svc.set_name(name);
    svc.set_address(host);
    svc.set_port(port);
  }
  return reply;
}

std::string address_nobody_listens_on() {
  // Declared before `gone`, so this service is destroyed after the server that serves it.
  FakeTerm unused;
  FakeServer gone;
  gone.add(&unused);
  if (!gone.start()) return "";
  return gone.address();
}

}  // namespace kqfake
