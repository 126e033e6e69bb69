// What the backtest hands to the layers below it, registered while the
// library loads: the run and its clock (runtime), schedules (worker), the
// exchange close times (bar converter), the subscription clock (kqi_subscribe),
// the quote queries (data) and the trading functions' backtest branches
// (trade).
#include "backtest/book.h"
#include "backtest/clock.h"
#include "backtest/market_lookups.h"
#include "backtest/order_placement.h"
#include "backtest/playback_run.h"
#include "backtest/service_exchange.h"
#include "data/backtest_hooks.h"
#include "live/live_hooks.h"
#include "records/records_hooks.h"
#include "runtime/runtime_hooks.h"
#include "trade/backtest_trade_hooks.h"

namespace kq {
namespace {

struct RegisterBacktest {
  RegisterBacktest() {
    BacktestHooks& run = backtest_hooks();
    run.playback_run = &md_playback_run;
    run.clock = &_get_pb_mk_time;
    run.schedule = &backtest_schedule;
    set_exchange_close_lookup(&get_close_of_exchange_from_symbol);
    set_pb_subscribe_hooks(&_get_pb_mk_time, &reset_pb_time);

    BacktestQueryHooks queries;
    queries.current_ticks = &backtest_current_ticks;
    queries.latest_prices = &backtest_current_prices;
    queries.get_ticks = &backtest_get_ticks;
    set_backtest_query_hooks(queries);

    BacktestTradeHooks& trade = backtest_trade_hooks();
    trade.place_order = &backtest_place_order;
    trade.close_all_positions = &backtest_close_all_positions;
    trade.get_entrustable_volume = &backtest_get_entrustable_volume_by_symbol;
    trade.get_orders = &backtest_get_orders;
    trade.get_unfinished_orders = &backtest_get_unfinished_orders;
    trade.get_cash = &backtest_get_cash;
    trade.get_positions = &backtest_get_positions;
    trade.get_execrpts = &backtest_get_execrpt;
  }
} g_register_backtest;

}  // namespace
}  // namespace kq
