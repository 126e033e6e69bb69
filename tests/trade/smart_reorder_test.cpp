// The smart re-order tasks against the fake trading service: children are
// placed and cancelled through the fake's PlaceOrders / CancelOrders, the
// LoopbackExchange reports what becomes of them as trade events into the
// order cache (as the MQTT receive path hands them over), and ticks come
// through the live tick cache. Pacing is shortened: one "second" of the
// task clock lasts kSecondMs.
//
// What a case judges never rests on how many steps fit in a stretch of
// time: a task that is to end by something other than its lifetime gets
// the longest lifetime there is, waits are bounded only against a fault,
// and the exchange's reports are in the order cache before the call that
// made them returns, so every step reads what was reported before it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/call_policy_internal.h"
#include "core/config.h"
#include "core/errors.h"
#include "data.pb.h"
#include "fake_server.h"
#include "kqcsdk.h"
#include "live/live_hooks.h"
#include "live/subscribe_manage.h"
#include "live/tick_cache.h"
#include "log_capture.h"
#include "runtime/live_queue.h"
#include "runtime/runtime_state.h"
#include "session_fakes.h"
#include "trade/order_cache.h"
#include "trade/smart_reorder.h"
#include "trade/smart_reorder_internal.h"
#include "trading_fakes.h"
#include "watchdog.h"

namespace {

using kqfake::Response;
using kqfake::wait_until;
using namespace std::chrono_literals;

constexpr int kSecondMs = 40;
// The longest lifetime a task may have: 14400 "seconds", far beyond any wait
// of a case, so that only what the case is about ends the task.
constexpr int kLongLife = 14400;
// How long a case waits for what it judges: reached only by a fault.
constexpr auto kBound = 60s;
constexpr const char* kStock = "SHSE.600000";   // sec_type 1, tick 0.01
constexpr const char* kFuture = "SHFE.rb2410";  // sec_type 4, tick 1.0

data::api::Instruments instruments() {
  data::api::Instruments list;
  auto add = [&](const char* symbol, int sec_type, double tick) {
    auto* i = list.add_data();
    i->set_symbol(symbol);
    i->mutable_info()->set_sec_type(sec_type);
    i->mutable_info()->set_price_tick(tick);
  };
  add(kStock, 1, 0.01);
  add(kFuture, 4, 1.0);
  return list;
}

std::vector<std::string> drain_errors() {
  std::vector<std::string> out;
  auto* q = kq::get_message_queue();
  while (q->size() > 0) {
    kq::CLiveMessage m;
    if (q->pop_front(m) != 0) break;
    if (std::string(m.name) == "error") out.emplace_back(m.data, m.data + m.len);
    kq::FreeBuffer(m.data, m.len);
  }
  return out;
}

class SmartReorder : public ::testing::Test {
 protected:
  void SetUp() override {
    server.add(&term);
    fakes.add_to(server);
    ASSERT_TRUE(server.start());
    if (instruments_at_start()) term.script.set_default("GetInstruments", Response::ok(instruments()));
    kq::CConfig* cfg = kq::get_config();
    cfg->set_token("tok-reorder");
    cfg->strategy_id = "strat-r";
    cfg->term_serv_addr = server.address();
    cfg->addr_query_ok.store(true);
    cfg->query_result = 0;
    cfg->mode = kq::kModeLive;
    kq::AccountList list;
    kq::AccountidCtx acc;
    acc.account_id = "acc-R";
    list.push_back(acc);
    kq::g_account_ids.replace(std::move(list));
    kq::set_smart_reorder_pacing_for_tests(kSecondMs, 1);
    // Trade events go where the MQTT receive path sends them.
    exchange.serve(fakes.trade);
    manager = kq::get_smart_reorder_manager();
    ASSERT_EQ(manager->thread_started(), instruments_at_start());
  }

  // Whether the terminal serves the instrument list when the manager is made.
  virtual bool instruments_at_start() const { return true; }

  // Fresh ticks of `symbol` every quarter "second" while it lives, as
  // they would come live.
  struct Ticker {
    Ticker(SmartReorder* t, const char* symbol, float bid, float ask)
        : thread([=] {
            while (!done.load()) {
              t->quote(symbol, bid, ask);
              std::this_thread::sleep_for(std::chrono::milliseconds(kSecondMs / 4));
            }
          }) {}
    ~Ticker() {
      done.store(true);
      thread.join();
    }
    std::atomic<bool> done{false};
    std::thread thread;
  };

