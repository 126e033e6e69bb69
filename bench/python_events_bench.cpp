// Events per second delivered to a Python function that does nothing
// (through cbridge's event bridge), beside the same events delivered to an
// empty C callback, in two settings:
//
//  1. Backtest replay: kqi_run in backtest mode replays 1,000,000 one-minute
//     bars of 100 symbols (the backtest benchmark's data: the loopback fake
//     history and fundamentals, first run recorded to the replay cache, the
//     timed runs replayed from it). Three receivers, interleaved per round
//     (which goes first rotates): the Python function, an empty C callback
//     on the protobuf form (the same serialized bytes Python gets; the
//     difference is the bridge and the interpreter), an empty C callback on
//     the C records (what bench_backtest measures). The rate is every event
//     of the run (bars, the clock's, init, finish) over kqi_run's time.
//  2. Live queue: serialized five-level ticks put into the live queue as the
//     MQTT thread does, then taken off by kqi_poll; the Python function
//     beside an empty C protobuf callback, interleaved.
// Each prints min/median/max over the rounds.
//
//   bench_python_events [--rounds R] [--events N] [--skip-live]
//
// The interpreter is embedded; cbridge is imported from beside the tests'
// copy of libkq3-c.so (which exports the internals the fakes and the queue
// hook need) with the repository's stand-in kq package, as the tests do.
// The fakes are compiled in and use the generated code of that library:
// this program links no second copy of it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backtest_bench_data.h"
#include "data.pb.h"
#include "kqcsdk.h"
#include "runtime/live_queue.h"

namespace {

using Clock = std::chrono::steady_clock;

using Data = kqbench::BacktestBenchData;
constexpr long long kBars = Data::kBars;

void empty_callback(const char*, const void*, int) {}

long long g_counted = 0;
long long g_counted_bars = 0;
void counting_callback(const char* name, const void*, int) {
  ++g_counted;
  if (std::strcmp(name, "data.api.Bar") == 0) ++g_counted_bars;
}

struct Stats {
  const char* what;
  std::vector<double> rates;
  void report() const {
    std::vector<double> s = rates;
    std::sort(s.begin(), s.end());
    std::printf("  %-40s min %10.0f  median %10.0f  max %10.0f events/s\n", what, s.front(), s[s.size() / 2],
                s.back());
  }
};

bool python(const std::string& code) { return PyRun_SimpleString(code.c_str()) == 0; }

// The receivers: each makes itself the only registered callback.
void use_python_handler(const char* handler) {
  kqi_set_event_callback(nullptr);
  if (!python(std::string("cbridge.py_kqi_set_data_callback(") + handler + ")")) std::exit(1);
}
void use_c_pb(kq_event_callback cb) {
  kqi_set_event_callback(nullptr);
  kqi_set_event_callback_pb(cb);
}
void use_c_records(kq_event_callback cb) {
  kqi_set_event_callback_pb(nullptr);
  kqi_set_event_callback(cb);
}

// ---- backtest replay ------------------------------------------------------------

struct Replay {
  std::string symbols, start, end;
  long long events = 0;  // every event of one run

  // One run; the seconds kqi_run took (through py_kqi_run when `from_python`).
  double run(int check_cache, bool from_python) {
    kqi_set_backtest_config(start.c_str(), end.c_str(), 1000000.0, 1, 0, 0, 0, 0, 0, 0, 0, check_cache);
    if (kqi_subscribe(symbols.c_str(), "60s", 0) != 0) return -1;
    int rc = 0;
    const auto t0 = Clock::now();
    if (from_python) {
      rc = python("rc = cbridge.py_kqi_run()\nassert rc == 0, rc\n") ? 0 : -1;
    } else {
      rc = kqi_run();
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    if (rc != 0) {
      std::fprintf(stderr, "backtest run failed: code %d\n", rc);
      return -1;
    }
    return secs;
  }
};

int bench_replay(int rounds) {
  Data data;
  if (!data.start_serving()) return 1;
  Replay replay{data.symbols, data.start, data.end};

  // The first run records the cache and counts the events.
  use_c_pb(counting_callback);
  if (replay.run(0, false) < 0) return 1;
  if (g_counted_bars != kBars) {
    std::fprintf(stderr, "the replay delivered %lld bars, not %lld\n", g_counted_bars, kBars);
    return 1;
  }
  replay.events = g_counted;
  // Python receives every one of them, whole, in a run from the cache.
  if (!python("count = [0, 0]\n"
              "def counting(name, payload):\n"
              "    count[0] += 1\n"
              "    if name == 'data.api.Bar' and payload: count[1] += 1\n"))
    return 1;
  use_python_handler("counting");
  if (replay.run(1, true) < 0) return 1;
  if (!python("assert count == [" + std::to_string(replay.events) + ", " + std::to_string(kBars) + "], count\n"))
    return 1;

  std::printf("backtest replay from the cache: %d symbols, %lld bars, %lld events a run (%s - %s), %d rounds\n",
              Data::kSymbols, kBars, replay.events, replay.start.c_str(), replay.end.c_str(), rounds);
  Stats py{"Python function (cbridge)", {}};
  Stats c_pb{"empty C callback, protobuf form", {}};
  Stats c_rec{"empty C callback, C records", {}};
  struct Variant {
    Stats* stats;
    std::function<void()> use;
    bool from_python;
  };
  Variant variants[] = {{&py, [] { use_python_handler("nothing"); }, true},
                        {&c_pb, [] { use_c_pb(empty_callback); }, false},
                        {&c_rec, [] { use_c_records(empty_callback); }, false}};
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 3; ++k) {
      Variant& v = variants[(k + r) % 3];
      v.use();
      const double secs = replay.run(1, v.from_python);
      if (secs < 0) return 1;
      v.stats->rates.push_back(static_cast<double>(replay.events) / secs);
    }
  }
  py.report();
  c_pb.report();
  c_rec.report();
  kqi_set_event_callback(nullptr);
  kqi_set_event_callback_pb(nullptr);
  kqi_set_mode(0);
  std::error_code ec;
  if (chdir("/") == 0) std::filesystem::remove_all(data.dir, ec);
  return 0;
}

