// The machine's load beside a benchmark's figures: the one-minute load
// average of /proc/loadavg, read at the end of every round, so that a round
// taken while other work held the cores can be told from one that was not.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kqbench {

// The one-minute load average, or -1 where /proc/loadavg cannot be read.
inline double load_1min() {
  double load = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// "load min / median / max" over the rounds' readings.
inline void print_load(const std::vector<double>& loads) {
  if (loads.empty()) return;
  std::vector<double> v = loads;
  std::sort(v.begin(), v.end());
  std::printf("load average (1 min) over the rounds: min %.1f / median %.1f / max %.1f\n", v.front(),
              v[v.size() / 2], v.back());
}

}  // namespace kqbench
