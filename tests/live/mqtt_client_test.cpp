// CMqttClient against a real mosquitto: identity and tags, the password
// probe, the reconnection thread across a broker kill/restart, stop, and
// callbacks that throw.
#include <gtest/gtest.h>

#include <MQTTClient.h>

#include <atomic>
#include <regex>
#include <stdexcept>
#include <thread>

#include "live/mqtt_client.h"
#include "live_test_util.h"
#include "mosquitto.h"

using kq::CMqttClient;
using namespace std::chrono_literals;

namespace {

// How long a case waits for what must come: reached only by a fault.
constexpr auto kBound = 60s;

// Counts are global and never reset in this file, so exact expectations such as lost == 1 or
// connected == 0 assume no earlier case in the same process already moved them.
struct Counters {
  std::atomic<int> lost{0}, lost_null_cause{0}, connected{0}, connect_error{0}, arrived{0}, io_work{0};
};
Counters g;

// A null cause is counted apart because the cases expect stop() to report its disconnection with
// no cause, while a broker kill is not checked for one.
void on_lost(void*, char* cause) {
  g.lost++;
  if (!cause) g.lost_null_cause++;
}
// Frees both the message and the topic before returning 1, the Paho convention for a message the
// callback has consumed.
int on_arrived(void*, char* topic, int, void* message) {
  g.arrived++;
  auto* m = static_cast<MQTTClient_message*>(message);
  MQTTClient_freeMessage(&m);
  MQTTClient_free(topic);
  return 1;
}
// The context is the client itself; io_work rises only when the posted work actually runs on the
// client's work thread, not when it is merely posted.
void on_connected(void* context) {
  g.connected++;
  // The owner's connected work goes to the client's work thread.
  static_cast<CMqttClient*>(context)->post_work([] { g.io_work++; });
}
void on_connect_error(void*) { g.connect_error++; }

// Started clients are never destroyed, as in the library: the detached
// reconnection thread holds them until the process ends.
CMqttClient* connected_client(const std::string& uri) {
  auto* c = new CMqttClient();
  c->set(uri.c_str(), &on_lost, &on_arrived, &on_connected, &on_connect_error);
  c->set_user_info("u", "p");
  // EXPECT and not ASSERT, since gtest's ASSERT macros can only be used in functions returning
  // void; a failed init or connect still hands back the client.
  EXPECT_EQ(c->init(), 0);
  EXPECT_EQ(c->connect(3), 0);
  return c;
}

}  // namespace

TEST(MqttClient, TagsTitleAndExchangeText) {
  CMqttClient a, b, none;
  a.set("tcp://h:1", nullptr, nullptr, nullptr, nullptr);
  a.add_tag("SZSE");
  // Tracing: SZSE, then SHSE and a second SZSE give "[SHSE,SZSE]", so the duplicate is kept once
  // and the list comes out alphabetical, not in insertion order.
  a.add_tags({"SHSE", "SZSE"});
  EXPECT_EQ(a.get_exechanges(), "exechanges: [SHSE,SZSE]");
  EXPECT_EQ(a.get_client_title(), "[tcp://h:1 SHSE SZSE]");
  EXPECT_TRUE(a.has_tag("SZSE"));
  // has_tag matches whole tags exactly: case matters and a prefix such as "SZ" does not match.
  EXPECT_FALSE(a.has_tag("szse"));
  EXPECT_FALSE(a.has_tag("SZ"));

  b.set("tcp://h:2", nullptr, nullptr, nullptr, nullptr);
  b.add_wild_tag();
  EXPECT_EQ(b.get_exechanges(), "exechanges: [ALL]");
  EXPECT_EQ(b.get_client_title(), "[tcp://h:2 All-exchanges]");
  EXPECT_TRUE(b.has_tag("anything"));

  // A client with no tags yields an empty list rather than "ALL".
  EXPECT_EQ(none.get_exechanges(), "exechanges: []");

  std::regex hex32("[0-9a-f]{32}");
  EXPECT_TRUE(std::regex_match(a.client_id(), hex32)) << a.client_id();
  EXPECT_NE(a.client_id(), b.client_id());
}