  // The client order id the loopback exchange gave the n-th child (from 1).
  static std::string child_id(size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "loop-%06zu", n);
    return buf;
  }

  void quote(const char* symbol, float bid, float ask) {
    data::api::Tick tick;
    tick.set_symbol(symbol);
    tick.set_price((bid + ask) / 2);
    auto now = std::chrono::system_clock::now().time_since_epoch();
    tick.mutable_created_at()->set_seconds(std::chrono::duration_cast<std::chrono::seconds>(now).count());
    tick.mutable_created_at()->set_nanos(static_cast<int>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1000000000));
    auto* q = tick.add_quotes();
    q->set_bid_p(bid);
    q->set_ask_p(ask);
    const std::string bytes = tick.SerializeAsString();
    kq::g_context.post_tick(bytes.data(), static_cast<int>(bytes.size()));
  }

  std::vector<core::api::Order> sent(const char* method) {
    std::vector<core::api::Order> out;
    for (const auto& call : fakes.trade.script.calls(method)) {
      core::api::Orders orders;
      EXPECT_TRUE(orders.ParseFromString(call.request));
      for (const auto& o : orders.data()) out.push_back(o);
    }
    return out;
  }

  bool task_ends(std::chrono::milliseconds timeout = kBound) {
    return wait_until([&] { return manager->task_count() == 0; }, timeout);
  }

  // The exchange's order reports so far, in the order it made them.
  std::vector<core::api::Order> reports() {
    std::lock_guard<std::mutex> guard(reports_mu_);
    return reports_;
  }

  kqfake::FakeTerm term;
  kqfake::TradingFakes fakes;
  std::mutex reports_mu_;
  std::vector<core::api::Order> reports_;
  // A report is in the order cache before the exchange answers the call
  // that made it: the step after a placement or a cancel reads it however
  // late the cache thread runs (live, time_wait is whole seconds).
  kqfake::LoopbackExchange exchange{"user-r", [this](const std::string& topic, const std::string& payload) {
                                      if (topic.find("/order") == std::string::npos) return;
                                      core::api::Order order;
                                      EXPECT_TRUE(order.ParseFromString(payload));
                                      {
                                        std::lock_guard<std::mutex> guard(reports_mu_);
                                        reports_.push_back(order);
                                      }
                                      kq::live_trade_hooks().post_order(
                                          payload.data(), static_cast<int>(payload.size()), true);
                                      EXPECT_TRUE(kq::get_mem_context()->flush(60000)) << "order cache stuck";
                                    }};
  // After the services, so that it stops before they go: a task that
  // outlives its case may still call them (its lifetime ending late on a
  // loaded machine, say).
  kqfake::FakeServer server;
  kq::CSmartReorderManager* manager = nullptr;
  kqtest::LogCapture log;
};

// ---- the chase, as a table ----

struct Chase {
  const char* name;
  const char* symbol;
  int volume, side, position_effect, repeat_n, max_price_offset, time_out, time_wait;
  std::function<int64_t(int, const core::api::Order&)> fill;  // per child
  float bid, ask;
  int cancel_failures;  // CancelOrders answers that fail first
  bool set_cancel_flag;
  // What must be seen: the placed children as "volume@price", the cancels
  // as "account/child" ("-" for no account), the line the task ends with,
  // and the error events.
  std::vector<std::string> placed;
  std::vector<std::string> cancels;  // checked when not empty
  const char* end_line;              // "LEVEL text"
  size_t errors;
  // Children after those of `placed`, as many as the lifetime lets go (any
  // number, none included): rows that end by their lifetime only.
  const char* then_any = nullptr;
};

// gtest prints a parameter into the test's name when it can.
void PrintTo(const Chase& c, std::ostream* os) { *os << c.name; }

std::string placed_text(const core::api::Order& o) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld@%.2f", static_cast<long long>(o.volume()), o.price());
  return buf;
}

int64_t all(int, const core::api::Order& o) { return o.volume(); }
int64_t none(int, const core::api::Order&) { return 0; }

