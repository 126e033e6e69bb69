// Joins layers that may not know each other: the runtime's start-up runs the
// latest-tick cache, which lives with the live connections above it.
#include "live/tick_cache.h"
#include "runtime/runtime_hooks.h"

namespace {

[[maybe_unused]] const bool g_wired = [] {
  kq::live_startup_hooks().start_tick_cache = [] { kq::g_context.start(); };
  return true;
}();

}  // namespace
