/*
 * Runs smart re-order tasks: a limit order that is cancelled and placed again at the current
 * opposite quote until its volume fills, within a price bound, a number of repeats and a deadline.
 * smart_reorder checks the arguments, places the first child on the caller's thread and registers
 * the task under task_mutex. From then on each task is a chain of timer steps on one io_service
 * thread (query_order, cancel_order, query_cancel_order, trace_order), each run through step(),
 * which holds task_mutex except across remote calls. Fills come from the order cache, summed over
 * every child. stop_tasks bumps a generation under place_mutex_ and waits for placements in
 * flight, so no child is placed after a stop; the stopped tasks then cancel their children and
 * end.
 */
#include "trade/smart_reorder.h"

#include <boost/asio/post.hpp>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "core/c_boundary.h"
#include "core/call_policy.h"
#include "core/errors.h"
#include "core/fork_guard.h"
#include "core/logging.h"
#include "core/text.h"
#include "data.pb.h"
#include "data/data_queries.h"
#include "kqcsdk.h"
#include "live/tick_cache.h"
#include "rpc/call.h"
#include "runtime/events.h"
#include "runtime/runtime_hooks.h"
#include "trade/order_cache.h"
#include "trade/orders.h"
#include "trade/price_tick.h"
#include "trade/smart_reorder_internal.h"
#include "trade/trade_channel.h"

namespace kq {

namespace {

// The upper bound of repeat_n in check_parameters.
constexpr int kMaxRepeat = 14400;
// The upper bound of time_out, in task seconds.
constexpr int kMaxTimeOut = 14400;
// The most times query_cancel_order looks at a child that is still open before it sends the cancel
// again.
constexpr int kMaxCancelLooks = 49;
// Prices at or below this magnitude are refused, and quotes below it count as no quote.
constexpr double kPriceMin = 0.000001;
// Instruments of this sec_type have their re-placements rounded down to multiples of 100.
constexpr int32_t kSecTypeStock = 1;
constexpr size_t kMaxTextBytes = 127;

// The milliseconds in one task second. creat_time, time_out and time_wait all count in these
// seconds, and tests shrink them through set_smart_reorder_pacing_for_tests.
std::atomic<int64_t> g_second_ms{1000};
// The milliseconds between two looks at a cancel's outcome.
std::atomic<int64_t> g_cancel_poll_ms{5};

// Widened before the multiply. With the default pacing, time_wait 3 waits 3000 ms.
int64_t wait_ms(int32_t seconds) { return static_cast<int64_t>(seconds) * g_second_ms.load(); }

// The fullwidth exclamation mark of two log texts, as its GBK bytes.
constexpr const char* kFullwidthBang = "\xA3\xA1";

// Texts of a task go into requests, topics and log lines: well-formed text
// without control characters, of at most 127 bytes.
bool usable_text(const char* text) {
  // Null and empty are refused, because every task text must name something.
  if (!text || !*text) return false;
  std::string_view v(text);
  return v.size() <= kMaxTextBytes && is_mqtt_utf8(v);
}

// Appends the single order that a task request carries and returns it to be filled in.
core::api::Order& one_order(core::api::Orders& orders) { return *orders.add_data(); }

// Cancels the current child by account and cl_ord_id. This is the form every retry uses.
TryEnd cancel_full(const SmartReorderContext& task) {
  core::api::Orders orders;
  auto& o = one_order(orders);
  o.set_account_id(task.account_id);
  o.set_cl_ord_id(task.cl_ord_id);
  return _cancel_single_order(orders);
}

// Cancels by cl_ord_id alone. It is the first try when the strategy asked for the end, and
// cancel_before_end falls back to cancel_full if it fails.
TryEnd cancel_on_flag(const SmartReorderContext& task) {
  core::api::Orders orders;
  one_order(orders).set_cl_ord_id(task.cl_ord_id);
  return _cancel_single_order(orders);
}

// What the platform answered a failed call, for an "error" event: the
// strategy reads the event's text as UTF-8, while a gateway may answer in
// GBK or with stray bytes. Made UTF-8 on its own, so that the rest of the
// event's text (already UTF-8) decides nothing about it.
std::string platform_answer(const TryEnd& end) { return platform_text_utf8(try_end_text(end)); }

// A child whose order has ended (or has nothing left open) cannot be
// working, whatever a cancel of it answered.
bool child_has_ended(const core::api::Order& order, const SmartReorderContext::Child& child) {
  // For example, a child placed for 300 with 300 filled has ended even while its status is not yet
  // final.
  return order_status_final(order.status()) || order.filled_volume() >= child.volume;
}

// Milliseconds since the epoch, or 0 when the tick carries no time.
int64_t tick_time_ms(const data::api::Tick& tick) {
  if (!tick.has_created_at()) return 0;
  return tick.created_at().seconds() * 1000 + tick.created_at().nanos() / 1000000;
}

// Set once when the manager is created. The stop hook reads it so that a stop never creates a
// manager.
std::atomic<CSmartReorderManager*> g_smart_reorder_manager{nullptr};

std::mutex g_first_placed_hook_mutex;
std::function<void()> g_first_placed_hook;

// The hook is copied under its mutex and called outside it, so a hook that replaces the hook
// cannot deadlock.
void run_first_placed_hook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(g_first_placed_hook_mutex);
    hook = g_first_placed_hook;
  }
  if (hook) hook();
}

}  // namespace

#define KQ_TASK_LOG(t) \
  ", symbol: " << (t).symbol << ", account_id: " << (t).account_id << ", cl_ord_id: " << (t).cl_ord_id

// Values of 0 or less restore the defaults of 1000 and 5 ms.
void set_smart_reorder_pacing_for_tests(int64_t second_ms, int64_t cancel_poll_ms) {
  g_second_ms.store(second_ms > 0 ? second_ms : 1000);
  g_cancel_poll_ms.store(cancel_poll_ms > 0 ? cancel_poll_ms : 5);
}

void set_smart_reorder_first_placed_hook_for_tests(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(g_first_placed_hook_mutex);
  g_first_placed_hook = std::move(hook);
}

// Creates the manager on first use, which also starts its thread.
void post_to_smart_reorder_thread_for_tests(std::function<void()> task) {
  boost::asio::post(get_smart_reorder_manager()->io_service, std::move(task));
}

