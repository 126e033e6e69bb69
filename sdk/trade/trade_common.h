// What the trading functions share beyond the channel and the account
// rules: the hand-over to the backtest in run mode 2 (in_backtest).
#pragma once

#include <utility>

#include "core/config.h"
#include "core/errors.h"
#include "runtime/backtest_mode.h"

namespace kq {

// The backtest's answer through one member of its interface (1030 while no
// backtest is registered).
template <class... Params, class... Args>
int backtest_answer(int (BacktestMode::*member)(Params...), Args&&... args) {
  return (backtest_mode().*member)(std::forward<Args>(args)...);
}

}  // namespace kq