// ---- live queue -----------------------------------------------------------------

std::string tick_payload() {
  data::api::Tick t;
  t.set_symbol("SHSE.600000");
  t.set_price(10.25);
  t.set_open(10.0);
  t.set_high(10.5);
  t.set_low(9.9);
  t.set_cum_volume(123456789);
  t.set_cum_amount(1.25e9);
  t.set_last_volume(1200);
  t.set_last_amount(12300.0);
  t.mutable_created_at()->set_seconds(1797163040);
  t.mutable_created_at()->set_nanos(635000000);
  for (int i = 0; i < 5; ++i) {
    auto* q = t.add_quotes();
    q->set_bid_p(10.24 - 0.01 * i);
    q->set_bid_v(1000 + i);
    q->set_ask_p(10.26 + 0.01 * i);
    q->set_ask_v(2000 + i);
  }
  return t.SerializeAsString();
}

// Queues n events, then times n kqi_poll calls.
double timed_polls(const std::string& payload, int n) {
  for (int i = 0; i < n; ++i)
    kq::post_back_single_live_message("data.api.Tick", payload.data(), static_cast<int>(payload.size()));
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i)
    if (kqi_poll() != 0) {
      std::fprintf(stderr, "the queue ran dry after %d events\n", i);
      std::exit(1);
    }
  const std::chrono::duration<double> took = Clock::now() - start;
  return n / took.count();
}

int bench_live_queue(int rounds, int events) {
  const std::string payload = tick_payload();
  const int check = 1000;
  if (!python("seen = []")) return 1;
  use_python_handler("lambda n, p: seen.append((n, len(p)))");
  timed_polls(payload, check);
  if (!python("assert seen == [('data.api.Tick', " + std::to_string(payload.size()) + ")] * " +
              std::to_string(check) + "\n"))
    return 1;

  std::printf("live queue: %d rounds of %d ticks (%zu bytes each) through kqi_poll\n", rounds, events,
              payload.size());
  Stats py{"Python function (cbridge)", {}};
  Stats c{"empty C callback, protobuf form", {}};
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      if ((k == 0) == (r % 2 == 0)) {
        use_python_handler("nothing");
        py.rates.push_back(timed_polls(payload, events));
      } else {
        use_c_pb(empty_callback);
        c.rates.push_back(timed_polls(payload, events));
      }
    }
  }
  py.report();
  c.report();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int events = 100000;
  int rounds = 5;
  bool live = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--events") == 0 && i + 1 < argc) events = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--skip-live") == 0) live = false;
  }
  if (events < 1 || rounds < 1) return 2;
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();

  Py_Initialize();
  if (!python(std::string("import sys\nsys.path[:0] = ['") + KQ_CBRIDGE_DIR + "', '" + KQ_STANDIN_DIR +
              "']\n"
              "import cbridge\n"
              "def nothing(name, payload):\n"
              "    pass\n"))
    return 1;

  int rc = bench_replay(rounds);
  if (rc == 0 && live) rc = bench_live_queue(rounds, events);
  std::fflush(stdout);
  // The backtest loader's pool threads run until the process ends.
  std::_Exit(rc);
}
