// The worker: events raised by time rather than by traffic (the periodic
// "timer", user timers, daily schedules) and the reports that tell the
// platform the strategy is alive (strategy status, or the keep-alive of the
// simulated-trading-only mode). Every event goes through the live queue.
#pragma once

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace grpc {
class Channel;
}

namespace kq {

class CWorker {
 public:
  CWorker();
  ~CWorker();
  CWorker(const CWorker&) = delete;
  CWorker& operator=(const CWorker&) = delete;

  // One detached thread per service; callable again after stop().
  void start();
  // Halts the timer and user-timer services; their timers stay registered
  // and resume (late ones at once) after the next start().
  void stop();
  void run();
  void run_user_timer();

  void set_timer(int period_ms);
  // The new timer's id (10000, 10001, ...), or 1027 for a period outside
  // 1..43200000 ms or a start delay outside 0..43200000 ms.
  int user_timer(int period_ms, int start_ms);
  void timer_stop(int id);
  bool is_user_timer_in_running(int id);
  int post_user_timer_event(int id);
  // Rules must be validated by the caller; always 0.
  int schedule(const char* date_rule, const char* time_rule);

  // Sends the first report on the caller's thread (its result is returned)
  // and then one every 5 seconds on the timer thread.
  int start_strategy_status();
  void start_keep_alive();

 private:
  using Service = boost::asio::io_context;
  using WorkGuard = boost::asio::executor_work_guard<Service::executor_type>;

  // Each service keeps one thread that parks while the service is stopped:
  // restarting a service whose run() has not yet returned (the report can
  // hold it for up to 60 s) would be undefined, so the thread restarts it
  // itself once its run() has returned.
  struct Runner {
    std::mutex lock;
    std::condition_variable wake;
    bool wanted = false;
    bool has_thread = false;
  };
  void start_service(Service& service, Runner& runner);
  static void stop_service(Service& service, Runner& runner);
  static void run_service(Service& service, Runner& runner);

  void arm_timer(boost::asio::deadline_timer* t, int period_ms);
  void arm_user_timer(boost::asio::deadline_timer* t, int id, int period_ms);
  void arm_schedule(boost::asio::deadline_timer* t, std::shared_ptr<std::string> date_rule,
                    std::shared_ptr<std::string> time_rule);
  void arm_status_report(boost::asio::deadline_timer* t);

  Service main_service;
  WorkGuard main_work;
  Service user_timer_service;
  WorkGuard user_timer_work;
  Service conn_service;
  WorkGuard conn_work;
  int next_user_timer_id = 10000;
  std::set<int> running_user_timers;
  boost::shared_mutex user_timer_lock;

  Runner main_runner_;
  Runner user_timer_runner_;
  Runner conn_runner_;
};

// Never destroyed: detached threads may still be inside its services when
// the process ends.
extern CWorker& g_work;

// 0 when the platform took the report, -1 otherwise (logged).
int send_strategy_status();

}  // namespace kq
