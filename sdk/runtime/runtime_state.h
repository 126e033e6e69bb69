// Process-wide state shared by the run loop, start-up, event routing and the
// live connections: the run flag, the stop code, the strategy's callbacks
// and its trading accounts.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kq {

using EventCallback = void (*)(const char* name, const void* data, int size);

// One trading account of the strategy. Records made from caller-given ids
// (kqi_set_account_id) keep conn_type -1 and empty texts; the account
// resolution fills them from the platform.
struct AccountidCtx {
  std::string account_id;
  std::string account_name;
  std::string channel_id;
  int32_t conn_type = -1;
  int32_t channel_type = 0;
};

using AccountList = std::vector<AccountidCtx>;

// The strategy's trading accounts, in the order the platform listed them.
// Written by the account resolution and by kqi_set_account_id on the
// strategy's thread, read there and by the order cache, the smart re-order
// manager and the trade-topic subscription on threads of their own. Readers
// take a snapshot: a list that is never changed once published, so a
// replacement never frees a list another thread is walking.
class AccountIds {
 public:
  std::shared_ptr<const AccountList> snapshot() const;
  // Publishes `list` and marks the accounts resolved.
  void replace(AccountList list);
  bool resolved() const;
  // Empty and unresolved, as at load (tests).
  void reset();

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const AccountList> list_ = std::make_shared<const AccountList>();
  bool resolved_ = false;
};

extern std::atomic<bool> g_running;
extern std::atomic<int32_t> g_run_ret_code;
extern std::atomic<EventCallback> g_data_pb_cb;
extern std::atomic<EventCallback> g_data_cb;
// Never destroyed: detached threads may still read it while the process
// exits.
extern AccountIds& g_account_ids;

// Calls one user callback. What it throws stays here: it is logged and the
// event counts as delivered, so no exception unwinds through the library's
// threads or across the C boundary. Returns false when it threw. In a
// forked child it calls nothing (core/fork_guard.h).
bool call_user_callback(EventCallback cb, const char* name, const void* data, int length);

// The end of a run: clears the run flag for the next kqi_run unless a stop
// arrived after the loop had already seen the flag cleared, which is kept
// for the next run instead of being overwritten.
void end_of_run();

}  // namespace kq
