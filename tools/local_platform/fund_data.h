// The local platform's fund-data and instrument services: a small fixed set
// of reference data, the same on every run, so that examples can call the
// fundamentals functions offline.
//
// - GetTradingDatesByYear: every weekday of the years asked (1990 to 2100 at
//   most) is a trading day; each record at the China midnight of its day.
// - GetSymbolInfos: SHSE.600000 and SZSE.000001 (those of them asked for).
// - GetDailyBasic, GetDailyValuation: one record per weekday of the range,
//   for the one symbol asked, with a few computed indicators.
// Every other method of the six services answers "not implemented".
#pragma once

#include <memory>

#include "fake_server.h"
#include "fund_fakes.h"

namespace kqlocal {

// Adds the services to `server` (before it starts); keep the result as long
// as the server runs.
std::unique_ptr<kqfake::FakeFundData> serve_fund_data(kqfake::FakeServer& server);

}  // namespace kqlocal