// Rows that end otherwise than by their lifetime have kLongLife.
const Chase kChases[] = {
    {"FilledAtFirstCheck", kStock, 300, 1, 1, 5, 5, kLongLife, 1, all, 9.99f, 10.01f, 0, false,
     {"300@10.00"}, {}, "INFO taget_volume = filled_volume, reorder_id: ", 0},
    // 100 of 300 fill; the rest goes again at the ask, and fills.
    {"PartialFillThenReplace", kStock, 300, 1, 1, 5, 5, kLongLife, 1,
     [](int n, const core::api::Order& o) { return n == 0 ? int64_t{100} : o.volume(); }, 9.99f, 10.01f, 0, false,
     {"300@10.00", "200@10.01"}, {"acc-R/loop-000001"}, "INFO taget_volume = filled_volume, reorder_id: ", 0},
    // Sell to open takes the bid; a future is not rounded to lots.
    {"SellOpenTakesTheBid", kFuture, 7, 2, 1, 5, 3, kLongLife, 1,
     [](int n, const core::api::Order& o) { return n == 0 ? int64_t{2} : o.volume(); }, 3999.0f, 4001.0f, 0, false,
     {"7@4000.00", "5@3999.00"}, {}, "INFO taget_volume = filled_volume, reorder_id: ", 0},
    // The ask is 10 ticks above the start price, the bound 5: no child
    // goes again until the lifetime ends the task (at whichever step).
    {"PriceBeyondTheBound", kStock, 300, 1, 1, 50, 5, 5, 1, none, 10.09f, 10.10f, 0, false,
     {"300@10.00"}, {}, "WARN timout, task exit. reorder_id: ", 0},
    // Nothing ever fills: children go at the ask, each once the one before
    // is cancelled, until the lifetime is over. How many fit in it is the
    // machine's affair; RepeatLimit shows a re-placement whatever the clock.
    {"Timeout", kStock, 300, 1, 1, 14400, 5, 4, 1, none, 9.99f, 10.01f, 0, false, {"300@10.00"}, {},
     "WARN timout, task exit. reorder_id: ", 0, "300@10.01"},
    // One re-placement after the first child's cancel, and the next check
    // ends the task, cancelling the second child.
    {"RepeatLimit", kStock, 300, 1, 1, 1, 5, kLongLife, 1, none, 9.99f, 10.01f, 0, false, {"300@10.00", "300@10.01"},
     {"acc-R/loop-000001", "acc-R/loop-000002"}, "WARN repeat_n out,task exit. reorder_id: ", 0},
    // A stock remainder below one lot is never placed as volume 0.
    {"StockRemainderBelowALot", kStock, 150, 1, 1, 5, 5, kLongLife, 1,
     [](int n, const core::api::Order&) { return n == 0 ? int64_t{100} : int64_t{0}; }, 9.99f, 10.01f, 0, false,
     {"150@10.00"}, {"acc-R/loop-000001"}, "WARN nothing left to place, task exit. reorder_id: ", 0},
    {"CancelFlag", kStock, 300, 1, 1, 5, 5, kLongLife, 1, none, 9.99f, 10.01f, 0, true, {"300@10.00"},
     {"-/loop-000001"}, "WARN recv cancel_flag, reorder_id: ", 0},
    // The flagged cancel fails once: it goes again with the account.
    {"CancelFlagRetriedWithTheAccount", kStock, 300, 1, 1, 5, 5, kLongLife, 1, none, 9.99f, 10.01f, 1, true,
     {"300@10.00"}, {"-/loop-000001", "acc-R/loop-000001"}, "WARN recv cancel_flag, reorder_id: ", 0},
    // Both fail: the task ends all the same and the strategy hears of it.
    {"CancelFailing", kStock, 300, 1, 1, 5, 5, kLongLife, 1, none, 9.99f, 10.01f, 2, true, {"300@10.00"},
     {"-/loop-000001", "acc-R/loop-000001"}, "ERROR cancel of the child order failed again, task exit. reorder_id: ",
     1},
};

class ChaseScenario : public SmartReorder, public ::testing::WithParamInterface<Chase> {};

