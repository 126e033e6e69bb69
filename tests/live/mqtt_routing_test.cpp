// The MQTT receive path: topic routing by whole levels, real messages from a
// broker turned into queued events, "/stop", account statuses and control
// messages.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "account.pb.h"
#include "data.pb.h"
#include "kqcsdk.h"
#include "core/config.h"
#include "core/errors.h"
#include "live/live_hooks.h"
#include "live/mqtt_client.h"
#include "live/mqtt_routing.h"
#include "live_test_util.h"
#include "mosquitto.h"
#include "runtime/runtime_state.h"

using kq::TopicRoute;
using namespace std::chrono_literals;

namespace {
// How long a case waits for what must come: reached only by a fault.
constexpr auto kBound = 60s;
}  // namespace

TEST(MqttRouting, TopicsAreRoutedByWholeLevels) {
  struct Case {
    const char* topic;
    TopicRoute route;
  } cases[] = {
      {"pb/data.api.Tick/SHSE/600000", TopicRoute::Tick},
      {"pb/data.api.Bar/60s/SHSE/600000", TopicRoute::Bar},
      {"pb/data.api.L2Transaction/SZSE/000001", TopicRoute::L2Transaction},
      {"pb/data.api.L2OrderQueue/SZSE/000001", TopicRoute::L2OrderQueue},
      {"pb/data.api.L2Order/SZSE/000001", TopicRoute::L2Order},
      {"pb/data.api.Depth/SHSE/600000", TopicRoute::Depth},
      {"pb/users/u1/accounts/a1/order", TopicRoute::Order},
      {"pb/users/u1/accounts/a1/algoOrder", TopicRoute::AlgoOrder},
      {"pb/users/u1/accounts/a1/execrpt", TopicRoute::ExecRpt},
      {"pb/users/u1/accounts/a1/position", TopicRoute::Position},
      {"pb/users/u1/accounts/a1/cash", TopicRoute::Cash},
      {"pb/users/u1/accounts/a1/status", TopicRoute::AccountStatus},
      {"pb/accounts/a1/cash", TopicRoute::Cash},
      {"pb/accounts/a1/status", TopicRoute::AccountStatus},
      {"pb/users/u1/strategies/s1/parameter", TopicRoute::Parameter},
      {"pb/users/u1/strategies/s1/stop", TopicRoute::Stop},
      {"pb/CustomizedMessage/s1", TopicRoute::CustomizedMessage},
      {"json/ctl/tok", TopicRoute::Control},
      // Ids that spell a kind or a keyword never decide the route.
      {"pb/users/u1/accounts/stop1/cash", TopicRoute::Cash},
      {"pb/users/u1/accounts/stop/status", TopicRoute::AccountStatus},
      {"pb/users/u1/accounts/order7/position", TopicRoute::Position},
      {"pb/users/order/accounts/a/cash", TopicRoute::Cash},
      {"pb/accounts/ctl/execrpt", TopicRoute::ExecRpt},
      {"pb/users/u1/strategies/cash/stop", TopicRoute::Stop},
      {"pb/CustomizedMessage/stop", TopicRoute::CustomizedMessage},
      {"pb/data.api.Tick/SHSE/stop", TopicRoute::Tick},
      {"pb/data.api.Bar/60s/accounts/status", TopicRoute::Bar},
      {"json/ctl/order", TopicRoute::Control},
      // Near misses are dropped.
      {"pb/users/u1/accounts/a1/orders", TopicRoute::Drop},
      {"pb/users/u1/strategies/s1/status", TopicRoute::Drop},
      {"pb/users/u1/accounts/a1/stop1", TopicRoute::Drop},
      {"pb/data.api.TickX/SHSE/600000", TopicRoute::Drop},
      {"xb/users/u1/accounts/a1/cash", TopicRoute::Drop},
      {"json/ctlx/tok", TopicRoute::Drop},
      {"pb/cash", TopicRoute::Drop},
      {"", TopicRoute::Drop},
  };
  for (const auto& c : cases) EXPECT_EQ(kq::route_topic(c.topic), c.route) << c.topic;
}

namespace {

// A data client on a real broker whose messages go through the receive path.
struct Receiver {
  kqfake::Mosquitto broker;
  kq::CMqttClient* client = new kq::CMqttClient();  // never destroyed, as in the library
  Receiver() {
    EXPECT_TRUE(broker.start());
    client->set(broker.uri().c_str(), [](void*, char*) {}, &kq::on_mqtt_msgarrvd, nullptr, nullptr);
    client->add_tag("SHSE");
    EXPECT_EQ(client->init(), 0);
    EXPECT_EQ(client->connect(3), 0);
    EXPECT_EQ(client->subscribe("#"), 0);
  }
};

std::string serialized_tick(const std::string& symbol, double price) {
  data::api::Tick t;
  t.set_symbol(symbol);
  t.set_price(price);
  return t.SerializeAsString();
}

}  // namespace