// io_work keeps io_service.run() from returning while no timer is pending, so the thread outlives
// idle periods.
CSmartReorderManager::CSmartReorderManager() : io_work(io_service.get_executor()) {}

int64_t CSmartReorderManager::get_timestampseconds() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // Task seconds at the current pacing: at 1000 ms a second, 12345678 ms since the epoch gives
  // 12345.
  return ms / g_second_ms.load();
}

int64_t CSmartReorderManager::get_timestamp_microsecs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int CSmartReorderManager::init() {
  // smart_reorder pre-increments the id, so the first task gets 1000001.
  last_reorder_id = 1000000;
  return ensure_started();
}

// The unlocked test serves the common started case. The test repeated under start_mutex_ keeps two
// first callers from starting twice. The instrument table is kept if the thread fails to start, so
// a later call only retries the thread.
int CSmartReorderManager::ensure_started() {
  if (thread_started_.load()) return 0;
  std::lock_guard<std::mutex> guard(start_mutex_);
  if (thread_started_.load()) return 0;
  if (!instruments_loaded_) {
    KQ_LOG_INFO("start get instruments from term ...");
    data::api::Instruments instruments;
    if (int rc = get_instruments_from_term(instruments)) {
      KQ_LOG_ERROR("get_instruments_from_term err: " << rc);
      return rc;
    }
    // Every instrument gets an entry; one without info keeps the Fields defaults.
    for (const auto& ins : instruments.data()) {
      Fields f;
      if (ins.has_info()) {
        f.sec_type = ins.info().sec_type();
        f.price_tick = ins.info().price_tick();
      }
      filed_map[ins.symbol()] = f;
    }
    instruments_loaded_ = true;
    KQ_LOG_INFO("get instruments count: " << filed_map.size());
  }
  try {
    // The thread runs run() on this manager.
    start_library_thread(&CSmartReorderManager::run, this);
  } catch (const std::exception& e) {
    KQ_LOG_ERROR("smart reorder thread not started: " << e.what());
    return ERR_CALL_TRADE_SERVICE;
  }
  // Set only after the table is loaded and the thread exists. get_price_tick relies on this to
  // know that filed_map is complete.
  thread_started_ = true;
  return 0;
}

void CSmartReorderManager::run() {
  // Each step catches its own failures; this keeps the thread (and every
  // other task) alive whatever the loop itself raises.
  for (;;) {
    try {
      // run() returns normally only when the io_service stops or runs out of work. An escaping
      // exception re-enters it.
      io_service.run();
      return;
    } catch (const std::exception& e) {
      KQ_LOG_ERROR("smart reorder thread: " << e.what());
    } KQ_CATCH_ALL {
      KQ_LOG_ERROR("smart reorder thread: unknown exception");
    }
  }
}

double CSmartReorderManager::get_price_tick(const char* symbol) const {
  // Gives 0.01 for a null symbol, before the table is loaded, and for a symbol the table does not
  // have.
  if (!symbol || !thread_started_.load()) return 0.01;
  auto it = filed_map.find(symbol);
  return it == filed_map.end() ? 0.01 : it->second.price_tick;
}

size_t CSmartReorderManager::task_count() {
  std::lock_guard<std::mutex> lock(task_mutex);
  // The lock makes the count consistent with registrations and deletions on other threads.
  return reorder_tasks.size();
}

// The caller holds task_mutex. Returns null for an id that was never registered or has been
// deleted.
SmartReorderContext* CSmartReorderManager::find(int reorder_id) {
  auto it = reorder_tasks.find(reorder_id);
  return it == reorder_tasks.end() ? nullptr : it->second.get();
}

// Only steps change a task's child, volumes and timer or delete a task, and
// they run one at a time on this thread: the step's task is still there,
// as it was, when the lock is taken back. What may change meanwhile is
// cancel_flag and the table's other entries, which the step reads again.
template <class Call>
auto CSmartReorderManager::unlocked(Call call) {
  // step_lock_ is null outside a step, so a call from elsewhere runs with nothing released.
  std::unique_lock<std::mutex>* held = step_lock_;
  if (held) held->unlock();
  struct Relock {
    std::unique_lock<std::mutex>* lock;
    // Relocking in a destructor takes task_mutex back even when call throws, so step's unique_lock
    // is held again as it expects.
    ~Relock() {
      if (lock) lock->lock();
    }
  } relock{held};
  return call();
}

// Read under place_mutex_, the same mutex stop_tasks bumps it under.
uint64_t CSmartReorderManager::generation() {
  std::lock_guard<std::mutex> guard(place_mutex_);
  return generation_;
}

// A task belongs to the generation that was current when smart_reorder began. Any later stop_tasks
// leaves it stopped.
bool CSmartReorderManager::stopped(const SmartReorderContext& task) { return task.generation != generation(); }

// Returns Ok when the reply carries an order. Returns NoOrder otherwise, with the call's status
// left in placed. Returns Stopped, without sending anything, when a stop came after generation was
// read.
CSmartReorderManager::Placed CSmartReorderManager::place_child(uint64_t generation, core::api::Orders& request,
                                                               core::api::Orders& reply, TryEnd& placed) {
  {
    std::lock_guard<std::mutex> guard(place_mutex_);
    if (generation != generation_) return Placed::Stopped;
    // Counting under place_mutex_ means a stop_tasks that bumps the generation next waits for this
    // placement to finish.
    ++placements_in_flight_;
  }
  struct Done {
    CSmartReorderManager* m;
    // Done's destructor uncounts the placement even when the call throws, and wakes stop_tasks
    // when the count reaches zero.
    ~Done() {
      std::lock_guard<std::mutex> guard(m->place_mutex_);
      if (--m->placements_in_flight_ == 0) m->placements_done_.notify_all();
    }
  } done{this};
  placed = _place_single_order(request, reply);  // the reply decides; the status explains a missing order
  return reply.data_size() > 0 ? Placed::Ok : Placed::NoOrder;
}

