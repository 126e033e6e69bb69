// A backtest against the fake platform: the backtest service, its query
// service, the backtest history and the reference data on one loopback
// server, the SDK in run mode 2 pointed at it, retry pauses recorded instead
// of slept, and the test in a working directory of its own (the cache lives
// in "./kqcache/").
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "backtest_fakes.h"
#include "fake_server.h"
#include "fundamental_fakes.h"

namespace kqtest {

// One delivered event as the test sees it: which callback, the name, and a
// summary of the payload that leaves out identifiers that differ from run to
// run (order ids, exec ids).
struct Seen {
  bool pb = false;
  std::string name;
  std::string what;
  std::string cl_ord_id;  // orders and execution reports
  int status = 0;         // orders
  std::string symbol;
  double time = 0;   // bars: eob, ticks: created_at
  double price = 0;  // bars: close, ticks: price, fills: price
  long long volume = 0;
  bool operator==(const Seen& o) const { return pb == o.pb && name == o.name && what == o.what; }
};

// The events of `events` with that name, in their order.
std::vector<Seen> named(const std::vector<Seen>& events, const std::string& name);

class BacktestRun : public ::testing::Test {
 public:
  static BacktestRun* current;
  // What the callbacks report: recorded, then (C callback) handed to on_event.
  void record(const Seen& s);

 protected:
  static constexpr uint64_t kSeed = 20240304;
  static const char* const kStrategy;

  BacktestRun();
  void SetUp() override;
  void TearDown() override;

  // Backtest settings; match_mode 0, cache check on.
  void configure(const std::string& start, const std::string& end, int check_cache = 1);
  // Runs kqi_run, recording events (protobuf callback: names; C callback:
  // the records).
  int run();
  std::vector<Seen> c_events() const;
  std::vector<Seen> events_named(const std::string& name) const;
  // Places a market order as the trading functions hand it to the backtest.
  int place_market(const std::string& symbol, int side, int effect, long long volume);
  void set_tz(const char* tz);
  std::vector<int64_t> sleeps();

  // Called for every C-callback event after it was recorded.
  std::function<void(const Seen&)> on_event;

  kqfake::BacktestMarket market{kSeed};
  kqfake::FakeBacktestService service;
  kqfake::FakeBacktestQuery query{service};
  kqfake::FakeBacktestHistory history{market};
  kqfake::FakeFundamental fundamental;
  kqfake::FakeServer server;
  std::string workdir;
  std::string olddir;

  mutable std::mutex mu;
  std::vector<Seen> seen;
  std::vector<int64_t> recorded_sleeps;
};

}  // namespace kqtest