TEST_P(ChaseScenario, EndsAsExpected) {
  const Chase& c = GetParam();
  exchange.set_fill_plan(c.fill);
  for (int i = 0; i < c.cancel_failures; ++i)
    fakes.trade.script.push("CancelOrders", Response::fail(grpc::StatusCode::UNAVAILABLE, "down"));
  quote(c.symbol, c.bid, c.ask);
  const double price = std::string(c.symbol) == kStock ? 10.00 : 4000.0;
  // Fresh ticks keep coming, as they would live.
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done.load()) {
      quote(c.symbol, c.bid, c.ask);
      std::this_thread::sleep_for(std::chrono::milliseconds(kSecondMs / 4));
    }
  });
  // The flag is to be there at the task's first step, however late this
  // thread runs: the manager's thread, which runs every step, waits for it.
  std::promise<void> flag_set;
  if (c.set_cancel_flag) {
    std::shared_future<void> set = flag_set.get_future().share();
    kq::post_to_smart_reorder_thread_for_tests([set] { set.wait_for(kBound); });
  }
  const auto started = std::chrono::system_clock::now();
  const int id = kqi_smart_reorder(c.symbol, price, c.volume, c.side, 2, c.position_effect, c.repeat_n,
                                   c.max_price_offset, c.time_out, c.time_wait, nullptr);
  EXPECT_EQ(id, 1000001);
  if (c.set_cancel_flag) {
    EXPECT_EQ(kqi_smart_reorder_cancel(id), 0);
    flag_set.set_value();
  }
  const bool ended = task_ends();
  const auto lasted = std::chrono::system_clock::now() - started;
  done.store(true);
  ticker.join();
  ASSERT_TRUE(ended);
  // The lifetime counts whole "seconds" of the task clock from the one the
  // task started in, so it ends no sooner than time_out - 1 of them later.
  if (std::string(c.end_line).find("timout") != std::string::npos) {
    EXPECT_GE(lasted, std::chrono::milliseconds(kSecondMs * (c.time_out - 1)));
  }
  EXPECT_EQ(kqi_smart_reorder_cancel(id), -1);

  std::vector<std::string> placed;
  for (const auto& o : sent("PlaceOrders")) {
    placed.push_back(placed_text(o));
    EXPECT_EQ(o.order_type(), 1);
    EXPECT_EQ(o.account_id(), "acc-R");
    EXPECT_GT(o.volume(), 0);
  }
  std::vector<std::string> expected = c.placed;
  while (c.then_any && expected.size() < placed.size()) expected.push_back(c.then_any);
  EXPECT_EQ(placed, expected);
  // As the exchange reported them: a child goes only once the one before it
  // has ended (filled or cancelled), and the task leaves none working,
  // save the one whose cancels all failed (the error event names it).
  auto ended_status = [](int status) { return status == 3 || status == 5; };
  std::map<std::string, int> last_status;
  std::string current;
  for (const auto& o : reports()) {
    if (o.status() == 1 && o.cl_ord_id() != current) {
      if (!current.empty()) {
        EXPECT_TRUE(ended_status(last_status[current])) << o.cl_ord_id() << " placed while " << current << " worked";
      }
      current = o.cl_ord_id();
    }
    last_status[o.cl_ord_id()] = o.status();
  }
  EXPECT_EQ(last_status.size(), placed.size());
  EXPECT_EQ(!ended_status(last_status[current]), c.cancel_failures >= 2) << current << " " << last_status[current];
  if (!c.cancels.empty()) {
    std::vector<std::string> cancels;
    for (const auto& o : sent("CancelOrders"))
      cancels.push_back((o.account_id().empty() ? std::string("-") : o.account_id()) + "/" + o.cl_ord_id());
    EXPECT_EQ(cancels, c.cancels);
  }
  const std::string end = c.end_line;
  const auto space = end.find(' ');
  EXPECT_EQ(log.lines(end.substr(0, space), end.substr(space + 1)).size(), 1u) << end;
  EXPECT_EQ(log.lines("INFO", "delete reorder task, reorder_id: 1000001").size(), 1u);
  const auto errors = drain_errors();
  EXPECT_EQ(errors.size(), c.errors);
  for (const auto& e : errors) EXPECT_EQ(e.rfind("1013|", 0), 0u) << e;
}

