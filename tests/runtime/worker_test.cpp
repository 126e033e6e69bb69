// Timers, user timers and schedules: the events they put on the live queue.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "kqcsdk.h"
#include "runtime/live_queue.h"
#include "backtest_stand_in.h"
#include "runtime/worker.h"
#include "watchdog.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a case waits for events that must come: reached only by a fault.
constexpr auto kBound = std::chrono::seconds(60);

struct Event {
  std::string name;
  std::string payload;
  Clock::time_point taken;  // when the test took it off the queue
};

// Takes every event now queued into `out`.
void take_queued(std::vector<Event>& out) {
  while (kq::get_message_queue()->size() > 0) {
    kq::CLiveMessage m;
    if (kq::get_message_queue()->pop_front(m) != 0) break;
    out.push_back({m.name, std::string(m.data, m.len), Clock::now()});
    kq::FreeBuffer(m.data, m.len);
  }
}

// Takes every event the queue yields within `ms`.
std::vector<Event> drain_for(int ms) {
  std::vector<Event> out;
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) {
    take_queued(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return out;
}

// Takes events until `done(taken)` holds, or kBound has passed.
std::vector<Event> drain_until(const std::function<bool(const std::vector<Event>&)>& done) {
  std::vector<Event> out;
  kqfake::wait_until(
      [&] {
        take_queued(out);
        return done(out);
      },
      kBound);
  return out;
}

std::vector<Event> named(const std::vector<Event>& all, const std::string& name, const std::string& payload = "") {
  std::vector<Event> out;
  for (const auto& e : all)
    if (e.name == name && (payload.empty() || e.payload == payload)) out.push_back(e);
  return out;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class Worker : public ::testing::Test {
 protected:
  void SetUp() override { kq::get_config()->mode = 1; }
};

// Each timer's events carry its period: three timers, each firing again and
// again beside the others, none more often than its period allows.
TEST_F(Worker, TimersWaitForStartThenEachPeriodicTimerPostsItsPeriodAndTheSecond) {
  kqi_set_timer(100);
  kqi_set_timer(150);
  kqi_set_timer(0);  // raised to 1 ms; must not spin the thread into a lockup
  EXPECT_TRUE(drain_for(250).empty()) << "timers fired before the worker started";

  const auto started = Clock::now();
  long long before = std::time(nullptr);
  kq::g_work.start();
  std::map<std::string, size_t> by_period;
  auto events = drain_until([&](const std::vector<Event>& got) {
    by_period.clear();
    for (const auto& e : named(got, "timer")) ++by_period[e.payload.substr(0, e.payload.find('|'))];
    return by_period["100"] >= 3 && by_period["150"] >= 3 && by_period["1"] >= 3;
  });
  const auto lasted = Clock::now() - started;
  long long after = std::time(nullptr);
  EXPECT_GE(by_period["100"], 3u);
  EXPECT_GE(by_period["150"], 3u);
  EXPECT_GE(by_period["1"], 3u) << "the 1 ms timer never fired";
  size_t all = 0;
  for (const auto& e : named(events, "timer")) {
    auto bar = e.payload.find('|');
    ASSERT_NE(bar, std::string::npos) << e.payload;
    long long second = std::stoll(e.payload.substr(bar + 1));
    EXPECT_GE(second, before - 1);
    EXPECT_LE(second, after);
    ++all;
  }
  EXPECT_EQ(all, by_period["100"] + by_period["150"] + by_period["1"]) << "a timer of another period";
  // Each period at most once per period since the start, and once more for
  // the late first expiry of a frozen timer: a slow machine only makes
  // them fewer.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(lasted).count();
  EXPECT_LE(by_period["100"], static_cast<size_t>(ms / 100 + 2));
  EXPECT_LE(by_period["150"], static_cast<size_t>(ms / 150 + 2));
  EXPECT_LE(by_period["1"], static_cast<size_t>(ms + 2));
}

TEST_F(Worker, UserTimerIdsStartAt10000AndAnImmediateStartQueuesAtOnce) {
  int id = kqi_user_timer(100, 0);
  EXPECT_EQ(id, 10000);
  // Queued by the call itself, even before the worker runs.
  auto first = drain_for(20);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].name, "usr_timer");
  EXPECT_EQ(first[0].payload, "time_id=10000");

  const auto created = Clock::now();
  int delayed = kqi_user_timer(100, 250);
  EXPECT_EQ(delayed, 10001);
  kq::g_work.start();
  auto events = drain_until([](const std::vector<Event>& got) {
    return named(got, "usr_timer", "time_id=10001").size() >= 1 && named(got, "usr_timer", "time_id=10000").size() >= 2;
  });
  const auto delayed_first = named(events, "usr_timer", "time_id=10001");
  ASSERT_GE(delayed_first.size(), 1u);
  EXPECT_GE(named(events, "usr_timer", "time_id=10000").size(), 2u);
  // Taken off the queue no sooner than its start delay after it was made.
  EXPECT_GE(delayed_first[0].taken - created, std::chrono::milliseconds(250)) << "start delay ignored";
}

