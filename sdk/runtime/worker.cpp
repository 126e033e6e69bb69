#include "runtime/worker.h"

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/locks.hpp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "core/call_policy.h"
#include "core/config.h"
#include "core/fork_guard.h"
#include "core/logging.h"
#include "core/timeutil.h"
#include "runtime/events.h"
#include "runtime/live_queue.h"
#include "runtime/runtime_hooks.h"
#include "runtime/runtime_state.h"
#include "runtime/worker_internal.h"
#include "rpc/call.h"
#include "strategy.service.grpc.pb.h"
#include "trade.service.grpc.pb.h"

namespace kq {

namespace {

constexpr int kMaxTimerMs = 43200000;  // 12 hours
constexpr int kReportIntervalMs = 5000;
constexpr int kKeepAliveIntervalMs = 1000;
constexpr size_t kPayloadSize = 128;

std::atomic<int> g_report_interval_ms{kReportIntervalMs};
std::atomic<int> g_keep_alive_interval_ms{kKeepAliveIntervalMs};

using boost::asio::deadline_timer;
namespace pt = boost::posix_time;

void stop_worker_timers() { g_work.stop(); }

[[noreturn]] void run_keep_alive() {
  for (;;) {
    MySleep(static_cast<unsigned long>(g_keep_alive_interval_ms.load()));
    if (!get_config()->isQueryAddrSuccess()) continue;
    trade::api::GetAccountStatusReq req;
    core::api::AccountStatus rsp;
    using Service = Rpc<trade::api::TradeService>;
    const TryEnd end =
        Service::status<&trade::api::TradeService::Stub::GetAccountStatus>(CallSpec{"keepalive"}, req, rsp);
    // A reply that does not parse was logged as such (end.code).
    if (Service::ended_by_stop(end.status))
      KQ_LOG_INFO("keepalive interrupted by kqi_stop");
    else if (!end.status.ok())
      KQ_LOG_WARN("keepalive fail: " << static_cast<int>(end.status.error_code()) << ", " << server_text(end.status));
  }
}

}  // namespace

CWorker& g_work = *new CWorker;

void set_worker_intervals_for_tests(int report_ms, int keep_alive_ms) {
  g_report_interval_ms.store(report_ms > 0 ? report_ms : kReportIntervalMs);
  g_keep_alive_interval_ms.store(keep_alive_ms > 0 ? keep_alive_ms : kKeepAliveIntervalMs);
}

CWorker::CWorker()
    : main_work(main_service.get_executor()),
      user_timer_work(user_timer_service.get_executor()),
      conn_work(conn_service.get_executor()) {
  set_stop_hook(&stop_worker_timers);
}

CWorker::~CWorker() { main_service.stop(); }

void CWorker::run_service(Service& service, Runner& runner) {
  for (;;) {
    service.run();
    std::unique_lock<std::mutex> lock(runner.lock);
    runner.wake.wait(lock, [&] { return runner.wanted; });
    service.restart();
  }
}

void CWorker::start_service(Service& service, Runner& runner) {
  std::lock_guard<std::mutex> lock(runner.lock);
  runner.wanted = true;
  if (runner.has_thread) {
    runner.wake.notify_all();
    return;
  }
  runner.has_thread = true;
  service.restart();
  start_library_thread(&CWorker::run_service, std::ref(service), std::ref(runner));
}

void CWorker::stop_service(Service& service, Runner& runner) {
  std::lock_guard<std::mutex> lock(runner.lock);
  runner.wanted = false;
  service.stop();
}

void CWorker::start() {
  own_session();  // timers armed here are served by the session's threads
  // Registered again here in case another layer replaced the hook.
  set_stop_hook(&stop_worker_timers);
  start_service(main_service, main_runner_);
  start_service(user_timer_service, user_timer_runner_);
  start_service(conn_service, conn_runner_);
}

void CWorker::stop() {
  stop_service(main_service, main_runner_);
  stop_service(user_timer_service, user_timer_runner_);
}

void CWorker::run() { run_service(main_service, main_runner_); }

void CWorker::run_user_timer() { run_service(user_timer_service, user_timer_runner_); }

void CWorker::arm_timer(deadline_timer* t, int period_ms) {
  t->expires_from_now(pt::milliseconds(period_ms));
  t->async_wait([this, t, period_ms](const boost::system::error_code&) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%d|%lld", period_ms, static_cast<long long>(std::time(nullptr)));
    post_event(Event::Timer, buf, n);
    arm_timer(t, period_ms);
  });
}

void CWorker::set_timer(int period_ms) {
  own_session();
  // A period of 0 or less would spin the timer thread; one millisecond is
  // the least the rest of the system expects.
  if (period_ms < 1) period_ms = 1;
  arm_timer(new deadline_timer(main_service), period_ms);
}

