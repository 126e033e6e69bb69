/*
 * Computes a deterministic market from a seed and serves it, along with a small backtest engine
 * and reference data, as Script defaults. BacktestMarket derives every price from mix of the seed,
 * a hash of the symbol and the time, so a test holding the same seed can recompute each bar and
 * tick it was served. Every handler is wrapped by engine_response, which parses the request bytes,
 * runs the typed function and serializes the reply only on success. FakeBacktestService keeps
 * cash, holdings, counters and answered orders under mu_; start resets them and must come before
 * place_orders, eod and finish of a run. Times arrive as China wall-clock text and are held as UTC
 * seconds.
 */
#include "backtest_fakes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kqfake {

namespace {

// Offset of China time from UTC in seconds: adding it to a UTC instant gives the China wall clock.
constexpr int64_t kChina = 28800;
constexpr int64_t kDay = 86400;

// Splits a comma list and drops empty items, so "a,,b," gives a and b, and an empty text gives
// nothing.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

// A 64-bit value fixed for each symbol text, so a symbol's base price and phase do not depend on
// call order.
uint64_t text_hash(const std::string& s) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  return h;
}

// Seconds since 00:00 China time; the second modulo keeps the result in [0, 86399] for negative t,
// e.g. t = -28801 gives (-1 % 86400 + 86400) % 86400 = 86399.
int64_t seconds_of_day(int64_t t) { return ((t + kChina) % kDay + kDay) % kDay; }

// Sessions as (open, close] seconds of the day, China time.
constexpr int64_t kSessions[2][2] = {{9 * 3600 + 1800, 11 * 3600 + 1800}, {13 * 3600, 15 * 3600}};

// "1d" maps to a day; any other text is read by its leading digits, so "60s" gives 60 and text
// without digits gives 1 rather than 0, keeping the later modulo by the frequency defined.
int frequency_seconds(const std::string& f) {
  if (f == "1d") return 86400;
  return std::max(1, std::atoi(f.c_str()));
}

template <class T>
grpc::Status parse_then(const std::string& bytes, T& req) {
  return req.ParseFromString(bytes) ? grpc::Status::OK : grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "bad request");
}

// Adapts a typed handler to Response::compute: bad bytes give INVALID_ARGUMENT without calling fn,
// and the reply is written only when fn returns OK, so a failed call leaves *out untouched.
template <class Req, class Rsp, class F>
Response engine_response(F fn) {
  return Response::compute([fn](const std::string& bytes, std::string* out) {
    Req req;
    if (!req.ParseFromString(bytes)) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "bad request");
    Rsp rsp;
    grpc::Status s = fn(req, &rsp);
    if (s.ok()) *out = rsp.SerializeAsString();
    return s;
  });
}

}  // namespace

// Needs at least year, month and day, with missing time fields left at 0; fewer than three numbers
// gives 0. timegm reads the fields as UTC, and subtracting the offset turns China wall time into
// the UTC instant, so 09:30 China becomes 01:30 UTC.
int64_t china_text_to_utc(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) < 3) return 0;
  struct tm tmv {};
  tmv.tm_year = y - 1900;
  tmv.tm_mon = mo - 1;
  tmv.tm_mday = d;
  tmv.tm_hour = h;
  tmv.tm_min = mi;
  tmv.tm_sec = s;
  return static_cast<int64_t>(timegm(&tmv)) - kChina;
}

// Shifts into China time first so gmtime_r, which works in UTC, yields the China wall clock
// whatever the process time zone; it inverts china_text_to_utc for whole seconds.
std::string utc_to_china_text(int64_t t) {
  time_t shifted = static_cast<time_t>(t + kChina);
  struct tm tmv;
  gmtime_r(&shifted, &tmv);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
  return buf;
}

int64_t china_date_of(int64_t t) { return t - seconds_of_day(t); }

