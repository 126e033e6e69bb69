// The exchange with the backtest service (Start, EOD, Finish), the reference
// tables a run loads first (trading calendar, instruments) or sets up once
// (exchange hours), and the clean-up after a run.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "backtest.pb.h"

namespace kq {

// Seconds of the day (China time) as (from, to) pairs, filled once per
// process by init_exchange_info: closed windows and stock trading windows.
extern std::vector<std::pair<int, int>> g_base_close_time;
extern std::vector<std::pair<int, int>> g_stock_open_time;

// The trading calendar (into g_trade_dates) and the instrument table; 0 or
// the code of the failed calendar load (1017 by default). A failed
// instrument load only fills the extended error message.
int fundamental_init();
void init_exchange_info();
// The closing second of the day of the symbol's exchange; 0 for a symbol
// without ".", an exchange not in the table, and before the first run.
int get_close_of_exchange_from_symbol(const std::string& symbol);

// Start: opens the backtest and starts the book. 0 without a call when no
// strategy id is set.
int backtest_start_req();
// End of day at `date`: the book takes the service's cash, positions and
// indicator. 5 tries, 1 s apart.
int backtest_eod(double date);
// Delivers "backtest-finished", closes the backtest and delivers the final
// "core.api.Indicator". 5 tries, 1 s apart.
int backtest_finish_req();
void set_pb_trade_status_by_finish(const backtest::api::BacktestRes& res);

// The end of every run: clock events, schedules, prices, subscriptions,
// queued trade answers and replayed ticks go; the calendar, the instrument
// and exchange tables and the book stay.
void back_test_clear();

}  // namespace kq
