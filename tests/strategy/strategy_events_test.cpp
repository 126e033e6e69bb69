// Class Strategy against a live run: every event kind reaches its virtual
// callback through the real queue (market data and trade events published
// into mosquitto, the others queued by the library's own producers), a
// destroyed strategy receives nothing, and a throwing callback does not stop
// the loop.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "account.pb.h"
#include "common.pb.h"
#include "data.pb.h"
#include "kqstrategy.h"
#include "live_platform.h"
#include "mqtt_publisher.h"
#include "performance.pb.h"
#include "rtconf.pb.h"
#include "runtime/events.h"
#include "strategy/cxx_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Records each callback with what it received.
class Recorder : public Strategy {
 public:
  Recorder() : Strategy("tok", "strat-cxx", 1) {}
  std::map<std::string, std::vector<std::string>> seen;
  bool throw_on_tick = false;

  void note(const std::string& cb, const std::string& what = "") { seen[cb].push_back(what); }
  void on_init() override { note("on_init"); }
  void on_tick(Tick* t) override {
    note("on_tick", t->symbol);
    if (throw_on_tick) throw std::runtime_error("strategy bug");
  }
  void on_bar(Bar* b) override { note("on_bar", b->symbol); }
  void on_l2transaction(L2Transaction* t) override { note("on_l2transaction", t->symbol); }
  void on_l2order(L2Order* o) override { note("on_l2order", o->symbol); }
  void on_l2order_queue(L2OrderQueue* q) override { note("on_l2order_queue", q->symbol); }
  void on_order_status(Order* o) override { note("on_order_status", o->cl_ord_id); }
  void on_execution_report(ExecRpt* r) override { note("on_execution_report", r->cl_ord_id); }
  void on_algo_order_status(AlgoOrder* o) override { note("on_algo_order_status", o->cl_ord_id); }
  void on_cash(Cash* c) override { note("on_cash", c->account_id); }
  void on_position(Position* p) override { note("on_position", p->symbol); }
  void on_parameter(Parameter* p) override { note("on_parameter", p->key); }
  void on_schedule(const char* d, const char* t) override { note("on_schedule", std::string(d) + "/" + t); }
  void on_timer(int id) override { note("on_timer", std::to_string(id)); }
  void on_customized_message(const char* type, const char* body) override {
    note("on_customized_message", std::string(type) + "/" + body);
  }
  void on_backtest_finished(Indicator* i) override { note("on_backtest_finished", i->account_id); }
  void on_account_status(AccountStatus* s) override { note("on_account_status", s->account_id); }
  void on_error(int code, const char* text) override { note("on_error", std::to_string(code) + "/" + text); }
  void on_stop() override { note("on_stop"); }
  void on_market_data_connected(const char* text) override { note("on_market_data_connected", text); }
  void on_trade_data_connected() override { note("on_trade_data_connected"); }
  void on_market_data_disconnected(const char* text) override { note("on_market_data_disconnected", text); }
  void on_trade_data_disconnected() override { note("on_trade_data_disconnected"); }
};

class StrategyLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform.start());
    kqi_set_serv_addr(platform.address().c_str());
  }
  // Polls until `done` or 60 s (only a fault waits that long).
  template <class Done>
  bool poll_until(Done&& done) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
      kqi_poll();
      if (done()) return true;
    }
    return false;
  }
  void post_text(kq::Event e, const std::string& text) {
    ASSERT_EQ(kq::post_event(e, text.c_str(), static_cast<int>(text.size()) + 1), 0);
  }
  template <class Msg>
  void post_msg(kq::Event e, const Msg& msg) {
    const std::string bytes = msg.SerializeAsString();
    ASSERT_EQ(kq::post_event(e, bytes.data(), static_cast<int>(bytes.size())), 0);
  }

  kqfake::LivePlatform platform;
};