INSTANTIATE_TEST_SUITE_P(Chase, ChaseScenario, ::testing::ValuesIn(kChases),
                         [](const ::testing::TestParamInfo<Chase>& info) { return std::string(info.param.name); });

// ---- a manager that cannot start at once ----

// The terminal does not serve the instrument list when the manager is made
// (kq-local-platform does not serve it at all). No task is accepted that no
// step would ever run; once the list comes, tasks run and end by their
// lifetime or by kqi_stop, each cancelling its working child.
class SmartReorderStartingLate : public SmartReorder {
 protected:
  bool instruments_at_start() const override { return false; }
};

TEST_F(SmartReorderStartingLate, RefusesTasksUntilItCanRunThemThenEndsThemByTheirLimits) {
  // UNIMPLEMENTED, as a terminal without the method answers.
  const int refused = kqi_smart_reorder(kFuture, 4000.0, 7, 1, 2, 1, 5, 5, 4, 1, nullptr);
  EXPECT_EQ(refused, kq::ERR_NOT_SUPPORT);
  EXPECT_EQ(term.script.count("GetInstruments"), 2u) << "asked again for the task";
  EXPECT_EQ(fakes.trade.script.count("PlaceOrders"), 0u);
  EXPECT_FALSE(kq::issubscribe(kFuture, "tick"));
  EXPECT_FALSE(manager->thread_started());

  term.script.set_default("GetInstruments", Response::ok(instruments()));
  exchange.set_fill_plan(none);
  Ticker ticker(this, kStock, 9.99f, 10.01f);
  ASSERT_EQ(kqi_smart_reorder(kStock, 10.0, 300, 1, 2, 1, 14400, 5, 4, 1, nullptr), 1000001);
  EXPECT_TRUE(manager->thread_started());
  EXPECT_DOUBLE_EQ(manager->get_price_tick(kFuture), 1.0);
  ASSERT_TRUE(task_ends());
  EXPECT_EQ(log.lines("WARN", "timout, task exit. reorder_id: 1000001").size(), 1u);
  // As many children as fit in the lifetime, the first at least; the
  // second task shows the re-placement.
  const size_t timed_children = fakes.trade.script.count("PlaceOrders");
  ASSERT_GE(timed_children, 1u);
  ASSERT_FALSE(sent("CancelOrders").empty());
  EXPECT_EQ(sent("CancelOrders").back().cl_ord_id(), child_id(timed_children));

  ASSERT_EQ(kqi_smart_reorder(kStock, 10.0, 300, 1, 2, 1, 14400, 5, kLongLife, 1, nullptr), 1000002);
  ASSERT_TRUE(fakes.trade.script.wait_for_calls("PlaceOrders", timed_children + 2, kBound));
  kqi_stop();
  ASSERT_TRUE(task_ends());
  EXPECT_EQ(log.lines("WARN", "strategy stopped, task exit. reorder_id: 1000002").size(), 1u);
  EXPECT_EQ(sent("CancelOrders").back().cl_ord_id(), child_id(fakes.trade.script.count("PlaceOrders")));
  EXPECT_EQ(term.script.count("GetInstruments"), 3u);
}

// ---- start, parameters, ids ----

