// The smart re-order in a live process against a platform that misbehaves
// (HostileExchange over a real broker): stale and impossible fills, fills
// reported after their order's final status, refused cancels, placements
// answered late or with an error after booking. Whatever the platform
// does, the strategy and the task see an order's status and fill only move
// forward, a task never fills more than its volume without an "error"
// event saying so, no child is left working without an "error" event
// naming it, and one task's remote calls hold up no other task's cancel.
// One "second" of the task clock lasts kSecondMs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "data.pb.h"
#include "hostile_exchange.h"
#include "kqcsdk.h"
#include "live/tick_cache.h"
#include "log_capture.h"
#include "mqtt_publisher.h"
#include "runtime/live_queue.h"
#include "trade/smart_reorder.h"
#include "trade/smart_reorder_internal.h"
#include "trading_platform.h"
#include "watchdog.h"

namespace {

using kqfake::HostileExchange;
using kqfake::Response;
using kqfake::wait_until;
using Plan = HostileExchange::Plan;
using Ev = HostileExchange::Event;
using namespace std::chrono_literals;

constexpr int kSecondMs = 400;
constexpr const char* kSymbol = "SHSE.600000";  // a stock, tick 0.01: buys at the ask 10.01
constexpr int kVolume = 1000;
enum Status { New = 1, PartiallyFilled = 2, Filled = 3, Canceled = 5 };

// What the strategy's callback was given.
struct Seen {
  std::mutex mu;
  std::vector<core::api::Order> orders;
  std::vector<core::api::ExecRpt> execs;
  std::vector<std::string> errors;
};
Seen g_seen;

void on_event(const char* name, const void* data, int size) {
  const std::string event = name;
  std::lock_guard<std::mutex> guard(g_seen.mu);
  if (event == "core.api.Order") {
    g_seen.orders.emplace_back();
    EXPECT_TRUE(g_seen.orders.back().ParseFromArray(data, size));
  } else if (event == "core.api.ExecRpt") {
    g_seen.execs.emplace_back();
    EXPECT_TRUE(g_seen.execs.back().ParseFromArray(data, size));
  } else if (event == "error") {
    g_seen.errors.emplace_back(static_cast<const char*>(data), static_cast<size_t>(size));
  }
}

class HostileReorder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(live.start({"acc-H"}));
    live.fakes.rtconf.script.set_default("DelParameters", Response::ok(google::protobuf::Empty()));
    live.fakes.trade.script.set_default("GetOrders", Response::ok(core::api::Orders()));
    data::api::Instruments instruments;
    auto* i = instruments.add_data();
    i->set_symbol(kSymbol);
    i->mutable_info()->set_sec_type(1);
    i->mutable_info()->set_price_tick(0.01);
    live.platform.term.script.set_default("GetInstruments", Response::ok(instruments));
    // QoS 0: the plans' timing is the test (a QoS 1 message takes 100 ms).
    publisher = std::make_unique<kqfake::Publisher>(live.broker.uri(), "", "", 0);
    ticks = std::make_unique<kqfake::Publisher>(live.broker.uri(), "", "", 0);
    ASSERT_TRUE(publisher->connected());
    ASSERT_TRUE(ticks->connected());
    exchange = std::make_unique<HostileExchange>(
        [this](const std::string& topic, const std::string& payload) { publisher->publish(topic, payload); });
    exchange->serve(live.fakes.trade);
    kq::set_smart_reorder_pacing_for_tests(kSecondMs, 0);