// Every event of the table reaches exactly the callback of its row.
TEST_F(StrategyLive, EveryEventReachesItsCallback) {
  Recorder s;
  ASSERT_EQ(kqi_init(), 0) << kqi_get_ext_errormsg();
  ASSERT_EQ(s.subscribe("SHSE.600000", "tick"), 0);
  ASSERT_EQ(s.subscribe("SHSE.600000", "60s"), 0);
  ASSERT_GT(s.timer(50, 10), 0);

  const std::string strat = "pb/users/u1/strategies/strat-cxx/";
  data::api::Tick tick;
  tick.set_symbol("SHSE.600000");
  tick.set_price(10.5f);
  data::api::Bar bar;
  bar.set_symbol("SHSE.600000");
  bar.set_frequency("60s");
  core::api::Order order;
  order.set_cl_ord_id("cl-1");
  core::api::ExecRpt rpt;
  rpt.set_cl_ord_id("cl-1");
  core::api::Cash cash;
  cash.set_account_id("acc-A");
  core::api::Position pos;
  pos.set_symbol("SHSE.600000");
  core::api::AlgoOrder algo;
  algo.set_cl_ord_id("algo-1");
  core::api::AccountStatus status;
  status.set_account_id("acc-A");
  rtconf::api::Parameters params;
  for (const char* key : {"k1", "k2", "k3"}) params.add_parameters()->set_key(key);
  core::api::CustomizedMessage custom;
  custom.set_msg_type("greeting");
  custom.set_msg_body("hello");

  // Wait for the connections, then publish into the brokers.
  ASSERT_TRUE(poll_until([&] { return s.seen.count("on_init") > 0; }));
  const struct {
    std::string uri, topic, payload;
  } published[] = {
      {platform.data_uri(), "pb/data.api.Tick/SHSE/600000", tick.SerializeAsString()},
      {platform.data_uri(), "pb/data.api.Bar/60s/SHSE/600000", bar.SerializeAsString()},
      {platform.trade_uri(), strat + "order", order.SerializeAsString()},
      {platform.trade_uri(), strat + "execrpt", rpt.SerializeAsString()},
      {platform.trade_uri(), strat + "cash", cash.SerializeAsString()},
      {platform.trade_uri(), strat + "position", pos.SerializeAsString()},
      {platform.trade_uri(), strat + "algoOrder", algo.SerializeAsString()},
      {platform.trade_uri(), strat + "parameter", params.SerializeAsString()},
      {platform.trade_uri(), "pb/CustomizedMessage/strat-cxx", custom.SerializeAsString()},
  };
  for (const auto& p : published) ASSERT_TRUE(kqfake::publish_once(p.uri, p.topic, p.payload)) << p.topic;

  // The events no broker raises here, queued as their producers queue them.
  data::api::L2Transaction l2t;
  l2t.set_symbol("SZSE.000001");
  data::api::L2Order l2o;
  l2o.set_symbol("SZSE.000002");
  data::api::L2OrderQueue l2q;
  l2q.set_symbol("SZSE.000003");
  performance::api::Indicator indicator;
  indicator.set_account_id("acc-A");
  post_msg(kq::Event::L2Transaction, l2t);
  post_msg(kq::Event::L2Order, l2o);
  post_msg(kq::Event::L2OrderQueue, l2q);
  post_msg(kq::Event::Indicator, indicator);
  post_msg(kq::Event::AccountStatus, status);
  post_text(kq::Event::Schedule, "date_rule=1d,time_rule=09:30:00");
  post_text(kq::Event::Error, "1201|行情断开");
  post_text(kq::Event::MdDisconnected, "SHSE");
  post_text(kq::Event::TdDisconnected, "");
  post_text(kq::Event::Timer, "");              // no callback
  post_text(kq::Event::BacktestFinished, "");   // no callback
  post_text(kq::Event::Depth, "x");             // no callback

  const std::set<std::string> all = {
      "on_init", "on_tick", "on_bar", "on_l2transaction", "on_l2order", "on_l2order_queue", "on_order_status",
      "on_execution_report", "on_algo_order_status", "on_cash", "on_position", "on_parameter", "on_schedule",
      "on_timer", "on_customized_message", "on_backtest_finished", "on_account_status", "on_error",
      "on_market_data_connected", "on_trade_data_connected", "on_market_data_disconnected",
      "on_trade_data_disconnected"};
  EXPECT_TRUE(poll_until([&] {
    for (const auto& cb : all)
      if (!s.seen.count(cb)) return false;
    return s.seen["on_parameter"].size() >= 3;
  }));
  // The stop event last: it ends the loop.
  post_text(kq::Event::Stop, "");
  EXPECT_TRUE(poll_until([&] { return s.seen.count("on_stop") > 0; }));

  for (const auto& cb : all) EXPECT_TRUE(s.seen.count(cb)) << cb << " never called";
  // What each callback received is its event's own content.
  const std::map<std::string, std::string> first = {
      {"on_tick", "SHSE.600000"},        {"on_bar", "SHSE.600000"},
      {"on_l2transaction", "SZSE.000001"}, {"on_l2order", "SZSE.000002"},
      {"on_l2order_queue", "SZSE.000003"}, {"on_order_status", "cl-1"},
      {"on_execution_report", "cl-1"},    {"on_algo_order_status", "algo-1"},
      {"on_cash", "acc-A"},               {"on_position", "SHSE.600000"},
      {"on_parameter", "k1"},             {"on_schedule", "1d/09:30:00"},
      {"on_customized_message", "greeting/hello"}, {"on_backtest_finished", "acc-A"},
      {"on_account_status", "acc-A"},     {"on_error", "1201/行情断开"},
      {"on_market_data_disconnected", "SHSE"}};
  for (const auto& [cb, want] : first) {
    ASSERT_FALSE(s.seen[cb].empty()) << cb;
    EXPECT_EQ(s.seen[cb][0], want) << cb;
  }
  EXPECT_EQ(s.seen["on_parameter"], (std::vector<std::string>{"k1", "k2", "k3"}));
  EXPECT_EQ(s.seen["on_l2order"].size(), 1u);
  EXPECT_EQ(s.seen["on_l2order_queue"].size(), 1u);
}

