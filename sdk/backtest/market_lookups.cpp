/*
 * Answers the backtest's price and quote questions outside the replay loop. History fetches build
 * their requests from the config and call the history service, with a deadline that grows with the
 * symbol count. PriceMap takes a replayed chunk, as a record list or in file form. It lazily
 * builds per-symbol points keyed by price_key, at each subscribed symbol's lowest frequency, and
 * answers the next price after a key. Without a point, the next price is fetched from the service,
 * and failing that the last price is used. Quotes at the clock try the replay's current price,
 * then the latest subscribed bar or tick, then a daily bar.
 */
#include "backtest/market_lookups.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "backtest/book.h"
#include "backtest/clock.h"
#include "backtest/engine.h"
#include "backtest/load_plan.h"
#include "backtest/replay_record.h"
#include "backtest/run.h"
#include "backtest/service_exchange.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/timeutil.h"
#include "data/data_queries.h"
#include "live/subscribe_manage.h"
#include "records/converters.h"
#include "records/field_copy.h"
#include "rpc/backtest_services.h"
#include "rpc/call.h"

namespace kq {

namespace {

using History = BacktestHistoryService;

// The loader's retry rule: 1024 counted failures end it.
constexpr int kFetchMaxCounted = 1023;
// Three days added on each side of a daily bar fetch's window.
constexpr int64_t kDailyMarginSeconds = 259200;

// Picks a tier by symbol count: under 10, under 100, under 200, then the rest.
int deadline_by_count(int n, const int (&table)[4]) {
  return n < 10 ? table[0] : n < 100 ? table[1] : n < 200 ? table[2] : table[3];
}

// Null gives no items. With keep_empty, 'a,,b,' gives a, an empty item, b and a final empty item;
// without it, only a and b.
std::vector<std::string> split_commas(const char* text, bool keep_empty) {
  std::vector<std::string> out;
  if (!text) return out;
  const char* start = text;
  for (;;) {
    const char* comma = std::strchr(start, ',');
    std::string item(start, comma ? static_cast<size_t>(comma - start) : std::strlen(start));
    if (keep_empty || !item.empty()) out.push_back(std::move(item));
    if (!comma) return out;
    start = comma + 1;
  }
}

// The replay clock truncated to whole seconds.
int64_t clock_seconds() { return static_cast<int64_t>(_get_pb_mk_time()); }

// The record of a history reply that comes next for a clock keyed k: the
// first by time whose key lies after k (match_mode 0), or at or after it
// (otherwise), as the price map's next() chooses; among records of one key
// the earliest, then the first of the reply, as the map keeps them. Records
// are keyed as the map keys them and a reply need not be in time order, so
// that a record prices an order alike wherever a park or chunk ends.
class NextRecord {
 public:
  // k is the clock's key; at_close turns on at-or-after matching, as match_mode does for the price
  // map.
  NextRecord(int64_t k, bool at_close) : k_(k), at_close_(at_close) {}
  // Keeps the smallest key past k; among equal keys it keeps the smallest time at, and among equal
  // times the first offered. With k=100 and no at_close, offers keyed 100, 105 and 103 leave the
  // one keyed 103. Unusable prices are ignored.
  void offer(double at, double keyed_at, double price) {
    if (!usable_price(price)) return;
    const int64_t key = price_key(keyed_at);
    if (at_close_ ? key < k_ : key <= k_) return;
    if (found_ && (key > key_ || (key == key_ && at >= at_))) return;
    found_ = true;
    key_ = key;
    at_ = at;
    price_ = price;
  }
  // Returns -1 when no offer qualified, leaving price as it was.
  int result(double& price) const {
    if (!found_) return -1;
    price = price_;
    return 0;
  }

