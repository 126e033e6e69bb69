// What a benchmark prints beside its figures: the machine's load and the
// priority it ran at. On a shared machine a figure means little without
// them, and a real-time run must never pass for an ordinary one.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "machine_load.h"

namespace kqbench {

inline long online_cpus() { return sysconf(_SC_NPROCESSORS_ONLN); }

// "normal priority", "nice 5", or the real-time policy and priority.
inline std::string scheduling() {
  const int policy = sched_getscheduler(0);
  sched_param p{};
  sched_getparam(0, &p);
  if (policy == SCHED_FIFO) return "real-time SCHED_FIFO " + std::to_string(p.sched_priority);
  if (policy == SCHED_RR) return "real-time SCHED_RR " + std::to_string(p.sched_priority);
  const int n = nice(0);
  return n == 0 ? "normal priority" : "nice " + std::to_string(n);
}

// One line for the top of a benchmark's output.
inline void print_conditions(const char* what) {
  std::printf("%s: %s, load %.2f on %ld CPUs at start\n", what, scheduling().c_str(), load_1min(), online_cpus());
}

}  // namespace kqbench
