// Events per second delivered by kqi_poll to a Python function that does
// nothing (through cbridge's event bridge), beside the same events delivered
// to an empty C callback. The events are serialized five-level ticks put into
// the live queue by this program through the runtime's internal hook, as the
// MQTT thread puts them there, before each timed run; the timed part is the
// strategy thread's side only: kqi_poll taking them off the queue and calling
// the callback. Runs alternate between the two callbacks (which goes first
// alternates too) and the report gives min/median/max of each.
//
//   bench_python_events [--events N] [--rounds R]
//
// The interpreter is embedded; cbridge is imported from beside libkq3-c.so
// with the repository's stand-in kq package, exactly as the tests do.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data.pb.h"
#include "kqcsdk.h"
#include "runtime/live_queue.h"

namespace {

void empty_callback(const char*, const void*, int) {}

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

struct Stats {
  std::vector<double> rates;
  void report(const char* what) {
    std::sort(rates.begin(), rates.end());
    std::printf("%-34s min %10.0f  median %10.0f  max %10.0f events/s\n", what, rates.front(),
                rates[rates.size() / 2], rates.back());
  }
};

// Queues n events, then times n kqi_poll calls.
double timed_run(const std::string& payload, int n) {
  for (int i = 0; i < n; ++i)
    kq::post_back_single_live_message("data.api.Tick", payload.data(), static_cast<int>(payload.size()));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i)
    if (kqi_poll() != 0) {
      std::fprintf(stderr, "the queue ran dry after %d events\n", i);
      std::exit(1);
    }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return n / took.count();
}

}  // namespace

int main(int argc, char** argv) {
  int events = 100000;
  int rounds = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--events") == 0) events = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  if (events < 1 || rounds < 1) return 2;

  Py_Initialize();
  const std::string setup = std::string("import sys\n") + "sys.path[:0] = ['" KQ_CBRIDGE_DIR "', '" KQ_STANDIN_DIR
                            "']\n"
                            "import cbridge\n"
                            "def nothing(name, payload):\n"
                            "    pass\n"
                            "seen = []\n";
  if (PyRun_SimpleString(setup.c_str()) != 0) return 1;

  const std::string payload = tick_payload();
  // The Python side really receives every event, whole.
  const int check = 1000;
  if (PyRun_SimpleString("cbridge.py_kqi_set_data_callback(lambda n, p: seen.append((n, len(p))))") != 0) return 1;
  timed_run(payload, check);
  const std::string verify = "assert seen == [('data.api.Tick', " + std::to_string(payload.size()) + ")] * " +
                             std::to_string(check) + "\n";
  if (PyRun_SimpleString(verify.c_str()) != 0) return 1;

  Stats c_stats, py_stats;
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      const bool python = (k == 0) == (r % 2 == 0);
      if (python) {
        if (PyRun_SimpleString("cbridge.py_kqi_set_data_callback(nothing)") != 0) return 1;
        py_stats.rates.push_back(timed_run(payload, events));
      } else {
        kqi_set_event_callback_pb(empty_callback);
        c_stats.rates.push_back(timed_run(payload, events));
      }
    }
  }
  std::printf("%d rounds of %d ticks (%zu bytes each) through kqi_poll\n", rounds, events, payload.size());
  c_stats.report("empty C callback");
  py_stats.report("Python function (cbridge)");
  return Py_FinalizeEx() < 0 ? 1 : 0;
}
