// One backtest run: everything a run reads and changes, in one object. The
// engine (backtest/engine.h) makes the object of the next run as soon as the
// previous run ends (and when the library loads), so that the schedules and
// subscription changes registered before kqi_run land in it; kqi_run runs
// it, and a new run is a new object: nothing of a run reaches the next but
// what the engine keeps on purpose (the book until the next Start, the
// clock, the calendar and instrument table, the id counters, the loader).
// Strategy thread only; nothing is locked.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "backtest/book.h"
#include "backtest/clock.h"
#include "backtest/market_lookups.h"
#include "backtest/replay_cache.h"
#include "live/subscribe_manage.h"

namespace kq {

class BacktestEngine;

constexpr int64_t kNoTradingDate = INT64_MIN;

// Where a replay from a cache file found damaged part-way stopped: the live
// replay that loads the rest skips the records the file replayed.
struct ReplayResume {
  bool active = false;
  // By symbol id: the time of the symbol's last record replayed from the
  // file, and how many of its records with that time are still to skip.
  std::vector<double> last_time;
  std::vector<uint32_t> at_last;
  double max_time = -HUGE_VAL;  // no later record is skipped
  size_t replayed = 0;          // records replayed from the file
};

struct BacktestRun {
  explicit BacktestRun(BacktestEngine& owner) : engine(owner), clock_symbol(symbols.intern(kTimeSymbol)) {}
  BacktestRun(const BacktestRun&) = delete;
  BacktestRun& operator=(const BacktestRun&) = delete;

  BacktestEngine& engine;
  // ---- clock events and loading ----
  std::deque<BacktestEvent> events;
  std::vector<ScheduleSetting> schedules;  // registered schedules; events from them after "init"
  // The data window still to be loaded, "%Y-%m-%d %H:%M:%S" China time.
  std::string load_from;
  std::string load_to;
  // The sticky error: once set the replay stops with it.
  int trade_error = 0;
  // The last trading date of the calendar loaded for the period (UTC second
  // of its China midnight), kNoTradingDate when it had none.
  int64_t calendar_last = kNoTradingDate;

  // ---- subscriptions ----
  // The subscriptions as a data request list (see load_plan.h).
  std::string symbol_list;
  // Changes made by kqi_subscribe / kqi_unsubscribe and not yet applied.
  std::vector<SubOptContext> subscription_changes;
  // Changes made during the replay (the recording's trailer says so).
  int32_t subscription_change_count = 0;
  // Clock at the last change; -1 when none waits.
  double last_subscription_change = -1.0;

  // ---- the account ----
  Book book;
  // PlaceOrders answers waiting for the current callback to return.
  std::deque<BacktestTradeEvent> trade_events;

  // ---- replayed market data ----
  SymbolTable symbols;
  const uint32_t clock_symbol;  // the id of kTimeSymbol
  LastPrices last_prices;
  PriceMap price_map;  // of the chunk being replayed
  LastTicks last_ticks;

  // ---- the replay cache ----
  std::string cache_path;
  CacheFile cache_file;  // the file is_in_cache accepted, until replayed
  ReplayResume resume;
};

}  // namespace kq
