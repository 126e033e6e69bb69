// Backtest replay throughput: 1,000,000 one-minute bars of 100 symbols (plus
// the clock symbol's minute records) handed to an empty C callback by
// kqi_run in backtest mode,
//   (a) from the replay cache file,
//   (b) the same through Strategy's dispatcher (an empty on_bar),
//   (c) from the loopback fake history service (planned, prefetched park by
//       park on two threads, merged, replayed, and recorded to the cache as
//       a run does by default),
// beside (d) a bare loop doing the least a replay of that file must do: read
// the same cache file in chunks, copy each record's struct out of the file
// form, and call the same empty callback through a pointer once per record.
// The variants run interleaved (the bare loop first in even rounds, last in
// odd ones), --runs N rounds (at least 3), after one unmeasured replay of
// each kind so that both start with their buffers touched (fresh memory is
// slow to fault in on a virtual machine). Rates are file records per
// second (bars and clock records: both are replayed); the ratio (a) / (d) is
// taken within each round. Every line carries the 1-minute load average
// (/proc/loadavg) seen over the rounds. No strategy id is set, so the
// backtest service is not called: the figures are the replay's.
//
//   bench_backtest [--runs N] [--keep] [--cache-only]
//   (--keep: leave the cache directory; --cache-only: skip (c), for profiling)
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backtest_bench_data.h"
#include "kqdef.h"
#include "kqstrategy.h"

namespace {

using Clock = std::chrono::steady_clock;

using Data = kqbench::BacktestBenchData;
constexpr int64_t kBars = Data::kBars;
constexpr size_t kRecordSize = 604;
constexpr size_t kTrailerSize = 16;
constexpr size_t kChunkRecords = 50000;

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
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double at(double q) const {
    std::vector<double> s = values;
    std::sort(s.begin(), s.end());
    return s[static_cast<size_t>(q * static_cast<double>(s.size() - 1) + 0.5)];
  }
  double min() const { return at(0); }
  double median() const { return at(0.5); }
  double max() const { return at(1); }
};

Stats g_load;

double load_1m() {
  double l = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &l) != 1) l = -1;
    std::fclose(f);
  }
  return l;
}

void print(const char* label, const Stats& s, const char* unit, const char* format) {
  char a[32], b[32], c[32];
  std::snprintf(a, sizeof a, format, s.min());
  std::snprintf(b, sizeof b, format, s.median());
  std::snprintf(c, sizeof c, format, s.max());
  std::printf("%-26s min %12s  median %12s  max %12s %-10s load %.1f / %.1f / %.1f\n", label, a, b, c, unit,
              g_load.min(), g_load.median(), g_load.max());
}

std::string cache_path() {
  for (boost::filesystem::directory_iterator it("kqcache"), e; it != e; ++it) {
    const std::string p = it->path().string();
    if (it->path().filename().string().size() == 32) return p;
  }
  return {};
}

// The bare replay: the file read chunk by chunk, each record's struct copied
// to an aligned one by its kind, the callback called for it. Returns the
// records seen, -1 when the file cannot be read.
int64_t bare_replay(const std::string& path, char* buf) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  const size_t records = (static_cast<size_t>(size) - kTrailerSize) / kRecordSize;
  kq_event_callback volatile cb = &on_event;  // called through a pointer, as the library calls it
  int64_t seen = 0;
  for (size_t done = 0; done < records;) {
    const size_t n = std::min(kChunkRecords, records - done);
    const size_t bytes = n * kRecordSize;
    if (::pread(fd, buf, bytes, static_cast<off_t>(done * kRecordSize)) != static_cast<ssize_t>(bytes)) {
      ::close(fd);
      return -1;
    }
    for (size_t i = 0; i < n; ++i) {
      const char* rec = buf + i * kRecordSize;
      if (rec[0] == 1) {
        Bar b;
        std::memcpy(&b, rec + 1, sizeof b);
        cb("data.api.Bar", &b, static_cast<int>(sizeof b));
      } else {
        BackTestTick t;
        std::memcpy(&t, rec + 1, sizeof t);
        cb("data.api.Tick", &t, static_cast<int>(sizeof t));
      }
      ++seen;
    }
    done += n;
  }
  ::close(fd);
  return seen;
}

// Seconds of one kqi_run, -1 when it fails or misses bars.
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
  return secs;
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

  // The first run fills the cache that the other variants read.
  if (run_backtest(symbols, 0, start, end) < 0) return 1;
  const std::string path = cache_path();
  std::unique_ptr<char[]> buf(new char[kChunkRecords * kRecordSize]);
  const int64_t records = path.empty() ? -1 : bare_replay(path, buf.get());
  if (records < kBars) {
    std::fprintf(stderr, "cache file %s holds %lld records\n", path.c_str(), static_cast<long long>(records));
    return 1;
  }
  // Both sides start warm: the bare loop's buffer was touched by the pass
  // that counted the records, the library's (kept for the process) by one
  // replay from the cache.
  if (run_backtest(symbols, 1, start, end) < 0) return 1;
  std::printf("window %s - %s, %d symbols, %lld bars, %lld file records, %d interleaved rounds\n", start.c_str(),
              end.c_str(), Data::kSymbols, static_cast<long long>(kBars), static_cast<long long>(records), runs);

  Stats bare, cached, cxx, live, ratio;
  const double n = static_cast<double>(records);
  for (int r = 0; r < runs; ++r) {
    double bare_rate = 0;
    auto bare_round = [&]() -> bool {
      const auto t0 = Clock::now();
      if (bare_replay(path, buf.get()) != records) return false;
      bare_rate = n / std::chrono::duration<double>(Clock::now() - t0).count();
      return true;
    };
    if (r % 2 == 0 && !bare_round()) return 1;
    kqi_set_event_callback(&on_event);
    const double c = run_backtest(symbols, 1, start, end);
    double x = 0;
    {
      EmptyBars strategy;  // registers Strategy's dispatcher for this run
      x = run_backtest(symbols, 1, start, end);
    }
    kqi_set_event_callback(&on_event);
    const double l = cache_only ? 1 : run_backtest(symbols, 0, start, end);
    if (c < 0 || x < 0 || l < 0) return 1;
    if (r % 2 == 1 && !bare_round()) return 1;
    bare.add(bare_rate);
    cached.add(n / c);
    cxx.add(n / x);
    live.add(n / l);
    ratio.add((n / c) / bare_rate);
    g_load.add(load_1m());
    std::printf("round %d: bare %.0f, cache %.0f, Strategy %.0f records/s, cache / bare %.3f, load %.1f\n", r,
                bare_rate, n / c, n / x, (n / c) / bare_rate, g_load.values.back());
  }
  print("bare loop over the file", bare, "records/s", "%.0f");
  print("from the cache", cached, "records/s", "%.0f");
  print("cache, Strategy", cxx, "records/s", "%.0f");
  if (!cache_only) print("from loopback", live, "records/s", "%.0f");
  print("cache / bare (per round)", ratio, "", "%.3f");
  if (!keep) {
    boost::system::error_code ec;
    boost::filesystem::remove_all(data.dir, ec);
  }
  std::fflush(stdout);
  std::_Exit(0);  // the loader's pool threads run until the process ends
}