void CSmartReorderManager::stop_tasks() {
  {
    std::unique_lock<std::mutex> guard(place_mutex_);
    // Once the bump and the wait are done, no placement of an older generation is in flight or can
    // start.
    ++generation_;
    placements_done_.wait(guard, [this] { return placements_in_flight_ == 0; });
  }
  // The ending runs on the task thread as a step with id 0, which no task has, so step() just runs
  // the body.
  if (thread_started_) boost::asio::post(io_service, [this] { step("stop", 0, [this] { end_stopped_tasks(); }); });
}

void CSmartReorderManager::end_for_stop(int reorder_id) {
  // The task may have ended already; a missing one needs nothing.
  if (!find(reorder_id)) return;
  // The cancel carries the account from the first try. A failure is posted as an event before the
  // task is deleted.
  cancel_before_end(reorder_id, false, "cancel on kqi_stop failed, reorder_id: ");
  KQ_LOG_WARN("strategy stopped, task exit. reorder_id: " << reorder_id << KQ_TASK_LOG(*find(reorder_id)));
  del_reorder(reorder_id);
}

// Ids are collected first, because end_for_stop erases entries from reorder_tasks.
void CSmartReorderManager::end_stopped_tasks() {
  std::vector<int> ids;
  for (const auto& kv : reorder_tasks)
    if (stopped(*kv.second)) ids.push_back(kv.first);
  for (int id : ids) end_for_stop(id);
}

// Ends a task whose step threw. If the cancel or the deletion throws again, the entry is erased
// directly. Either way the strategy gets an event naming the child, when its id could be read.
void CSmartReorderManager::end_after_fault(int reorder_id) {
  std::string child;
  try {
    SmartReorderContext* t = find(reorder_id);
    if (!t) return;
    child = t->cl_ord_id;
    unlocked([&] { return cancel_full(*t); });
    del_reorder(reorder_id);
  } KQ_CATCH_ALL {
    reorder_tasks.erase(reorder_id);
  }
  post_error_event(ERR_CALL_TRADE_SERVICE, "smart reorder " + std::to_string(reorder_id) +
                                               " failed and ended; its child order " + child +
                                               " may still be working");
}

// A step: under task_mutex, except across its remote calls. A task that a
// kqi_stop has overtaken ends here instead. A step that fails ends its
// task (a task left without a pending step would hang with a live child).
template <class Body>
void CSmartReorderManager::step(const char* name, int reorder_id, Body body) {
  // The step holds task_mutex from here. unlocked() releases it only around remote calls.
  std::unique_lock<std::mutex> lock(task_mutex);
  struct Held {
    std::unique_lock<std::mutex>*& slot;
    ~Held() { slot = nullptr; }
  } held{step_lock_};
  // Points unlocked() at this step's lock. Held resets the pointer on every way out, exceptions
  // included.
  step_lock_ = &lock;
  try {
    SmartReorderContext* t = find(reorder_id);
    // A task overtaken by a stop is ended here instead of running its body. A missing task runs
    // the body, which then finds nothing.
    if (t && stopped(*t)) {
      end_for_stop(reorder_id);
      return;
    }
    body();
  } catch (const std::exception& e) {
    KQ_LOG_ERROR("smart reorder " << name << " failed, task exit. reorder_id: " << reorder_id << ", " << e.what());
    end_after_fault(reorder_id);
  } KQ_CATCH_ALL {
    KQ_LOG_ERROR("smart reorder " << name << " failed, task exit. reorder_id: " << reorder_id);
    end_after_fault(reorder_id);
  }
}

template <class Step>
void CSmartReorderManager::arm(SmartReorderContext& task, int64_t delay_ms, Step next) {
  // A task has a single timer. Re-arming it replaces any pending wait, which then finishes with
  // operation_aborted.
  task.timer.expires_after(std::chrono::milliseconds(delay_ms));
  task.timer.async_wait([next = std::move(next)](const boost::system::error_code& ec) {
    // A wait dropped with its task (del_reorder) has nothing to run.
    if (ec == boost::asio::error::operation_aborted) return;
    next();
  });
}

// Each query comes time_wait task seconds after it is scheduled.
void CSmartReorderManager::schedule_query_order(SmartReorderContext& task, int reorder_id) {
  arm(task, wait_ms(task.time_wait),
      [this, reorder_id] { step("query_order", reorder_id, [this, reorder_id] { query_order(reorder_id); }); });
}

// trace_order is retried time_wait later when no usable quote has come.
void CSmartReorderManager::schedule_trace_order(SmartReorderContext& task, int reorder_id) {
  arm(task, wait_ms(task.time_wait),
      [this, reorder_id] { step("trace_order", reorder_id, [this, reorder_id] { trace_order(reorder_id); }); });
}

bool CSmartReorderManager::check_parameters(const char* symbol, double price, int volume, int side, int order_type,
                                            int position_effect, int repeat_n, int max_price_offset, int time_out,
                                            int time_wait, const char* account) {
  // The first unmet bound is what the caller is told; texts are named, never
  // quoted, as they may be what is wrong with them. An infinite price would
  // pass the size test and bound nothing.
  const struct {
    bool met;
    const char* why;
  } bounds[] = {
      {usable_text(symbol), "symbol: empty, over 127 bytes, control characters or not UTF-8"},
      {std::isfinite(price) && std::fabs(price) > kPriceMin, "price: not finite or |price| not above 0.000001"},
      {volume > 0, "volume: not above 0"},
      {side == 1 || side == 2, "side: not 1 or 2"},
      {position_effect == 1 || position_effect == 2, "position_effect: not 1 or 2"},
      {repeat_n >= 1 && repeat_n <= kMaxRepeat, "repeat_n: outside 1..14400"},
      {max_price_offset != 0, "max_price_offset: 0"},
      {time_out >= 1 && time_out <= kMaxTimeOut, "time_out: outside 1..14400"},
      {time_wait >= 1 && time_wait <= time_out - 1, "time_wait: outside 1..time_out-1"},
      {usable_text(account), "account: empty, over 127 bytes, control characters or not UTF-8"},
  };
  // For example, time_out 10 allows time_wait 1 to 9, and time_out 1 allows no time_wait at all.
  const char* why = nullptr;
  for (const auto& b : bounds)
    if (!b.met) {
      why = b.why;
      break;
    }
  if (!why) return true;
  // Texts that failed the check are not written into the log.
  KQ_LOG_ERROR("smart_reorder func papam error; account: " << (usable_text(account) ? account : "?")
               << ", symbol:" << (usable_text(symbol) ? symbol : "?") << ", price: " << price
               << ", volume: " << volume << ", side: " << side << ", order_type: " << order_type
               << ", position_effect: " << position_effect << ", repeat_n: " << repeat_n
               << ", max_price_offset: " << max_price_offset << ", time_out: " << time_out
               << ", time_wait: " << time_wait);
  // The extended message names the first failed bound, such as "smart_reorder volume: not above
  // 0".
  set_ext_errormsg((std::string("smart_reorder ") + why).c_str());
  return false;
}

