// Everything the live layer (connections, receive path, subscriptions) needs
// from the layers above it, in one place: the trading layer's order and
// account-status caches (the backtest is reached through
// runtime/backtest_mode.h). Each
// names who registers it; providers register during static initialisation,
// and a hook that is not registered is skipped.
#pragma once

#include <cstdint>
#include <string>

namespace kq {

// Registered by trading (trade/account_status.cpp and the order cache).
struct LiveTradeHooks {
  // CMemContext::post_order: copies a serialized core.api.Order and hands it
  // to the order cache's thread; returns at once. `tell_refusal`: the
  // receive path passed the event on, so a refusal of the cache's is the
  // strategy's only notice of it (a refused or repeated event was told of
  // once already). MQTT receive thread.
  void (*post_order)(const void* bytes, int len, bool tell_refusal) = nullptr;
  // CMemContext::post_trade_rebuild; returns at once. The trade client's work
  // thread (or the strategy's thread, at the first connection).
  void (*post_trade_rebuild)() = nullptr;
  // Sets every cached account status to 0. Paho thread of the trade client.
  void (*reset_account_status)() = nullptr;
  // The account-status cache update of one status message, under the
  // cache's own lock: find or create the entry of `account_id` and apply
  // apply_account_status_update to it. `account_name` is the message's name
  // on entry and the name to publish on return. True when the event must be
  // posted. Unregistered: every status is posted as it came (mapped).
  bool (*update_account_status)(const std::string& account_id, int32_t mapped_state,
                                std::string& account_name) = nullptr;
};

LiveTradeHooks& live_trade_hooks();

// 3 stays 3; every other account state becomes 5.
int32_t map_account_state_for_user(int32_t state);

// The rule of one account-status message against its cache entry (status
// and name): a new entry (`existed` false) is filled and posted; an existing
// one takes a name it lacks, and is posted only when the mapped state
// changed, with the best known name. Returns true when the event is posted.
bool apply_account_status_update(bool existed, int32_t& entry_status, std::string& entry_name,
                                 int32_t mapped_state, std::string& message_name);

}  // namespace kq
