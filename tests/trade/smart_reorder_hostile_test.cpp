// The smart re-order in a live process against a platform that misbehaves
// (HostileExchange over a real broker): stale and impossible fills, fills
// reported after their order's final status, refused cancels, placements
// answered late or with an error after booking. Whatever the platform
// does, the strategy and the task see an order's status and fill only move
// forward, a task never fills more than its volume without an "error"
// event saying so, no child is left working without an "error" event
// naming it, and one task's remote calls hold up no other task's cancel.
// One "second" of the task clock lasts kSecondMs.
//
// What a case judges never rests on how much happens in a stretch of time:
// the exchange's "late" is counted in the task's calls, whatever a call
// sends is in the order cache before it answers, a task that is to end by
// something other than its lifetime gets the longest lifetime there is, a
// slow placement is one held until the case has looked, and waits are
// bounded only against a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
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
#include "trade/order_cache.h"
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
// The longest lifetime a task may have: 14400 "seconds", far beyond any wait
// of a case, so that only what the case is about ends the task.
constexpr int kLongLife = 14400;
// How long a case waits for what it judges: reached only by a fault.
constexpr auto kBound = 60s;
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
    {
      std::lock_guard<std::mutex> guard(g_seen.mu);
      g_seen.orders.clear();
      g_seen.execs.clear();
      g_seen.errors.clear();
    }
    ASSERT_TRUE(live.start({"acc-H"}));
    live.fakes.rtconf.script.set_default("DelParameters", Response::ok(google::protobuf::Empty()));
    live.fakes.trade.script.set_default("GetOrders", Response::ok(core::api::Orders()));
    data::api::Instruments instruments;
    auto* i = instruments.add_data();
    i->set_symbol(kSymbol);
    i->mutable_info()->set_sec_type(1);
    i->mutable_info()->set_price_tick(0.01);
    live.platform.term.script.set_default("GetInstruments", Response::ok(instruments));
    // QoS 0, in order over the one connection (a QoS 1 message takes 100 ms).
    publisher = std::make_unique<kqfake::Publisher>(live.broker.uri(), "", "", 0);
    ticks = std::make_unique<kqfake::Publisher>(live.broker.uri(), "", "", 0);
    ASSERT_TRUE(publisher->connected());
    ASSERT_TRUE(ticks->connected());
    exchange = std::make_unique<HostileExchange>(
        [this](const std::string& topic, const std::string& payload) { publisher->publish(topic, payload); },
        [](const std::string& cl_ord_id) {
          core::api::Order order;
          return kq::get_mem_context()->get_order(cl_ord_id, order) == 0;
        });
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

  // The server stops before the exchange goes: a task's last cancel may
  // still be in it when a case ends.
  ~HostileReorder() override { live.server.stop(); }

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
    // kqi_stop waits for the placements in flight, a held one too.
    if (exchange) {
      exchange->release();
      EXPECT_TRUE(exchange->undelivered().empty()) << "events that never reached the order cache";
    }
    kqi_stop();
  }

  int start(int64_t volume, int repeat_n, int time_out, int time_wait = 1) {
    return kqi_smart_reorder(kSymbol, 10.0, static_cast<int>(volume), 1, 2, 1, repeat_n, 5, time_out, time_wait,
                             nullptr);
  }

  bool tasks_end() {
    return wait_until([&] { return manager->task_count() == 0; }, kBound);
  }

  // Everything the platform said, delivered to the strategy: up to a mark
  // published after it (the broker keeps one connection's order).
  void deliver_everything() {
    const std::string mark = exchange->mark();
    auto seen = [&] {
      std::lock_guard<std::mutex> guard(g_seen.mu);
      return std::any_of(g_seen.orders.begin(), g_seen.orders.end(),
                         [&](const core::api::Order& o) { return o.cl_ord_id() == mark; });
    };
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!seen() && std::chrono::steady_clock::now() < deadline) kqi_poll();
    ASSERT_TRUE(seen()) << "the events before " << mark << " did not reach the strategy";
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

  // While child `slow` (another task's, held) is still being placed, a
  // cancel request for task `a` returns; then every task ends.
  void cancel_returns_while_placing(int a, size_t slow) {
    auto cancel = std::async(std::launch::async, [a] { return kqi_smart_reorder_cancel(a); });
    const bool returned = cancel.wait_for(kBound) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the cancel request waited for the other task's placement";
    EXPECT_FALSE(exchange->children()[slow].id_answered) << "the held placement answered";
    exchange->release();
    EXPECT_EQ(cancel.get(), 0);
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

const Plan kFillsAll = Plan().booked_as({Ev{New, 0}, Ev{Filled, Ev::kAll}});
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

// Rows that end otherwise than by their lifetime have kLongLife.
const Scenario kScenarios[] = {
    // Half filled, then Canceled with a stale 300, corrected at the task's
    // next call: the 500 filled stays filled, and only 500 go again.
    {"StaleFillOnTheCancel",
     {Plan()
          .booked_as({Ev{New, 0}, Ev{PartiallyFilled, 500}})
          .cancelled_as({Ev{Canceled, 300}, Ev{Canceled, 500, 1}}),
      kFillsAll},
     4, kLongLife, Action::None, {1000, 500}, nullptr},
    // Fills no order can have are not applied: the task waits for a sound
    // Canceled (it comes when the task asks again) and places the whole
    // volume again. The strategy is told of each refused event.
    {"NegativeFillOnTheCancel",
     {Plan().cancelled_as({Ev{Canceled, -500}, Ev{Canceled, 0, 1}}), kFillsAll}, 4, kLongLife, Action::None,
     {1000, 1000}, nullptr, 1},
    {"FillAboveTheVolumeOnTheCancel",
     {Plan().cancelled_as({Ev{Canceled, 1500}, Ev{Canceled, 0, 1}}), kFillsAll}, 4, kLongLife, Action::None,
     {1000, 1000}, nullptr, 1},
    // The fill of 400 made before the cancel is reported after Canceled 0,
    // twice, once the next child of 1000 is booked: that child is cancelled
    // and only the 600 left go again.
    {"LateFillAfterTheCancelLeavesLessToPlace",
     {Plan().cancelled_as({Ev{Canceled, 0}, Ev{PartiallyFilled, 400, 1, true}}), Plan(), kFillsAll}, 4, kLongLife,
     Action::None, {1000, 1000, 600}, nullptr},
    // The next child filled 600 meanwhile: the late 400 complete the task,
    // so the child is cut instead of re-placed.
    {"LateFillCutsTheWorkingChild",
     {Plan().cancelled_as({Ev{Canceled, 0}, Ev{Canceled, 400, 1}}),
      Plan().booked_as({Ev{New, 0}, Ev{PartiallyFilled, 600}}), kFillsAll},
     4, kLongLife, Action::None, {1000, 1000}, nullptr},
    // The next child filled completely, the late fill coming with its
    // booking: 1400 filled, which no client can take back; the strategy is
    // told.
    {"LateFillAfterTheNextChildFilledIsAnOverFill",
     {Plan().cancelled_as({Ev{Canceled, 0}, Ev{Canceled, 400, 1}}), kFillsAll}, 4, kLongLife, Action::None,
     {1000, 1000}, "over-filled: 1400 filled of 1000"},
    // Every cancel refused: however the task ends, the child it leaves
    // working is named.
    {"LifetimeEndsWithTheCancelRefused", {kRefusesCancels}, 4, 3, Action::None, {1000}, "hx-000000"},
    {"RepeatLimitWithTheCancelRefused", {Plan(), kRefusesCancels}, 1, kLongLife, Action::None, {1000, 1000},
     "hx-000001"},
    {"CancelRequestWithTheCancelRefused", {kRefusesCancels}, 4, kLongLife, Action::CancelFlag, {1000}, "hx-000000"},
    {"KqiStopWithTheCancelRefused", {kRefusesCancels}, 4, kLongLife, Action::Stop, {1000}, "hx-000000"},
    // What the gateway said of the refusal reaches the strategy readable: a
    // GBK text converted, stray bytes replaced.
    {"CancelRefusedInGbk", {Plan().refusing_cancels("\xb6\xa9\xb5\xa5\xb2\xbb\xbf\xc9\xb3\xb7")}, 4, 3,
     Action::None, {1000}, "FAILED_PRECONDITION: 订单不可撤"},
    {"CancelRefusedWithStrayBytes", {Plan().refusing_cancels("not now\xff\xfe")}, 4, 3, Action::None, {1000},
     "FAILED_PRECONDITION: not now\uFFFD\uFFFD"},
    // A re-placement answered UNAVAILABLE after the platform booked it.
    {"ReplacementAnsweredWithAnErrorAfterBooking", {Plan(), Plan().answering(grpc::StatusCode::UNAVAILABLE)}, 4,
     kLongLife, Action::None, {1000, 1000}, "re-placement of 1000 "},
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
  // The task's calls: place child 0, cancel it, place child 1, cancel it,
  // place child 2. Child 0's late fill comes with the third call after its
  // cancel, child 1's with the first: both once child 1's Canceled 0 was
  // read, both before child 2's rest ends.
  exchange->plan(0, Plan().cancelled_as({Ev{Canceled, 0}, Ev{Canceled, Ev::kAll, 3}}));
  exchange->plan(1, Plan().cancelled_as({Ev{Canceled, 0}, Ev{Canceled, Ev::kAll, 1}}));
  ASSERT_EQ(start(kHuge, 4, kLongLife), 1000001) << kqi_get_ext_errormsg();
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
// rather than a time_wait later, when the process may be gone. The
// time_wait is the longest there is, far beyond the case's wait.
TEST_F(HostileReorder, AKqiStopJustAfterTheFirstPlacementEndsTheTaskAtOnce) {
  kq::set_smart_reorder_first_placed_hook_for_tests([] {
    kqi_stop();
    // The stop's own step has run (the manager's thread runs its work in
    // order), finding no task yet.
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> done = ran->get_future();
    kq::post_to_smart_reorder_thread_for_tests([ran] { ran->set_value(); });
    EXPECT_EQ(done.wait_for(kBound), std::future_status::ready);
  });
  const int id = start(kVolume, 4, kLongLife, kLongLife - 1);
  kq::set_smart_reorder_first_placed_hook_for_tests(nullptr);
  ASSERT_EQ(id, 1000001) << kqi_get_ext_errormsg();
  ASSERT_TRUE(tasks_end());
  ASSERT_EQ(exchange->children().size(), 1u);
  EXPECT_FALSE(exchange->children()[0].working);
  deliver_everything();
  expect_invariants(kVolume);
}

// ---- tasks side by side ----

// Task B's first placement is held on its own thread until the case has
// looked. Task A's step due meanwhile runs (it cancels A's child), and a
// cancel request for A returns, while B's placement is still in flight.
TEST_F(HostileReorder, AnotherTasksSlowFirstPlacementHoldsNeitherThisTasksStepsNorItsCancel) {
  exchange->plan(1, Plan().answered_when_released());
  // A's first step comes only once B's child is booked, however late B's
  // thread starts: the manager's thread waits for that first.
  kq::post_to_smart_reorder_thread_for_tests(
      [this] { wait_until([&] { return exchange->children().size() >= 2; }, kBound); });
  // A re-places for as long as the case runs; it ends by its cancel request.
  const int a = start(kVolume, kLongLife, kLongLife, 2);
  ASSERT_EQ(a, 1000001);
  std::thread b_thread([this] { EXPECT_EQ(start(500, 4, kLongLife), 1000002); });
  struct Join {
    HostileExchange& x;
    std::thread& t;
    ~Join() {
      x.release();
      t.join();
    }
  } join{*exchange, b_thread};
  ASSERT_TRUE(wait_until([&] { return exchange->children().size() >= 2; }, kBound));
  ASSERT_EQ(exchange->children()[1].order.volume(), 500) << "the held placement is B's";
  // A's first child is cancelled by its step, B's placement unanswered.
  ASSERT_TRUE(live.fakes.trade.script.wait_for_calls("CancelOrders", 1, kBound));
  EXPECT_FALSE(exchange->children()[1].id_answered);
  cancel_returns_while_placing(a, 1);
}

// Task B's re-placement is held on the manager's thread: a cancel request
// for task A meanwhile returns.
TEST_F(HostileReorder, AnotherTasksSlowReplacementDoesNotHoldACancelRequest) {
  exchange->plan(2, Plan().answered_when_released());
  // A takes no step while the case runs: the re-placement is B's.
  const int a = start(kVolume, 4, kLongLife, kLongLife - 1);
  const int b = start(500, 4, kLongLife, 1);
  ASSERT_EQ(a, 1000001);
  ASSERT_EQ(b, 1000002);
  ASSERT_TRUE(wait_until([&] { return exchange->children().size() >= 3; }, kBound));
  ASSERT_EQ(exchange->children()[2].order.volume(), 500) << "the held placement is B's";
  cancel_returns_while_placing(a, 2);
}

}  // namespace