int CSmartReorderManager::smart_reorder(const char* symbol, double price, int volume, int side, int order_type,
                                        int position_effect, int repeat_n, int max_price_offset, int time_out,
                                        int time_wait, const char* account) {
  (void)order_type;  // every child is a limit order
  // Arguments are checked before the manager starts, so bad arguments never load instruments.
  if (!check_parameters(symbol, price, volume, side, order_type, position_effect, repeat_n, max_price_offset,
                        time_out, time_wait, account))
    return ERR_INVALID_PARAMETER;
  // Retries a start that failed during creation; it returns at once when already started.
  if (int rc = ensure_started()) return rc;
  // Read before placing, so a stop between here and place_child makes the placement return
  // Stopped.
  const uint64_t gen = generation();
  // The task is built off the table on the caller's thread. Its timer runs on io_service.
  auto task = std::make_unique<SmartReorderContext>(io_service);
  task->creat_time = get_timestampseconds();
  core::api::Orders request, reply;
  auto& o = one_order(request);
  o.set_account_id(account);
  o.set_symbol(symbol);
  o.set_volume(volume);
  o.set_side(side);
  o.set_price(price);
  o.set_order_type(1);
  o.set_position_effect(position_effect);
  TryEnd status;
  // The first child is placed on the caller's thread, without task_mutex held, so steps of other
  // tasks are not held up.
  const Placed placed = place_child(gen, request, reply, status);

  task->symbol = symbol;
  task->account_id = account;
  task->price = price;
  // Starts as the whole volume; read_fills later lowers it to what earlier children leave.
  task->taget_volume = volume;
  task->volume = volume;
  task->side = side;
  task->position_effect = position_effect;
  task->repeat_n = repeat_n;
  task->max_price_offset = max_price_offset;
  task->time_out = time_out;
  task->time_wait = time_wait;
  task->generation = gen;
  // The task is dropped without ever being registered.
  if (placed != Placed::Ok) {
    KQ_LOG_ERROR("cl_ord_id error");
    // -1 says nothing of why; the platform may even have booked an order it
    // answered with an error, so the caller gets what the placement said.
    if (placed == Placed::Stopped) {
      set_ext_errormsg("smart_reorder: kqi_stop came first, no order was placed");
    } else if (status.ok()) {
      set_ext_errormsg("smart_reorder: PlaceOrders answered without an order");
    } else {
      // Maps the call's status to the code the caller is told about, together with the platform's
      // own text.
      const int code = catch_error_without_reply("PlaceOrders", status, ERR_CALL_TRADE_SERVICE);
      set_ext_errormsg_raw("smart_reorder: the first order was not accepted (it may still have been booked): " +
                           std::to_string(code) + " " + kqi_strerror(code) + ", PlaceOrders " +
                           try_end_text(status));
    }
    return -1;
  }
  // The child's cl_ord_id comes from the first order of the reply.
  task->cl_ord_id = reply.data(0).cl_ord_id();
  // Every child placed stays in children, with its volume and the largest sound fill seen. Fills
  // are summed over all of them.
  task->children.push_back({task->cl_ord_id, volume, 0});
  run_first_placed_hook();

  // The table is locked only to register the task, after it is complete.
  std::lock_guard<std::mutex> lock(task_mutex);
  // Ids only grow, under task_mutex, so an ended task's id is never reused.
  const int id = ++last_reorder_id;
  SmartReorderContext& t = *task;
  reorder_tasks[id] = std::move(task);
  if (stopped(t)) {
    // A kqi_stop came while the child was being placed, and its own step
    // may have ended the running tasks before this one was here: the
    // task's first step comes at once, rather than a time_wait later, and
    // ends it (step() finds it stopped).
    arm(t, 0, [this, id] { step("query_order", id, [this, id] { query_order(id); }); });
  } else {
    // The first look at the child comes time_wait task seconds from now.
    schedule_query_order(t, id);
  }
  KQ_LOG_INFO("place first order, reorder_id: " << id << ", time: " << t.creat_time);
  KQ_LOG_INFO("place first order, reorder_id: " << id << ",repeat_current: " << t.repeat_current
                                                << ", symbol: " << t.symbol << ", price: " << t.price
                                                << ", volume: " << t.volume << ", side: " << t.side
                                                << ", order_type: " << t.order_type
                                                << ", position_effect: " << t.position_effect
                                                << ", account_id: " << t.account_id << ", cl_ord_id: " << t.cl_ord_id);
  KQ_LOG_INFO("return reorder_id: " << id);
  return id;
}

// Only sets cancel_flag; the task's next query_order, query_cancel_order or trace_order step
// cancels the child and ends. Returns -1 for an id that is unknown or already ended.
int CSmartReorderManager::smart_reorder_cancel(int reorder_id) {
  std::lock_guard<std::mutex> lock(task_mutex);
  SmartReorderContext* t = find(reorder_id);
  if (!t) {
    KQ_LOG_INFO("cant find reorder_id: " << reorder_id);
    return -1;
  }
  t->cancel_flag = true;
  KQ_LOG_INFO("cancel_single_order ,reorder_id: " << reorder_id << ", cl_ord_id: " << t->cl_ord_id);
  return 0;
}

