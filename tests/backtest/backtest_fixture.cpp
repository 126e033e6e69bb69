/*
 * A gtest fixture that runs backtests against fake platform services on one loopback server and
 * records what the SDK delivers through its two event callbacks. SetUp fixes the time zone,
 * publishes the fixture as `current`, starts the server with the fakes, moves into a fresh
 * temporary directory, points the SDK configuration at the server in run mode 2, replaces retry
 * pauses with a recorder and installs the callbacks; TearDown undoes these steps. The C callback
 * turns known records into a `Seen` summary, while the protobuf callback keeps only the name. Both
 * append to `seen` under `mu`, and `run` clears that list first, so each run is read on its own.
 */
#include "backtest_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/call_policy_internal.h"
#include "core/config.h"
#include "kqcsdk.h"
#include "kqdef.h"
#include "runtime/backtest_mode.h"
#include "trade.service.pb.h"

namespace kqtest {

// The free callbacks reach the fixture only through this pointer. It is set in SetUp and cleared
// in TearDown, so an event delivered outside a test is dropped.
BacktestRun* BacktestRun::current = nullptr;
const char* const BacktestRun::kStrategy = "strategy-bt";

namespace {

// The printf attribute lets the compiler check the arguments against the format. The result is cut
// at 511 characters, because vsnprintf never writes past the 512-byte buffer.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// A record is decoded only when both the name and the exact byte size match its C struct. Any
// other pair falls through to the raw-text branch.
Seen summarise(const char* name, const void* data, int size) {
  Seen s;
  s.name = name;
  const std::string n = name;
  if (n == "data.api.Bar" && size == static_cast<int>(sizeof(Bar))) {
    const Bar* b = static_cast<const Bar*>(data);
    s.symbol = b->symbol;
    s.time = b->eob;
    s.price = b->close;
    s.what = fmt("%s %s %.0f %.4f %.4f", b->symbol, b->frequency, b->eob, b->open, b->close);
  } else if (n == "data.api.Tick" && size == static_cast<int>(sizeof(Tick))) {
    const Tick* t = static_cast<const Tick*>(data);
    s.symbol = t->symbol;
    s.time = t->created_at;
    s.price = t->price;
    s.what = fmt("%s %.3f %.4f", t->symbol, t->created_at, t->price);
  } else if (n == "core.api.Order" && size == static_cast<int>(sizeof(Order))) {
    const Order* o = static_cast<const Order*>(data);
    // Ids go into their own fields but never into `what`. `Seen::operator==` compares only pb,
    // name and what, so ids that change from run to run do not break equality.
    s.cl_ord_id = o->cl_ord_id;
    s.status = o->status;
    s.symbol = o->symbol;
    s.price = o->price;
    s.volume = o->volume;
    s.what = fmt("%s side=%d status=%d price=%.4f volume=%lld filled=%lld", o->symbol, o->side, o->status, o->price,
                 o->volume, o->filled_volume);
  } else if (n == "core.api.ExecRpt" && size == static_cast<int>(sizeof(ExecRpt))) {
    const ExecRpt* r = static_cast<const ExecRpt*>(data);
    s.cl_ord_id = r->cl_ord_id;
    s.symbol = r->symbol;
    s.price = r->price;
    s.volume = r->volume;
    s.what = fmt("%s side=%d price=%.4f volume=%lld", r->symbol, r->side, r->price, r->volume);
  } else if (n == "core.api.Position" && size == static_cast<int>(sizeof(Position))) {
    const Position* p = static_cast<const Position*>(data);
    s.symbol = p->symbol;
    s.volume = p->volume;
    s.price = p->price;
    s.what = fmt("%s volume=%lld price=%.4f fpnl=%.4f", p->symbol, p->volume, p->price, p->fpnl);
  } else if (n == "core.api.Cash" && size == static_cast<int>(sizeof(Cash))) {
    const Cash* c = static_cast<const Cash*>(data);
    // For cash, `price` carries the nav, and for the indicator it carries pnl_ratio, which the
    // golden test compares.
    s.price = c->nav;
    s.what = fmt("nav=%.4f available=%.4f fpnl=%.4f", c->nav, c->available, c->fpnl);
  } else if (n == "core.api.Indicator" && size == static_cast<int>(sizeof(Indicator))) {
    const Indicator* i = static_cast<const Indicator*>(data);
    s.price = i->pnl_ratio;
    s.what = fmt("pnl_ratio=%.8f open=%d close=%d win=%d lose=%d", i->pnl_ratio, i->open_count, i->close_count,
                 i->win_count, i->lose_count);
  } else {
    // An unknown name keeps its payload bytes verbatim as text, with `size` taken as their length.
    // A null payload gives an empty string.
    s.what = std::string(static_cast<const char*>(data ? data : ""), data ? static_cast<size_t>(size) : 0);
  }
  return s;
}

void on_c(const char* name, const void* data, int size) {
  BacktestRun* t = BacktestRun::current;
  if (!t) return;
  t->record(summarise(name, data, size));
}

// Only the name is kept. This is enough to compare the order of the two callbacks, and `record`
// never passes these events to on_event.
void on_pb(const char* name, const void*, int) {
  BacktestRun* t = BacktestRun::current;
  if (!t) return;
  Seen s;
  s.pb = true;
  s.name = name;
  t->record(s);
}

}  // namespace

// Fills are priced from the same seeded market that serves history. `market` is declared before
// `service`, so it exists before any call can reach this lambda.
BacktestRun::BacktestRun()
    : service([this](const std::string& symbol, int64_t t) { return market.price(symbol, t); }) {}

// The lock covers only the append. on_event may place orders that deliver further events back into
// record, and holding the non-recursive mutex across that call would lock it twice.
void BacktestRun::record(const Seen& s) {
  {
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back(s);
  }
  if (!s.pb && on_event) on_event(s);
}

void BacktestRun::set_tz(const char* tz) {
  // tzset makes the new TZ take effect for the C library's local-time conversions.
  setenv("TZ", tz, 1);
  tzset();
}

void BacktestRun::SetUp() {
  // The zone the process was started in: CTest runs these tests once in
  // China time and once in UTC, with the same expectations. China time when
  // none was given.
  static const std::string zone = [] {
    const char* tz = getenv("TZ");
    return std::string(tz && *tz ? tz : "Asia/Shanghai");
  }();
  set_tz(zone.c_str());
  // This is set before the callbacks are installed, so no event arrives while it is still null.
  current = this;
  server.add(&service);
  server.add(&query);
  server.add(&history);
  server.add(&fundamental);
  ASSERT_TRUE(server.start());
  kqfake::serve_backtest_reference(fundamental, {"SHSE.600000", "SZSE.000001"});

  // mkdtemp overwrites the XXXXXX in place, so `templ` then holds the directory it created.
  char templ[] = "/tmp/kqbacktest.XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  workdir = templ;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  olddir = cwd;
  // The cache path is relative, so changing into the directory keeps each test's cache apart.
  ASSERT_EQ(chdir(workdir.c_str()), 0);

  kq::CConfig* cfg = kq::get_config();
  cfg->set_token("tok-backtest");
  cfg->term_serv_addr = server.address();
  cfg->backtest_addr = server.address();
  cfg->fundamental_addr = server.address();
  cfg->history_addr = server.address();
  cfg->addr_query_ok.store(true);
  cfg->query_result = 0;
  kqi_set_strategy_id(kStrategy);
  kqi_set_mode(2);
  // Pauses are appended under the same `mu` that sleeps() reads under.
  kq::set_retry_sleep_for_tests([this](int64_t ms) {
    std::lock_guard<std::mutex> lock(mu);
    recorded_sleeps.push_back(ms);
  });
  kqi_set_event_callback(&on_c);
  kqi_set_event_callback_pb(&on_pb);
}

// Callbacks are removed before `current` is cleared. The directory is left before it is deleted,
// and the error_code overload keeps a failed removal from throwing.
void BacktestRun::TearDown() {
  kqi_set_event_callback(nullptr);
  kqi_set_event_callback_pb(nullptr);
  current = nullptr;
  kq::set_retry_sleep_for_tests(nullptr);
  if (!olddir.empty() && chdir(olddir.c_str()) != 0) ADD_FAILURE() << "cannot return to " << olddir;
  boost::system::error_code ec;
  if (!workdir.empty()) boost::filesystem::remove_all(workdir, ec);
}

void BacktestRun::configure(const std::string& start, const std::string& end, int check_cache) {
  // These values are shared by every test. The golden test's indicator check assumes 1000000 and
  // 0.0001, so a change here must be matched there.
  kqi_set_backtest_config(start.c_str(), end.c_str(), 1000000.0, 1.0, 0.0001, 0.0, 0.0, 0.0, 0.0, 0, 0, check_cache);
}

int BacktestRun::run() {
  {
    std::lock_guard<std::mutex> lock(mu);
    // Only events are cleared; recorded sleeps build up over the whole test.
    seen.clear();
  }
  return kqi_run();
}

std::vector<Seen> BacktestRun::c_events() const {
  std::lock_guard<std::mutex> lock(mu);
  std::vector<Seen> out;
  for (const Seen& s : seen)
    if (!s.pb) out.push_back(s);
  return out;
}

std::vector<Seen> named(const std::vector<Seen>& events, const std::string& name) {
  std::vector<Seen> out;
  for (const Seen& s : events)
    if (s.name == name) out.push_back(s);
  return out;
}

std::vector<Seen> BacktestRun::events_named(const std::string& name) const { return named(c_events(), name); }

// This bypasses the C API and hands the order straight to the backtest mode. The filled-in result
// is discarded, and only the return code reaches the caller.
int BacktestRun::place_market(const std::string& symbol, int side, int effect, long long volume) {
  core::api::Orders orders;
  core::api::Order* o = orders.add_data();
  o->set_symbol(symbol);
  o->set_side(side);
  o->set_position_effect(effect);
  o->set_order_type(2);
  o->set_volume(volume);
  core::api::Orders result;
  return kq::backtest_mode().place_order(orders, result);
}

// Returns a copy, so the caller can read it while the recorder keeps appending.
std::vector<int64_t> BacktestRun::sleeps() {
  std::lock_guard<std::mutex> lock(mu);
  return recorded_sleeps;
}

}  // namespace kqtest
