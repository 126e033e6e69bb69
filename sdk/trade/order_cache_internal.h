// Test access to the order cache's thread (not part of any API).
#pragma once

#include <pthread.h>

#include <functional>
#include <future>
#include <memory>

#include "trade/order_cache.h"

namespace kq {

struct OrderCacheTestAccess {
  // Queues `task` on the cache thread as it is, outside the per-task guard:
  // what the thread's own loop does with an exception.
  static void post_raw(CMemContext& cache, std::function<void()> task) {
    cache.post_task(std::move(task), CMemContext::kUnguardedTask);
  }

  // Ends the cache thread once the items queued before have run; the cache
  // may be deleted when this returns. For a benchmark that makes a cache
  // per pass: the process-wide cache runs until the process ends. The
  // thread exits from inside a task (its loop lets the forced unwind
  // through) and touches nothing of the cache on its way out.
  static void end_thread(CMemContext& cache) {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    post_raw(cache, [ended] {
      ended->set_value();
      pthread_exit(nullptr);
    });
    done.wait();
  }
};

}  // namespace kq
