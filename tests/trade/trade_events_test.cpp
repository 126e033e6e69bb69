// What a live strategy is told when the platform's trade events are broken,
// end to end (kqi_init, a real broker, the fake trading service): an order
// event that reports a fill no order can have is refused, and the strategy
// hears of it once, as an "error" event, through the C callback, the
// protobuf callback (what cbridge hands to Python) and Strategy::on_error;
// a position's sellable volume keeps all its 64 bits, as an event and as a
// query's record.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "account.pb.h"
#include "data.pb.h"
#include "kqcsdk.h"
#include "kqstrategy.h"
#include "mqtt_publisher.h"
#include "runtime/live_queue.h"
#include "trade/order_cache.h"
#include "trading_fakes.h"
#include "trading_platform.h"
#include "watchdog.h"

namespace {

using kqfake::Response;
using kqfake::wait_until;
using namespace std::chrono_literals;

constexpr const char* kAccount = "acc-ev";
constexpr const char* kOrderTopic = "pb/users/u1/accounts/acc-ev/order";
const std::string kRefused = "1012|网络消息包解析错误: order event refused, account_id=acc-ev, cl_ord_id=";

enum Status { New = 1, PartiallyFilled = 2, Filled = 3 };

core::api::Order order_of(const std::string& id, int status, int64_t filled, int64_t volume, double vwap = 10.0) {
  core::api::Order o;
  o.set_account_id(kAccount);
  o.set_cl_ord_id(id);
  o.set_symbol("SHSE.600000");
  o.set_status(status);
  o.set_volume(volume);
  o.set_filled_volume(filled);
  o.set_filled_vwap(vwap);
  o.set_filled_amount(10.0 * static_cast<double>(filled > 0 ? filled : 0));
  return o;
}

// What the callbacks received, in order: "order <id> <status> <filled>",
// the text of each "error", and each position's sellable volume.
struct Seen {
  std::mutex mu;
  std::vector<std::string> orders, c_errors, pb_errors;
  std::vector<long long> sellable;

  bool has_order(const std::string& line) {
    std::lock_guard<std::mutex> guard(mu);
    for (const auto& o : orders)
      if (o == line) return true;
    return false;
  }
};
Seen g_seen;

void on_c_event(const char* name, const void* data, int size) {
  const std::string event = name;
  std::lock_guard<std::mutex> guard(g_seen.mu);
  if (event == "core.api.Order" && size == static_cast<int>(sizeof(Order))) {
    const auto* o = static_cast<const Order*>(data);
    g_seen.orders.push_back("order " + std::string(o->cl_ord_id) + " " + std::to_string(o->status) + " " +
                            std::to_string(o->filled_volume));
  } else if (event == "error") {
    g_seen.c_errors.emplace_back(static_cast<const char*>(data), static_cast<size_t>(size));
  } else if (event == "core.api.Position" && size == static_cast<int>(sizeof(Position))) {
    g_seen.sellable.push_back(static_cast<const Position*>(data)->credit_position_sellable_volume);
  }
}

void on_pb_event(const char* name, const void* data, int size) {
  if (std::string(name) != "error") return;
  std::lock_guard<std::mutex> guard(g_seen.mu);
  g_seen.pb_errors.emplace_back(static_cast<const char*>(data), static_cast<size_t>(size));
}

class TradeEvents : public ::testing::Test {
 protected:
  // The platform's orders as the order cache loads them at the trade
  // connection: `reloaded`.
  void start(const core::api::Orders& reloaded) {
    ASSERT_TRUE(live.start({kAccount}));
    live.fakes.rtconf.script.set_default("DelParameters", Response::ok(google::protobuf::Empty()));
    live.platform.term.script.set_default("GetInstruments", Response::ok(data::api::Instruments()));
    live.fakes.trade.script.set_default("GetOrders", Response::ok(reloaded));
    publisher = std::make_unique<kqfake::Publisher>(live.broker.uri());
    ASSERT_TRUE(publisher->connected());
    kqi_set_token("tok-ev");
    kqi_set_strategy_id("strat-ev");
    kqi_set_serv_addr(live.server.address().c_str());
    kqi_set_mode(1);
  }
  void TearDown() override { kqi_stop(); }

  void publish(const std::string& topic, const google::protobuf::Message& m) {
    ASSERT_TRUE(publisher->publish(topic, m.SerializeAsString())) << topic;
  }
  // Polls until `done`, then until every refusal the order cache may still
  // tell of is delivered: the cache has run all it was given and the queue
  // is empty.
  template <class Done>
  bool poll_until(Done&& done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    auto in_time = [&] { return std::chrono::steady_clock::now() < until; };
    while (in_time() && !done()) kqi_poll();
    if (!done() || !kq::get_mem_context()->flush(60000)) return false;
    while (in_time() && kq::get_message_queue()->size() > 0) kqi_poll();
    return kq::get_message_queue()->size() == 0;
  }