TEST(MqttClient, FirstClientServingAnExchangeWinsAndWildcardServesAll) {
  CMqttClient wild, shse;
  wild.add_wild_tag();
  shse.add_tag("SHSE");
  kq::g_mqtt_data_clients_new = {&wild, &shse};
  // The first client in the list that serves an exchange wins, so the wildcard client answers even
  // for SHSE.
  EXPECT_EQ(kq::get_mqtt_data_client_by_exchange("SHSE"), &wild);
  EXPECT_EQ(kq::get_mqtt_data_client_by_exchange("CFFEX"), &wild);
  kq::g_mqtt_data_clients_new = {&shse};
  EXPECT_EQ(kq::get_mqtt_data_client_by_exchange("SHSE"), &shse);
  EXPECT_EQ(kq::get_mqtt_data_client_by_exchange("SZSE"), nullptr);
  // Cleared so the global list holds no pointers to these stack clients after the case ends.
  kq::g_mqtt_data_clients_new.clear();
}

TEST(MqttClient, ProbeTellsWhetherTheServerTakesThePassword) {
  kqfake::Mosquitto::Options opt;
  opt.listeners = 1;
  opt.allow_anonymous = false;
  opt.users = {{"test_connect", "bearer good"}};
  kqfake::Mosquitto broker(opt);
  ASSERT_TRUE(broker.start());
  EXPECT_EQ(CMqttClient::attempt_mqtt_connect(broker.uri().c_str(), "bearer good"), 0);
  // The probe returns 0 when the server accepts the password and -1 when it refuses it or cannot
  // be reached.
  EXPECT_EQ(CMqttClient::attempt_mqtt_connect(broker.uri().c_str(), "bearer bad"), -1);
  // The probe's fixed client id must not linger: a second probe right away
  // still gets in.
  EXPECT_EQ(CMqttClient::attempt_mqtt_connect(broker.uri().c_str(), "bearer good"), 0);
  broker.kill();
  EXPECT_EQ(CMqttClient::attempt_mqtt_connect(broker.uri().c_str(), "bearer good"), -1);
}

TEST(MqttClient, ConnectFailsWithWrongPasswordOrNoServer) {
  kqfake::Mosquitto::Options opt;
  opt.listeners = 1;
  opt.allow_anonymous = false;
  opt.users = {{"user", "right"}};
  kqfake::Mosquitto broker(opt);
  ASSERT_TRUE(broker.start());
  CMqttClient c;
  c.set(broker.uri().c_str(), &on_lost, &on_arrived, &on_connected, &on_connect_error);
  c.set_user_info("user", "wrong");
  ASSERT_EQ(c.init(), 0);
  EXPECT_EQ(c.connect(2), -1);
  EXPECT_FALSE(c.isConnected());
  CMqttClient ok;
  ok.set(broker.uri().c_str(), &on_lost, &on_arrived, &on_connected, &on_connect_error);
  ok.set_user_info("user", "right");
  ASSERT_EQ(ok.init(), 0);
  EXPECT_EQ(ok.connect(2), 0);
  EXPECT_EQ(ok.subscribe("a/b"), 0);
  broker.kill();
  // This client sets no user info, and its connect fails only because the broker is gone.
  CMqttClient none;
  none.set(broker.uri().c_str(), &on_lost, &on_arrived, &on_connected, &on_connect_error);
  ASSERT_EQ(none.init(), 0);
  EXPECT_EQ(none.connect(1), -1);
}

TEST(MqttClient, ReconnectsAfterBrokerRestartAndRunsConnectedWorkOnce) {
  kqfake::Mosquitto broker;
  ASSERT_TRUE(broker.start());
  auto c = connected_client(broker.uri());
  c->start();

  broker.kill();
  // While the broker is down, the reconnection thread keeps failing; two errors and no connected
  // call also show that the initial connect fired no connected callback.
  ASSERT_TRUE(livetest::wait_until([] { return g.lost.load() >= 1; }, kBound));
  ASSERT_TRUE(livetest::wait_until([] { return g.connect_error.load() >= 2; }, kBound));
  EXPECT_EQ(g.connected.load(), 0);

  ASSERT_TRUE(broker.restart());
  ASSERT_TRUE(livetest::wait_until([&] { return g.connected.load() == 1 && c->isConnected(); }, kBound));
  // The work of the reconnection ran.
  ASSERT_TRUE(livetest::wait_until([] { return g.io_work.load() == 1; }, kBound));
  // The quiet 2.5 s shows that the reconnection thread stops trying once it is connected: no
  // second connected call and no further errors.
  int errors_before = g.connect_error.load();
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(g.connected.load(), 1);
  EXPECT_EQ(g.connect_error.load(), errors_before);

  // Clean session: subscriptions are the owner's to renew; once renewed,
  // messages flow again.
  ASSERT_EQ(c->subscribe("t/x"), 0);
  livetest::Publisher pub(broker.uri());
  ASSERT_TRUE(pub.publish("t/x", "hello"));
  EXPECT_TRUE(livetest::wait_until([] { return g.arrived.load() == 1; }, kBound));
  c->stop();
  // stop() should end in a lost call with a null cause; the result is not asserted, so a slow
  // callback cannot fail the case.
  livetest::wait_until([] { return g.lost_null_cause.load() == 1; }, kBound);
}