// tm_wday is 0 for Sunday and 6 for Saturday; public holidays are not removed, so every Monday to
// Friday counts.
bool is_china_weekday(int64_t t) {
  time_t shifted = static_cast<time_t>(t + kChina);
  struct tm tmv;
  gmtime_r(&shifted, &tmv);
  return tmv.tm_wday != 0 && tmv.tm_wday != 6;
}

// ---------------------------------------------------------------------------
// Market
// ---------------------------------------------------------------------------

uint64_t BacktestMarket::mix(uint64_t a, uint64_t b) const {
  // Combines seed_, a and b into one 64-bit value; equal inputs always give equal output, which is
  // what lets a test recompute served data from the seed.
  uint64_t z = seed_ ^ (a * 0x9E3779B97F4A7C15ULL) ^ (b * 0xBF58476D1CE4E5B9ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A bar must end strictly after a session opens, at or before its close, and a whole number of
// frequencies after the open. With frequency 60 a bar ends at 09:31 but none at 09:30 itself,
// while 11:30 and 15:00 still qualify.
bool BacktestMarket::bar_ends_at(int frequency, int64_t eob) {
  if (!is_china_weekday(eob)) return false;
  const int64_t s = seconds_of_day(eob);
  for (const auto& session : kSessions)
    if (s > session[0] && s <= session[1] && (s - session[0]) % frequency == 0) return true;
  return false;
}

// Ticks fall on the kTickEvery grid from each session open, e.g. 09:30:03, 09:30:06.
bool BacktestMarket::tick_at(int64_t t) { return bar_ends_at(kTickEvery, t); }

// The base lies in [10, 29.99] and the phase in [0, 6.27], both fixed per symbol; the sine moves
// the price by up to 4% over time and the noise by up to 0.3% per instant. Rounding to cents makes
// each call for the same seed, symbol and t give the same value.
double BacktestMarket::price(const std::string& symbol, int64_t t) const {
  const uint64_t h = text_hash(symbol);
  const double base = 10.0 + static_cast<double>(mix(h, 1) % 2000) / 100.0;
  const double phase = static_cast<double>(mix(h, 2) % 628) / 100.0;
  const double wave = 0.04 * std::sin(static_cast<double>(t) / 3000.0 + phase);
  const double noise = (static_cast<double>(mix(h, static_cast<uint64_t>(t)) % 1001) - 500.0) / 500.0 * 0.003;
  return std::round(base * (1.0 + wave + noise) * 100.0) / 100.0;
}

data::api::Bar BacktestMarket::bar(const std::string& symbol, int frequency, int64_t eob) const {
  data::api::Bar b;
  b.set_symbol(symbol);
  // Only 86400 selects the daily shape; the frequency text is then "1d", otherwise the seconds
  // followed by "s", e.g. "300s".
  const bool daily = frequency == 86400;
  b.set_frequency(daily ? "1d" : std::to_string(frequency) + "s");
  // A daily bar's eob is the next midnight, so eob - kDay is its day's 00:00 China and the prices
  // are taken at 09:30 and 15:00 of that day; an intraday bar opens one frequency before eob.
  const int64_t close_at = daily ? eob - kDay + 15 * 3600 : eob;
  const int64_t open_at = daily ? eob - kDay + 9 * 3600 + 1800 : eob - frequency;
  const double open = price(symbol, open_at), close = price(symbol, close_at);
  b.set_open(static_cast<float>(open));
  b.set_close(static_cast<float>(close));
  // High and low sit one cent outside open and close, so the bar always contains both.
  b.set_high(static_cast<float>(std::max(open, close) + 0.01));
  b.set_low(static_cast<float>(std::min(open, close) - 0.01));
  // Volume is a multiple of 100 from 100 to 50000, varying with symbol and eob; amount is volume
  // times close.
  b.set_volume(static_cast<int64_t>(100 * (1 + mix(text_hash(symbol), static_cast<uint64_t>(eob) ^ 7) % 500)));
  b.set_amount(static_cast<double>(b.volume()) * close);
  b.set_pre_close(static_cast<float>(open));
  if (daily) {
    b.mutable_bob()->set_seconds(eob - kDay);
    b.mutable_eob()->set_seconds(eob);
  } else {
    b.mutable_bob()->set_seconds(eob - frequency);
    b.mutable_eob()->set_seconds(eob);
  }
  return b;
}

data::api::Tick BacktestMarket::tick(const std::string& symbol, int64_t t) const {
  data::api::Tick k;
  k.set_symbol(symbol);
  const double p = price(symbol, t);
  k.set_price(static_cast<float>(p));
  k.set_last_volume(static_cast<int32_t>(100 * (1 + mix(text_hash(symbol), static_cast<uint64_t>(t) ^ 3) % 50)));
  // cum_volume is set to this tick's own last_volume, not summed across ticks.
  k.set_cum_volume(k.last_volume());
  k.mutable_created_at()->set_seconds(t);
  // Five levels a cent apart around the price: level 0 bids p - 0.01 and asks p + 0.01, with
  // volumes 100 and 200.
  for (int level = 0; level < 5; ++level) {
    data::api::Quote* q = k.add_quotes();
    q->set_bid_p(static_cast<float>(p - 0.01 * (level + 1)));
    q->set_ask_p(static_cast<float>(p + 0.01 * (level + 1)));
    q->set_bid_v(100 * (level + 1));
    q->set_ask_v(100 * (level + 2));
  }
  return k;
}

data::api::Bars BacktestMarket::bars(const std::string& symbols, const std::string& frequency, int64_t start,
                                     int64_t end) const {
  data::api::Bars out;
  const std::vector<std::string> list = split_list(symbols);
  const int f = frequency_seconds(frequency);
  if (f == 86400) {
    // Daily bars are addressed by their start (bob), 00:00 China time.
    for (int64_t d = china_date_of(start); d <= end; d += kDay) {
      // The first day lies before start when start is not a midnight, so it is skipped; weekends
      // give no bar, and each bar is built with eob one day after its bob d.
      if (d < start || !is_china_weekday(d)) continue;
      for (const std::string& s : list) *out.add_data() = bar(s, f, d + kDay);
    }
    return out;
  }
  // Candidate end times advance by the frequency capped at 60 s, from start rounded up to that
  // step, and bar_ends_at keeps those on the session grid: for f = 300 every minute is tried and
  // only 09:35, 09:40, ... pass.
  const int64_t step = std::min<int64_t>(f, 60);
  for (int64_t t = (start + step - 1) / step * step; t <= end; t += step) {
    if (!bar_ends_at(f, t)) continue;
    // Symbols follow list order at each time, so the output is ordered by time first.
    for (const std::string& s : list) *out.add_data() = bar(s, f, t);
  }
  return out;
}

data::api::Ticks BacktestMarket::ticks(const std::string& symbols, int64_t start, int64_t end) const {
  data::api::Ticks out;
  const std::vector<std::string> list = split_list(symbols);
  // Start is rounded up to the tick grid, e.g. start 100 begins at 102.
  for (int64_t t = (start + kTickEvery - 1) / kTickEvery * kTickEvery; t <= end; t += kTickEvery) {
    if (!tick_at(t)) continue;
    for (const std::string& s : list) *out.add_data() = tick(s, t);
  }
  return out;
}

data::api::Bars BacktestMarket::bars_n(const std::string& symbol, const std::string& frequency, int count,
                                       int64_t end) const {
  data::api::Bars out;
  const int f = frequency_seconds(frequency);
  std::vector<data::api::Bar> found;
  if (f == 86400) {
    // Walks back day by day from the midnight of end's day until count bars are found or 60 days
    // are searched; a day counts when its bob is at or before end. Fewer bars come back when the
    // window runs out, none when count <= 0.
    for (int64_t d = china_date_of(end); static_cast<int>(found.size()) < count && d > end - 60 * kDay; d -= kDay)
      if (d <= end && is_china_weekday(d)) found.push_back(bar(symbol, f, d + kDay));
  } else {
    const int64_t step = std::min<int64_t>(f, 60);
    // Starts at end rounded down to the step and looks back at most 30 days, using the same step
    // and grid test as bars.
    for (int64_t t = end / step * step; static_cast<int>(found.size()) < count && t > end - 30 * kDay; t -= step)
      if (bar_ends_at(f, t)) found.push_back(bar(symbol, f, t));
  }
  // found holds the newest first; reversing returns time order.
  for (auto it = found.rbegin(); it != found.rend(); ++it) *out.add_data() = *it;
  return out;
}

data::api::Ticks BacktestMarket::ticks_n(const std::string& symbol, int count, int64_t end) const {
  data::api::Ticks out;
  std::vector<data::api::Tick> found;
  // Ticks look back at most 10 days from end rounded down to the tick grid.
  for (int64_t t = end / kTickEvery * kTickEvery; static_cast<int>(found.size()) < count && t > end - 10 * kDay;
       t -= kTickEvery)
    if (tick_at(t)) found.push_back(tick(symbol, t));
  for (auto it = found.rbegin(); it != found.rend(); ++it) *out.add_data() = *it;
  return out;
}

// Request times are China text converted to UTC; edit runs on the computed reply before
// serialization, and the status is always OK.
Response market_bars(const BacktestMarket& market, std::function<void(data::api::Bars&)> edit) {
  const BacktestMarket* m = &market;
  return engine_response<history::api::GetHistoryBarsReq, data::api::Bars>(
      [m, edit](const history::api::GetHistoryBarsReq& r, data::api::Bars* out) {
        *out = m->bars(r.symbols(), r.frequency(), china_text_to_utc(r.start_time()), china_text_to_utc(r.end_time()));
        if (edit) edit(*out);
        return grpc::Status::OK;
      });
}

Response market_ticks(const BacktestMarket& market, std::function<void(data::api::Ticks&)> edit) {
  const BacktestMarket* m = &market;
  return engine_response<history::api::GetHistoryTicksReq, data::api::Ticks>(
      [m, edit](const history::api::GetHistoryTicksReq& r, data::api::Ticks* out) {
        *out = m->ticks(r.symbols(), china_text_to_utc(r.start_time()), china_text_to_utc(r.end_time()));
        if (edit) edit(*out);
        return grpc::Status::OK;
      });
}

// Defaults for all four history methods; the N variants take one symbol, a count and only an end
// time.
FakeBacktestHistory::FakeBacktestHistory(const BacktestMarket& market) {
  const BacktestMarket* m = &market;
  script.set_default("GetHistoryBars", market_bars(market));
  script.set_default("GetHistoryTicks", market_ticks(market));
  script.set_default("GetHistoryBarsN", engine_response<history::api::GetHistoryBarsNReq, data::api::Bars>(
                                            [m](const history::api::GetHistoryBarsNReq& r, data::api::Bars* out) {
                                              *out = m->bars_n(r.symbol(), r.frequency(), r.count(),
                                                               china_text_to_utc(r.end_time()));
                                              return grpc::Status::OK;
                                            }));
  script.set_default("GetHistoryTicksN", engine_response<history::api::GetHistoryTicksNReq, data::api::Ticks>(
                                             [m](const history::api::GetHistoryTicksNReq& r, data::api::Ticks* out) {
                                               *out = m->ticks_n(r.symbol(), r.count(),
                                                                 china_text_to_utc(r.end_time()));
                                               return grpc::Status::OK;
                                             }));
}

// ---------------------------------------------------------------------------
// Backtest service
// ---------------------------------------------------------------------------

FakeBacktestService::FakeBacktestService(PriceAt price_at) : price_at_(std::move(price_at)) {
  using namespace backtest::api;
  // Each default captures this and calls an engine method that takes mu_ itself.
  script.set_default("Start", engine_response<BacktestReq, BacktestRsp>(
                                  [this](const BacktestReq& q, BacktestRsp* r) { return start(q, r); }));
  script.set_default("PlaceOrders", engine_response<PlaceOrdersReq, PlaceOrdersRsp>(
                                        [this](const PlaceOrdersReq& q, PlaceOrdersRsp* r) { return place_orders(q, r); }));
  script.set_default("EOD", engine_response<EODReq, EODRsp>([this](const EODReq& q, EODRsp* r) { return eod(q, r); }));
  script.set_default("Finish", engine_response<FinishReq, BacktestRes>(
                                   [this](const FinishReq& q, BacktestRes* r) { return finish(q, r); }));
}

// The pushed response runs place_orders for real, so fills and answered_ are recorded, then drops
// the reply and returns code; a retry with the same cl_ord_id gets the stored answer with no
// second fill. A request that fails to parse is not applied but still gets code.
void FakeBacktestService::lose_next_place_orders_answer(grpc::StatusCode code) {
  script.push("PlaceOrders", Response::compute([this, code](const std::string& bytes, std::string*) {
                backtest::api::PlaceOrdersReq req;
                backtest::api::PlaceOrdersRsp rsp;
                if (req.ParseFromString(bytes)) place_orders(req, &rsp);
                return grpc::Status(code, "answer lost");
              }));
}

// Returns a copy taken under mu_, so a test can read it while orders arrive.
std::vector<FakeFill> FakeBacktestService::fills() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fills_;
}

double FakeBacktestService::initial_cash() const {
  std::lock_guard<std::mutex> lock(mu_);
  return initial_cash_;
}

// Callers must already hold mu_. A symbol never traded gives a zero position; side is always 1 and
// the whole volume is available.
core::api::Position FakeBacktestService::position_of(const std::string& symbol) const {
  core::api::Position p;
  auto it = holdings_.find(symbol);
  const Holding h = it == holdings_.end() ? Holding() : it->second;
  p.set_account_id(strategy_id_);
  p.set_symbol(symbol);
  p.set_side(1);
  p.set_volume(h.volume);
  p.set_vwap(h.cost);
  p.set_vwap_diluted(h.cost);
  p.set_vwap_open(h.cost);
  p.set_available(h.volume);
  p.set_available_now(h.volume);
  return p;
}

// Values each held symbol with price_at_ at t; balance and available both equal the unspent cash,
// and nav adds the market value. Callers hold mu_.
core::api::Cash FakeBacktestService::cash_at(int64_t t) {
  double value = 0;
  for (const auto& kv : holdings_)
    if (kv.second.volume > 0) value += static_cast<double>(kv.second.volume) * price_at_(kv.first, t);
  core::api::Cash c;
  c.set_account_id(strategy_id_);
  c.set_available(available_);
  c.set_balance(available_);
  c.set_nav(available_ + value);
  c.set_market_value(value);
  return c;
}

performance::api::Indicator FakeBacktestService::indicator_at(int64_t t) {
  performance::api::Indicator ind;
  ind.set_account_id(strategy_id_);
  // Initial cash 100000 and nav 105000 give 0.05; win_ratio stays 0 until something is closed.
  ind.set_pnl_ratio(cash_at(t).nav() / initial_cash_ - 1.0);
  ind.set_open_count(opens_);
  ind.set_close_count(closes_);
  ind.set_win_count(wins_);
  ind.set_lose_count(losses_);
  ind.set_win_ratio(closes_ > 0 ? static_cast<double>(wins_) / closes_ : 0.0);
  ind.mutable_created_at()->set_seconds(t);
  ind.mutable_updated_at()->set_seconds(t);
  return ind;
}

grpc::Status FakeBacktestService::start(const backtest::api::BacktestReq& req, backtest::api::BacktestRsp* rsp) {
  std::lock_guard<std::mutex> lock(mu_);
  // Resets every run field so a new Start begins with full cash and no positions, fills or
  // remembered order ids; ids count starts: bt-1, bt-2, ...
  strategy_id_ = req.strategy_id();
  backtest_id_ = "bt-" + std::to_string(++starts_);
  initial_cash_ = req.initial_cash();
  commission_ratio_ = req.commission_ratio();
  available_ = initial_cash_;
  holdings_.clear();
  answered_.clear();
  fills_.clear();
  wins_ = losses_ = opens_ = closes_ = 0;
  rsp->set_backtest_id(backtest_id_);
  *rsp->mutable_cash() = cash_at(req.start_time().seconds());
  return grpc::Status::OK;
}

grpc::Status FakeBacktestService::place_orders(const backtest::api::PlaceOrdersReq& req,
                                               backtest::api::PlaceOrdersRsp* rsp) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> touched;
  // at becomes the latest created_at among new orders and values the returned cash; it stays 0
  // when every order is a repeat.
  int64_t at = 0;
  for (const core::api::Order& o : req.orders()) {
    auto seen = answered_.find(o.cl_ord_id());
    if (seen != answered_.end()) {  // a repeat: the same answer, no second fill
      *rsp->add_orders() = seen->second;
      // Repeats still add their symbol so the reply carries its position.
      touched.push_back(o.symbol());
      continue;
    }
    core::api::Order a = o;
    a.set_account_id(strategy_id_);
    at = std::max<int64_t>(at, o.created_at().seconds());
    const int64_t v = o.volume();
    const double p = o.price();
    const double amount = static_cast<double>(v) * p;
    const double commission = amount * commission_ratio_;
    // operator[] creates an empty holding for any symbol ordered, even when rejected; volume 0
    // keeps it out of valuation and eod.
    Holding& h = holdings_[o.symbol()];
    bool filled = false;
    if (o.side() == 1) {
      // A buy needs a positive volume and cash for amount plus commission. The average cost leaves
      // out commission: 100 at 10 then 100 at 12 gives (1000 + 1200) / 200 = 11.
      if (v > 0 && amount + commission <= available_) {
        h.cost = (h.cost * static_cast<double>(h.volume) + amount) / static_cast<double>(h.volume + v);
        h.volume += v;
        available_ -= amount + commission;
        ++opens_;
        filled = true;
      } else {
        a.set_ord_rej_reason(2);
      }
    } else {
      // A sell may not exceed the held volume; its pnl against average cost, net of commission, is
      // a win only above 0, so a break-even sell counts as a loss.
      if (v > 0 && h.volume >= v) {
        const double pnl = (p - h.cost) * static_cast<double>(v) - commission;
        (pnl > 0 ? wins_ : losses_)++;
        h.volume -= v;
        // Cost resets when flat so the next buy starts a fresh average.
        if (h.volume == 0) h.cost = 0;
        available_ += amount - commission;
        ++closes_;
        filled = true;
      } else {
        a.set_ord_rej_reason(3);
      }
    }
    // Fills are whole, at the order's own volume and price; the rejected path sets status 8 and
    // keeps the reject reason set above.
    if (filled) {
      a.set_status(3);
      a.set_filled_volume(v);
      a.set_filled_vwap(p);
      a.set_filled_amount(amount);
      a.set_filled_commission(commission);
      fills_.push_back({o.cl_ord_id(), o.symbol(), o.side(), o.position_effect(), v, p, commission});
    } else {
      a.set_status(8);
    }
    // Storing the answer by cl_ord_id is what makes a repeated request return it without a second
    // fill.
    answered_[o.cl_ord_id()] = a;
    *rsp->add_orders() = a;
    touched.push_back(o.symbol());
  }
  // One position per touched symbol, in name order.
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (const std::string& s : touched) *rsp->add_positions() = position_of(s);
  *rsp->mutable_cash() = cash_at(at);
  return grpc::Status::OK;
}