TEST(MqttRouting, BrokerMessagesBecomeNamedEventsWithTheirBytes) {
  Receiver r;
  livetest::Publisher pub(r.broker.uri());
  ASSERT_TRUE(pub.connected());
  const std::string tick = serialized_tick("SHSE.600000", 10.5);
  std::string big(3000, 'x');  // above the pool block size
  const std::vector<std::pair<std::string, std::string>> sent = {
      {"pb/data.api.Tick/SHSE/600000", tick},
      {"pb/data.api.L2OrderQueue/SZSE/000001", "q"},
      {"pb/data.api.L2Order/SZSE/000001", "o"},
      {"pb/users/u/accounts/order7/cash", "cash-bytes"},
      {"pb/users/u/accounts/stop1/position", "pos"},
      {"pb/users/u/strategies/s/parameter", big},
      {"pb/CustomizedMessage/s", "hi"},
      {"pb/unknown/thing/x", "dropped"},
  };
  for (const auto& [t, p] : sent) ASSERT_TRUE(pub.publish(t, p)) << t;
  std::vector<livetest::Event> got;
  ASSERT_TRUE(livetest::wait_events(got, [](const auto& e) { return e.size() >= 7; }, kBound));
  std::this_thread::sleep_for(200ms);
  for (auto& e : livetest::drain_queue()) got.push_back(e);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"data.api.Tick", tick},          {"data.api.L2OrderQueue", "q"}, {"data.api.L2Order", "o"},
      {"core.api.Cash", "cash-bytes"},  {"core.api.Position", "pos"},   {"runtime-config", big},
      {"customized_message", "hi"},
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].first);
    EXPECT_EQ(got[i].data, want[i].second) << got[i].name;
  }
  EXPECT_TRUE(kq::g_running.load());  // "stop1" in an account id stopped nothing
}

TEST(MqttRouting, StopTopicQueuesStopFirstAndStopsTheRun) {
  Receiver r;
  livetest::Publisher pub(r.broker.uri());
  kq::g_run_ret_code.store(7);
  ASSERT_TRUE(pub.publish("pb/users/u/accounts/a/cash", "c"));
  ASSERT_TRUE(livetest::wait_until([] { return kq::get_message_queue()->size() == 1; }, kBound));
  ASSERT_TRUE(pub.publish("pb/users/u/strategies/s/stop", ""));
  ASSERT_TRUE(livetest::wait_until([] { return !kq::g_running.load(); }, kBound));
  auto got = livetest::drain_queue();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "stop");
  EXPECT_EQ(got[0].data, "");
  EXPECT_EQ(got[1].name, "core.api.Cash");
  EXPECT_EQ(kqi_get_stop_error_code(), 0);
  // Kept for the thread that delivers "stop" (drained here, not delivered).
  EXPECT_TRUE(kq::take_stop_reason());
  EXPECT_STREQ(kqi_get_ext_errormsg(), "terminal stop.");
}

namespace {
std::string g_message_at_stop;
std::atomic<bool> g_run_dispatching{false};
void read_message_at_stop(const char* name, const void*, int) {
  if (std::string(name) == "stop") g_message_at_stop = kqi_get_ext_errormsg();
  g_run_dispatching.store(true);
}
}  // namespace

// The broker's thread explains the stop; the thread blocked in kqi_run reads
// the explanation, in the "stop" callback and after kqi_run returns.
TEST(MqttRouting, StopTopicReasonReachesTheThreadInKqiRun) {
  Receiver r;
  livetest::Publisher pub(r.broker.uri());
  ASSERT_TRUE(pub.connected());
  kq::get_config()->mode = kq::kModeLive;
  kqi_set_event_callback_pb(&read_message_at_stop);
  std::thread sender([&] {
    EXPECT_TRUE(pub.publish("pb/users/u/accounts/a/cash", "c"));
    // The stop only once kqi_run has delivered an event, so it is waiting.
    EXPECT_TRUE(livetest::wait_until([] { return g_run_dispatching.load(); }, kBound));
    EXPECT_TRUE(pub.publish("pb/users/u/strategies/s/stop", ""));
  });
  EXPECT_EQ(kqi_run(), 0);
  sender.join();
  kqi_set_event_callback_pb(nullptr);
  EXPECT_EQ(g_message_at_stop, "terminal stop.");
  EXPECT_STREQ(kqi_get_ext_errormsg(), "terminal stop.");
}

namespace {
struct Entry {
  int32_t status = 0;
  std::string name;
};
std::map<std::string, Entry> g_cache;
bool update_status(const std::string& id, int32_t mapped, std::string& name) {
  bool existed = g_cache.count(id) > 0;
  Entry& e = g_cache[id];
  return kq::apply_account_status_update(existed, e.status, e.name, mapped, name);
}

std::string status_bytes(const std::string& id, const std::string& name, int state) {
  core::api::AccountStatus s;
  s.set_account_id(id);
  s.set_account_name(name);
  s.mutable_status()->set_state(static_cast<core::api::ConnectionStatus::State>(state));
  return s.SerializeAsString();
}
}  // namespace

