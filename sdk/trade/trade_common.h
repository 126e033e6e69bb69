// What the trading functions share beyond the channel and the account
// rules: the run-mode branches and the hand-over to the backtest.
#pragma once

#include <utility>

#include "core/config.h"
#include "core/errors.h"
#include "trade/backtest_trade_hooks.h"

namespace kq {

inline bool in_backtest() { return get_config()->mode == kModeBacktest; }

// The backtest's answer through one of its hooks; 1030 while the backtest
// has not registered it.
template <class Hook, class... Args>
int backtest_answer(Hook hook, Args&&... args) {
  return hook ? hook(std::forward<Args>(args)...) : static_cast<int>(ERR_MODE_NOT_SUPPORT);
}

}  // namespace kq