// Payloads that do not follow their format reach nothing, and the texts
// are never read past the payload's length.
TEST_F(StrategyLive, MalformedTextPayloadsAreDroppedAndReadOnlyWithinTheirLength) {
  Recorder s;
  struct Case {
    const char* name;
    std::string payload;
    const char* callback;
    std::vector<std::string> want;  // empty: no call
  } cases[] = {
      {"schedule", "date_rule=1d", "on_schedule", {}},
      {"schedule", "date_rule=1w,time_rule=15:00:00", "on_schedule", {"1w/15:00:00"}},
      {"error", "no bar here", "on_error", {}},
      {"error", "abc|text", "on_error", {"0/text"}},
      {"error", " -7|x", "on_error", {"-7/x"}},
      {"usr_timer", "time_id=10001", "on_timer", {"10001"}},
      {"usr_timer", "garbage", "on_timer", {}},
      {"data.api.TickX", "", "on_tick", {}},
      {"Tick", "", "on_tick", {}},
  };
  for (const auto& c : cases) {
    s.seen.clear();
    onData(c.name, const_cast<char*>(c.payload.c_str()), static_cast<int>(c.payload.size()) + 1);
    EXPECT_EQ(s.seen[c.callback], c.want) << c.name << " " << c.payload;
  }
  // Unterminated text: only `len` bytes are read.
  s.seen.clear();
  char unterminated[] = {'1', '|', 'a', 'b', 'X', 'Y'};
  onData("error", unterminated, 4);
  EXPECT_EQ(s.seen["on_error"], (std::vector<std::string>{"1/ab"}));
  // A struct payload shorter than its record reaches nothing.
  Tick t{};
  onData("data.api.Tick", &t, static_cast<int>(sizeof t) - 1);
  EXPECT_TRUE(s.seen["on_tick"].empty());
  onData("data.api.Tick", &t, static_cast<int>(sizeof t));
  EXPECT_EQ(s.seen["on_tick"].size(), 1u);
}