TEST(MqttRouting, AccountStatusPostsNewAccountsAndMappedChangesWithBestName) {
  kq::live_trade_hooks().update_account_status = &update_status;
  struct Step {
    std::string name;
    int state;
    bool posted;
    int want_state;
    std::string want_name;
  } steps[] = {
      {"", 2, true, 5, ""},             // new account: 2 maps to 5
      {"Main", 6, false, 0, ""},        // still 5: nothing, but the name is learnt
      {"", 3, true, 3, "Main"},         // change: posted with the known name
      {"", 3, false, 0, ""},            // same
      {"Other", 1, true, 5, "Other"},   // a name in the message wins
  };
  for (const auto& s : steps) {
    std::string bytes = status_bytes("A1", s.name, s.state);
    kq::handle_account_status_message(bytes.data(), static_cast<int>(bytes.size()));
    auto got = livetest::drain_queue();
    ASSERT_EQ(got.size(), s.posted ? 1u : 0u) << "state " << s.state;
    if (!s.posted) continue;
    EXPECT_EQ(got[0].name, "core.api.AccountStatus");
    core::api::AccountStatus m;
    ASSERT_TRUE(m.ParseFromString(got[0].data));
    EXPECT_EQ(m.status().state(), s.want_state);
    EXPECT_EQ(m.account_name(), s.want_name);
  }
  // No status field, or bytes that do not parse: nothing.
  core::api::AccountStatus bare;
  bare.set_account_id("A2");
  std::string b = bare.SerializeAsString();
  kq::handle_account_status_message(b.data(), static_cast<int>(b.size()));
  kq::handle_account_status_message("\xff\xff\xff", 3);
  EXPECT_TRUE(livetest::drain_queue().empty());
  EXPECT_EQ(g_cache.count("A2"), 0u);
}

TEST(MqttRouting, ControlMessageOfTypeOneStopsOnlyTheReceivingClient) {
  Receiver r;
  std::atomic<int> lost{0};
  static std::atomic<int>* lost_ptr = &lost;
  auto* other = new kq::CMqttClient();
  other->set(r.broker.uri().c_str(), [](void*, char*) {}, &kq::on_mqtt_msgarrvd, nullptr, nullptr);
  ASSERT_EQ(other->init(), 0);
  ASSERT_EQ(other->connect(3), 0);
  r.client->set(r.broker.uri().c_str(), [](void*, char*) { ++*lost_ptr; }, &kq::on_mqtt_msgarrvd, nullptr, nullptr);
  r.client->start();
  other->start();

  livetest::Publisher pub(r.broker.uri());
  for (const char* ignored : {R"({"message_type":"1"})", R"({"message_type":2})", R"([1])", "not json", "{}",
                              R"({"message_type":1.5})"}) {
    ASSERT_TRUE(pub.publish("json/ctl/tok", ignored));
  }
  // A message behind them on the one connection: once it is queued, the
  // client has handled every one of them.
  ASSERT_TRUE(pub.publish("pb/CustomizedMessage/s", "behind"));
  std::vector<livetest::Event> behind;
  ASSERT_TRUE(livetest::wait_events(
      behind, [](const auto& e) { return livetest::count_named(e, "customized_message") > 0; }, kBound));
  EXPECT_EQ(behind.size(), 1u);
  EXPECT_FALSE(r.client->stopped());
  ASSERT_TRUE(pub.publish("json/ctl/tok", R"({"message_type":1,"reason":"kicked"})"));
  ASSERT_TRUE(livetest::wait_until([&] { return lost.load() == 1; }, kBound));
  EXPECT_TRUE(r.client->stopped());
  EXPECT_FALSE(r.client->isConnected());
  EXPECT_FALSE(other->stopped());
  EXPECT_TRUE(other->isConnected());
  EXPECT_TRUE(livetest::drain_queue().empty());  // control messages raise no event
}

// A control message nested a million levels deep used to overflow the
// receiving thread's stack in the JSON parser (found when fuzzing with
// long inputs); it is parsed without recursion and ignored like any text
// that is not a control object.
TEST(MqttRouting, DeeplyNestedControlMessageIsIgnoredWithoutCrashing) {
  kq::CMqttClient client;
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  const std::string deep_object = "{\"a\":" + std::string(1000000, '[') + "1" + std::string(1000000, ']') + "}";
  for (const std::string* text : {&deep, &deep_object})
    kq::handle_ctl_message(&client, text->data(), static_cast<int>(text->size()));
  EXPECT_FALSE(client.stopped());
}
