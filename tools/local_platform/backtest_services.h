// The backtest side of the local platform: the backtest service and its
// query service (at the terminal address, as the SDK expects them) and the
// fundamentals a backtest run loads first (trading calendar, instruments).
// History comes from the platform's history service, which serves the same
// seeded series for live and backtest requests.
#pragma once

#include "backtest_fakes.h"
#include "fake_server.h"
#include "fundamental_fakes.h"
#include "series.h"

namespace kqlocal {

class BacktestServices {
 public:
  // Adds the services to `server` (before it starts); both must outlive it.
  BacktestServices(kqfake::FakeServer& server, const Series& series);

 private:
  kqfake::FakeBacktestService service_;
  kqfake::FakeBacktestQuery query_;
  kqfake::FakeFundamental fundamental_;
};

}  // namespace kqlocal