    kqi_set_token("tok-hostile");
    kqi_set_strategy_id("strat-hostile");
    kqi_set_serv_addr(live.server.address().c_str());
    kqi_set_mode(1);
    kqi_set_event_callback_pb(on_event);
    ASSERT_EQ(kqi_init(), 0) << kqi_get_ext_errormsg();
    manager = kq::smart_reorder_manager_if_created();
    ASSERT_NE(manager, nullptr);
    // Fresh quotes keep coming over the broker, as they would live.
    ticker = std::thread([this] {
      while (!ticks_done.load()) {
        data::api::Tick tick;
        tick.set_symbol(kSymbol);
        tick.set_price(10.0f);
        auto now = std::chrono::system_clock::now().time_since_epoch();
        tick.mutable_created_at()->set_seconds(std::chrono::duration_cast<std::chrono::seconds>(now).count());
        tick.mutable_created_at()->set_nanos(static_cast<int>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1000000000));
        auto* q = tick.add_quotes();
        q->set_bid_p(9.99f);
        q->set_ask_p(10.01f);
        ticks->publish("pb/data.api.Tick/SHSE/600000", tick.SerializeAsString());
        std::this_thread::sleep_for(20ms);
      }
    });
  }

  void TearDown() override {
    // What the tasks did, for a failure's reader.
    if (HasFailure())
      for (const auto& line : log.all())
        if (line.find("reorder") != std::string::npos || line.find("order cache") != std::string::npos ||
            line.find("order_status") != std::string::npos)
          std::printf("  log: %s\n", line.c_str());
    if (HasFailure()) {
      std::lock_guard<std::mutex> guard(g_seen.mu);
      for (const auto& o : g_seen.orders)
        std::printf("  seen: %s status %d filled %lld\n", o.cl_ord_id().c_str(), o.status(),
                    static_cast<long long>(o.filled_volume()));
    }
    ticks_done.store(true);
    if (ticker.joinable()) ticker.join();
    kqi_stop();
  }

  int start(int64_t volume, int repeat_n, int time_out, int time_wait = 1) {
    return kqi_smart_reorder(kSymbol, 10.0, static_cast<int>(volume), 1, 2, 1, repeat_n, 5, time_out, time_wait,
                             nullptr);
  }

  bool tasks_end(std::chrono::milliseconds timeout = 10s) {
    return wait_until([&] { return manager->task_count() == 0; }, timeout);
  }

  // Once the platform has said all it planned, what reached the strategy.
  void deliver_everything() {
    ASSERT_TRUE(wait_until([&] { return exchange->idle(); }, 5s));
    std::this_thread::sleep_for(200ms);  // the broker's delivery
    while (kq::get_message_queue()->size() > 0) kqi_poll();
  }

  std::vector<int64_t> placed() const {
    std::vector<int64_t> out;
    for (const auto& c : exchange->children()) out.push_back(c.order.volume());
    return out;
  }

  bool error_says(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_seen.mu);
    return std::any_of(g_seen.errors.begin(), g_seen.errors.end(),
                       [&](const std::string& e) { return e.find(text) != std::string::npos; });
  }

  // While child `slow` (another task's) is still being placed, a cancel
  // request for task `a` returns at once; then every task ends.
  void cancel_at_once_while_placing(int a, size_t slow) {
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(kqi_smart_reorder_cancel(a), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 100ms);
    EXPECT_FALSE(exchange->children()[slow].id_answered) << "the placement was over before the test could look";
    kqi_stop();
    ASSERT_TRUE(tasks_end());
    deliver_everything();
    expect_invariants(0);
  }

  // What must hold whatever the platform did. `task_volume` 0: several
  // tasks, no fill planned.
  void expect_invariants(int64_t task_volume) {
    std::lock_guard<std::mutex> guard(g_seen.mu);
    // An order's status and its fill only move forward where the strategy
    // sees them, and no fill it sees is one no order can have.
    std::map<std::string, core::api::Order> last;
    for (const auto& o : g_seen.orders) {
      EXPECT_GE(o.filled_volume(), 0) << o.cl_ord_id();
      EXPECT_LE(o.filled_volume(), o.volume()) << o.cl_ord_id();
      auto it = last.find(o.cl_ord_id());
      if (it != last.end()) {
        const core::api::Order& before = it->second;
        EXPECT_GE(o.filled_volume(), before.filled_volume()) << o.cl_ord_id() << " fill went back";
        EXPECT_GE(o.filled_amount(), before.filled_amount()) << o.cl_ord_id() << " amount went back";
        EXPECT_GE(kq::get_order_status_level(o.status()), kq::get_order_status_level(before.status()))
            << o.cl_ord_id() << " status went back";
      }
      last[o.cl_ord_id()] = o;
    }
    // Every execution reached the strategy once, however often it came.
    std::map<std::string, int64_t> executed;
    for (const auto& e : g_seen.execs) executed[e.cl_ord_id()] += e.volume();
    int64_t filled = 0;
    for (const auto& c : exchange->children()) {
      EXPECT_EQ(executed[c.order.cl_ord_id()], c.filled) << c.order.cl_ord_id();
      filled += c.filled;
      if (!c.working) continue;
      // A child left working is named: by its id, or, when the task never
      // learnt it, as the re-placement it sent.
      const std::string name =
          c.id_answered ? c.order.cl_ord_id() : "re-placement of " + std::to_string(c.order.volume()) + " ";
      bool named = false;
      for (const auto& e : g_seen.errors) named = named || e.find(name) != std::string::npos;
      EXPECT_TRUE(named) << c.order.cl_ord_id() << " left working without an error event naming it";
    }
    // The strategy reads an "error" event's text as UTF-8, whatever the
    // platform's texts in it were.
    for (const auto& e : g_seen.errors) EXPECT_TRUE(kq::is_wellformed_utf8(e)) << e;
    if (task_volume > 0 && filled > task_volume) {
      const std::string said = "over-filled: " + std::to_string(filled) + " filled of " + std::to_string(task_volume);
      bool told = false;
      for (const auto& e : g_seen.errors) told = told || e.find(said) != std::string::npos;
      EXPECT_TRUE(told) << filled << " filled of " << task_volume << " without an error event";
    }
  }

  kqfake::TradingPlatform live;
  std::unique_ptr<kqfake::Publisher> publisher;  // the exchange's
  std::unique_ptr<kqfake::Publisher> ticks;
  std::unique_ptr<HostileExchange> exchange;
  kq::CSmartReorderManager* manager = nullptr;
  std::atomic<bool> ticks_done{false};
  std::thread ticker;
  kqtest::LogCapture log;
};