TEST_F(SmartReorder, ParametersAtTheirBoundsAndIds) {
  exchange.set_fill_plan(all);
  struct Case {
    const char* symbol;
    double price;
    int volume, side, pe, repeat_n, offset, time_out, time_wait;
    const char* account;
    bool accepted;
    const char* refusal_names;  // what the extended message must name
  };
  const std::string long_account(128, 'a');
  const Case cases[] = {
      {kStock, 10.0, 100, 1, 1, 14400, 5, 14400, 14399, "acc-R", true, nullptr},
      {kStock, 10.0, 100, 1, 1, 14401, 5, 100, 1, "acc-R", false, "repeat_n"},
      {kStock, 10.0, 100, 1, 1, 5, 5, 14401, 1, "acc-R", false, "time_out"},
      {kStock, 10.0, 100, 1, 1, 5, 5, 100, 100, "acc-R", false, "time_wait"},
      {kStock, 10.0, 100, 1, 1, 5, 0, 100, 1, "acc-R", false, "max_price_offset"},
      {kStock, 10.0, 100, 1, 1, 5, -1, 100, 1, "acc-R", true, nullptr},
      {kStock, 0.000001, 100, 1, 1, 5, 5, 100, 1, "acc-R", false, "price"},
      {kStock, -5.0, 100, 1, 1, 5, 5, 100, 1, "acc-R", true, nullptr},
      {kStock, INFINITY, 100, 1, 1, 5, 5, 100, 1, "acc-R", false, "price"},
      {kStock, -INFINITY, 100, 1, 1, 5, 5, 100, 1, "acc-R", false, "price"},
      {kStock, NAN, 100, 1, 1, 5, 5, 100, 1, "acc-R", false, "price"},
      {"SZSE.000002", 10.0, 100, 1, 1, 5, 5, 100, 0, "acc-R", false, "time_wait"},
      {kStock, 10.0, 0, 1, 1, 5, 5, 100, 1, "acc-R", false, "volume"},
      {kStock, 10.0, 100, 3, 1, 5, 5, 100, 1, "acc-R", false, "side"},
      {kStock, 10.0, 100, 1, 0, 5, 5, 100, 1, "acc-R", false, "position_effect"},
      {kStock, 10.0, 100, 1, 1, 0, 5, 100, 1, "acc-R", false, "repeat_n"},
      {kStock, 10.0, 100, 1, 1, 5, 5, 100, 0, "acc-R", false, "time_wait"},
      {nullptr, 10.0, 100, 1, 1, 5, 5, 100, 1, "acc-R", false, "symbol"},
      {"", 10.0, 100, 1, 1, 5, 5, 100, 1, "acc-R", false, "symbol"},
      {"SHSE.600000\r\nINFO forged", 10.0, 100, 1, 1, 5, 5, 100, 1, "acc-R", false, "symbol"},
      {"SHSE.\xff\xfe", 10.0, 100, 1, 1, 5, 5, 100, 1, "acc-R", false, "symbol"},
      {kStock, 10.0, 100, 1, 1, 5, 5, 100, 1, long_account.c_str(), false, "account"},
      {kStock, 10.0, 100, 1, 1, 5, 5, 100, 1, "acc\nR", false, "account"},
  };
  int next_id = 1000001;
  size_t placed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(&c - cases));
    int rc = kqi_smart_reorder(c.symbol, c.price, c.volume, c.side, 7, c.pe, c.repeat_n, c.offset, c.time_out,
                               c.time_wait, c.account);
    if (c.accepted) {
      EXPECT_EQ(rc, next_id++);
      ++placed;
    } else {
      EXPECT_EQ(rc, kq::ERR_INVALID_PARAMETER);
      EXPECT_NE(std::string(kqi_get_ext_errormsg()).find(c.refusal_names), std::string::npos)
          << kqi_get_ext_errormsg();
    }
    EXPECT_EQ(fakes.trade.script.count("PlaceOrders"), placed);
  }
  // Every child is a limit order whatever order_type said; the ticks of
  // the symbol were subscribed, those of a refused task's symbol not.
  for (const auto& o : sent("PlaceOrders")) EXPECT_EQ(o.order_type(), 1);
  EXPECT_TRUE(kq::issubscribe(kStock, "tick"));
  EXPECT_FALSE(kq::issubscribe("SZSE.000002", "tick"));
}

