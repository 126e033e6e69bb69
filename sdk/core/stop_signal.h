// kqi_stop's reach into the library's blocking waits: the pauses between
// the attempts of a remote call, the subscription retries and the
// connection loops of start-up. A wait notes the stop count when it begins
// and ends early once a later kqi_stop has raised it, so a stop made before
// a call never cuts that call short.
#pragma once

#include <cstdint>
#include <functional>

namespace kq {

// The number of stops so far; a wait keeps the value it began with.
uint64_t stop_count();

// A `since` that no stop ever comes after: the waits and operations of a
// backtest run, which kqi_stop does not interrupt, pass it and run their
// full course.
constexpr uint64_t kUnstoppable = UINT64_MAX;

// Raises the count, wakes every waiter and runs the cancel action of every
// registered in-flight operation. Called by kqi_stop, from any thread.
void signal_stop();

// True when a stop came after `since` (never for kUnstoppable).
bool stopped_since(uint64_t since);

// Sleeps `ms` milliseconds unless a stop comes after `since`; true when it
// ended because of a stop (at once when one already came).
bool sleep_unless_stopped(uint64_t since, int64_t ms);

// Registers an in-flight operation for as long as the scope lives: a stop in
// that time runs `cancel` (which must not block). A stop that came after
// `since` but before the scope was made runs it at once. With kUnstoppable
// nothing is registered.
class CancelOnStop {
 public:
  CancelOnStop(uint64_t since, std::function<void()> cancel);
  ~CancelOnStop();
  CancelOnStop(const CancelOnStop&) = delete;
  CancelOnStop& operator=(const CancelOnStop&) = delete;

 private:
  std::function<void()> cancel_;
};

}  // namespace kq
