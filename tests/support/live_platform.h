// The platform a live kqi_init meets, on loopback: a real mosquitto with one
// listener for live data and one for trade events, and the fake discovery,
// user-centre entry, terminal, strategy, trade-account and trading-gateway
// services on one gRPC server, scripted for one account ("acc-A", logged
// in). Discovery lists the two brokers as "ds-live-sub" and "term-serv-sub".
#pragma once

#include <string>

#include "fake_server.h"
#include "mosquitto.h"
#include "session_fakes.h"
#include "strategy_fakes.h"
#include "trade_fakes.h"

namespace kqfake {

class LivePlatform {
 public:
  // Starts the brokers and the services; false on failure.
  bool start();

  std::string address() const { return server.address(); }
  std::string data_uri() const { return broker.uri(0); }
  std::string trade_uri() const { return broker.uri(1); }

  Mosquitto broker;
  FakeDiscovery discovery;
  FakeTermext termext;
  FakeTerm term;
  FakeStrategy strategy;
  FakeTermAccountService term_accounts;
  FakeTradegw tradegw;
  FakeServer server;
};

}  // namespace kqfake
