#include "trade/order_cache.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "core/c_boundary.h"
#include "core/fork_guard.h"
#include "core/logging.h"
#include "live/live_hooks.h"
#include "live/tick_cache.h"
#include "runtime/live_queue.h"
#include "runtime/runtime_hooks.h"
#include "runtime/runtime_state.h"
#include "trade/trade_queries.h"

namespace kq {

namespace {

// One task of the cache thread, run so that nothing it throws can end the
// thread.
template <class Task>
void run_guarded(const char* what, Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    KQ_LOG_ERROR("order cache: " << what << " failed: " << e.what());
  } KQ_CATCH_ALL {
    KQ_LOG_ERROR("order cache: " << what << " failed: unknown exception");
  }
}

}  // namespace

CMemContext::CMemContext() = default;

CMemContext::~CMemContext() {
  std::lock_guard<std::mutex> guard(lock_);
  orders_.clear();
}

int CMemContext::init() {
  start_library_thread(&CMemContext::run, this);
  started_ = true;
  return 0;
}

void CMemContext::post_task(std::function<void()> task, ItemKind kind) {
  auto* work = new std::function<void()>(std::move(task));
  MessageBlock* b = nullptr;
  try {
    b = new_block(sizeof work);
  } KQ_CATCH_ALL {
    delete work;
    throw;
  }
  std::memcpy(b->payload(), &work, sizeof work);
  b->kind = kind;
  queue_.post_back(b);
}

void CMemContext::run() {
  for (;;) {
    // No spin: order events come a few at a time, and this thread has
    // nobody waiting on its latency.
    MessageBlock* item = queue_.take(std::chrono::hours(1), std::chrono::nanoseconds(0));
    if (!item) continue;
    // Items run one at a time in arrival order. A failing item is caught
    // where it runs; this catches the rest, so the thread (and with it every
    // later update) survives.
    try {
      run_item(item);
    } catch (const std::exception& e) {
      KQ_LOG_ERROR("order cache thread: " << e.what());
    } KQ_CATCH_ALL {
      KQ_LOG_ERROR("order cache thread: unknown exception");
    }
  }
}

void CMemContext::run_item(MessageBlock* item) {
  if (item->kind == kOrderEvent || item->kind == kQuietOrderEvent)
    return handler_post_order(item->payload(), item->len, item->kind == kOrderEvent);
  const bool guarded = item->kind == kTask;
  std::function<void()>* work;
  std::memcpy(&work, item->payload(), sizeof work);
  free_block(item);
  std::unique_ptr<std::function<void()>> owned(work);
  if (guarded) return run_guarded("task", *owned);
  (*owned)();
}

int CMemContext::get_order(const std::string& cl_ord_id, core::api::Order& order) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = orders_.find(cl_ord_id);
  if (it == orders_.end()) return -1;
  order = it->second;
  return 0;
}

size_t CMemContext::size() {
  std::lock_guard<std::mutex> guard(lock_);
  return orders_.size();
}

void CMemContext::update_order(const core::api::Order& order) { (void)update_order(core::api::Order(order)); }

std::string CMemContext::update_order(core::api::Order&& order) {
  const OrderProgress incoming = OrderProgress::of(order);
  OrderProgress known;
  bool was_known = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = orders_.find(order.cl_ord_id());
    if (it == orders_.end()) {
      if (order_fill_sound(incoming, 0)) {
        std::string id = order.cl_ord_id();
        orders_.emplace(std::move(id), std::move(order));
        return {};
      }
    } else {
      known = OrderProgress::of(it->second);
      was_known = true;
      OrderProgress merged;
      switch (merge_order_progress(known, incoming, merged)) {
        case OrderUpdate::Repeat:
          return {};
        case OrderUpdate::Forward:
          merged.apply_to(order);
          if (order.volume() <= 0) order.set_volume(merged.volume);
          it->second.Swap(&order);
          return {};
        case OrderUpdate::Unsound:
          break;
      }
    }
  }
  KQ_LOG_WARN("order cache: a fill no order can have, not applied. cl_ord_id: "
              << order.cl_ord_id() << ", status: " << incoming.status << ", volume: " << incoming.volume
              << ", filled_volume: " << incoming.filled_volume << ", filled_amount: " << incoming.filled_amount
              << ", kept status: " << known.status << ", kept filled_volume: " << known.filled_volume);
  return refused_order_text(order, was_known ? &known : nullptr);
}

void CMemContext::post_order(const void* data, int len, bool tell_refusal) {
  if (!data || len < 0) return;
  // On the receive thread: a failed copy drops this one event, never the
  // thread.
  try {
    MessageBlock* b = new_block(len);
    if (len > 0) std::memcpy(b->payload(), data, static_cast<size_t>(len));
    b->kind = tell_refusal ? kOrderEvent : kQuietOrderEvent;
    queue_.post_back(b);
  } catch (const std::exception& e) {
    KQ_LOG_ERROR("order cache: order event dropped: " << e.what());
  }
}

void CMemContext::handler_post_order(char* data, int len, bool tell_refusal) {
  struct Release {
    char* data;
    int len;
    ~Release() {
      if (data) FreeBuffer(data, len);
    }
  } release{data, len};
  auto apply = [&] {
    core::api::Order order;
    if (!data || !order.ParseFromArray(data, len)) return;
    // The receive path decides by its own record of the events, this cache
    // also by the orders it reloads: an event the receive path passed on may
    // still be refused here, and then only this cache can tell the strategy.
    const std::string refusal = update_order(std::move(order));
    if (!refusal.empty() && tell_refusal) post_order_refusal(refusal);
  };
  run_guarded("order event", apply);
}

void CMemContext::post_trade_rebuild() {
  post_task([this] { handler_trade_rebuild(); }, kTask);
}

void CMemContext::handler_trade_rebuild() {
  const auto accounts = g_account_ids.snapshot();
  for (const AccountidCtx& account : *accounts) {
    trade::api::GetOrdersReq request;
    request.set_account_id(account.account_id);
    core::api::Orders orders;
    // The service calls run outside the lock; a failed account is skipped.
    if (!_get_single_orders(request, orders).ok()) continue;
    // A refused order of a reload is only logged: the reload is no event of
    // the platform's, and every reconnection would tell it again.
    for (auto& order : *orders.mutable_data()) (void)update_order(std::move(order));
  }
}

bool CMemContext::flush(int timeout_ms) {
  if (!started_) return false;
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ready = done->get_future();
  post_task([done] { done->set_value(); }, kTask);
  return ready.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready;
}

CMemContext* get_mem_context() {
  // A function-local static: created once even when the receive thread and
  // start-up ask at the same moment; never destroyed, since detached threads
  // may still post while the process exits.
  static CMemContext* const instance = [] {
    auto* cache = new CMemContext();
    cache->init();
    return cache;
  }();
  return instance;
}

namespace {

[[maybe_unused]] const bool g_registered = [] {
  live_startup_hooks().start_order_cache = [] { get_mem_context(); };
  live_trade_hooks().post_order = [](const void* bytes, int len, bool tell_refusal) {
    get_mem_context()->post_order(bytes, len, tell_refusal);
  };
  live_trade_hooks().post_trade_rebuild = [] { get_mem_context()->post_trade_rebuild(); };
  return true;
}();

}  // namespace

}  // namespace kq
