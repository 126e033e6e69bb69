// A Google Benchmark program of pairs: every form "<group>/<name>" is set
// beside the bare form "<group>/bare" of its group. The benchmarks run
// interleaved (Google Benchmark's random interleaving, 5 repetitions unless
// the command line sets them), and the summary gives min / median / max over
// the repetitions of each time and of the per-repetition ratio form / bare,
// with the machine's load at the start and at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_load.h"

namespace kqbench {

// Collects each repetition's time per benchmark, for the paired summary.
class PairReporter : public benchmark::ConsoleReporter {
 public:
  explicit PairReporter(const char* unit) : ConsoleReporter(OO_Tabular), unit_(unit) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }
  void Summary() const {
    std::printf("\n%-36s %10s %10s %10s %8s %8s %8s\n", (std::string("ns per ") + unit_ + " (over reps)").c_str(),
                "min", "median", "max", "ratio", "min", "max");
    for (const auto& [name, times] : times_) {
      const std::string group = name.substr(0, name.rfind('/'));
      auto bare = times_.find(group + "/bare");
      print(name, times, bare == times_.end() || bare->first == name ? nullptr : &bare->second);
    }
  }

 private:
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  static void print(const std::string& name, const std::vector<double>& v, const std::vector<double>* bare) {
    std::printf("%-36s %10.1f %10.1f %10.1f", name.c_str(), *std::min_element(v.begin(), v.end()), median(v),
                *std::max_element(v.begin(), v.end()));
    if (bare) {
      std::vector<double> ratio;
      for (size_t i = 0; i < v.size() && i < bare->size(); ++i) ratio.push_back(v[i] / (*bare)[i]);
      std::printf(" %8.2f %8.2f %8.2f", median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                  *std::max_element(ratio.begin(), ratio.end()));
    }
    std::printf("\n");
  }
  const char* unit_;
  std::map<std::string, std::vector<double>> times_;
};

// Runs the benchmarks registered so far and prints the summary; `unit` names
// what one iteration does ("call", "message", "line").
inline void run_paired(int argc, char** argv, const char* program, const char* unit) {
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=5", interleave = "--benchmark_enable_random_interleaving=true",
              plain = "--benchmark_color=false";
  bool has_reps = false;
  for (int i = 1; i < argc; ++i) has_reps = has_reps || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  if (!has_reps) args.push_back(reps.data());
  args.push_back(interleave.data());
  args.push_back(plain.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  print_conditions(program);
  PairReporter reporter(unit);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  std::printf("load (1 min) at the end: %.2f\n", load_1min());
  benchmark::Shutdown();
}

}  // namespace kqbench