grpc::Status FakeBacktestService::eod(const backtest::api::EODReq& req, backtest::api::EODRsp* rsp) {
  std::lock_guard<std::mutex> lock(mu_);
  // Cash, held positions in name order, and the indicator are all valued at the request's date.
  const int64_t t = req.date().seconds();
  *rsp->mutable_cash() = cash_at(t);
  for (const auto& kv : holdings_)
    if (kv.second.volume > 0) *rsp->add_positions() = position_of(kv.first);
  *rsp->mutable_indicator() = indicator_at(t);
  return grpc::Status::OK;
}

grpc::Status FakeBacktestService::finish(const backtest::api::FinishReq& req, backtest::api::BacktestRes* rsp) {
  std::lock_guard<std::mutex> lock(mu_);
  // backtest_id is that of the last start.
  const int64_t t = req.date().seconds();
  rsp->set_backtest_id(backtest_id_);
  *rsp->mutable_cash() = cash_at(t);
  *rsp->mutable_indicator() = indicator_at(t);
  return grpc::Status::OK;
}

grpc::Status FakeBacktestService::entrustable(const backtest::api::GetEntrustableVolumeBySymbolReq& req,
                                              backtest::api::GetEntrustableVolumeBySymbolRsp* rsp) {
  std::lock_guard<std::mutex> lock(mu_);
  const double p = req.price();
  // Whole units the cash buys at the price, ignoring commission: 1000 at price 3 gives 333; a
  // price of 0 or less gives 0.
  rsp->set_max_entrustable_volume(p > 0 ? static_cast<int32_t>(available_ / p) : 0);
  auto it = holdings_.find(req.symbol());
  rsp->set_available_volume(it == holdings_.end() ? 0 : static_cast<int32_t>(it->second.volume));
  rsp->set_margin_per_unit(p);
  return grpc::Status::OK;
}

