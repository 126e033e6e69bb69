/*
 * Defines the one hook registry that the trading functions and the backtest share.
 */
#include "trade/backtest_trade_hooks.h"

namespace kq {

BacktestTradeHooks& backtest_trade_hooks() {
  static BacktestTradeHooks hooks;
  return hooks;
}

}  // namespace kq
