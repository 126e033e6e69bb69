// Backtest replay throughput: 1,000,000 one-minute bars of 100 symbols (plus
// the clock symbol's minute records) handed to an empty C callback by
// kqi_run in backtest mode,
//   (a) from the replay cache file (checked, then replayed),
//   (b) from the loopback fake history service (planned, prefetched park by
//       park on two threads, merged, replayed, and recorded to the cache as
//       a run does by default),
// beside (c) a bare loop handing the same 1,000,000 bars, already in memory,
// to the same callback. The three run interleaved, --runs N times (at least
// 3); min/median/max of bars per second are printed. No strategy id is set,
// so the backtest service is not called: the figures are the replay's.
//
//   bench_backtest [--runs N] [--keep] [--cache-only]
//   (--keep: leave the cache directory; --cache-only: skip (b), for profiling)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backtest_bench_data.h"
#include "kqdef.h"
#include "kqstrategy.h"

namespace {

using Clock = std::chrono::steady_clock;

using Data = kqbench::BacktestBenchData;
constexpr int kSymbols = Data::kSymbols;
constexpr int64_t kBars = Data::kBars;

// Counted by the callback, so the compiler cannot drop the calls; nothing
// else is done with a bar.
volatile int64_t g_bars = 0;
void on_event(const char* name, const void*, int size) {
  if (size == static_cast<int>(sizeof(Bar)) && name[5] == 'a' && name[9] == 'B') g_bars = g_bars + 1;
}

// The same empty bar callback behind Strategy's dispatcher.
class EmptyBars : public Strategy {
 public:
  void on_bar(Bar*) override { g_bars = g_bars + 1; }
};

struct Stats {
  std::vector<double> rates;
  void add(double r) { rates.push_back(r); }
  std::string text() const {
    std::vector<double> s = rates;
    std::sort(s.begin(), s.end());
    char buf[160];
    std::snprintf(buf, sizeof buf, "min %10.0f  median %10.0f  max %10.0f bars/s", s.front(), s[s.size() / 2],
                  s.back());
    return buf;
  }
  double median() const {
    std::vector<double> s = rates;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
};

double run_backtest(const std::string& symbols, int check_cache, const std::string& start, const std::string& end) {
  kqi_set_backtest_config(start.c_str(), end.c_str(), 1000000.0, 1, 0, 0, 0, 0, 0, 0, 0, check_cache);
  if (kqi_subscribe(symbols.c_str(), "60s", 0) != 0) return -1;
  g_bars = 0;
  const auto t0 = Clock::now();
  const int rc = kqi_run();
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  if (rc != 0 || g_bars != kBars) {
    std::fprintf(stderr, "run failed: code %d, %lld bars\n", rc, static_cast<long long>(g_bars));
    return -1;
  }
  return static_cast<double>(kBars) / secs;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool keep = false;
  bool cache_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(3, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--keep") == 0) keep = true;
    if (std::strcmp(argv[i], "--cache-only") == 0) cache_only = true;
  }
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();

  Data data;
  if (!data.start_serving()) return 1;
  kqi_set_event_callback(&on_event);
  const std::string& symbols = data.symbols;
  const std::string& start = data.start;
  const std::string& end = data.end;
  std::printf("window %s - %s, %d symbols, %lld bars, %d interleaved runs\n", start.c_str(), end.c_str(), kSymbols,
              static_cast<long long>(kBars), runs);

  // The first run fills the cache; its bars, read back from the file, are
  // what the bare loop hands on.
  if (run_backtest(symbols, 0, start, end) < 0) return 1;
  std::vector<Bar> bars;
  bars.reserve(static_cast<size_t>(kBars));
  for (boost::filesystem::directory_iterator it("kqcache"), e; it != e; ++it) {
    const std::string p = it->path().string();
    if (p.size() < 4 || p.compare(p.size() - 4, 4, ".inf") == 0) continue;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return 1;
    std::vector<char> rec(604);
    while (std::fread(rec.data(), 1, 604, f) == 604) {
      Bar b;
      if (rec[0] != 1) continue;
      std::memcpy(&b, rec.data() + 1, sizeof b);
      if (std::strcmp(b.symbol, "SHSE.000000") != 0) bars.push_back(b);
    }
    std::fclose(f);
  }
  if (static_cast<int64_t>(bars.size()) != kBars) {
    std::fprintf(stderr, "cache holds %zu bars\n", bars.size());
    return 1;
  }

  Stats bare, cached, live, cxx;
  for (int r = 0; r < runs; ++r) {
    g_bars = 0;
    // Called through a pointer, as the library calls it.
    kq_event_callback volatile cb = &on_event;
    const auto t0 = Clock::now();
    for (const Bar& b : bars) cb("data.api.Bar", &b, static_cast<int>(sizeof b));
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    bare.add(static_cast<double>(bars.size()) / secs);
    kqi_set_event_callback(&on_event);
    const double c = run_backtest(symbols, 1, start, end);
    double x = 0;
    {
      EmptyBars strategy;  // registers Strategy's dispatcher for this run
      x = run_backtest(symbols, 1, start, end);
    }
    kqi_set_event_callback(&on_event);
    if (x < 0) return 1;
    cxx.add(x);
    const double l = cache_only ? 0 : run_backtest(symbols, 0, start, end);
    if (c < 0 || l < 0) return 1;
    cached.add(c);
    live.add(l);
  }
  std::printf("bare loop        %s\n", bare.text().c_str());
  std::printf("from the cache   %s\n", cached.text().c_str());
  if (!cache_only) std::printf("from loopback    %s\n", live.text().c_str());
  std::printf("cache, Strategy  %s\n", cxx.text().c_str());
  std::printf("cache / bare (medians) %.4f\n", cached.median() / bare.median());
  std::printf("Strategy / C callback (medians, bars/s) %.4f\n", cxx.median() / cached.median());
  if (!keep) {
    boost::system::error_code ec;
    boost::filesystem::remove_all(data.dir, ec);
  }
  std::fflush(stdout);
  std::_Exit(0);  // the loader's pool threads run until the process ends
}
