// What a live strategy that trades meets, on loopback: one broker for live
// data and trade events, the live platform's services and the trading
// services on one gRPC server.
#pragma once

#include <string>
#include <vector>

#include "fake_server.h"
#include "live_platform_fakes.h"
#include "mosquitto.h"
#include "trading_fakes.h"

namespace kqfake {

struct TradingPlatform {
  Mosquitto broker;
  LivePlatformFakes platform;
  TradingFakes fakes;
  FakeServer server;

  // Starts the broker and the server, serving `accounts`; false on failure.
  bool start(const std::vector<std::string>& accounts) {
    broker.options().listeners = 1;
    if (!broker.start()) return false;
    platform.add_to(server);
    fakes.add_to(server);
    if (!server.start()) return false;
    platform.serve(server, broker.port(), accounts);
    return true;
  }
};

}  // namespace kqfake
