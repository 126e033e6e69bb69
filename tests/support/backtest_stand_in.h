// A stand-in for the backtest, for tests of the layers below it: derive,
// override what the test answers (every other member answers as without a
// backtest: 1030, a clock of 0), and make one. It is the registered backtest
// while it lives; the one registered before (the engine linked into every
// test) comes back when it goes.
#pragma once

#include "runtime/backtest_mode.h"

namespace kqtest {

class BacktestStandIn : public kq::BacktestMode {
 public:
  BacktestStandIn() : previous_(kq::set_backtest_mode(this)) {}
  ~BacktestStandIn() { kq::set_backtest_mode(previous_); }

 private:
  kq::BacktestMode* previous_;
};

}  // namespace kqtest
