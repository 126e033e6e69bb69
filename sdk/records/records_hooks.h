// What the records layer needs from the layers above it, in one place. A
// hook that is not registered is skipped.
#pragma once

#include <string>

namespace kq {

// The seconds after the start of a daily bar at which the exchange of
// `symbol` closes (0 when unknown): the end of a daily Bar made from a
// message.
// Pointed at the backtest's exchange table when the backtest registers with
// the runtime (set_backtest_mode, runtime/backtest_mode.h); until then every
// symbol gives 0.
using ExchangeCloseLookup = int (*)(const std::string& symbol);
void set_exchange_close_lookup(ExchangeCloseLookup lookup) noexcept;

}  // namespace kq
