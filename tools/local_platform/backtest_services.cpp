#include "backtest_services.h"

namespace kqlocal {

namespace {

// Positions are valued at the close of the series' last minute bar.
kqfake::FakeBacktestService::PriceAt close_of(const Series& series) {
  return [&series](const std::string& symbol, int64_t t) {
    for (size_t k = 0; k < series.symbols().size(); ++k)
      if (series.symbols()[k] == symbol) return static_cast<double>(series.bar(k, t / 60).close());
    return 0.0;
  };
}

}  // namespace

BacktestServices::BacktestServices(kqfake::FakeServer& server, const Series& series)
    : service_(close_of(series)), query_(service_) {
  kqfake::serve_backtest_reference(fundamental_, series.symbols());
  server.add(&service_);
  server.add(&query_);
  server.add(&fundamental_);
}

}  // namespace kqlocal
