// The order cache: the latest known state of every order of the strategy's
// accounts, keyed by client order id, fed by the trade events and by a full
// reload whenever the trade connection comes (back) up. The smart re-order
// tasks read fills from it instead of asking the trading service.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "account.pb.h"
#include "runtime/live_queue.h"

namespace kq {

class CMemContext {
 public:
  CMemContext();
  ~CMemContext();
  CMemContext(const CMemContext&) = delete;
  CMemContext& operator=(const CMemContext&) = delete;

  // Starts the cache thread (detached, runs until the process ends); 0.
  int init();

  // Copies the cached order into `order`: 0, or -1 (order untouched) when no
  // order with that id was seen. Any thread.
  int get_order(const std::string& cl_ord_id, core::api::Order& order);

  // Copies `len` bytes of a serialized core.api.Order into a message block
  // and queues it for the cache thread; returns at once. MQTT receive
  // thread. With `tell_refusal` (the receive path passed the event on), an
  // event the cache refuses as unsound becomes an "error" event for the
  // strategy (post_order_refusal); without it (the receive path refused it
  // and told the strategy, or dropped it as a repeat of one it handled), the
  // refusal is only logged.
  void post_order(const void* data, int len, bool tell_refusal = true);
  // Queues a reload of every account's orders; returns at once.
  void post_trade_rebuild();

  // The merge, forward only (merge_order_progress): a new id is inserted; a
  // known one takes an event that moves its status or its fill on, keeping
  // the further status and the larger fill of the two. Late and repeated
  // events are dropped, and so is (with a WARN line) an event whose fill no
  // order can have: the last sound state stays, and the moved-from form
  // returns what refused_order_text says of it (empty when not refused).
  void update_order(const core::api::Order& order);
  std::string update_order(core::api::Order&& order);

  // Blocks until every task queued before it has run on the cache thread
  // (false after `timeout_ms` or when the thread is not running).
  bool flush(int timeout_ms);
  size_t size();

 private:
  friend struct OrderCacheTestAccess;
  // What a queued block holds: an order event's bytes, or a pointer to a
  // task (run inside the per-task guard or, for the tests, outside it).
  // kQuietOrderEvent: an order event whose refusal is not told again.
  enum ItemKind : int16_t { kOrderEvent = 0, kTask = 1, kUnguardedTask = 2, kQuietOrderEvent = 3 };
  void run();
  void run_item(MessageBlock* item);
  void handler_post_order(char* data, int len, bool tell_refusal);
  void handler_trade_rebuild();
  void post_task(std::function<void()> task, ItemKind kind);

  std::mutex lock_;
  std::unordered_map<std::string, core::api::Order> orders_;
  // The same hand-off as the live events': a post takes no lock and wakes
  // the cache thread only when it sleeps.
  HandOffQueue queue_;
  bool started_ = false;
};

// The process-wide cache, created and started on the first call (from any
// thread, exactly once); never destroyed.
CMemContext* get_mem_context();

}  // namespace kq
