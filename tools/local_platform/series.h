// The market the local platform plays: ticks and one-minute bars of a few
// symbols, computed from a seed, so what it publishes live and what it serves
// as history agree and can be recomputed by a checker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data.pb.h"

namespace kqlocal {

class Series {
 public:
  Series(uint64_t seed, std::vector<std::string> symbols) : seed_(seed), symbols_(std::move(symbols)) {}
  const std::vector<std::string>& symbols() const { return symbols_; }

  // Tick number `i` of symbol `k`, stamped `t` (UTC seconds) and `nanos`.
  data::api::Tick tick(size_t k, uint64_t i, int64_t t, int32_t nanos) const;
  // The one-minute bar of symbol `k` that ends at UTC minute `minute`
  // (seconds / 60): the same bar whether served as history or published.
  data::api::Bar bar(size_t k, int64_t minute) const;
  // Bars of symbol `symbol` whose end lies in [start, end] (UTC seconds).
  data::api::Bars bars(const std::string& symbol, int64_t start, int64_t end) const;

 private:
  uint64_t mix(uint64_t a, uint64_t b, uint64_t c) const;
  uint64_t seed_;
  std::vector<std::string> symbols_;
};

}  // namespace kqlocal
