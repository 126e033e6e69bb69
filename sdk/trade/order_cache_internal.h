// Test access to the order cache's thread (not part of any API).
#pragma once

#include <functional>

#include "trade/order_cache.h"

namespace kq {

struct OrderCacheTestAccess {
  // Queues `task` on the cache thread as it is, outside the per-task guard:
  // what the thread's own loop does with an exception.
  static void post_raw(CMemContext& cache, std::function<void()> task) {
    CMemContext::Item item;
    item.work = std::move(task);
    item.guarded = false;
    cache.enqueue(std::move(item));
  }
};

}  // namespace kq