 private:
  int64_t k_;
  bool at_close_;
  bool found_ = false;
  int64_t key_ = 0;
  double at_ = 0;
  double price_ = 0;
};

// Times as the replay's records hold them: a tick's with its nanoseconds,
// a bar's in whole seconds (the converters); false for one the search
// cannot compute with (a reply may carry any number).
bool tick_time(const google::protobuf::Timestamp& ts, double& t) {
  t = records::seconds_of(ts);
  return record_time_valid(t);
}

bool bar_time(const google::protobuf::Timestamp& ts, double& t) {
  t = static_cast<double>(ts.seconds());
  return record_time_valid(t);
}

// Returns -1 when the fetch fails or no tick qualifies; each tick is keyed and ordered by its own
// time.
int fetch_next_tick_price(const std::string& symbol, const std::string& start, const std::string& end, int64_t k,
                          double& price) {
  data::api::Ticks ticks;
  if (_md_get_ticks(symbol, start, end, ticks) != 0) return -1;
  NextRecord next(k, get_config()->match_mode != 0);
  for (const data::api::Tick& tick : ticks.data()) {
    double at;
    if (tick_time(tick.created_at(), at)) next.offer(at, at, tick.price());
  }
  return next.result(price);
}

// In close mode, bars are keyed and ordered by their end and give their close. Otherwise they are
// ordered by their begin but keyed at begin plus kBarOpenDelay, as PriceMap::add_bar keys them.
int fetch_next_bar_price(const std::string& symbol, int frequency, const std::string& start, const std::string& end,
                         int64_t k, double& price) {
  data::api::Bars bars;
  if (_md_get_bars(symbol, frequency, start, end, bars) != 0) return -1;
  const bool at_close = get_config()->match_mode != 0;
  NextRecord next(k, at_close);
  for (const data::api::Bar& bar : bars.data()) {
    double at;
    if (!bar_time(at_close ? bar.eob() : bar.bob(), at)) continue;
    // The bar that begins at the clock gives its open, as in the map.
    if (at_close) {
      next.offer(at, at, bar.close());
    } else {
      next.offer(at, at + kBarOpenDelay, bar.open());
    }
  }
  return next.result(price);
}

int fetch_next_daily_price(const std::string& symbol, const std::string& start, const std::string& end, int64_t k,
                           double& price) {
  data::api::Bars bars;
  if (_md_get_dailybars(symbol, 86400, start, end, bars) != 0) return -1;
  const bool at_close = get_config()->match_mode != 0;
  // The seconds after the bar's start at which the symbol's exchange closes, so the close-mode end
  // is bob + close + 1.
  const int64_t close = get_close_of_exchange_from_symbol(symbol);
  NextRecord next(k, at_close);
  for (const data::api::Bar& bar : bars.data()) {
    // A daily bar is known by its start: the replay ends it at its
    // exchange's close of that day (copy_msg_to_bar), whatever end the
    // service gives it (a platform may give the next midnight, which would
    // take the day before's close).
    double bob;
    if (!bar_time(bar.bob(), bob)) continue;
    if (at_close) {
      const double eob = bob + static_cast<double>(close) + 1;
      next.offer(eob, eob, bar.close());
    } else {
      const double begins = get_daily_bar_begin_datetime(symbol, bob);
      next.offer(begins, begins, bar.open());
    }
  }
  return next.result(price);
}

}  // namespace

// ---------------------------------------------------------------------------
// History fetches
// ---------------------------------------------------------------------------

int calc_symbol_num(const std::string& symbols) {
  // Symbols are counted by their dots, one per 'EXCH.CODE': 'SHSE.600000,SZSE.000001' gives 2.
  return static_cast<int>(std::count(symbols.begin(), symbols.end(), '.'));
}

// E.g. 150 symbols give 900 seconds unadjusted and 1800 adjusted.
int tick_deadline_seconds(int n, int adjust) {
  static const int kPlain[4] = {300, 600, 900, 1800};
  static const int kAdjusted[4] = {300, 900, 1800, 3600};
  return deadline_by_count(n, adjust == 0 ? kPlain : kAdjusted);
}

// 60-second and daily bars use the shorter table: 50 symbols give 900 seconds there and 1800 at
// other frequencies.
int bar_deadline_seconds(int n, int frequency) {
  static const int kMinuteOrDaily[4] = {300, 900, 1800, 3600};
  static const int kOther[4] = {300, 1800, 3600, 7200};
  return deadline_by_count(n, frequency == 60 || frequency == 86400 ? kMinuteOrDaily : kOther);
}

// Adjustment and its end time come from the config; the call uses the tick deadline and the
// loader's count of failures.
int _md_get_ticks(const std::string& symbols, const std::string& start, const std::string& end,
                  data::api::Ticks& ticks) {
  CConfig* cfg = get_config();
  history::api::GetHistoryTicksReq req;
  req.set_symbols(symbols);
  req.set_start_time(start);
  req.set_end_time(end);
  req.set_adjust(cfg->adjust);
  req.set_adjust_end_time(cfg->backtest_end_time);
  CallSpec spec{"GetHistoryTicks", ERR_CALL_HISTORY_SERVICE, false,
                tick_deadline_seconds(calc_symbol_num(symbols), cfg->adjust), kFetchMaxCounted};
  return Rpc<History>::message<&History::Stub::GetHistoryTicks>(spec, req, ticks);
}

int _md_get_bars(const std::string& symbols, int frequency, const std::string& start, const std::string& end,
                 data::api::Bars& bars) {
  CConfig* cfg = get_config();
  history::api::GetHistoryBarsReq req;
  req.set_symbols(symbols);
  // The service takes '1d' for daily bars and '<n>s' otherwise, e.g. 300 gives '300s'.
  if (frequency == 86400) {
    req.set_frequency("1d");
  } else {
    char f[16];
    std::snprintf(f, sizeof f, "%ds", frequency);
    req.set_frequency(f);
  }
  req.set_start_time(start);
  req.set_end_time(end);
  req.set_adjust(cfg->adjust);
  req.set_adjust_end_time(cfg->backtest_end_time);
  CallSpec spec{"GetHistoryBars", ERR_CALL_HISTORY_SERVICE, false,
                bar_deadline_seconds(calc_symbol_num(symbols), frequency), kFetchMaxCounted};
  return Rpc<History>::message<&History::Stub::GetHistoryBars>(spec, req, bars);
}

int _md_get_dailybars(const std::string& symbols, int frequency, const std::string& start, const std::string& end,
                      data::api::Bars& bars) {
  // Widens the window by kDailyMarginSeconds on each side before fetching; the frequency is passed
  // through unchanged.
  const std::string from = utc2str(strtime2utc(start.c_str()) - kDailyMarginSeconds);
  const std::string to = utc2str(strtime2utc(end.c_str()) + kDailyMarginSeconds);
  return _md_get_bars(symbols, frequency, from, to, bars);
}

// Makes minute bars of kTimeSymbol locally, without any service call: [a, a+60], [a+60, a+120] and
// so on, with the remainder as the last bar. A 150-second window gives bars ending at 60, 120 and
// 150; a window of 60 seconds or less gives one bar from start to end.
int _md_get_bars1(const std::string& start, const std::string& end, data::api::Bars& bars) {
  bars.Clear();
  const int64_t a = strtime2utc(start.c_str());
  const int64_t b = strtime2utc(end.c_str());
  int64_t last = a;
  auto add = [&bars](int64_t bob, int64_t eob) {
    data::api::Bar* bar = bars.add_data();
    bar->set_symbol(kTimeSymbol);
    bar->set_frequency("60s");
    bar->mutable_bob()->set_seconds(bob);
    bar->mutable_eob()->set_seconds(eob);
  };
  for (int64_t off = a + 60; off < b; off += 60) {
    add(off - 60, off);
    last = off;
  }
  add(last, b);
  return 0;
}

// ---------------------------------------------------------------------------
// Price map
// ---------------------------------------------------------------------------

void PriceMap::set_chunk(const QList& records, const uint32_t* ids) {
  // Only records the chunk; points are built at the next keep or next call, so the records and ids
  // must stay alive until then.
  pending_ = true;
  list_ = &records;
  file_records_ = nullptr;
  ids_ = ids;
  count_ = records.size();
}

// The file form's record count is read from usable when the build runs, not now, so records
// written after this call are included.
void PriceMap::set_chunk(const char* file_records, const uint32_t* ids, std::function<size_t()> usable) {
  pending_ = true;
  list_ = nullptr;
  file_records_ = file_records;
  usable_ = std::move(usable);
  ids_ = ids;
  count_ = 0;
}

void PriceMap::keep(SymbolTable& symbols) {
  // Builds a pending chunk now, after which the map no longer reads the chunk's memory.
  if (pending_) build(symbols);
}

void PriceMap::forget() {
  // Drops any pending chunk and every point, but keeps the entries and their min_freq.
  pending_ = false;
  list_ = nullptr;
  file_records_ = nullptr;
  usable_ = nullptr;
  ids_ = nullptr;
  count_ = 0;
  for (Entry& e : entries_) e.points.clear();
}

PriceMap::Entry* PriceMap::entry(uint32_t id) {
  // kNone gives null; otherwise the entries grow to cover id, with new ones default-constructed.
  if (id == SymbolTable::kNone) return nullptr;
  if (id >= entries_.size()) entries_.resize(static_cast<size_t>(id) + 1);
  return &entries_[id];
}

void PriceMap::add_point(Entry& e, double time, double price) {
  // Points stay sorted by key, one per key, and the first price of a key is kept. With keys 10 and
  // 20, a 15 is inserted between them while a second 20 is ignored; records arriving in order take
  // the append.
  const int64_t key = price_key(time);
  std::vector<Point>& pts = e.points;
  if (pts.empty() || pts.back().key < key) {
    pts.push_back({key, price});
    return;
  }
  auto it = std::lower_bound(pts.begin(), pts.end(), key, [](const Point& p, int64_t k) { return p.key < k; });
  if (it == pts.end() || it->key != key) pts.insert(it, {key, price});
}

void PriceMap::add_tick(uint32_t id, double created_at, double price) {
  // Only symbols whose lowest subscribed frequency is ticks take tick points.
  if (id >= entries_.size()) return;  // not subscribed
  Entry& e = entries_[id];
  if (e.min_freq == 0 && usable_price(price)) add_point(e, created_at, price);
}

void PriceMap::add_bar(const SymbolTable& symbols, uint32_t id, const char* frequency, double bob, double eob,
                       double open, double close) {
  // Only bars at the symbol's lowest subscribed frequency give points, and never those of the
  // clock symbol. The frequency text's first eight bytes are compared as one integer to skip
  // reparsing while a symbol keeps one frequency, so the text needs eight readable bytes.
  if (id >= entries_.size() || id == clock_symbol_) return;
  Entry& e = entries_[id];
  if (e.min_freq < 0) return;
  uint64_t field;
  std::memcpy(&field, frequency, sizeof field);
  // '1d' parses as daily, and other texts by their leading number, e.g. '60s' as 60.
  if (e.freq < 0 || field != e.freq_field) {
    e.freq_field = field;
    e.freq = std::strcmp(frequency, "1d") == 0 ? 86400 : static_cast<int>(std::strtol(frequency, nullptr, 10));
  }
  if (e.freq != e.min_freq || !usable_price(at_close_ ? close : open)) return;
  // Close mode keys the close at the bar's end; open mode keys the open at the daily begin time
  // for daily bars, else at the bar's start plus kBarOpenDelay.
  if (at_close_) {
    add_point(e, eob, close);
  } else if (e.freq == 86400) {
    add_point(e, get_daily_bar_begin_datetime(symbols.name(id), bob), open);
  } else {
    add_point(e, bob + kBarOpenDelay, open);
  }
}

namespace {

// Skips the record's first byte, its kind, and copies the field bytewise, which needs no
// alignment.
template <class T>
T field_at(const char* record, size_t offset) {
  T v;
  std::memcpy(&v, record + 1 + offset, sizeof v);
  return v;
}

}  // namespace

void PriceMap::build(SymbolTable& symbols) {
  // Rebuilds from scratch: every entry's points and min_freq are reset. Then min_freq is set from
  // the subscription manager, interning each symbol so that its entry exists. Records whose id has
  // no entry are skipped.
  for (Entry& e : entries_) {
    e.points.clear();
    e.min_freq = -1;
  }
  std::map<std::string, int32_t> min_freq;
  g_subscribe_manage.get_pb_min_symbol_freq_new(min_freq);
  for (const auto& kv : min_freq)
    if (Entry* e = entry(symbols.intern(kv.first))) e->min_freq = kv.second;
  at_close_ = get_config()->match_mode != 0;
  clock_symbol_ = symbols.intern(kTimeSymbol);
  // The file form's count is fixed here, at build time.
  if (usable_) count_ = usable_();
  for (size_t i = 0; i < count_; ++i) {
    const uint32_t id = ids_[i];
    if (id >= entries_.size()) continue;
    if (list_) {
      const ReplayRecord& r = (*list_)[i];
      if (r.kind == kTickRecord) {
        add_tick(id, r.tick.created_at, r.tick.price);
      } else {
        add_bar(symbols, id, r.bar.frequency, r.bar.bob, r.bar.eob, r.bar.open, r.bar.close);
      }
      continue;
    }
    // Only the fields used are read out of the file form.
    const char* rec = file_records_ + i * kFileRecordSize;
    if (static_cast<uint8_t>(rec[0]) == kTickRecord) {
      add_tick(id, field_at<double>(rec, offsetof(BackTestTick, created_at)),
               field_at<float>(rec, offsetof(BackTestTick, price)));
    } else {
      add_bar(symbols, id, rec + 1 + offsetof(Bar, frequency), field_at<double>(rec, offsetof(Bar, bob)),
              field_at<double>(rec, offsetof(Bar, eob)), field_at<float>(rec, offsetof(Bar, open)),
              field_at<float>(rec, offsetof(Bar, close)));
    }
  }
  // The chunk is forgotten once built, while its points stay until the next build or forget.
  pending_ = false;
  list_ = nullptr;
  file_records_ = nullptr;
  usable_ = nullptr;
  ids_ = nullptr;
  count_ = 0;
}

bool PriceMap::next(SymbolTable& symbols, const std::string& symbol, int64_t k, bool at_or_after, double& price) {
  // Builds a pending chunk first. at_or_after takes the first point keyed k or later, otherwise
  // the first strictly later one. An id outside the entries, or no such point, gives false with
  // price untouched.
  if (pending_) build(symbols);
  const uint32_t id = symbols.find(symbol);
  if (id >= entries_.size()) return false;
  const std::vector<Point>& pts = entries_[id].points;
  auto p = at_or_after
               ? std::lower_bound(pts.begin(), pts.end(), k, [](const Point& a, int64_t v) { return a.key < v; })
               : std::upper_bound(pts.begin(), pts.end(), k, [](int64_t v, const Point& a) { return v < a.key; });
  if (p == pts.end()) return false;
  price = p->price;
  return true;
}

// ---------------------------------------------------------------------------
// Next price
// ---------------------------------------------------------------------------

double get_daily_bar_begin_datetime(const std::string& symbol, double t) {
  // Symbols naming CFFEX, SHSE or SZSE keep the given time. Others begin 3 hours earlier, and on
  // Monday two days more, so a Monday 00:00 start gives Friday 21:00.
  if (symbol.find("CFFEX") != std::string::npos || symbol.find("SHSE") != std::string::npos ||
      symbol.find("SZSE") != std::string::npos)
    return t;
  return weekday(static_cast<long>(t)) == 1 ? t - 172800 - 10800 : t - 10800;
}

// Tries a short window first, a minute after t for ticks and a day after t for bars, then the
// whole span up to the run's load_to; daily bars go straight to load_to. Each window starts at t
// truncated, while the key price_key(t) decides which record qualifies.
int get_next_price_from_data_server(BacktestRun& run, const std::string& symbol, int frequency, double t,
                                    double& price) {
  const int64_t whole = static_cast<int64_t>(t);
  const std::string from = utc2str(whole);
  const int64_t k = price_key(t);
  if (frequency == 0) {
    if (fetch_next_tick_price(symbol, from, utc2str(static_cast<int64_t>(t + 60)), k, price) == 0) return 0;
    return fetch_next_tick_price(symbol, from, run.load_to, k, price);
  }
  if (frequency == 86400) return fetch_next_daily_price(symbol, from, run.load_to, k, price);
  if (fetch_next_bar_price(symbol, frequency, from, utc2str(static_cast<int64_t>(t + 86400)), k, price) == 0) return 0;
  return fetch_next_bar_price(symbol, frequency, from, run.load_to, k, price);
}

// Falls back in order: first the price map, then the history service when the symbol is in the
// run's list, then the last replayed price, and 0 when that is negative.
double _get_pb_syboml_next_price_by_time(BacktestRun& run, const std::string& symbol, double t) {
  // An order's own creation time that no record can have (a Timestamp out
  // of its range) has no price there: the computations below would wrap.
  if (!record_time_valid(t)) return 0;
  double price = 0;
  // The clock keyed as the records are: truncated, a clock at a tick's
  // millisecond could fall a key below the tick's own and take its price.
  if (run.price_map.next(run.symbols, symbol, price_key(t), get_config()->match_mode != 0, price))
    return price;
  const int f = get_symbol_min_freq(run.symbol_list, symbol);
  if (f >= 0) {
    KQ_LOG_INFO("get_next_price_from_data_server: " << symbol << " freq:" << f
                                                    << " time:" << utc2str(static_cast<int64_t>(t)));
    if (get_next_price_from_data_server(run, symbol, f, t, price) == 0) {
      KQ_LOG_INFO("get_next_price_from_data_server successful, price: " << price);
      return price;
    }
    KQ_LOG_INFO("get_next_price_from_data_server fail, return last price.");
  }
  const double last = run.last_prices.get(run.symbols.find(symbol));
  return last >= 0 ? last : 0.0;
}

double _get_pb_syboml_next_price(BacktestRun& run, const std::string& symbol) {
  // Looks up the next price at the replay clock.
  return _get_pb_syboml_next_price_by_time(run, symbol, _get_pb_mk_time());
}

// ---------------------------------------------------------------------------
// Quotes at the clock
// ---------------------------------------------------------------------------

bool issubscribe_backtest(const BacktestRun& run, const std::string& symbol, const std::string& frequency) {
  // Also true when a subscribing change of the run contains the symbol as a substring of its
  // symbols text and has the same frequency in any case. Unsubscribing changes are skipped, not
  // set against earlier ones.
  if (g_subscribe_manage.issubscribe(symbol.c_str(), frequency.c_str())) return true;
  for (const SubOptContext& r : run.subscription_changes) {
    if (r.unsubscribe) continue;
    if (r.symbols.find(symbol) != std::string::npos && strcasecmp(r.frequency.c_str(), frequency.c_str()) == 0)
      return true;
  }
  return false;
}

bool issubscribe_symbol_backtest(const BacktestRun& run, const std::string& symbol, std::string& frequency) {
  // The subscription manager's lowest frequency wins. Otherwise the change with the lowest
  // parsable frequency, the first one on ties, gives its frequency text.
  if (g_subscribe_manage.get_pb_min_freq_by_symbol(symbol.c_str(), frequency)) return true;
  int32_t best = -1;
  const SubOptContext* found = nullptr;
  for (const SubOptContext& r : run.subscription_changes) {
    if (r.unsubscribe || r.symbols.find(symbol) == std::string::npos) continue;
    const int32_t f = CSubscribeManage::freq_to_int(r.frequency.c_str());
    if (f < 0) continue;
    if (!found || f < best) {
      best = f;
      found = &r;
    }
  }
  if (!found) return false;
  frequency = found->frequency;
  return true;
}

int _backtest_current_tick(const std::string& symbol, double t, data::api::Ticks& ticks) {
  // Asks for one tick, the latest up to t, leaving out ticks without volume.
  CConfig* cfg = get_config();
  history::api::GetHistoryTicksNReq req;
  req.set_symbol(symbol);
  req.set_count(1);
  req.set_end_time(utc2str(static_cast<int64_t>(t)));
  req.set_adjust(cfg->adjust);
  req.set_adjust_end_time(cfg->backtest_end_time);
  req.set_filter_zero_volume(true);
  return GetHistoryTicksN(req, ticks);
}

int _backtest_current_bar(const std::string& symbol, const std::string& frequency, int64_t end,
                          data::api::Bars& bars) {
  // Asks for one bar of that frequency, the latest up to end.
  CConfig* cfg = get_config();
  history::api::GetHistoryBarsNReq req;
  req.set_symbol(symbol);
  req.set_frequency(frequency);
  req.set_count(1);
  req.set_end_time(utc2str(end));
  req.set_adjust(cfg->adjust);
  req.set_adjust_end_time(cfg->backtest_end_time);
  return GetHistoryBarsN(req, bars);
}

namespace {

// backtest_current: the price of each symbol at the clock, `emit` called
// once per symbol that has one.
template <class Emit>
int prices_at_clock(const BacktestRun& run, const char* symbols, Emit emit) {
  // Empty items are kept, so each comma-separated slot is looked up. A failing fetch returns its
  // code at once, with the symbols before it already emitted.
  const double clock = _get_pb_mk_time();
  const int64_t whole = static_cast<int64_t>(clock);
  for (const std::string& s : split_commas(symbols, true)) {
    // A positive current replay price is used as it is.
    const double p = _get_pb_syboml_cur_price(run, s);
    if (p > 0) {
      emit(s, p);
      continue;
    }
    std::string f;
    if (issubscribe_symbol_backtest(run, s, f)) {
      if (strcasecmp(f.c_str(), "tick") != 0) {
        data::api::Bars bars;
        if (int rc = _backtest_current_bar(s, f, whole, bars)) return rc;
        if (bars.data_size() > 0) emit(s, bars.data(0).close());
      } else {
        data::api::Ticks ticks;
        if (int rc = _backtest_current_tick(s, clock, ticks)) return rc;
        if (ticks.data_size() > 0) emit(s, ticks.data(0).price());
      }
      continue;
    }
    // An unsubscribed symbol takes a daily bar up to the day's midnight. The bar is taken a second
    // earlier when intraday is 0 and the clock is before 54900 seconds into the day (15:15).
    int64_t e = get_date_from_datetime(whole);
    if (get_config()->intraday == 0 && get_abstime_from_utc(whole) < 54900) e -= 1;
    data::api::Bars bars;
    if (int rc = _backtest_current_bar(s, "1d", e, bars)) return rc;
    if (bars.data_size() > 0) emit(s, bars.data(0).close());
  }
  return 0;
}

}  // namespace

int backtest_current_ticks(BacktestRun& run, const char* symbols, const char* /*fields*/, data::api::Ticks& ticks) {
  // Fields are ignored; each tick carries only the symbol, the price as a float and the clock in
  // whole seconds.
  const int64_t whole = clock_seconds();
  return prices_at_clock(run, symbols, [&](const std::string& s, double p) {
    data::api::Tick* t = ticks.add_data();
    t->set_symbol(s);
    t->set_price(static_cast<float>(p));
    t->mutable_created_at()->set_seconds(whole);
  });
}

int backtest_current_prices(BacktestRun& run, const char* symbols, separate::api::LatestPriceRsp& prices) {
  // Same lookup, with the price kept as a double.
  const int64_t whole = clock_seconds();
  return prices_at_clock(run, symbols, [&](const std::string& s, double p) {
    separate::api::LatestPrice* lp = prices.add_data();
    lp->set_symbol(s);
    lp->set_last_price(p);
    lp->mutable_created_at()->set_seconds(whole);
  });
}

int backtest_get_ticks(BacktestRun& run, const char* symbols, data::api::Ticks& ticks, bool /*include_call_auction*/) {
  // Empty items are skipped, and each named symbol yields one entry. That entry is the pending
  // tick when updated, else the last settled tick, else a fetched tick when subscribed at ticks,
  // else an entry with only the symbol.
  for (const std::string& s : split_commas(symbols, false)) {
    auto it = run.last_ticks.find(s);
    if (it != run.last_ticks.end()) {
      BackTestTick current = it->second.updated && it->second.pending_tick ? *it->second.pending_tick
                                                                           : it->second.last_tick;
      copy_backtest_tick_to_msg(current, *ticks.add_data());
      continue;
    }
    if (issubscribe_backtest(run, s, "Tick")) {
      data::api::Ticks got;
      if (int rc = _backtest_current_tick(s, _get_pb_mk_time(), got)) return rc;
      if (got.data_size() > 0) {
        *ticks.add_data() = got.data(0);
        continue;
      }
    }
    ticks.add_data()->set_symbol(s);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Last replayed ticks
// ---------------------------------------------------------------------------

void set_pending_tick(LastTicks& ticks, const BackTestTick& tick) {
  // Keeps a pointer to the tick, not a copy, so the tick must stay alive until
  // settle_pending_ticks copies it. The symbol is read up to LEN_SYMBOL bytes, so it needs no
  // terminator.
  std::string_view sym(tick.symbol, strnlen(tick.symbol, LEN_SYMBOL));
  auto it = ticks.find(sym);
  if (it == ticks.end()) it = ticks.emplace(std::string(sym), BacktestLastTickContext()).first;
  it->second.pending_tick = &tick;
  it->second.updated = true;
}

void settle_pending_ticks(LastTicks& ticks) {
  // Copies each updated symbol's pending tick into last_tick and clears its mark; symbols without
  // the mark are left unchanged.
  for (auto& kv : ticks) {
    if (!kv.second.updated) continue;
    if (kv.second.pending_tick) kv.second.last_tick = *kv.second.pending_tick;
    kv.second.pending_tick = nullptr;
    kv.second.updated = false;
  }
}

}  // namespace kq
