/*
 * Generates repeatable market data for a fixed list of symbols. Every field of a tick or a
 * one-minute bar comes from mix, which hashes the seed with the symbol index, a tick or minute
 * number and a field tag. The same inputs therefore give the same message each time, and bars
 * collects bar results over a time range.
 */
#include "series.h"

#include <algorithm>

namespace kqlocal {

// a is the symbol index, b the tick or minute number and c a field tag, so each field draws its
// own value.
uint64_t Series::mix(uint64_t a, uint64_t b, uint64_t c) const {
  // splitmix64 over the seed and the coordinates: stable across platforms.
  uint64_t z = seed_ ^ (a * 0x9E3779B97F4A7C15ULL) ^ (b * 0xBF58476D1CE4E5B9ULL) ^ (c * 0x94D049BB133111EBULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

data::api::Tick Series::tick(size_t k, uint64_t i, int64_t t, int32_t nanos) const {
  data::api::Tick tick;
  tick.set_symbol(symbols_[k]);
  const float base = 10.0f + 5.0f * static_cast<float>(k);
  // Price stays within base to base + 1.99, for example 15.00 to 16.99 for k = 1, inside the low
  // and high set below.
  const float price = base + 0.01f * static_cast<float>(mix(k, i, 1) % 200);
  tick.set_price(price);
  tick.set_open(base);
  tick.set_high(base + 2.0f);
  tick.set_low(base - 0.01f);
  tick.set_last_volume(static_cast<int32_t>(100 * (1 + mix(k, i, 2) % 50)));
  tick.set_cum_volume(static_cast<int64_t>(1000 * (i + 1)));
  tick.set_last_amount(static_cast<double>(price) * tick.last_volume());
  tick.mutable_created_at()->set_seconds(t);
  tick.mutable_created_at()->set_nanos(nanos);
  // Five book levels step one cent further from the price on each side, with bids below and asks
  // above.
  for (int level = 0; level < 5; ++level) {
    auto* q = tick.add_quotes();
    q->set_bid_p(price - 0.01f * static_cast<float>(level + 1));
    q->set_bid_v(static_cast<int64_t>(100 * (level + 1)));
    q->set_ask_p(price + 0.01f * static_cast<float>(level + 1));
    q->set_ask_v(static_cast<int64_t>(100 * (level + 2)));
  }
  return tick;
}

data::api::Bar Series::bar(size_t k, int64_t minute) const {
  data::api::Bar bar;
  bar.set_symbol(symbols_[k]);
  bar.set_frequency("60s");
  const float base = 10.0f + 5.0f * static_cast<float>(k);
  const float open = base + 0.01f * static_cast<float>(mix(k, static_cast<uint64_t>(minute), 3) % 200);
  const float close = base + 0.01f * static_cast<float>(mix(k, static_cast<uint64_t>(minute), 4) % 200);
  bar.set_open(open);
  bar.set_close(close);
  bar.set_high(std::max(open, close) + 0.05f);
  bar.set_low(std::min(open, close) - 0.05f);
  bar.set_volume(static_cast<int64_t>(1000 + mix(k, static_cast<uint64_t>(minute), 5) % 9000));
  bar.set_amount(static_cast<double>(bar.volume()) * close);
  // Minute 2 covers seconds 60 to 120.
  bar.mutable_bob()->set_seconds((minute - 1) * 60);
  bar.mutable_eob()->set_seconds(minute * 60);
  return bar;
}

data::api::Bars Series::bars(const std::string& symbol, int64_t start, int64_t end) const {
  data::api::Bars out;
  for (size_t k = 0; k < symbols_.size(); ++k) {
    if (symbols_[k] != symbol) continue;
    // The start is rounded up to a whole minute: start 61 gives minute 2, ending at 120, while
    // start 60 gives minute 1, ending at 60. An unknown symbol yields an empty list.
    for (int64_t m = (start + 59) / 60; m * 60 <= end; ++m) *out.add_data() = bar(k, m);
  }
  return out;
}

}  // namespace kqlocal