// The caller holds task_mutex. Erasing the entry destroys the task and its timer, which aborts any
// pending wait.
int CSmartReorderManager::del_reorder(int reorder_id) {
  auto it = reorder_tasks.find(reorder_id);
  if (it == reorder_tasks.end()) {
    KQ_LOG_ERROR("can not find reorder_id: " << reorder_id);
    return -1;
  }
  SmartReorderContext& t = *it->second;
  // Fills of children that ended long ago still count: no client can take
  // a fill back, but the strategy must hear that its order went over.
  const int64_t filled = read_fills(t).all;
  if (filled > t.volume) {
    std::string children;
    for (const auto& c : t.children)
      if (c.filled > 0) children += (children.empty() ? "" : ", ") + c.cl_ord_id + " " + std::to_string(c.filled);
    KQ_LOG_ERROR("reorder over-filled, reorder_id: " << reorder_id << KQ_TASK_LOG(t) << ", volume: " << t.volume
                                                     << ", filled: " << filled << " (" << children << ")");
    post_error_event(ERR_CALL_TRADE_SERVICE, "smart reorder " + std::to_string(reorder_id) + " over-filled: " +
                                                 std::to_string(filled) + " filled of " + std::to_string(t.volume) +
                                                 " " + t.symbol + " (" + children + ")");
  }
  KQ_LOG_INFO("delete reorder task, reorder_id: "
              << reorder_id << ", symbol: " << t.symbol << ", reorder target volume: " << t.volume
              << ", reorder total filled volume(donot include current cl_ord_id filled): " << t.total_filled_volume
              << ", reorder remin volume: " << (t.volume - t.total_filled_volume) << ", account: " << t.account_id
              << ", cl_ord_id: " << t.cl_ord_id);
  reorder_tasks.erase(it);
  return 0;
}

// The task must exist. It ends once time_out task seconds have passed since creation, or once
// repeat_current reaches repeat_n. For example, with creat_time 100 and time_out 60 it ends at
// 160. It then cancels, deletes the task and returns false, after which callers must not touch the
// task.
bool CSmartReorderManager::judge_on_order(int reorder_id) {
  SmartReorderContext& t = *find(reorder_id);
  const int64_t now = get_timestampseconds();
  const char* why = nullptr;
  if (now - t.creat_time >= t.time_out) {
    KQ_LOG_WARN("timout, task exit. reorder_id: " << reorder_id << ", symbol" << t.symbol
                                                   << ", creat_time: " << t.creat_time << ", now time: " << now
                                                   << ", timout: " << t.time_out << ", cl_ord_id" << t.cl_ord_id);
    why = "timeout";
  } else if (t.repeat_current >= t.repeat_n) {
    KQ_LOG_WARN("repeat_n out,task exit. reorder_id: " << reorder_id << ", symbol" << t.symbol
                                                        << ", repeat_n: " << t.repeat_n
                                                        << ", current_repeat: " << t.repeat_current
                                                        << ", cl_ord_id" << t.cl_ord_id);
    why = "repeat";
  }
  if (!why) return true;
  cancel_before_end(reorder_id, false, "cancel remin order failed, reorder_id: ");
  KQ_LOG_INFO("cancel remin order, reorder_id: " << reorder_id << ", cl_ord_id: " << t.cl_ord_id << ", account "
                                                 << t.account_id);
  del_reorder(reorder_id);
  return false;
}

// Refreshes each child's fill from the order cache. A child the cache lacks keeps its last fill.
// current_rc becomes 0 only when the last child was found with a sound fill, and current then
// holds its order.
CSmartReorderManager::Fills CSmartReorderManager::read_fills(SmartReorderContext& t) {
  Fills f;
  CMemContext* cache = get_mem_context();
  for (size_t i = 0; i < t.children.size(); ++i) {
    SmartReorderContext::Child& c = t.children[i];
    core::api::Order order;
    if (cache->get_order(c.cl_ord_id, order) != 0) continue;
    const int64_t filled = order.filled_volume();
    // The child's own volume bounds it, whatever the event said the
    // order's volume was; what lies outside keeps the last sound fill.
    const bool sound = filled >= 0 && filled <= c.volume;
    if (!sound) {
      // Logs a refused fill only when it differs from the one refused last time, so a fill stuck
      // at a bad value is logged once.
      if (filled != c.refused_fill)
        KQ_LOG_WARN("child fill not possible, not applied" << KQ_TASK_LOG(t) << ", child: " << c.cl_ord_id
                                                           << ", placed volume: " << c.volume << ", filled_volume: "
                                                           << filled << ", kept: " << c.filled);
      c.refused_fill = filled;
    } else if (filled > c.filled) {
      // Fills only grow, so a stale cache entry cannot lower a child's count.
      c.filled = filled;
    }
    if (i + 1 == t.children.size() && sound) {
      f.current = std::move(order);
      f.current_rc = 0;
    }
  }
  // For example, children with fills 200, 100 and, currently, 50 against volume 500 give all 350,
  // total_filled_volume 300 and taget_volume 200.
  int64_t earlier = 0;
  for (size_t i = 0; i + 1 < t.children.size(); ++i) earlier += t.children[i].filled;
  f.all = earlier + (t.children.empty() ? 0 : t.children.back().filled);
  t.total_filled_volume = earlier;
  t.taget_volume = t.volume - earlier;
  return f;
}

// The cancel a task makes as it ends: tried a second time (with the
// account) when the first fails. When both fail and the order cache does
// not show the child ended, the strategy gets an "error" event naming the
// child, which may still be working; false then.
bool CSmartReorderManager::cancel_before_end(int reorder_id, bool id_only_first, const char* failure_text) {
  // The task must exist.
  SmartReorderContext& t = *find(reorder_id);
  // With id_only_first the first try sends cl_ord_id alone. The retry always carries the account.
  TryEnd s = unlocked([&] { return id_only_first ? cancel_on_flag(t) : cancel_full(t); });
  if (!s.ok()) {
    KQ_LOG_ERROR(failure_text << reorder_id << KQ_TASK_LOG(t) << ", " << try_end_text(s));
    s = unlocked([&] { return cancel_full(t); });
  }
  if (s.ok()) return true;
  const int code = catch_error_without_reply("CancelOrders", s, ERR_CALL_TRADE_SERVICE);
  Fills f = read_fills(t);
  // A failed cancel counts as done when the cache shows the current child has ended.
  if (f.current_rc == 0 && !t.children.empty() && child_has_ended(f.current, t.children.back())) {
    KQ_LOG_WARN("cancel refused for a child that has ended, reorder_id: " << reorder_id << KQ_TASK_LOG(t)
                                                                           << ", status: " << f.current.status());
    return true;
  }
  KQ_LOG_ERROR("cancel of the child order failed again, task exit. reorder_id: " << reorder_id << KQ_TASK_LOG(t)
                                                                                 << ", code: " << code);
  post_error_event(code, "smart reorder " + std::to_string(reorder_id) + " ended; its child order " + t.cl_ord_id +
                             " (" + t.symbol + ", account " + t.account_id +
                             ") may still be working: its cancel failed, " + platform_answer(s));
  return false;
}

