// The order cache: the latest known state of every order of the strategy's
// accounts, keyed by client order id, fed by the trade events and by a full
// reload whenever the trade connection comes (back) up. The smart re-order
// tasks read fills from it instead of asking the trading service.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "account.pb.h"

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

  // Copies `len` bytes of a serialized core.api.Order and queues them for
  // the cache thread; returns at once. MQTT receive thread.
  void post_order(const void* data, int len);
  // Queues a reload of every account's orders; returns at once.
  void post_trade_rebuild();

  // The merge, forward only: a new id is inserted; a known one is replaced
  // only by a later stage (status level) or, failing that, a larger filled
  // volume. Late and repeated events are dropped.
  void update_order(const core::api::Order& order);
  void update_order(core::api::Order&& order);

  // Blocks until every task queued before it has run on the cache thread
  // (false after `timeout_ms` or when the thread is not running).
  bool flush(int timeout_ms);
  size_t size();

 private:
  friend struct OrderCacheTestAccess;
  // One queued task: an order event (a pooled copy of its bytes) or work.
  struct Item {
    char* data = nullptr;
    int len = 0;
    std::function<void()> work;
    bool guarded = true;
  };
  void run();
  void run_item(Item& item);
  void handler_post_order(char* data, int len);
  void handler_trade_rebuild();
  // Queues an item; the cache thread is woken only when it waits for work,
  // so a burst of events costs the receive thread a lock and a push each.
  void enqueue(Item item);

  std::mutex lock_;
  std::unordered_map<std::string, core::api::Order> orders_;
  std::mutex queue_lock_;
  std::condition_variable queue_cv_;
  std::vector<Item> queue_;
  bool waiting_ = false;
  bool started_ = false;
};

// The process-wide cache, created and started on the first call (from any
// thread, exactly once); never destroyed.
CMemContext* get_mem_context();

// True when an order's state `incoming` may replace the cached `cached`.
bool order_moves_forward(const core::api::Order& cached, const core::api::Order& incoming);

}  // namespace kq
