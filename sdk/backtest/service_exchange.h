// The exchange with the backtest service (Start, EOD, Finish), the reference
// tables a run loads first (trading calendar, instruments) and the exchange
// hours.
#pragma once

#include <string>

#include "backtest.pb.h"

namespace kq {

struct BacktestRun;

// The trading calendar and the instrument table (kept by the engine for the
// process; the last trading date of the period's calendar also in the run);
// 0 or the code of the failed calendar load (1017 by default). A failed
// instrument load only fills the extended error message.
int fundamental_init(BacktestRun& run);
// Makes the exchange table known to get_close_of_exchange_from_symbol; the
// first run of the process does it.
void init_exchange_info();
// The closing second of the day of the symbol's exchange; 0 for a symbol
// without ".", an exchange not in the table, and before the first run.
int get_close_of_exchange_from_symbol(const std::string& symbol);

// Start: opens the backtest and starts the book. 0 without a call when no
// strategy id is set.
int backtest_start_req(BacktestRun& run);
// End of day at `date`: the book takes the service's cash, positions and
// indicator. 5 tries, 1 s apart.
int backtest_eod(BacktestRun& run, double date);
// Delivers "backtest-finished", closes the backtest and delivers the final
// "core.api.Indicator". 5 tries, 1 s apart.
int backtest_finish_req(BacktestRun& run);
void set_pb_trade_status_by_finish(BacktestRun& run, const backtest::api::BacktestRes& res);

}  // namespace kq
