// Message statistics and the slow-callback watchdog: counters bumped by the
// receive and dispatch paths, written to the log every 15 seconds by one
// background thread, which also warns about callbacks that hang.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "runtime/events.h"
#include "runtime/live_queue.h"

namespace kq {

class CMsgStatus {
 public:
  CMsgStatus();

  // Starts one detached statistics thread; each call adds another.
  void start();
  int64_t clock() const { return cached_time.load(std::memory_order_relaxed); }

  // The run loop's calls around each dispatch, in this order:
  //   set_current_msg(m); set_msg_invoking(); <callbacks>; reset_msg();
  //   <free the payload>; count_callback();
  // set_current_msg copies only the name, under a lock the watchdog shares,
  // so the warning never reads a half-written name.
  void set_current_msg(const CLiveMessage& m);
  void set_msg_invoking();
  void reset_msg();
  void count_callback() { bump(callback_count); }

  void output_info();
  [[noreturn]] void run_func();

  // Lock-free counting on the receive paths; Counter::None counts nothing.
  static void bump(std::atomic<int64_t>& c) { c.fetch_add(1, std::memory_order_relaxed); }
  void count(Counter c) {
    if (c != Counter::None) bump(received_[static_cast<int>(c)]);
  }
  int64_t received(Counter c) const {
    return c == Counter::None ? 0 : received_[static_cast<int>(c)].load(std::memory_order_relaxed);
  }

  std::atomic<int64_t> callback_count{0};
  std::atomic<bool> invoking{false};
  std::atomic<int64_t> invoke_time{0};
  std::atomic<int32_t> alloc_error_count{0};

 private:
  std::string current_name();
  void refresh_clock();
  void check_slow_callback();

  std::mutex name_lock_;
  char current_msg_name_[sizeof(CLiveMessage::name)] = {0};
  // The counters of the event table (KQ_EVENT_COUNTERS) and their values at
  // the last report.
  std::atomic<int64_t> received_[kCounterCount] = {};
  int64_t last_received_[kCounterCount] = {0};
  int64_t last_callbacks_ = 0;
  std::atomic<int64_t> cached_time{0};
};

extern CMsgStatus g_msg_status;

// "%d-%02d-%02d %02d:%02d:%02d" in the process's local time zone.
std::string utc2str_s(long seconds);

}  // namespace kq
