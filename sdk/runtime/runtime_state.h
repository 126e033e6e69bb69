// Process-wide state shared by the run loop, start-up, event routing and the
// live connections: the run flag, the stop code, the strategy's callbacks
// and its trading accounts.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kq {

using EventCallback = void (*)(const char* name, const void* data, int size);

struct AccountidCtx {
  std::string account_id;
  std::string account_name;
  std::string channel_id;
  int32_t conn_type = 0;
  int32_t channel_type = 0;
};

extern std::atomic<bool> g_running;
extern std::atomic<int32_t> g_run_ret_code;
extern std::atomic<EventCallback> g_data_pb_cb;
extern std::atomic<EventCallback> g_data_cb;
extern std::vector<AccountidCtx> g_account_ids;
extern bool g_has_account_ids;

// Calls the protobuf callback, then the C callback, with the raw bytes; used
// while kqi_init connects, before the run loop exists.
void invoke_live_event(const char* name, const void* data, int length);

// Hooks that the layers above the runtime register (the worker stops its
// timers on kqi_stop). Kept as plain function pointers so the runtime never
// includes a service header.
using StopHook = void (*)();
void set_stop_hook(StopHook hook);
void run_stop_hook();

}  // namespace kq