// The strategy asked for the task to end: cancel its child and end.
void CSmartReorderManager::act_on_cancel_flag(int reorder_id, const char* failure_text) {
  // The task is deleted whether or not the cancel worked; a failure has already been posted as an
  // event.
  if (cancel_before_end(reorder_id, true, failure_text))
    KQ_LOG_WARN("recv cancel_flag, reorder_id: " << reorder_id << KQ_TASK_LOG(*find(reorder_id)));
  del_reorder(reorder_id);
}

// Runs time_wait after each placement. It checks, in order, the strategy's cancel, the limits and
// the fills. Then it either ends the task or cancels the child so that a new one can be placed.
void CSmartReorderManager::query_order(int reorder_id) {
  SmartReorderContext* t = find(reorder_id);
  if (!t) {
    KQ_LOG_INFO("cant find reorder_id: " << reorder_id);
    return;
  }
  KQ_LOG_INFO("query_order callback, reorder_id: " << reorder_id << KQ_TASK_LOG(*t) << ", time_wait: "
                                                    << t->time_wait << ", time: " << get_timestamp_microsecs());
  if (t->cancel_flag) return act_on_cancel_flag(reorder_id, "_cancel_single_order rpc err, reorder_id");
  if (!judge_on_order(reorder_id)) return;
  const Fills f = read_fills(*t);
  // The cache has no sound order for the current child yet, so it looks again time_wait later.
  if (f.current_rc != 0) {
    KQ_LOG_WARN("get_order()failed ,error code: " << f.current_rc << ", reorder_id: " << reorder_id
                                                  << KQ_TASK_LOG(*t));
    schedule_query_order(*t, reorder_id);
    return;
  }
  KQ_LOG_INFO("query_order, reorder_id: " << reorder_id << KQ_TASK_LOG(*t) << ", taget_volume: " << t->taget_volume
                                          << ", filled_volume: " << t->children.back().filled
                                          << ", time: " << get_timestamp_microsecs());
  // Done when every child's fill together makes the volume, which a late
  // fill of an earlier child can do while the current one still works: it
  // is cut then, since the task must not fill more.
  if (f.all >= t->volume) {
    // Enough is filled and the child is done, so the task ends without a cancel.
    if (child_has_ended(f.current, t->children.back())) {
      KQ_LOG_INFO("taget_volume = filled_volume, reorder_id: " << reorder_id << KQ_TASK_LOG(*t));
      del_reorder(reorder_id);
      return;
    }
    KQ_LOG_WARN("earlier children filled what is left, cutting the working child. reorder_id: "
                << reorder_id << KQ_TASK_LOG(*t) << ", filled: " << f.all << ", volume: " << t->volume);
    // query_cancel_order then ends the task once the fills make up the volume.
    return cancel_order(reorder_id);
  }
  if (!judge_on_order(reorder_id)) return;
  // Not yet filled: the child is cancelled, and a new one is placed at the quote once the cancel
  // is confirmed.
  cancel_order(reorder_id);
}

void CSmartReorderManager::cancel_order(int reorder_id) {
  SmartReorderContext* t = find(reorder_id);
  if (!t) {
    KQ_LOG_ERROR("cant find reorder_id: " << reorder_id);
    return;
  }
  KQ_LOG_INFO("place cancel_order, reorder_id: " << reorder_id << KQ_TASK_LOG(*t));
  // The order's status in the cache decides what follows; a refusal is
  // tried again by the confirmation, and at the task's end by the limits.
  const TryEnd s = unlocked([&] { return cancel_full(*t); });
  if (!s.ok())
    KQ_LOG_ERROR("place cancel_order failed, reorder_id: " << reorder_id << KQ_TASK_LOG(*t) << ", "
                                                           << try_end_text(s));
  // The first look at the cancel's outcome comes g_cancel_poll_ms later, with n = 1.
  arm(*t, g_cancel_poll_ms.load(), [this, reorder_id] {
    step("query_cancel_order", reorder_id, [this, reorder_id] { query_cancel_order(reorder_id, 1); });
  });
}

