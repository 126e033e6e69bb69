#include "runtime/runtime_state.h"

#include "kqcsdk.h"

namespace kq {

std::atomic<bool> g_running{true};
std::atomic<int32_t> g_run_ret_code{0};
std::atomic<EventCallback> g_data_pb_cb{nullptr};
std::atomic<EventCallback> g_data_cb{nullptr};
std::vector<AccountidCtx> g_account_ids;
bool g_has_account_ids = false;

namespace {
std::atomic<StopHook> g_stop_hook{nullptr};
}

void set_stop_hook(StopHook hook) { g_stop_hook.store(hook); }

void run_stop_hook() {
  if (StopHook h = g_stop_hook.load()) h();
}

void invoke_live_event(const char* name, const void* data, int length) {
  if (EventCallback pb = g_data_pb_cb.load()) pb(name, data, length);
  if (EventCallback c = g_data_cb.load()) c(name, data, length);
}

}  // namespace kq

KQ_API void kqi_set_event_callback(kq_event_callback cb) { kq::g_data_cb.store(cb); }

KQ_API void kqi_set_event_callback_pb(kq_event_callback cb) { kq::g_data_pb_cb.store(cb); }

KQ_API int kqi_stop(void) {
  kq::run_stop_hook();
  kq::g_running.store(false);
  return 0;
}

KQ_API int kqi_get_stop_error_code(void) { return kq::g_run_ret_code.load(); }