TEST_F(SmartReorder, AccountDefaultAndRefusedFirstChild) {
  // No order in the reply: -1 and no id taken.
  fakes.trade.script.push("PlaceOrders", Response::ok(core::api::Orders()));
  fakes.trade.script.push("PlaceOrders", Response::fail(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_EQ(kqi_smart_reorder(kStock, 10.0, 100, 1, 2, 1, 5, 5, 100, 1, ""), -1);
  EXPECT_EQ(kqi_smart_reorder(kStock, 10.0, 100, 1, 2, 1, 5, 5, 100, 1, nullptr), -1);
  exchange.set_fill_plan(all);
  EXPECT_EQ(kqi_smart_reorder(kStock, 10.0, 100, 1, 2, 1, 5, 5, 100, 1, nullptr), 1000001);
  EXPECT_EQ(sent("PlaceOrders").back().account_id(), "acc-R");
  // Two accounts and none named: no single default.
  kq::AccountList two;
  two.resize(2);
  two[0].account_id = "a1";
  two[1].account_id = "a2";
  kq::g_account_ids.replace(std::move(two));
  EXPECT_EQ(kqi_smart_reorder(kStock, 10.0, 100, 1, 2, 1, 5, 5, 100, 1, nullptr), kq::ERR_INVALID_ACCOUNT_ID);
  EXPECT_EQ(fakes.trade.script.count("PlaceOrders"), 3u);
  EXPECT_EQ(kqi_smart_reorder_cancel(4242), -1);
  EXPECT_TRUE(task_ends());
}

TEST_F(SmartReorder, PriceTicksFromTheTerminal) {
  EXPECT_DOUBLE_EQ(manager->get_price_tick(kFuture), 1.0);
  EXPECT_DOUBLE_EQ(manager->get_price_tick("SZSE.000001"), 0.01);
  EXPECT_DOUBLE_EQ(manager->get_price_tick(nullptr), 0.01);
}

// ---- kqi_stop ----

// Children come and go every few milliseconds (nothing fills, the price is
// always good). After kqi_stop returns no child is placed any more, and the
// working child is cancelled.
TEST_F(SmartReorder, NothingIsPlacedAfterKqiStopReturns) {
  kq::set_smart_reorder_pacing_for_tests(5, 1);
  exchange.set_fill_plan(none);
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done.load()) {
      quote(kStock, 9.99f, 10.01f);
      std::this_thread::sleep_for(1ms);
    }
  });
  const int a = kqi_smart_reorder(kStock, 10.0, 300, 1, 2, 1, 14400, 5, 14400, 1, nullptr);
  const int b = kqi_smart_reorder(kStock, 10.0, 500, 2, 2, 2, 14400, -5, 14400, 2, nullptr);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Bounded below the lifetime (14400 * 5 ms).
  ASSERT_TRUE(wait_until([&] { return fakes.trade.script.count("PlaceOrders") >= 6; }, kBound));
  kqi_stop();
  const size_t placed_at_stop = fakes.trade.script.count("PlaceOrders");
  EXPECT_TRUE(task_ends());
  std::this_thread::sleep_for(100ms);
  done.store(true);
  ticker.join();
  EXPECT_EQ(fakes.trade.script.count("PlaceOrders"), placed_at_stop);
  EXPECT_EQ(log.lines("WARN", "strategy stopped, task exit. reorder_id: ").size(), 2u);
  // The last request of each task is the cancel of its last child.
  auto children = sent("PlaceOrders");
  auto cancels = sent("CancelOrders");
  ASSERT_FALSE(cancels.empty());
  EXPECT_EQ(cancels.back().account_id(), "acc-R");
  // A task started after the stop runs as usual.
  exchange.set_fill_plan(all);
  EXPECT_GT(kqi_smart_reorder(kStock, 10.0, 100, 1, 2, 1, 5, 5, 100, 1, nullptr), b);
  EXPECT_TRUE(task_ends());
  EXPECT_EQ(fakes.trade.script.count("PlaceOrders"), placed_at_stop + 1);
}

// ---- the manager's thread ----

TEST_F(SmartReorder, AnExceptionOnTheManagerThreadIsLoggedAndTheTasksGoOn) {
  kq::post_to_smart_reorder_thread_for_tests([] { throw std::runtime_error("boom"); });
  kq::post_to_smart_reorder_thread_for_tests([] { throw 42; });
  ASSERT_TRUE(log.wait_for("ERROR", "smart reorder thread: boom", 1, 60000));
  ASSERT_TRUE(log.wait_for("ERROR", "smart reorder thread: unknown exception", 1, 60000));
  exchange.set_fill_plan([](int n, const core::api::Order& o) { return n == 0 ? int64_t{0} : o.volume(); });
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done.load()) {
      quote(kStock, 9.99f, 10.01f);
      std::this_thread::sleep_for(5ms);
    }
  });
  EXPECT_EQ(kqi_smart_reorder(kStock, 10.0, 100, 1, 2, 1, 5, 5, kLongLife, 1, nullptr), 1000001);
  EXPECT_TRUE(task_ends());
  done.store(true);
  ticker.join();
  EXPECT_EQ(fakes.trade.script.count("PlaceOrders"), 2u);
}

}  // namespace
