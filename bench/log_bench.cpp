// The cost of one line of the library's log, beside a bare baseline that
// writes the same bytes:
//   line/bare  the whole line, built beforehand ("[date time][INFO] "
//              message, line end), written with one write(2) to a file of
//              its own opened O_APPEND, owner-only, under /tmp beside the
//              log; emptied again past 10 MiB, as the log rolls there;
//   line/sdk   kq::write_log_line of the same message at INFO: the stamp,
//              the level, the message's check for control characters, the
//              log's lock, the write, and its roll past 10 MiB.
// Interleaved: every benchmark runs REPETITIONS times in random order
// (Google Benchmark's random interleaving); the summary gives min / median /
// max over the repetitions of each time and of the per-repetition ratio
// sdk / bare, and the load average at the start and the end.
//
//   bench_log [--benchmark_repetitions=N] [--benchmark_min_time=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/logging.h"
#include "paired_runs.h"

namespace {

const std::string kMessage =
    "order 20261216-000123 filled: 3 lots of rb2605 at 3650.0 on account 8800123, 0 left";
constexpr off_t kBareBound = 10 * 1024 * 1024;

std::string bare_path() { return "/tmp/kqbench-log-bare-" + std::to_string(::getpid()); }

void BM_LineBare(benchmark::State& state) {
  const std::string line = "[2026-12-16 03:58:43][INFO] " + kMessage + "\n";
  const int fd = ::open(bare_path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    state.SkipWithError("cannot open the bare file");
    return;
  }
  off_t size = 0;
  for (auto _ : state) {
    const ssize_t n = ::write(fd, line.data(), line.size());
    if (n > 0) size += n;
    if (size > kBareBound && ::ftruncate(fd, 0) == 0) size = 0;
  }
  ::close(fd);
}

void BM_LineSdk(benchmark::State& state) {
  if (!*kq::log_file_path()) {
    state.SkipWithError("the library has no log");
    return;
  }
  for (auto _ : state) kq::write_log_line(kq::LogLevel::Info, kMessage);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("line/bare", BM_LineBare);
  benchmark::RegisterBenchmark("line/sdk", BM_LineSdk);
  kqbench::run_paired(argc, argv, "bench_log", "line");
  const std::string log = kq::log_file_path();
  std::remove(bare_path().c_str());
  if (!log.empty()) {
    std::remove(log.c_str());
    std::remove((log + ".1").c_str());
  }
  return 0;
}