void CSmartReorderManager::query_cancel_order(int reorder_id, int n) {
  KQ_LOG_INFO("query_cancel_order callback");
  SmartReorderContext* t = find(reorder_id);
  if (!t) {
    KQ_LOG_ERROR("cant find reorder_id: " << reorder_id);
    return;
  }
  if (t->cancel_flag) return act_on_cancel_flag(reorder_id, "_cancel_single_order rpc err, reorder_id: ");
  const Fills f = read_fills(*t);
  if (f.current_rc != 0) {
    KQ_LOG_WARN("get_order()failed ,error code: " << f.current_rc << ", reorder_id: " << reorder_id
                                                  << KQ_TASK_LOG(*t));
    // Without a sound order it goes back to query_order time_wait later, which may cancel again.
    return schedule_query_order(*t, reorder_id);
  }
  const core::api::Order& child = f.current;
  const int status = child.status();
  KQ_LOG_INFO("query_cancel_order , reorder_id: " << reorder_id << KQ_TASK_LOG(*t) << ", status: " << status
                                                  << ", n: " << n << ", time: " << get_timestamp_microsecs());
  // Statuses 1, 2, 6 and 10 keep polling. 3 and 8 end the task. 5 goes on to re-placement. Any
  // other status returns to query_order.
  switch (status) {
    case 1:
    case 2:
    case 6:
    case 10:
      // Looks 1 to 49 are g_cancel_poll_ms apart, about a quarter second at 5 ms. After the 49th
      // the limits are checked and the cancel is sent again, restarting at n = 1.
      if (n + 1 <= kMaxCancelLooks) {
        arm(*t, g_cancel_poll_ms.load(), [this, reorder_id, n] {
          step("query_cancel_order", reorder_id, [this, reorder_id, n] { query_cancel_order(reorder_id, n + 1); });
        });
        return;
      }
      if (!judge_on_order(reorder_id)) return;
      KQ_LOG_DEBUG("callback_time >= 50, reorder_id: " << reorder_id << KQ_TASK_LOG(*t) << ", n: " << n + 1);
      return cancel_order(reorder_id);
    case 3:
      KQ_LOG_INFO("OrderStatus_Filled, task exit. reorder_id: " << reorder_id << KQ_TASK_LOG(*t));
      del_reorder(reorder_id);
      return;
    case 8:
      KQ_LOG_WARN("OrderStatus_Rejected, task exit. reorder_id: " << reorder_id << KQ_TASK_LOG(*t)
                                                                  << " reason: " << child.ord_rej_reason());
      del_reorder(reorder_id);
      return;
    case 5:
      break;
    default:
      KQ_LOG_ERROR("OrderStatus error, reorder_id: " << reorder_id << KQ_TASK_LOG(*t) << ", status: " << status);
      return schedule_query_order(*t, reorder_id);
  }
  KQ_LOG_INFO("OrderStatus_Canceled, task continue. reorder_id: " << reorder_id << KQ_TASK_LOG(*t));
  // What is left comes from every child's fill, not from this child's once:
  // a fill may be reported after its order's final status.
  const int64_t child_filled = t->children.back().filled;
  KQ_LOG_INFO("order_canceled requery_order, reorder_id: " << reorder_id << KQ_TASK_LOG(*t) << ", filled_volume: "
                                                           << child_filled << ", taget_volume: " << t->taget_volume
                                                           << ", time: " << get_timestampseconds());
  // Counts late fills of earlier children as well as this one.
  if (f.all >= t->volume) {
    KQ_LOG_INFO("taget_volume = filled_volume, task exit. reorder_id: " << reorder_id << KQ_TASK_LOG(*t));
    del_reorder(reorder_id);
    return;
  }
  if (child_filled != 0) {
    KQ_LOG_INFO("filled_volume != 0  update taget_volume, reorder_id: " << reorder_id << KQ_TASK_LOG(*t)
                                                                        << ", taget_volume: " << t->volume - f.all);
  } else {
    KQ_LOG_INFO("filled_volume = 0 taget_volume unchanged, reorder_id: " << reorder_id << KQ_TASK_LOG(*t));
  }
  // Re-placement is posted to run at once rather than after time_wait.
  boost::asio::post(io_service,
                    [this, reorder_id] { step("trace_order", reorder_id, [this, reorder_id] { trace_order(reorder_id); }); });
}