// The dispatch is derived from the event table: every row's name reaches
// the member its row names, once, and no other member; a row without a
// member reaches none. One payload suits every member: a whole record of
// any event type, and a text each format parser accepts.
TEST(StrategyDispatch, EveryRowReachesOnlyTheMemberItNames) {
#define KQ_CXX(member) #member
#define KQ_CXX_NONE nullptr
#define KQ_MEMBER_OF_ROW(id, name, end, level, key, counter, c_form, member) {name, member},
  const struct {
    const char* event;
    const char* member;  // null: no member
  } rows[] = {KQ_EVENTS(KQ_MEMBER_OF_ROW)};
#undef KQ_MEMBER_OF_ROW
#undef KQ_CXX_NONE
#undef KQ_CXX
  ASSERT_EQ(std::size(rows), static_cast<size_t>(kq::kEventCount));

  std::vector<char> payload(1 << 17, '\0');
  const std::string text = "time_id=7|date_rule,time_rule";  // timer, error and schedule formats at once
  text.copy(payload.data(), text.size());

  Recorder s;
  for (const auto& row : rows) {
    s.seen.clear();
    onData(row.event, payload.data(), static_cast<int>(payload.size()));
    std::map<std::string, size_t> calls;
    for (const auto& [cb, args] : s.seen) calls[cb] = args.size();
    const std::map<std::string, size_t> want =
        row.member ? std::map<std::string, size_t>{{row.member, 1}} : std::map<std::string, size_t>{};
    EXPECT_EQ(calls, want) << row.event;
  }
}

// The fault mended: a destroyed strategy is no longer registered, so the
// events that follow go nowhere instead of into freed memory.
TEST_F(StrategyLive, DestroyedStrategyReceivesNothing) {
  auto first = std::make_unique<Recorder>();
  ASSERT_EQ(kq::cxx_registered_strategy(), first.get());
  {
    Recorder second;  // takes the registration
    EXPECT_EQ(kq::cxx_registered_strategy(), &second);
    Tick t{};
    onData("data.api.Tick", &t, sizeof t);
    EXPECT_TRUE(first->seen["on_tick"].empty());
    EXPECT_EQ(second.seen["on_tick"].size(), 1u);
  }
  EXPECT_EQ(kq::cxx_registered_strategy(), nullptr);
  // Destroying an unregistered strategy leaves the registration alone.
  Recorder third;
  first.reset();
  EXPECT_EQ(kq::cxx_registered_strategy(), &third);

  // Through the live queue: events after the destruction are dropped.
  auto gone = std::make_unique<Recorder>();
  ASSERT_EQ(kqi_init(), 0) << kqi_get_ext_errormsg();
  gone.reset();
  post_text(kq::Event::Error, "5|late");
  for (int i = 0; i < 50; ++i) kqi_poll();  // must not touch the freed object (ASan)
  EXPECT_EQ(kq::cxx_registered_strategy(), nullptr);
  EXPECT_TRUE(third.seen["on_error"].empty());
}

// The fault mended: an exception from a callback is caught at the
// dispatcher and the loop goes on with the next event.
TEST_F(StrategyLive, ThrowingCallbackDoesNotStopTheLoop) {
  Recorder s;
  s.throw_on_tick = true;
  Tick t{};
  EXPECT_NO_THROW(onData("data.api.Tick", &t, sizeof t));
  ASSERT_EQ(kqi_init(), 0) << kqi_get_ext_errormsg();
  data::api::Tick tick;
  tick.set_symbol("SHSE.600000");
  const std::string bytes = tick.SerializeAsString();
  ASSERT_EQ(kq::post_event(kq::Event::Tick, bytes.data(), static_cast<int>(bytes.size())), 0);
  post_text(kq::Event::Error, "9|after");
  EXPECT_TRUE(poll_until([&] { return !s.seen["on_error"].empty(); }));
  EXPECT_EQ(s.seen["on_tick"].size(), 2u);
  EXPECT_EQ(s.seen["on_error"][0], "9/after");
}

}  // namespace
