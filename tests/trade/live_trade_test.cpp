// A live strategy end to end: kqi_init against the fake platform and a real
// mosquitto, a tick arrives, the tick callback places an order, and the
// order's status changes and its fill come back as "core.api.Order" and
// "core.api.ExecRpt" events through the trade topics.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data.pb.h"
#include "kqcsdk.h"
#include "mqtt_publisher.h"
#include "trading_fakes.h"
#include "trading_platform.h"

namespace {

using kqfake::Response;

using kqfake::Publisher;

// Shared between the event callback and the test body, with mu guarding every field. place_rc
// stays -1 until the one order has been placed.
struct Seen {
  std::mutex mu;
  std::vector<std::string> events;  // "order <status>", "execrpt <price> <volume>"
  int place_rc = -1;
  std::string placed_cl_ord_id;
};
Seen g_seen;

// Handles events by name. The first tick places one market order from inside the callback and
// keeps its cl_ord_id. Order and ExecRpt events are recorded as text, and an order event with
// status 3 stops the run.
void on_event(const char* name, const void* data, int size) {
  const std::string event = name;
  if (event == "data.api.Tick") {
    std::lock_guard<std::mutex> guard(g_seen.mu);
    // Because place_rc is set on the first tick, later ticks place nothing more.
    if (g_seen.place_rc != -1) return;  // one order
    core::api::Orders orders;
    auto* o = orders.add_data();
    o->set_symbol("SHSE.600000");
    o->set_side(1);
    o->set_position_effect(1);
    o->set_order_type(2);
    o->set_volume(100);
    const std::string bytes = orders.SerializeAsString();
    void* reply = nullptr;
    int len = 0;
    // The order is placed while mu is held, so a second tick cannot race past the -1 check.
    g_seen.place_rc = kqi_place_order_pb(bytes.data(), static_cast<int>(bytes.size()), &reply, &len);
    core::api::Orders accepted;
    // The cl_ord_id comes from the accepted reply. It is kept only when placing succeeded and
    // exactly one order came back.
    if (g_seen.place_rc == 0 && accepted.ParseFromArray(reply, len) && accepted.data_size() == 1)
      g_seen.placed_cl_ord_id = accepted.data(0).cl_ord_id();
  } else if (event == "core.api.Order") {
    core::api::Order order;
    // ASSERT_TRUE in a void function returns from the callback when the payload does not parse.
    ASSERT_TRUE(order.ParseFromArray(data, size));
    std::lock_guard<std::mutex> guard(g_seen.mu);
    g_seen.events.push_back("order " + order.cl_ord_id() + " " + std::to_string(order.status()));
    // Status 3 ends kqi_run, which the test expects after the fill report.
    if (order.status() == 3) kqi_stop();
  } else if (event == "core.api.ExecRpt") {
    core::api::ExecRpt rpt;
    ASSERT_TRUE(rpt.ParseFromArray(data, size));
    std::lock_guard<std::mutex> guard(g_seen.mu);
    char text[96];
    // Two decimals make the 10.5 fill read as "10.50".
    std::snprintf(text, sizeof text, "execrpt %s %.2f %lld", rpt.cl_ord_id().c_str(), rpt.price(),
                  static_cast<long long>(rpt.volume()));
    g_seen.events.push_back(text);
  }
}

// Starts the fake platform with one account, serves PlaceOrders from a loopback exchange that
// publishes through the broker, and initialises and runs the strategy. It then checks the event
// sequence and the single recorded placement.
TEST(LiveTrading, AnOrderPlacedFromACallbackComesBackAsEvents) {
  kqfake::TradingPlatform live;
  ASSERT_TRUE(live.start({"acc-live"}));
  auto& [broker, platform, fakes, server] = live;
  // Start-up sends DelParameters, so it is given an empty success reply.
  fakes.rtconf.script.set_default("DelParameters", Response::ok(google::protobuf::Empty()));

  Publisher publisher(broker.uri());
  ASSERT_TRUE(publisher.connected());
  // The exchange answers placements on the trade fake and publishes the resulting events. Its last
  // price of 10.5 is the fill price expected below.
  kqfake::LoopbackExchange exchange(
      "user-1", [&](const std::string& topic, const std::string& payload) { publisher.publish(topic, payload); });
  exchange.set_last_price("SHSE.600000", 10.5);
  exchange.serve(fakes.trade);

  kqi_set_token("tok-live");
  kqi_set_strategy_id("strat-live");
  kqi_set_serv_addr(server.address().c_str());
  kqi_set_mode(1);
  kqi_set_event_callback_pb(on_event);
  ASSERT_EQ(kqi_init(), 0) << kqi_get_ext_errormsg();
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "tick", 0), 0);

  // Ticks until the strategy stops; a stop after 60 s ends a hung run.
  std::atomic<bool> done{false};
  // Publishes a tick every 100 ms until done is set. After 60 seconds it calls kqi_stop itself so
  // a hung run still ends.
  std::thread ticks([&] {
    auto start = std::chrono::steady_clock::now();
    while (!done.load()) {
      data::api::Tick tick;
      tick.set_symbol("SHSE.600000");
      tick.set_price(10.5f);
      publisher.publish("pb/data.api.Tick/SHSE/600000", tick.SerializeAsString());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
        kqi_stop();
        break;
      }
    }
  });
  // Blocks until kqi_stop is called, from the order callback or from the tick thread.
  kqi_run();
  // done is set only after kqi_run returns, and then the tick thread is joined.
  done.store(true);
  ticks.join();

  std::lock_guard<std::mutex> guard(g_seen.mu);
  ASSERT_EQ(g_seen.place_rc, 0);
  ASSERT_FALSE(g_seen.placed_cl_ord_id.empty());
  const std::string& id = g_seen.placed_cl_ord_id;
  // Exactly three events for the placed id, in order: status 1, the fill at 10.50 for 100, and
  // status 3.
  EXPECT_EQ(g_seen.events,
            (std::vector<std::string>{"order " + id + " 1", "execrpt " + id + " 10.50 100", "order " + id + " 3"}));

  auto placed = fakes.trade.script.calls("PlaceOrders");
  ASSERT_EQ(placed.size(), 1u);
  core::api::Orders sent;
  ASSERT_TRUE(sent.ParseFromString(placed[0].request));
  // The placement was completed with the strategy id and the only account, and it carries an
  // origin_product property.
  EXPECT_EQ(sent.data(0).strategy_id(), "strat-live");
  EXPECT_EQ(sent.data(0).account_id(), "acc-live");
  EXPECT_EQ(sent.data(0).properties().at("origin_product"), "TALVERN");
  // Start-up cleared the strategy's parameters.
  rtconf::api::DelParametersReq del;
  // Exactly one DelParameters call was made, and its owner is the strategy's id.
  ASSERT_EQ(fakes.rtconf.script.count("DelParameters"), 1u);
  ASSERT_TRUE(del.ParseFromString(fakes.rtconf.script.calls("DelParameters")[0].request));
  EXPECT_EQ(del.owner_id(), "strat-live");
}

}  // namespace