// ---- one task, as a table ----

const Plan kFillsAll = Plan().booked_as({Ev{New, 0}, Ev{Filled, Ev::kAll, 20}});
const Plan kRefusesCancels = Plan().refusing_cancels();

enum class Action { None, CancelFlag, Stop };

struct Scenario {
  const char* name;
  std::vector<Plan> plans;  // by child, from the first
  int repeat_n, time_out;
  Action action;
  std::vector<int64_t> placed;  // the children's volumes
  const char* error;            // what the task's one "error" event says; nullptr: none
  size_t refused = 0;           // order events refused as unsound: one 1012 "error" event each
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

const Scenario kScenarios[] = {
    // Half filled, then Canceled with a stale 300, corrected 0.3 s later:
    // the 500 filled stays filled, and only 500 go again.
    {"StaleFillOnTheCancel",
     {Plan()
          .booked_as({Ev{New, 0}, Ev{PartiallyFilled, 500, 20}})
          .cancelled_as({Ev{Canceled, 300}, Ev{Canceled, 500, 300}}),
      kFillsAll},
     4, 8, Action::None, {1000, 500}, nullptr},
    // Fills no order can have are not applied: the task waits for a sound
    // Canceled and places the whole volume again.
    // The strategy is told of each refused event.
    {"NegativeFillOnTheCancel",
     {Plan().cancelled_as({Ev{Canceled, -500}, Ev{Canceled, 0, 300}}), kFillsAll}, 4, 8, Action::None, {1000, 1000},
     nullptr, 1},
    {"FillAboveTheVolumeOnTheCancel",
     {Plan().cancelled_as({Ev{Canceled, 1500}, Ev{Canceled, 0, 300}}), kFillsAll}, 4, 8, Action::None, {1000, 1000},
     nullptr, 1},
    // The fill of 400 made before the cancel is reported after Canceled 0,
    // twice, while the next child of 1000 works: that child is cancelled
    // and only the 600 left go again.
    {"LateFillAfterTheCancelLeavesLessToPlace",
     {Plan().cancelled_as({Ev{Canceled, 0}, Ev{PartiallyFilled, 400, 100, true}}), Plan(), kFillsAll}, 4, 8,
     Action::None, {1000, 1000, 600}, nullptr},
    // The next child filled 600 meanwhile: the late 400 complete the task,
    // so the child is cut instead of re-placed.
    {"LateFillCutsTheWorkingChild",
     {Plan().cancelled_as({Ev{Canceled, 0}, Ev{Canceled, 400, 100}}),
      Plan().booked_as({Ev{New, 0}, Ev{PartiallyFilled, 600, 20}}), kFillsAll},
     4, 8, Action::None, {1000, 1000}, nullptr},
    // The next child filled completely before the late fill came: 1400
    // filled, which no client can take back; the strategy is told.
    {"LateFillAfterTheNextChildFilledIsAnOverFill",
     {Plan().cancelled_as({Ev{Canceled, 0}, Ev{Canceled, 400, 100}}), kFillsAll}, 4, 8, Action::None, {1000, 1000},
     "over-filled: 1400 filled of 1000"},
    // Every cancel refused: however the task ends, the child it leaves
    // working is named.
    {"LifetimeEndsWithTheCancelRefused", {kRefusesCancels}, 4, 3, Action::None, {1000}, "hx-000000"},
    {"RepeatLimitWithTheCancelRefused", {Plan(), kRefusesCancels}, 1, 8, Action::None, {1000, 1000}, "hx-000001"},
    {"CancelRequestWithTheCancelRefused", {kRefusesCancels}, 4, 8, Action::CancelFlag, {1000}, "hx-000000"},
    {"KqiStopWithTheCancelRefused", {kRefusesCancels}, 4, 8, Action::Stop, {1000}, "hx-000000"},
    // What the gateway said of the refusal reaches the strategy readable: a
    // GBK text converted, stray bytes replaced.
    {"CancelRefusedInGbk", {Plan().refusing_cancels("\xb6\xa9\xb5\xa5\xb2\xbb\xbf\xc9\xb3\xb7")}, 4, 3,
     Action::None, {1000}, "FAILED_PRECONDITION: 订单不可撤"},
    {"CancelRefusedWithStrayBytes", {Plan().refusing_cancels("not now\xff\xfe")}, 4, 3, Action::None, {1000},
     "FAILED_PRECONDITION: not now\uFFFD\uFFFD"},
    // A re-placement answered UNAVAILABLE after the platform booked it.
    {"ReplacementAnsweredWithAnErrorAfterBooking", {Plan(), Plan().answering(grpc::StatusCode::UNAVAILABLE)}, 4, 8,
     Action::None, {1000, 1000}, "re-placement of 1000 "},
};

class HostileScenario : public HostileReorder, public ::testing::WithParamInterface<Scenario> {};

TEST_P(HostileScenario, KeepsItsInvariants) {
  const Scenario& s = GetParam();
  for (size_t n = 0; n < s.plans.size(); ++n) exchange->plan(static_cast<int>(n), s.plans[n]);
  const int id = start(kVolume, s.repeat_n, s.time_out);
  ASSERT_EQ(id, 1000001) << kqi_get_ext_errormsg();
  if (s.action == Action::CancelFlag) {
    EXPECT_EQ(kqi_smart_reorder_cancel(id), 0);
  } else if (s.action == Action::Stop) {
    std::this_thread::sleep_for(100ms);
    kqi_stop();
  }
  ASSERT_TRUE(tasks_end());
  deliver_everything();
  EXPECT_EQ(placed(), s.placed);
  {
    std::lock_guard<std::mutex> guard(g_seen.mu);
    std::vector<std::string> task_errors, refusals;
    for (const auto& e : g_seen.errors) (e.rfind("1012|", 0) == 0 ? refusals : task_errors).push_back(e);
    EXPECT_EQ(refusals.size(), s.refused);
    for (const auto& r : refusals)
      EXPECT_NE(r.find("order event refused, account_id=acc-H, cl_ord_id=hx-000000: "), std::string::npos) << r;
    EXPECT_EQ(task_errors.size(), s.error ? 1u : 0u);
    if (s.error && !task_errors.empty()) {
      EXPECT_NE(task_errors[0].find(s.error), std::string::npos) << task_errors[0];
      EXPECT_EQ(task_errors[0].rfind("1013|", 0), 0u) << task_errors[0];
    }
  }
  expect_invariants(kVolume);
}

INSTANTIATE_TEST_SUITE_P(Platform, HostileScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// ---- fills past the int range ----

// Two children of 2,147,483,600 each, both reported filled after their
// Canceled 0, while the third works: 4,294,967,200 filled. The third is
// cut, the strategy is told, and the task's own count of what its earlier
// children filled (its last log line) is that sum, not a wrapped int.
TEST_F(HostileReorder, FillsPastTheIntRangeAreCountedWhole) {
  constexpr int64_t kHuge = 2147483600;  // a whole number of lots, under INT_MAX
  // Child 0's late fill comes after child 1's rest, child 1's after child
  // 2 was placed; both before child 2's rest ends (2 "seconds" each).
  exchange->plan(0, Plan().cancelled_as({Ev{Canceled, 0}, Ev{Canceled, Ev::kAll, 1200}}));
  exchange->plan(1, Plan().cancelled_as({Ev{Canceled, 0}, Ev{Canceled, Ev::kAll, 300}}));
  ASSERT_EQ(start(kHuge, 4, 8, 2), 1000001) << kqi_get_ext_errormsg();
  ASSERT_TRUE(tasks_end());
  deliver_everything();
  EXPECT_EQ(placed(), (std::vector<int64_t>{kHuge, kHuge, kHuge}));
  EXPECT_TRUE(error_says("over-filled: 4294967200 filled of 2147483600"));
  const auto deleted = log.lines("INFO", "delete reorder task, reorder_id: 1000001");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_NE(deleted[0].find("(donot include current cl_ord_id filled): 4294967200, reorder remin volume: -2147483600"),
            std::string::npos)
      << deleted[0];
  expect_invariants(kHuge);
}

// ---- the first child ----

// The platform booked the first order and answered UNAVAILABLE: no task,
// -1, and the caller learns what the placement said (the order may exist).
TEST_F(HostileReorder, AFirstOrderAnsweredWithAnErrorIsExplained) {
  exchange->plan(0, Plan().answering(grpc::StatusCode::UNAVAILABLE));
  EXPECT_EQ(start(kVolume, 4, 8), -1);
  const std::string said = kqi_get_ext_errormsg();
  EXPECT_NE(said.find("UNAVAILABLE"), std::string::npos) << said;
  EXPECT_NE(said.find("may still have been booked"), std::string::npos) << said;
  EXPECT_EQ(manager->task_count(), 0u);
  EXPECT_EQ(live.fakes.trade.script.count("PlaceOrders"), 1u);
}

// A kqi_stop that lands after the first child was placed but before its
// task is in the table (made here by the placing thread, as another
// thread's would be): the task still ends at once and cancels its child,
// rather than a time_wait later, when the process may be gone.
TEST_F(HostileReorder, AKqiStopJustAfterTheFirstPlacementEndsTheTaskAtOnce) {
  kq::set_smart_reorder_first_placed_hook_for_tests([] {
    kqi_stop();
    std::this_thread::sleep_for(100ms);  // the stop's own step has run
  });
  const int id = start(kVolume, 4, 14400, 10);  // the first step 4 s away
  kq::set_smart_reorder_first_placed_hook_for_tests(nullptr);
  ASSERT_EQ(id, 1000001) << kqi_get_ext_errormsg();
  ASSERT_TRUE(tasks_end(1s));
  ASSERT_EQ(exchange->children().size(), 1u);
  EXPECT_FALSE(exchange->children()[0].working);
  deliver_everything();
  expect_invariants(kVolume);
}

// ---- tasks side by side ----

// Task B's first placement takes 2 s on its own thread. Task A's step due
// after two "seconds" runs on time, and a cancel request for A returns at
// once, while B's placement is still in flight.
TEST_F(HostileReorder, AnotherTasksSlowFirstPlacementHoldsNeitherThisTasksStepsNorItsCancel) {
  exchange->plan(1, Plan().answering(grpc::StatusCode::OK, 2000));
  const auto a_start = std::chrono::steady_clock::now();
  const int a = start(kVolume, 4, 14400, 2);
  ASSERT_EQ(a, 1000001);
  std::thread b_thread([this] { EXPECT_EQ(start(500, 4, 14400), 1000002); });
  struct Join {
    std::thread& t;
    ~Join() { t.join(); }
  } join{b_thread};
  ASSERT_TRUE(wait_until([&] { return exchange->children().size() >= 2; }, 2s));
  ASSERT_EQ(exchange->children()[1].order.volume(), 500) << "the slow placement is B's";
  // A's first child is cancelled after its rest, not after B's placement.
  ASSERT_TRUE(live.fakes.trade.script.wait_for_calls("CancelOrders", 1, 1500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - a_start, std::chrono::milliseconds(2 * kSecondMs + 700));
  cancel_at_once_while_placing(a, 1);
}

// Task B's re-placement takes 2 s on the manager's thread: a cancel request
// for task A meanwhile returns at once.
TEST_F(HostileReorder, AnotherTasksSlowReplacementDoesNotHoldACancelRequest) {
  exchange->plan(2, Plan().answering(grpc::StatusCode::OK, 2000));
  const int b = start(500, 4, 14400, 1);
  const int a = start(kVolume, 4, 14400, 3);
  ASSERT_EQ(b, 1000001);
  ASSERT_EQ(a, 1000002);
  ASSERT_TRUE(wait_until([&] { return exchange->children().size() >= 3; }, 3s));
  ASSERT_EQ(exchange->children()[2].order.volume(), 500) << "the slow placement is B's";
  cancel_at_once_while_placing(a, 2);
}

}  // namespace