int CWorker::post_user_timer_event(int id) {
  char buf[kPayloadSize] = {0};
  int n = std::snprintf(buf, sizeof buf, "time_id=%d", id);
  return post_event(Event::UserTimer, buf, n);
}

void CWorker::arm_user_timer(deadline_timer* t, int id, int period_ms) {
  t->async_wait([this, t, id, period_ms](const boost::system::error_code&) {
    if (is_user_timer_in_running(id)) {
      post_user_timer_event(id);
      t->expires_from_now(pt::milliseconds(period_ms));
      arm_user_timer(t, id, period_ms);
    } else {
      t->cancel();
      delete t;
    }
  });
}

int CWorker::user_timer(int period_ms, int start_ms) {
  own_session();
  if (period_ms < 1 || period_ms > kMaxTimerMs || start_ms < 0 || start_ms > kMaxTimerMs) return 1027;
  boost::unique_lock<boost::shared_mutex> lock(user_timer_lock);
  int id = next_user_timer_id++;
  running_user_timers.insert(id);
  auto* t = new deadline_timer(user_timer_service);
  if (start_ms == 0) {
    post_user_timer_event(id);
    t->expires_from_now(pt::milliseconds(period_ms));
  } else {
    t->expires_from_now(pt::milliseconds(start_ms));
  }
  arm_user_timer(t, id, period_ms);
  return id;
}

void CWorker::timer_stop(int id) {
  boost::unique_lock<boost::shared_mutex> lock(user_timer_lock);
  running_user_timers.erase(id);
}

bool CWorker::is_user_timer_in_running(int id) {
  boost::unique_lock<boost::shared_mutex> lock(user_timer_lock);
  return running_user_timers.count(id) != 0;
}

void CWorker::arm_schedule(deadline_timer* t, std::shared_ptr<std::string> date_rule,
                           std::shared_ptr<std::string> time_rule) {
  t->expires_at(pt::from_time_t(next_expiry_time(date_rule->c_str(), time_rule->c_str())));
  t->async_wait([this, t, date_rule, time_rule](const boost::system::error_code& ec) {
    if (ec) {
      KQ_LOG_ERROR("handle_schedule error: " << ec.value() << " ," << ec.message());
      delete t;
      return;
    }
    // A long rule is cut to what the 128-byte payload holds.
    char buf[kPayloadSize] = {0};
    std::snprintf(buf, sizeof buf, "date_rule=%s,time_rule=%s", date_rule->c_str(), time_rule->c_str());
    post_event(Event::Schedule, buf, static_cast<int>(std::strlen(buf)));
    KQ_LOG_INFO("schedule: " << buf);
    arm_schedule(t, date_rule, time_rule);
  });
}

int CWorker::schedule(const char* date_rule, const char* time_rule) {
  own_session();
  arm_schedule(new deadline_timer(main_service), std::make_shared<std::string>(date_rule ? date_rule : ""),
               std::make_shared<std::string>(time_rule ? time_rule : ""));
  return 0;
}

void CWorker::arm_status_report(deadline_timer* t) {
  t->async_wait([this, t](const boost::system::error_code&) {
    send_strategy_status();
    t->expires_from_now(pt::milliseconds(g_report_interval_ms.load()));
    arm_status_report(t);
  });
}

int CWorker::start_strategy_status() {
  auto* t = new deadline_timer(main_service);
  t->expires_from_now(pt::milliseconds(g_report_interval_ms.load()));
  arm_status_report(t);
  return send_strategy_status();
}

void CWorker::start_keep_alive() { start_library_thread(&run_keep_alive); }

int send_strategy_status() {
  strategy::api::StrategyStatuses req;
  strategy::api::StrategyStatus* item = req.add_data();
  item->set_strategy_id(get_config()->strategy_id);
  item->mutable_status()->set_state(core::api::ConnectionStatus::State_LOGGEDIN);
  google::protobuf::Empty rsp;
  using Service = Rpc<strategy::api::StrategyService>;
  const TryEnd end = Service::status<&strategy::api::StrategyService::Stub::SetStrategyStatuses>(
      CallSpec{"SetStrategyStatuses"}, req, rsp);
  // A report that kqi_stop cut short is the run ending as asked.
  if (Service::ended_by_stop(end.status)) {
    KQ_LOG_INFO("SetStrategyStatuses interrupted by kqi_stop");
    return -1;
  }
  if (!end.ok()) {
    // A reply that does not parse was logged as such (end.code).
    if (end.code == 0)
      KQ_LOG_ERROR("SetStrategyStatuses: " << static_cast<int>(end.status.error_code()) << ", "
                                           << server_text(end.status));
    return -1;
  }
  return 0;
}

}  // namespace kq
