/*
 * Runs one background loop of one-second passes (length and clock replaceable by tests), each of
 * which sleeps and then caches the current seconds. Every 15th pass logs how far each counter and
 * the callback count moved since the last report; every 5th pass warns about a callback still
 * running. The dispatch thread feeds the watchdog through set_current_msg, set_msg_invoking and
 * reset_msg; the statistics thread reads that state.
 */
#include "runtime/msg_status.h"

#include <cstring>
#include <ctime>
#include <sstream>
#include <thread>

#include "core/fork_guard.h"
#include "core/logging.h"
#include "core/text.h"
#include "core/timeutil.h"
#include "runtime/msg_status_internal.h"

namespace kq {

namespace {

constexpr int kReportEveryPasses = 15;
constexpr int kWatchEveryPasses = 5;
constexpr int64_t kSlowCallbackSeconds = 9;

std::atomic<int> g_pass_ms{1000};
std::atomic<int64_t (*)()> g_time_source{nullptr};

int64_t now_seconds() {
  if (auto fn = g_time_source.load()) return fn();
  return static_cast<int64_t>(std::time(nullptr));
}

// The watchdog's fixed texts are GBK in the log, unlike every other line.
const std::string& gbk_text(int which) {
  static const std::string texts[] = {utf8_to_gbk(u8"策略处理事件: "), utf8_to_gbk(u8" 时间已超过"),
                                      utf8_to_gbk(u8"秒, 事件触发时间:")};
  return texts[which];
}

}  // namespace

CMsgStatus g_msg_status;

void set_msg_status_pacing_for_tests(int pass_ms, int64_t (*time_source)()) {
  // A pass length of zero or less falls back to 1000 ms.
  g_pass_ms.store(pass_ms > 0 ? pass_ms : 1000);
  g_time_source.store(time_source);
}

std::string utc2str_s(long seconds) { return local_time_text(static_cast<time_t>(seconds)); }

// Seeds the cached clock so clock() gives real seconds before the thread's first pass.
CMsgStatus::CMsgStatus() { cached_time.store(now_seconds()); }

void CMsgStatus::start() {
  start_library_thread([this] { run_func(); });
}

void CMsgStatus::set_current_msg(const CLiveMessage& m) {
  std::lock_guard<std::mutex> lock(name_lock_);
  std::memcpy(current_msg_name_, m.name, sizeof current_msg_name_);
  // Terminates the copy even when the record's name fills all 64 bytes unterminated.
  current_msg_name_[sizeof current_msg_name_ - 1] = '\0';
}

std::string CMsgStatus::current_name() {
  std::lock_guard<std::mutex> lock(name_lock_);
  return current_msg_name_;
}

void CMsgStatus::set_msg_invoking() {
  // The start time is stored before the release of invoking, so a watchdog that sees invoking true
  // reads this dispatch's start, not an earlier one.
  invoke_time.store(clock(), std::memory_order_relaxed);
  invoking.store(true, std::memory_order_release);
}

void CMsgStatus::reset_msg() { invoking.store(false, std::memory_order_release); }

void CMsgStatus::refresh_clock() {
  std::this_thread::sleep_for(std::chrono::milliseconds(g_pass_ms.load()));
  cached_time.store(now_seconds(), std::memory_order_relaxed);
}

void CMsgStatus::output_info() {
  // The counters in the table's order, which is the report's: the fronts'
  // own feeds come first.
  std::ostringstream items;
  for (int i = 0; i < kCounterCount; ++i) {
    const int64_t now = received_[i].load(std::memory_order_relaxed);
    // Reports the change since the last report: a counter bumped 3 times logs 3, and unchanged
    // counters are left out.
    const int64_t diff = now - last_received_[i];
    last_received_[i] = now;
    if (diff > 0) items << counter_label(static_cast<Counter>(i)) << diff << ' ';
  }
  std::string text = items.str();
  if (!text.empty()) KQ_LOG_INFO("recv subscribe msg: " << text);
  const int64_t callbacks = callback_count.load(std::memory_order_relaxed);
  const int64_t called = callbacks - last_callbacks_;
  last_callbacks_ = callbacks;
  if (called != 0) KQ_LOG_INFO("event callback: " << called);
  int32_t alloc_errors = alloc_error_count.load(std::memory_order_relaxed);
  if (alloc_errors > 0) {
    KQ_LOG_ERROR("context_alloc_mem_error_count: " << alloc_errors);
    // Unlike the other counters, allocation errors are reset after each report rather than
    // differenced.
    alloc_error_count.store(0, std::memory_order_relaxed);
  }
}

void CMsgStatus::check_slow_callback() {
  if (!invoking.load(std::memory_order_acquire)) return;
  int64_t began = invoke_time.load(std::memory_order_relaxed);
  int64_t elapsed = clock() - began;
  // Elapsed time is in cached whole seconds: a callback begun at 100 is warned about once the
  // clock reads 110, and again at each later watch while it runs.
  if (elapsed <= kSlowCallbackSeconds) return;
  KQ_LOG_WARN(gbk_text(0) << current_name() << gbk_text(1) << elapsed << gbk_text(2)
                          << utc2str_s(static_cast<long>(began)));
}

void CMsgStatus::run_func() {
  refresh_clock();
  // Counting the first refresh, the report comes after 15 refreshes and the watch after every 5.
  for (long i = 1;; ) {
    if (i % kReportEveryPasses == 0) output_info();
    refresh_clock();
    ++i;
    if (i % kWatchEveryPasses == 0) check_slow_callback();
  }
}

}  // namespace kq
