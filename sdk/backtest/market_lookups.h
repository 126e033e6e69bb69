// Market data during a backtest: the history fetches of the loader (on the
// backtest data channel, deadlines growing with the request), the quote and
// last-tick queries answered at the backtest clock, and the next-price
// search that prices market orders (the price map of the chunk being
// replayed, then the history service, then the last replayed price).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backtest/replay_record.h"
#include "backtest/symbol_table.h"
#include "data.pb.h"
#include "separate.bandwidth.service.pb.h"

namespace kq {

struct BacktestRun;

// ---- history fetches (loader threads and the strategy's thread) ----

// Symbols of a request: one '.' per "EXCH.CODE".
int calc_symbol_num(const std::string& symbols);
int tick_deadline_seconds(int symbol_count, int adjust);
int bar_deadline_seconds(int symbol_count, int frequency);
// 0 or the code of the last failed try (1014 by default; 1028 without a
// backtest data address, without a call).
int _md_get_ticks(const std::string& symbols, const std::string& start, const std::string& end,
                  data::api::Ticks& ticks);
int _md_get_bars(const std::string& symbols, int frequency, const std::string& start, const std::string& end,
                 data::api::Bars& bars);
// Daily bars over the span widened by three days on each side.
int _md_get_dailybars(const std::string& symbols, int frequency, const std::string& start, const std::string& end,
                      data::api::Bars& bars);
// The clock symbol's minute bars over [start, end], made here; always 0.
int _md_get_bars1(const std::string& start, const std::string& end, data::api::Bars& bars);

// ---- price map of the chunk being replayed ----

// For each subscribed symbol, the prices of the chunk at its smallest
// subscribed frequency, keyed by time in units of 1/10000 s; for one key the
// first price entered stays. Symbols are the run's ids (symbol_table.h):
// `ids[i]` is the id of record i.
//
// Only a market order asks for a next price, so the map of a chunk is made
// when first asked for, from the chunk's records where they lie. A chunk's
// records and ids must stay in place until the next chunk is set, or until
// keep() has made the map of the last one.
class PriceMap {
 public:
  void set_chunk(const QList& records, const uint32_t* ids);
  // A chunk of a cache file: `usable` is called once, when the map is made,
  // and gives how many of its first records may be read.
  void set_chunk(const char* file_records, const uint32_t* ids, std::function<size_t()> usable);
  // Makes the map of the chunk set last and lets go of its records.
  void keep(SymbolTable& symbols);
  // An empty map, as of a chunk without records.
  void forget();
  // The first point after key k (match_mode 0) or at or after it; false
  // when the chunk has none.
  bool next(SymbolTable& symbols, const std::string& symbol, int64_t k, bool at_or_after, double& price);

 private:
  struct Point {
    int64_t key;
    double price;
  };
  struct Entry {
    int32_t min_freq = -1;  // -1: not subscribed, the symbol's records add nothing
    // The last bar frequency field seen and its seconds: bars of one symbol
    // carry the same few texts, parsed once.
    uint64_t freq_field = 0;
    int32_t freq = -1;
    std::vector<Point> points;
  };
  void build(SymbolTable& symbols);
  Entry* entry(uint32_t id);
  void add_tick(uint32_t id, double created_at, double price);
  void add_bar(const SymbolTable& symbols, uint32_t id, const char* frequency, double bob, double eob, double open,
               double close);
  void add_point(Entry& e, double time, double price);

  // The chunk whose map is still to be made, while `pending_`.
  bool pending_ = false;
  const QList* list_ = nullptr;
  const char* file_records_ = nullptr;
  std::function<size_t()> usable_;
  const uint32_t* ids_ = nullptr;
  size_t count_ = 0;

  std::vector<Entry> entries_;  // by symbol id
  bool at_close_ = false;       // match_mode != 0, read when the map is made
  uint32_t clock_symbol_ = SymbolTable::kNone;
};

// A time as a key: to the nearest 1/10000 s. Records and the clock that
// asks for the next one are keyed alike.
inline int64_t price_key(double t) { return static_cast<int64_t>((t + 0.00005) * 10000); }
// A price not above this is no trade yet (a tick before the first deal,
// a bar without one), and one that is no finite number is no price: it
// never prices an order nor values a position.
inline bool usable_price(double p) { return p > 0.00001 && p < HUGE_VAL; }
// A bar's open counts from just after its bob: a market order at the clock
// takes the open of the bar that begins there (match_mode 0).
constexpr double kBarOpenDelay = 0.0001;

// ---- last replayed prices ----

// Price of the last replayed record of each symbol id, emptied at every end
// of day.
class LastPrices {
 public:
  void set(uint32_t id, double price) {
    if (id >= prices_.size()) prices_.resize(static_cast<size_t>(id) + 1, -1.0);
    prices_[id] = price;
  }
  // -1 when the symbol has none.
  double get(uint32_t id) const { return id < prices_.size() ? prices_[id] : -1.0; }
  void clear() { std::fill(prices_.begin(), prices_.end(), -1.0); }

 private:
  std::vector<double> prices_;
};

// ---- next price ----

double _get_pb_syboml_next_price_by_time(BacktestRun& run, const std::string& symbol, double t);
double _get_pb_syboml_next_price(BacktestRun& run, const std::string& symbol);
// 0 with `price` set, or -1 when the history service gave nothing usable.
int get_next_price_from_data_server(BacktestRun& run, const std::string& symbol, int frequency, double t,
                                    double& price);
double get_daily_bar_begin_datetime(const std::string& symbol, double t);

// ---- quotes at the clock ----

bool issubscribe_backtest(const BacktestRun& run, const std::string& symbol, const std::string& frequency);
bool issubscribe_symbol_backtest(const BacktestRun& run, const std::string& symbol, std::string& frequency);
// One entry per symbol of the comma list with a known price (the empty item
// between two commas counts as a symbol); 0 or the first failed history
// call's code.
int backtest_current_ticks(BacktestRun& run, const char* symbols, const char* fields, data::api::Ticks& ticks);
int backtest_current_prices(BacktestRun& run, const char* symbols, separate::api::LatestPriceRsp& prices);
// The last replayed tick of each symbol of the list (empty items skipped),
// asked of the history service for a subscribed one not yet replayed, or a
// tick holding only the symbol.
int backtest_get_ticks(BacktestRun& run, const char* symbols, data::api::Ticks& ticks, bool include_call_auction);
int _backtest_current_tick(const std::string& symbol, double t, data::api::Ticks& ticks);
int _backtest_current_bar(const std::string& symbol, const std::string& frequency, int64_t end, data::api::Bars& bars);

// ---- last replayed ticks ----

struct BacktestLastTickContext {
  bool updated = false;
  BackTestTick last_tick{};
  const BackTestTick* pending_tick = nullptr;  // the record being replayed
};
using LastTicks = std::map<std::string, BacktestLastTickContext, std::less<>>;
// The tick being replayed becomes the symbol's current one.
void set_pending_tick(LastTicks& ticks, const BackTestTick& tick);
// Copies the pending ticks before their park is freed.
void settle_pending_ticks(LastTicks& ticks);

}  // namespace kq