TEST_F(Worker, UserTimerRangesAreCheckedWithoutConsumingIds) {
  struct Case {
    int period, start, result;
  } cases[] = {
      {0, 0, 1027},        {43200001, 0, 1027}, {100, -1, 1027},        {100, 43200001, 1027},
      {-5, 10, 1027},      {43200000, 43200000, 10000}, {1, 0, 10001},
  };
  for (const auto& c : cases) EXPECT_EQ(kqi_user_timer(c.period, c.start), c.result) << c.period << "/" << c.start;
  kq::g_work.timer_stop(10001);
}

TEST_F(Worker, StoppedUserTimerPostsNothingMoreWhileOthersGoOn) {
  kq::g_work.start();
  int stopped = kqi_user_timer(40, 0);
  int kept = kqi_user_timer(40, 0);
  const std::string stopped_id = "time_id=" + std::to_string(stopped), kept_id = "time_id=" + std::to_string(kept);
  // Both have fired on the timer thread, not only at their creation.
  drain_until([&](const std::vector<Event>& got) {
    return named(got, "usr_timer", stopped_id).size() >= 2 && named(got, "usr_timer", kept_id).size() >= 2;
  });
  kqi_user_timer_stop(stopped);
  kqi_user_timer_stop(424242);  // never issued: changes nothing
  std::vector<Event> queued;
  take_queued(queued);  // posted before the stop, or about then
  // At most one expiry may already be running when the stop lands; the
  // kept timer, as fast, fires three more times meanwhile.
  auto later = drain_until(
      [&](const std::vector<Event>& got) { return named(got, "usr_timer", kept_id).size() >= 3; });
  EXPECT_LE(named(later, "usr_timer", stopped_id).size(), 1u);
  EXPECT_GE(named(later, "usr_timer", kept_id).size(), 3u);
  EXPECT_FALSE(kq::g_work.is_user_timer_in_running(stopped));
  EXPECT_TRUE(kq::g_work.is_user_timer_in_running(kept));
}

TEST_F(Worker, StopFreezesAllTimersAndStartResumesThemWithIdsStillGrowing) {
  kq::g_work.start();
  kqi_set_timer(30);
  int id = kqi_user_timer(30, 10);
  const std::string user = "time_id=" + std::to_string(id);
  auto both_fired = [&](const std::vector<Event>& got) {
    return !named(got, "timer").empty() && !named(got, "usr_timer", user).empty();
  };
  EXPECT_TRUE(both_fired(drain_until(both_fired)));

  // An expiry of each may be running as the stop lands; none follows (the
  // wait is eight periods).
  kqi_stop();
  std::vector<Event> queued;
  take_queued(queued);
  const auto after_stop = drain_for(250);
  EXPECT_LE(named(after_stop, "timer").size(), 1u) << "an event was raised after kqi_stop";
  EXPECT_LE(named(after_stop, "usr_timer").size(), 1u) << "an event was raised after kqi_stop";

  kq::g_work.start();
  EXPECT_TRUE(both_fired(drain_until(both_fired)));
  EXPECT_EQ(kqi_user_timer(1000, 1000), id + 1);
}