// Re-places what is left at the opposite best quote when it lies within max_price_offset ticks of
// the task's price; otherwise it looks again time_wait later. Each placement counts one repeat.
void CSmartReorderManager::trace_order(int reorder_id) {
  SmartReorderContext* t = find(reorder_id);
  if (!t) {
    KQ_LOG_ERROR("cant find reorder_id: " << reorder_id);
    return;
  }
  KQ_LOG_INFO("trace order start, reorder_id: " << reorder_id << KQ_TASK_LOG(*t)
                                                << ", time: " << get_timestampseconds());
  if (!judge_on_order(reorder_id)) return;
  // A symbol missing from the instrument table ends the task, since neither its tick nor its lot
  // rule is known.
  auto field = filed_map.find(t->symbol);
  if (field == filed_map.end()) {
    KQ_LOG_WARN("can not find price_tick, reorder_id: " << reorder_id << KQ_TASK_LOG(*t));
    del_reorder(reorder_id);
    return;
  }
  data::api::Tick tick;
  // A failed read leaves no quote and no time. It may ask the server.
  unlocked([&] { return _context_get_tick_old(t->symbol.c_str(), tick); });
  const int64_t tick_time = tick_time_ms(tick);
  // An unchanged time means no new quote since the last attempt, so the step waits for one.
  if (tick_time == t->last_tick_time) {
    KQ_LOG_ERROR("get tick time warning, task will retry! reorder_id: " << reorder_id << KQ_TASK_LOG(*t)
                                                                         << ", get tick time: " << tick_time
                                                                         << ", last tick time: " << t->last_tick_time);
    return schedule_trace_order(*t, reorder_id);
  }
  t->last_tick_time = tick_time;
  if (tick.quotes_size() == 0) {
    KQ_LOG_ERROR("get tick price error, reorder_id: " << reorder_id << KQ_TASK_LOG(*t));
    return schedule_trace_order(*t, reorder_id);
  }
  const double price_tick = field->second.price_tick;
  // For example, max_price_offset 5 with a tick of 0.01 gives a bound of 0.05.
  const double bound = static_cast<double>(t->max_price_offset) * price_tick;
  // Orders on the long position (buy to open, sell to close) take the ask,
  // those on the short position the bid.
  const bool use_ask = (t->side == 1 && t->position_effect == 1) || (t->side == 2 && t->position_effect == 2);
  const double quote = use_ask ? static_cast<double>(tick.quotes(0).ask_p()) : static_cast<double>(tick.quotes(0).bid_p());
  // diff is how far the quote moved against the task. A buy to open at 10.00 with ask 10.03 has
  // diff 0.03, under 0.05, so it places. Ask 10.05 waits.
  const double diff = use_ask ? quote - t->price : t->price - quote;
  if (quote < kPriceMin) {
    if (use_ask) {
      KQ_LOG_INFO("get ask price value error " << kFullwidthBang << " reorder_id: " << reorder_id << KQ_TASK_LOG(*t)
                                                << ", ask1_price: " << quote);
    } else {
      KQ_LOG_INFO("get bid price = 0" << kFullwidthBang << "reorder_id: " << reorder_id << KQ_TASK_LOG(*t)
                                      << ", bid1_price: " << quote);
    }
    return schedule_trace_order(*t, reorder_id);
  }
  if (diff >= bound) {
    if (use_ask) {
      KQ_LOG_INFO("get ask price, reorder_id: " << reorder_id << KQ_TASK_LOG(*t) << ", ask1_price: " << quote);
    } else {
      KQ_LOG_WARN("get bid price, reorder_id: " << reorder_id << KQ_TASK_LOG(*t) << "bid1_price: " << quote);
    }
    KQ_LOG_WARN("price overset, reorder_id: " << reorder_id << ", symbol: " << t->symbol << "current diff price: "
                                              << (quote - t->price) << " now price: " << quote
                                              << " set price:" << t->price << " max_price_offset: "
                                              << t->max_price_offset << " tick_size: " << price_tick
                                              << ", account: " << t->account_id << ", cl_ord_id: " << t->cl_ord_id
                                              << ", " << get_timestampseconds());
    return schedule_trace_order(*t, reorder_id);
  }
  KQ_LOG_INFO("get tick data sucessful, reorder_id: " << reorder_id << KQ_TASK_LOG(*t) << ", now price:" << quote
                                                      << ", tick_time:" << tick_time);
  if (t->cancel_flag) return act_on_cancel_flag(reorder_id, "_cancel_single_order rpc err, reorder_id: ");

  // Only what every child's fill together leaves; the previous child has
  // ended, so from here on it counts among the earlier ones.
  const int64_t left = t->volume - read_fills(*t).all;
  if (left <= 0) {
    KQ_LOG_INFO("taget_volume = filled_volume, task exit. reorder_id: " << reorder_id << KQ_TASK_LOG(*t));
    del_reorder(reorder_id);
    return;
  }
  t->taget_volume = left;
  int32_t place_volume = static_cast<int32_t>(left);  // at most the task's volume
  if (field->second.sec_type == kSecTypeStock) {
    // Stocks go in lots of 100: 180 left places 100, while 80 left places 0 and the task ends.
    place_volume = place_volume / 100 * 100;
    if (t->taget_volume % 100 != 0)
      KQ_LOG_WARN("taget_volume != 100*N, reorder_id: " << reorder_id << ", taget_volume: " << t->taget_volume
                                                        << ", place volume: " << place_volume
                                                        << ", symbol: " << t->symbol << ", price: " << quote
                                                        << ", account: " << t->account_id
                                                        << ", cl_ord_id: " << t->cl_ord_id);
  }
  // What is left is below one lot (or nothing): no order can take it.
  if (place_volume <= 0) {
    KQ_LOG_WARN("nothing left to place, task exit. reorder_id: " << reorder_id << KQ_TASK_LOG(*t)
                                                                  << ", taget_volume: " << t->taget_volume);
    del_reorder(reorder_id);
    return;
  }
  core::api::Orders request, reply;
  auto& o = one_order(request);
  o.set_account_id(t->account_id);
  o.set_symbol(t->symbol);
  o.set_price(quote);
  o.set_volume(place_volume);
  o.set_side(t->side);
  o.set_order_type(1);
  o.set_position_effect(t->position_effect);
  KQ_LOG_INFO("place trace order, reorder_id: " << reorder_id << ",repeat_current: " << t->repeat_current
                                                << ", price: " << quote << ", place_volume: " << place_volume
                                                << ", side: " << t->side << ", order_type: " << t->order_type
                                                << ", position_effect: " << t->position_effect
                                                << ", account_id: " << t->account_id);
  TryEnd status;
  // Runs with task_mutex released. Stopped means a stop came first, and the task ends as stopped
  // tasks do.
  switch (unlocked([&] { return place_child(t->generation, request, reply, status); })) {
    case Placed::Stopped:
      return end_for_stop(reorder_id);
    case Placed::NoOrder: {
      KQ_LOG_ERROR("place trace order error, reorder_id: " << reorder_id << KQ_TASK_LOG(*t));
      // A placement answered with an error may still have been booked: the
      // strategy must hear of an order the task can no longer follow.
      const int code = status.ok() ? static_cast<int>(ERR_CALL_TRADE_SERVICE)
                                   : catch_error_without_reply("PlaceOrders", status, ERR_CALL_TRADE_SERVICE);
      char what[160];
      std::snprintf(what, sizeof what, "%d %s at %.6g", place_volume, t->symbol.c_str(), quote);
      post_error_event(code, "smart reorder " + std::to_string(reorder_id) + " ended; its re-placement of " + what +
                                 " (account " + t->account_id + ") was not confirmed and may be working: " +
                                 (status.ok() ? std::string("no order in the reply") : platform_answer(status)));
      del_reorder(reorder_id);
      return;
    }
    case Placed::Ok:
      break;
  }
  // The new child becomes the one that cancels and fill reads follow.
  t->cl_ord_id = reply.data(0).cl_ord_id();
  t->children.push_back({t->cl_ord_id, place_volume, 0});
  // Now counts every fill made before this child.
  t->total_filled_volume = t->volume - left;
  t->repeat_current += 1;
  KQ_LOG_INFO("update trace order cl_ord_id, repeat_n, reorder_id: " << reorder_id << KQ_TASK_LOG(*t)
                                                                      << ",repeat_current: " << t->repeat_current);
  // The new child is looked at time_wait task seconds from now, which starts the cycle again.
  schedule_query_order(*t, reorder_id);
}

CSmartReorderManager* get_smart_reorder_manager() {
  // Created once even if two threads come first at the same moment.
  static CSmartReorderManager* const instance = [] {
    auto* m = new CSmartReorderManager();
    // Stored before init, so the stop hook can reach a manager that is still starting.
    g_smart_reorder_manager.store(m);
    // init's result is not checked here; smart_reorder retries a failed start through
    // ensure_started.
    m->init();
    return m;
  }();
  return instance;
}

// Returns null until the manager exists, and never creates it.
CSmartReorderManager* smart_reorder_manager_if_created() { return g_smart_reorder_manager.load(); }

namespace {

// Registered during static initialisation. Start-up creates the manager, the price tick lookup
// creates it on first use, and the stop hook acts only on a manager that already exists.
[[maybe_unused]] const bool g_registered = [] {
  live_startup_hooks().start_smart_reorder = [] { get_smart_reorder_manager(); };
  price_tick_hook().get_price_tick = [](const char* symbol) {
    return get_smart_reorder_manager()->get_price_tick(symbol);
  };
  stop_hooks().stop_smart_reorder = [] {
    if (CSmartReorderManager* m = smart_reorder_manager_if_created()) m->stop_tasks();
  };
  return true;
}();

}  // namespace

}  // namespace kq
