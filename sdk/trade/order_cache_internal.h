// Test access to the order cache's thread (not part of any API).
#pragma once

#include <functional>

#include "trade/order_cache.h"

namespace kq {

struct OrderCacheTestAccess {
  // Queues `task` on the cache thread as it is, outside the per-task guard:
  // what the thread's own loop does with an exception.
  static void post_raw(CMemContext& cache, std::function<void()> task) {
    cache.post_task(std::move(task), CMemContext::kUnguardedTask);
  }
};

}  // namespace kq