TEST_F(Worker, BacktestModeBypassesTheWorker) {
  kq::get_config()->mode = 2;
  kq::g_work.start();
  kqi_set_timer(20);
  EXPECT_EQ(kqi_user_timer(20, 0), 0);
  EXPECT_TRUE(drain_for(120).empty());
  kq::get_config()->mode = 1;
  EXPECT_EQ(kqi_user_timer(20, 0), 10000) << "backtest calls consumed an id";
}

TEST_F(Worker, ScheduleRulesAreValidatedByMode) {
  struct Schedules : kqtest::BacktestStandIn {
    int recorded = 0;
    int schedule(const char*, const char*) override { return ++recorded, 0; }
  } backtest;
  struct Case {
    int mode;
    const char* date_rule;
    const char* time_rule;
    int result;
  } cases[] = {
      {1, "1d", "09:30:00", 0},       {1, "daily", "23:59:59", 0},   {1, "1w", "09:30:00", 1027},
      {1, "monthly", "09:30:00", 1027}, {1, "1d", "09:30", 1027},     {1, "1d", "24:00:00", 1027},
      {1, "1d", "09:60:00", 1027},    {1, "1d", "09:30:60", 1027},   {1, "1D", "09:30:00", 1027},
      {2, "1w", "09:30:00", 0},       {2, "monthly", "00:00:00", 0}, {2, "1y", "09:30:00", 1027},
      {2, "1d", "9:5", 1027},         {0, "anything", "1:2:3", 0},   {0, "1d", "-1:00:00", 1027},
      {1, "1d", "4294967305:00:00", 1027},  // an hour past int is no hour 9 once wrapped
  };
  for (const auto& c : cases) {
    kq::get_config()->mode = c.mode;
    EXPECT_EQ(kqi_schedule(c.date_rule, c.time_rule), c.result) << c.mode << " " << c.date_rule << " " << c.time_rule;
  }
  EXPECT_EQ(backtest.recorded, 2);
  EXPECT_EQ(kqi_schedule(nullptr, "09:30:00"), 1027);
  EXPECT_EQ(kqi_schedule("1d", nullptr), 1027);
}

std::string local_hms(time_t t) {
  struct tm tmv;
  localtime_r(&t, &tmv);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  return buf;
}

TEST_F(Worker, ScheduleFiresOnceAtItsLocalTimeAheadOfQueuedEvents) {
  setenv("TZ", "CST-8", 1);
  tzset();
  kq::g_work.start();
  // Start right after a second begins: a rule less than two seconds ahead
  // would mean tomorrow, so three ahead leaves the calls below two seconds
  // however slowly they run.
  for (time_t t0 = std::time(nullptr); std::time(nullptr) == t0;) sleep_ms(2);
  std::string when = local_hms(std::time(nullptr) + 3);
  std::string long_rule = when + std::string(200, 'x');
  ASSERT_EQ(kqi_schedule("1d", when.c_str()), 0);
  ASSERT_EQ(kqi_schedule("daily", long_rule.c_str()), 0);
  kq::post_back_single_live_message("queued.first", "a", 1);

  // Left queued until both schedules have fired, however late.
  kqfake::wait_until([] { return kq::get_message_queue()->size() >= 3; }, kBound);
  std::vector<Event> events;
  take_queued(events);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events.back().name, "queued.first");
  std::vector<std::string> payloads{events[0].payload, events[1].payload};
  EXPECT_EQ(events[0].name, "schedule");
  EXPECT_EQ(events[1].name, "schedule");
  std::string plain = "date_rule=1d,time_rule=" + when;
  std::string cut = ("date_rule=daily,time_rule=" + long_rule).substr(0, 127);
  EXPECT_TRUE((payloads[0] == plain && payloads[1] == cut) || (payloads[0] == cut && payloads[1] == plain))
      << payloads[0] << "\n" << payloads[1];
  // Re-armed for the same time tomorrow, not again now.
  EXPECT_TRUE(drain_for(700).empty());
}

}  // namespace
