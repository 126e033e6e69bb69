// The services a live strategy meets before it trades, as one platform:
// discovery (every service at the fake server, live data and trade events
// at a broker), the user centre in plain-token mode, the terminal, and the
// strategy, trade-account and gateway services answering for the given
// accounts, all logged in.
#pragma once

#include <string>
#include <vector>

#include "fake_server.h"
#include "session_fakes.h"
#include "strategy_fakes.h"
#include "trade_fakes.h"

namespace kqfake {

struct LivePlatformFakes {
  FakeDiscovery discovery;
  FakeTermext termext;
  FakeTerm term;
  FakeStrategy strategy;
  FakeTermAccountService term_accounts;
  FakeTradegw tradegw;

  void add_to(FakeServer& server);
  // Default answers, once `server` listens: live data and trade events at
  // 127.0.0.1:`mqtt_port` (trade events at `trade_port` when it is not 0);
  // `accounts` are the strategy's (named after their ids, on channel "sim").
  void serve(const FakeServer& server, int mqtt_port, const std::vector<std::string>& accounts,
             int trade_port = 0);
};

}  // namespace kqfake