FakeBacktestQuery::FakeBacktestQuery(FakeBacktestService& engine) {
  using namespace backtest::api;
  // Only a pointer to engine is kept, so the engine must outlive the query's script.
  FakeBacktestService* e = &engine;
  script.set_default("GetEntrustableVolumeBySymbol",
                     engine_response<GetEntrustableVolumeBySymbolReq, GetEntrustableVolumeBySymbolRsp>(
                         [e](const GetEntrustableVolumeBySymbolReq& q, GetEntrustableVolumeBySymbolRsp* r) {
                           return e->entrustable(q, r);
                         }));
}

void serve_backtest_reference(FakeFundamental& fundamental, const std::vector<std::string>& symbols) {
  fundamental.script.set_default(
      "GetTradingDates",
      engine_response<fundamental::api::GetTradingDatesReq, fundamental::api::GetTradingDatesRsp>(
          [](const fundamental::api::GetTradingDatesReq& q, fundamental::api::GetTradingDatesRsp* r) {
            // A calendar as the platform's: published from 1990 to 2100.
            const int64_t from = std::max(china_date_of(china_text_to_utc(q.start_date())),
                                          china_text_to_utc("1990-01-01 00:00:00"));
            const int64_t to = std::min(china_text_to_utc(q.end_date()), china_text_to_utc("2100-12-31 00:00:00"));
            for (int64_t d = from; d <= to; d += kDay)
              if (is_china_weekday(d)) r->add_dates()->set_seconds(d);
            return grpc::Status::OK;
          }));
  // Built once from symbols and returned unchanged on every call.
  data::api::InstrumentInfos infos;
  for (const std::string& s : symbols) {
    data::api::InstrumentInfo* info = infos.add_data();
    info->set_symbol(s);
    info->set_sec_type(1);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // set_multiplier is deprecated in the generated message; the warning is silenced only around
    // this call.
    info->set_multiplier(1);
#pragma GCC diagnostic pop
  }
  fundamental.script.set_default("GetInstrumentInfos", Response::ok(infos));
}

}  // namespace kqfake
