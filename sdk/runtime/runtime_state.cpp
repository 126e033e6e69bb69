#include "runtime/runtime_state.h"

#include <exception>

#include "core/c_boundary.h"
#include "core/logging.h"
#include "core/stop_signal.h"
#include "core/thread_cancel.h"
#include "kqcsdk.h"
#include "runtime/runtime_hooks.h"

namespace kq {

std::atomic<bool> g_running{true};
std::atomic<int32_t> g_run_ret_code{0};
std::atomic<EventCallback> g_data_pb_cb{nullptr};
std::atomic<EventCallback> g_data_cb{nullptr};
AccountIds& g_account_ids = *new AccountIds;

std::shared_ptr<const AccountList> AccountIds::snapshot() const {
  std::lock_guard<std::mutex> guard(mu_);
  return list_;
}

void AccountIds::replace(AccountList list) {
  auto published = std::make_shared<const AccountList>(std::move(list));
  std::lock_guard<std::mutex> guard(mu_);
  list_ = std::move(published);
  resolved_ = true;
}

bool AccountIds::resolved() const {
  std::lock_guard<std::mutex> guard(mu_);
  return resolved_;
}

void AccountIds::reset() {
  auto empty = std::make_shared<const AccountList>();
  std::lock_guard<std::mutex> guard(mu_);
  list_ = std::move(empty);
  resolved_ = false;
}

namespace {
std::atomic<StopHook> g_stop_hook{nullptr};
// Counts every kqi_stop; lets the end of a run tell a stop it has already
// acted on from one that raced its reset of the flag.
std::atomic<uint64_t> g_stop_requests{0};
}  // namespace

void set_stop_hook(StopHook hook) { g_stop_hook.store(hook); }

void run_stop_hook() {
  if (StopHook h = g_stop_hook.load()) h();
}

bool call_user_callback(EventCallback cb, const char* name, const void* data, int length) {
  // A child forked inside a callback goes on from there with the parent's
  // event, which the parent handles: none of it, nor anything after it,
  // reaches the child's callbacks.
  if (in_forked_child()) return true;
  try {
    CallerCode caller;
    cb(name, data, length);
    return true;
  } catch (const std::exception& e) {
    KQ_LOG_ERROR("event callback threw on " << name << ": " << e.what());
  } KQ_CATCH_ALL {
    KQ_LOG_ERROR("event callback threw on " << name << ": unknown exception");
  }
  return false;
}

void end_of_run() {
  // The loop saw the flag cleared, so every stop counted up to here has been
  // acted on. One that lands between this read and the reset below has not:
  // its store of false may come before ours of true, so it is re-applied.
  const uint64_t seen = g_stop_requests.load();
  g_running.store(true);
  if (g_stop_requests.load() != seen) g_running.store(false);
}

}  // namespace kq

KQ_API void kqi_set_event_callback(kq_event_callback cb) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] { kq::g_data_cb.store(cb); });
}

KQ_API void kqi_set_event_callback_pb(kq_event_callback cb) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] { kq::g_data_pb_cb.store(cb); });
}

KQ_API int kqi_stop(void) {
  // Keeps the caller's extended error message: a stop explains nothing, and
  // a callback that stops the run may still want to read why it did.
  return KQ_LOCAL_C_ENTRY(KeepMessage, 0, [] {
    // A forked child has no run, timers or calls of its own to end, and
    // what it would reach (the timers' services, the calls in flight) is
    // the parent's: nothing is touched.
    if (kq::in_forked_child()) return 0;
    kq::SessionCallScope scope;
    try {
      kq::run_stop_hook();
    } KQ_CATCH_ALL {
      // The flag below is what ends the run; a failing timer stop must not
      // keep it from being set.
    }
    try {
      if (auto stop_reorders = kq::stop_hooks().stop_smart_reorder) stop_reorders();
    } KQ_CATCH_ALL {
      // As above: the run must still end.
    }
    kq::g_stop_requests.fetch_add(1);
    kq::g_running.store(false);
    try {
      kq::signal_stop();  // ends the waits of calls, subscriptions and start-up
    } KQ_CATCH_ALL {
    }
    return 0;
  });
}

KQ_API int kqi_get_stop_error_code(void) {
  return KQ_LOCAL_C_ENTRY(KeepMessage, 0, [] { return kq::g_run_ret_code.load(); });
}
