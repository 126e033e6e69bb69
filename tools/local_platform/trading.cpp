/*
 * Makes the trading fakes answer empty, then has the exchange serve their trade service.
 */
#include "trading.h"

namespace kqlocal {

LocalTrading::LocalTrading(kqfake::LoopbackExchange::Publish publish) : exchange_("local", std::move(publish)) {
  fakes_.answer_empty();
  exchange_.serve(fakes_.trade);
}

}  // namespace kqlocal