  kqfake::TradingPlatform live;
  std::unique_ptr<kqfake::Publisher> publisher;
};

// The order c9 (New of 100, then Filled with 150), a few other
// shapes no order can have, and a refusal only the order cache can make;
// each refused event is one "error" event, and the order events that are
// sound still come.
TEST_F(TradeEvents, EachRefusedOrderEventIsOneErrorEvent) {
  // The cache knows c7's volume from the reload; r1's reloaded fill is
  // refused at the reload, which is no event and tells nobody.
  core::api::Orders reloaded;
  *reloaded.add_data() = order_of("c7", New, 0, 100);
  *reloaded.add_data() = order_of("r1", Filled, 150, 100);
  start(reloaded);
  kqi_set_event_callback(on_c_event);
  kqi_set_event_callback_pb(on_pb_event);
  ASSERT_EQ(kqi_init(), 0) << kqi_get_ext_errormsg();
  core::api::Order loaded;
  ASSERT_TRUE(wait_until([&] { return kq::get_mem_context()->get_order("c7", loaded) == 0; }, 60s));

  core::api::Order sent_c7 = order_of("c7", PartiallyFilled, 150, 0);  // no volume: the receive path passes it
  const struct {
    core::api::Order order;
    const char* passed;  // the order event the strategy gets, or null
    std::string error;   // the error event it gets, or empty
  } steps[] = {
      {order_of("c9", New, 0, 100), "order c9 1 0", ""},
      {order_of("c9", Filled, 150, 100), nullptr,
       kRefused + "c9: the platform reported status=3, filled_volume=150, volume=100, a fill above the order's "
                  "volume; kept status=1, filled_volume=0"},
      {order_of("c9", Filled, 100, 100), "order c9 3 100", ""},  // the sound state goes on
      {order_of("n1", PartiallyFilled, -5, 100), nullptr,
       kRefused + "n1: the platform reported status=2, filled_volume=-5, volume=100, a fill below 0; the order "
                  "is not entered"},
      {order_of("n2", PartiallyFilled, 50, 100, NAN), nullptr,
       kRefused + "n2: the platform reported status=2, filled_volume=50, volume=100, an average fill price that "
                  "is not a number; the order is not entered"},
      {sent_c7, "order c7 2 150",
       kRefused + "c7: the platform reported status=2, filled_volume=150, volume=0, a fill above the order's "
                  "volume of 100; kept status=1, filled_volume=0"},
      {sent_c7, nullptr, ""},  // a repeat: told of once already
      {order_of("end", New, 0, 100), "order end 1 0", ""},
  };
  std::vector<std::string> want_orders;
  std::multiset<std::string> want_errors;
  for (const auto& s : steps) {
    publish(kOrderTopic, s.order);
    if (s.passed) want_orders.push_back(s.passed);
    if (!s.error.empty()) want_errors.insert(s.error);
  }
  ASSERT_TRUE(poll_until([] { return g_seen.has_order("order end 1 0"); }));

  std::lock_guard<std::mutex> guard(g_seen.mu);
  EXPECT_EQ(g_seen.orders, want_orders);
  // The cache's refusal of c7 comes from its own thread: in no fixed place.
  EXPECT_EQ(std::multiset<std::string>(g_seen.c_errors.begin(), g_seen.c_errors.end()), want_errors);
  EXPECT_EQ(g_seen.pb_errors, g_seen.c_errors);
  // The last sound state stays.
  core::api::Order c9;
  ASSERT_EQ(kq::get_mem_context()->get_order("c9", c9), 0);
  EXPECT_EQ(c9.status(), Filled);
  EXPECT_EQ(c9.filled_volume(), 100);
  EXPECT_NE(kq::get_mem_context()->get_order("n1", c9), 0);
}

// The same through a C++ strategy: on_error with the code and the text,
// and no order status for the refused event.
class Recorder : public Strategy {
 public:
  Recorder() : Strategy("tok-ev", "strat-ev", 1) {}
  std::vector<std::string> statuses, errors;
  void on_order_status(Order* o) override {
    statuses.push_back(std::string(o->cl_ord_id) + " " + std::to_string(o->status));
  }
  void on_error(int code, const char* text) override { errors.push_back(std::to_string(code) + " " + text); }
};

TEST_F(TradeEvents, StrategyHearsOfARefusedOrderOnError) {
  start(core::api::Orders());
  Recorder s;
  ASSERT_EQ(kqi_init(), 0) << kqi_get_ext_errormsg();
  publish(kOrderTopic, order_of("c9", New, 0, 100));
  publish(kOrderTopic, order_of("c9", Filled, 150, 100));
  publish(kOrderTopic, order_of("end", New, 0, 100));
  ASSERT_TRUE(poll_until([&] { return s.statuses.size() == 2; }));
  EXPECT_EQ(s.statuses, (std::vector<std::string>{"c9 1", "end 1"}));
  EXPECT_EQ(s.errors, (std::vector<std::string>{
                          "1012 网络消息包解析错误: order event refused, account_id=acc-ev, cl_ord_id=c9: the platform "
                          "reported status=3, filled_volume=150, volume=100, a fill above the order's volume; kept "
                          "status=1, filled_volume=0"}));
}

// 4294968496 is 2^32 + 1200: cut to 32 bits it would read as 1200.
TEST_F(TradeEvents, PositionsKeepTheirWholeSellableVolume) {
  core::api::Position p;
  p.set_account_id(kAccount);
  p.set_symbol("SHSE.600000");
  p.set_volume(5000000000);
  (*p.mutable_properties())["credit_position_sellable_volume"] = "4294968496";
  core::api::Positions positions;
  *positions.add_data() = p;
  start(core::api::Orders());
  live.fakes.trade.script.set_default("GetPositions", Response::ok(positions));
  kqi_set_event_callback(on_c_event);
  ASSERT_EQ(kqi_init(), 0) << kqi_get_ext_errormsg();

  Position* rows = nullptr;
  int count = 0;
  ASSERT_EQ(kqi_get_positions(kAccount, nullptr, 0, &rows, &count), 0) << kqi_get_ext_errormsg();
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rows[0].credit_position_sellable_volume, 4294968496LL);

  publish("pb/users/u1/accounts/acc-ev/position", p);
  ASSERT_TRUE(poll_until([] {
    std::lock_guard<std::mutex> guard(g_seen.mu);
    return !g_seen.sellable.empty();
  }));
  std::lock_guard<std::mutex> guard(g_seen.mu);
  EXPECT_EQ(g_seen.sellable, (std::vector<long long>{4294968496LL}));
}

}  // namespace
