// The platform a live kqi_init meets, on loopback: a real mosquitto with one
// listener for live data and one for trade events, and the fake services of
// LivePlatformFakes on one gRPC server, for one account ("acc-A", logged in,
// named "Alpha" by its connection).
#pragma once

#include <string>

#include "fake_server.h"
#include "live_platform_fakes.h"
#include "mosquitto.h"

namespace kqfake {

class LivePlatform : public LivePlatformFakes {
 public:
  // Starts the brokers and the services; false on failure.
  bool start();

  std::string address() const { return server.address(); }
  std::string data_uri() const { return broker.uri(0); }
  std::string trade_uri() const { return broker.uri(1); }

  Mosquitto broker;
  FakeServer server;
};

}  // namespace kqfake