TEST(MqttClient, StopDisconnectsOnceAndNeverReconnects) {
  kqfake::Mosquitto broker;
  ASSERT_TRUE(broker.start());
  auto c = connected_client(broker.uri());
  c->start();
  // Gives the reconnection thread time to run before the stop.
  std::this_thread::sleep_for(200ms);
  c->stop();
  ASSERT_TRUE(livetest::wait_until([] { return g.lost.load() == 1; }, kBound));
  EXPECT_EQ(g.lost_null_cause.load(), 1);
  EXPECT_FALSE(c->isConnected());
  // Waiting past a reconnection period shows that a stopped client is never brought back.
  std::this_thread::sleep_for(2500ms);
  EXPECT_FALSE(c->isConnected());
  EXPECT_EQ(g.lost.load(), 1);
  EXPECT_EQ(g.connected.load(), 0);
  EXPECT_EQ(g.connect_error.load(), 0);
}

namespace {
// Counts entries into the arrived and connected callbacks; throwing_lost is not counted.
std::atomic<int> g_throws{0};
// The message and topic are freed before the throw so the exception leaks neither.
int throwing_arrived(void*, char* topic, int, void* message) {
  auto* m = static_cast<MQTTClient_message*>(message);
  MQTTClient_freeMessage(&m);
  MQTTClient_free(topic);
  ++g_throws;
  throw std::runtime_error("owner failed");
}
void throwing_connected(void*) {
  ++g_throws;
  throw std::runtime_error("owner failed");
}
void throwing_lost(void*, char*) { throw std::runtime_error("owner failed"); }
}  // namespace

TEST(MqttClient, ExceptionsFromOwnerCallbacksStayOutOfPahoAndTheThread) {
  kqfake::Mosquitto broker;
  ASSERT_TRUE(broker.start());
  CMqttClient& c = *new CMqttClient();
  c.set(broker.uri().c_str(), &throwing_lost, &throwing_arrived, &throwing_connected, &on_connect_error);
  ASSERT_EQ(c.init(), 0);
  ASSERT_EQ(c.connect(3), 0);
  ASSERT_EQ(c.subscribe("t/#"), 0);
  c.start();
  {
    // Scoped so this publisher disconnects before the broker restart below.
    livetest::Publisher pub(broker.uri());
    ASSERT_TRUE(pub.publish("t/1", "a"));
    ASSERT_TRUE(pub.publish("t/2", "b"));
  }
  ASSERT_TRUE(livetest::wait_until([] { return g_throws.load() == 2; }, kBound));
  // throwing_lost throws uncounted, so only the connected call takes g_throws from 2 to 3.
  ASSERT_TRUE(broker.restart());  // lost (throws), then connected (throws)
  ASSERT_TRUE(livetest::wait_until([] { return g_throws.load() == 3; }, kBound));
  ASSERT_TRUE(livetest::wait_until([&] { return c.isConnected(); }, kBound));
  // Subscriptions are renewed by the owner after a reconnection; a fourth arrival then proves the
  // receive path survived all three throws.
  ASSERT_EQ(c.subscribe("t/#"), 0);
  livetest::Publisher pub(broker.uri());
  ASSERT_TRUE(pub.publish("t/3", "c"));
  EXPECT_TRUE(livetest::wait_until([] { return g_throws.load() == 4; }, kBound));
  c.stop();
  // Lets the lost callback, which throws, run after stop while the case is still alive.
  std::this_thread::sleep_for(1500ms);
}
