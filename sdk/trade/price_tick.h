// The price tick of a symbol, for the completion of market-making quotes.
// The smart re-order manager (sdk/trade, with the order cache) registers
// its instrument table's lookup here during static initialisation; until it
// does, every symbol has the tick 0.01, as a symbol the manager does not
// know.
#pragma once

#include <string>

namespace kq {

struct PriceTickHook {
  // CSmartReorderManager::get_price_tick. Strategy's thread.
  double (*get_price_tick)(const char* symbol) = nullptr;
};

PriceTickHook& price_tick_hook();

// The registered lookup's answer, or 0.01.
double get_price_tick(const std::string& symbol);

}  // namespace kq
