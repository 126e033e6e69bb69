// What the records layer needs from the layers above it, in one place. A
// hook that is not registered is skipped.
#pragma once

#include <string>

namespace kq {

// The seconds after the start of a daily bar at which the exchange of
// `symbol` closes (0 when unknown): the end of a daily Bar made from a
// message.
// Registered by the backtest (sdk/backtest) with its exchange table
// (get_close_of_exchange_from_symbol); until then every symbol gives 0.
using ExchangeCloseLookup = int (*)(const std::string& symbol);
void set_exchange_close_lookup(ExchangeCloseLookup lookup) noexcept;

}  // namespace kq
