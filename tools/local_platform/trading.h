// The trading side of the local platform: every trading service answers
// (empty where there is nothing to tell), and placed orders are accepted and
// filled at the last published price, their status changes and fills going
// out as trade events on mosquitto.
#pragma once

#include <string>

#include "data.pb.h"
#include "fake_server.h"
#include "trading_fakes.h"

namespace kqlocal {

class LocalTrading {
 public:
  explicit LocalTrading(kqfake::LoopbackExchange::Publish publish);
  void add_to(kqfake::FakeServer& server) { fakes_.add_to(server); }
  // Fills are made at the last price of the symbol published.
  void on_tick(const data::api::Tick& tick) { exchange_.set_last_price(tick.symbol(), tick.price()); }

 private:
  kqfake::TradingFakes fakes_;
  kqfake::LoopbackExchange exchange_;
};

}  // namespace kqlocal
