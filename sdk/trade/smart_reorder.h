// The smart re-order manager: tasks that work a limit order on the
// strategy's behalf (place, wait, cancel what is left, place the rest again
// at the current best quote within a price bound), each step on the
// manager's own thread, until the order fills or the task's limits end it.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account.pb.h"
#include "rpc/call.h"

namespace kq {

// One running task. Created by smart_reorder, owned by the manager's table,
// freed only by del_reorder.
struct SmartReorderContext {
  explicit SmartReorderContext(boost::asio::io_context& io) : timer(io) {}

  // One child order placed by the task, with the last sound fill the order
  // cache showed for it. Kept until the task ends: a fill can be reported
  // after its order's final status.
  struct Child {
    std::string cl_ord_id;
    int64_t volume = 0;  // as placed
    int64_t filled = 0;
    int64_t refused_fill = 0;  // the last fill not applied (logged once)
  };

  std::string symbol;      // of every child order (at most 127 bytes)
  std::string account_id;  // of every child order (at most 127 bytes)
  std::string cl_ord_id;   // the current child order, as the service named it
  double price = 0;        // the start price: the reference of the price bound
  // Sums of children's fills: wider than a volume, since late fills can
  // make them exceed any one volume many times over.
  int64_t total_filled_volume = 0;  // fills of the children before the current one
  int64_t taget_volume = 0;         // what was left to fill when the current child went
  int32_t volume = 0;               // the total asked for
  int32_t side = 0;
  int32_t order_type = 1;  // every child is a limit order
  int32_t position_effect = 0;
  int32_t repeat_n = 0;
  int32_t max_price_offset = 0;  // in price ticks, signed
  int32_t time_out = 0;          // lifetime, from creat_time
  int32_t time_wait = 0;         // rest of a child before its fill is checked; retry period
  int64_t creat_time = 0;
  int32_t repeat_current = 0;  // children re-placed so far
  bool cancel_flag = false;
  int64_t last_tick_time = 0;  // ms of the last tick trace_order used
  uint64_t generation = 0;     // the kqi_stop count the task started under
  std::vector<Child> children;  // every child placed; the current one last
  boost::asio::steady_timer timer;
};

class CSmartReorderManager {
 public:
  struct Fields {
    int32_t sec_type = 0;
    double price_tick = 0.0;
  };

  CSmartReorderManager();

  // The id counter, then ensure_started. 0, or the code of ensure_started.
  int init();

  // The instrument table from the terminal, then the manager thread, each
  // once: 0 when both are there, else the instrument query's code (or 1013
  // when no thread could be made). A manager whose start failed is started
  // again by the next task, so no task is ever accepted that no step would
  // run (its child left working, its limits and kqi_stop ignored).
  int ensure_started();

  // The parameter check of a task; false (after the ERROR line) for refused
  // parameters. Also for the entry point, which checks before it subscribes.
  static bool check_parameters(const char* symbol, double price, int volume, int side, int order_type,
                               int position_effect, int repeat_n, int max_price_offset, int time_out, int time_wait,
                               const char* account);

  // Starts a task: the new reorder id (1000001 or more), 1027 for refused
  // parameters, the code of ensure_started when the manager cannot run
  // tasks, -1 when the first child order was not accepted. Strategy's
  // thread.
  int smart_reorder(const char* symbol, double price, int volume, int side, int order_type, int position_effect,
                    int repeat_n, int max_price_offset, int time_out, int time_wait, const char* account);
  // Marks the task for cancellation: 0, or -1 when no such task runs.
  int smart_reorder_cancel(int reorder_id);

  // The symbol's price tick, or 0.01 for a symbol the terminal did not list
  // (every symbol while the manager has not started).
  double get_price_tick(const char* symbol) const;

  // kqi_stop: every task running now ends at its next step (its child is
  // cancelled) and, once this returns, none of them places another child.
  // Waits for the placements already in flight.
  void stop_tasks();

  size_t task_count();
  bool thread_started() const { return thread_started_.load(); }

  // The clock of creat_time and of the lifetime test, and of the log lines.
  static int64_t get_timestampseconds();
  static int64_t get_timestamp_microsecs();

 private:
  friend void post_to_smart_reorder_thread_for_tests(std::function<void()> task);
  enum class Placed { Ok, NoOrder, Stopped };
  // What the order cache shows of the task's children.
  struct Fills {
    int64_t all = 0;  // the sum of every child's last sound fill
    core::api::Order current;
    int current_rc = -1;  // 0: `current` holds the current child's sound state
  };

  void run();
  template <class Body>
  void step(const char* name, int reorder_id, Body body);
  // Runs a remote call of a step without task_mutex.
  template <class Call>
  auto unlocked(Call call);
  template <class Step>
  void arm(SmartReorderContext& task, int64_t delay_ms, Step next);
  SmartReorderContext* find(int reorder_id);
  // The task's next query_order / trace_order, time_wait from now.
  void schedule_query_order(SmartReorderContext& task, int reorder_id);
  void schedule_trace_order(SmartReorderContext& task, int reorder_id);

  bool judge_on_order(int reorder_id);
  void query_order(int reorder_id);
  void cancel_order(int reorder_id);
  void query_cancel_order(int reorder_id, int n);
  void trace_order(int reorder_id);
  int del_reorder(int reorder_id);

  Fills read_fills(SmartReorderContext& task);
  bool cancel_before_end(int reorder_id, bool id_only_first, const char* failure_text);
  void act_on_cancel_flag(int reorder_id, const char* failure_text);
  bool stopped(const SmartReorderContext& task);
  void end_for_stop(int reorder_id);
  void end_stopped_tasks();
  void end_after_fault(int reorder_id);
  Placed place_child(uint64_t generation, core::api::Orders& request, core::api::Orders& reply, TryEnd& placed);
  uint64_t generation();

  std::map<std::string, Fields> filed_map;
  std::map<int32_t, std::unique_ptr<SmartReorderContext>> reorder_tasks;
  int32_t last_reorder_id = 1000000;
  boost::asio::io_context io_service;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> io_work;
  // Guards the task table and every task record. No step holds it across
  // a remote call (a step's calls go through unlocked()), so a cancel
  // request, a new task and the other tasks' steps never wait for the
  // platform.
  std::mutex task_mutex;
  // The lock of the step running on the manager thread (null between
  // steps); only that thread touches it.
  std::unique_lock<std::mutex>* step_lock_ = nullptr;
  // The kqi_stop count and the child placements in flight. Held only to
  // count, never across a call: a kqi_stop either comes before a
  // placement's check or waits for that placement to return, and
  // placements never wait for one another.
  std::mutex place_mutex_;
  std::condition_variable placements_done_;
  int placements_in_flight_ = 0;
  uint64_t generation_ = 0;
  // Serialises the starts; filed_map is written under it, before
  // thread_started_ publishes it to every reader.
  std::mutex start_mutex_;
  bool instruments_loaded_ = false;
  std::atomic<bool> thread_started_{false};
};

// The process-wide manager, created (and init run, its result ignored) by
// the first call; never destroyed. Null until then.
CSmartReorderManager* get_smart_reorder_manager();
CSmartReorderManager* smart_reorder_manager_if_created();

}  // namespace kq
