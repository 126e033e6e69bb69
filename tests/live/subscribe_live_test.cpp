// kqi_subscribe / kqi_unsubscribe with live-data clients connected to a real
// mosquitto: accepted topics deliver and unsubscribed ones stop, a missing
// client fails the call, and dropping every earlier subscription.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "data.pb.h"
#include "kqcsdk.h"
#include "live/mqtt_client.h"
#include "live/mqtt_routing.h"
#include "live/live_connections.h"
#include "live/subscribe_api.h"
#include "live/subscribe_manage.h"
#include "log_capture.h"
#include "mosquitto.h"
#include "mqtt_publisher.h"
#include "runtime/live_queue.h"
#include "watchdog.h"

using namespace std::chrono_literals;

namespace {

// How long a case waits for what must come: reached only by a fault.
constexpr auto kBound = 60s;

void ignore_lost(void*, char*) {}
void ignore_client(void*) {}

struct Event {
  std::string name;
  std::string text;
};

// Next event with one of the names, or an empty name after `ms` (only a
// fault waits that long for an event that must come).
Event next_event(std::initializer_list<const char*> names, int ms = 60000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    kq::CLiveMessage m;
    if (kq::get_message_queue()->pop_front(m) != 0) continue;
    Event e{m.name, std::string(m.data ? m.data : "", m.data ? m.len : 0)};
    kq::FreeBuffer(m.data, m.len);
    for (const char* n : names)
      if (e.name == n) return e;
  }
  return {};
}

class LiveSubscribe : public ::testing::Test {
 protected:
  void SetUp() override {
    broker.options().listeners = 1;
    ASSERT_TRUE(broker.start());
    kq::get_config()->mode = 1;
    client = new kq::CMqttClient;
    client->set(broker.uri().c_str(), ignore_lost, kq::on_mqtt_msgarrvd, ignore_client, ignore_client);
    client->add_tags({"SHSE", "SZSE"});
    ASSERT_EQ(client->init(), 0);
    ASSERT_EQ(client->connect(3), 0);
    // One broker per test: a client left from an earlier test in the same
    // process would point at a dead broker and retry forever.
    kq::g_mqtt_data_clients_new.clear();
    kq::g_mqtt_data_clients_new.push_back(client);
  }

  // Publishes one tick on the topic of `symbol` from a separate connection.
  void publish_tick(const std::string& symbol) {
    std::string topic;
    ASSERT_TRUE(kq::CSubscribeManage::to_topic(symbol.c_str(), "tick", topic));
    data::api::Tick t;
    t.set_symbol(symbol);
    t.set_price(1.5f);
    ASSERT_TRUE(kqfake::publish_once(broker.uri(), topic, t.SerializeAsString()));
  }

  // The ticks of `dropped` no longer arrive; those of `kept` do. The
  // broker has routed the first publication before the second is made, so
  // a tick of `dropped` would come first.
  void expect_delivery(const std::string& dropped, const std::string& kept) {
    publish_tick(dropped);
    publish_tick(kept);
    const Event e = next_event({"data.api.Tick"});
    ASSERT_EQ(e.name, "data.api.Tick") << kept;
    data::api::Tick tick;
    ASSERT_TRUE(tick.ParseFromString(e.text));
    EXPECT_EQ(tick.symbol(), kept) << dropped << " still arrives";
  }

  kqfake::Mosquitto broker;
  kq::CMqttClient* client = nullptr;  // lives until the process ends, like the SDK's
};

}  // namespace

TEST_F(LiveSubscribe, AcceptedTopicsDeliverAndAreRecorded) {
  ASSERT_EQ(kqi_subscribe("SHSE.600000,SZSE.000001", "tick", 0), 0);
  EXPECT_EQ(kq::issubscribe("SHSE.600000", "tick"), 1);
  EXPECT_STREQ(kqi_get_ext_errormsg(), "");
  publish_tick("SZSE.000001");
  EXPECT_EQ(next_event({"data.api.Tick"}).name, "data.api.Tick");

  // Unsubscribed on the broker as well: nothing arrives any more.
  ASSERT_EQ(kqi_unsubscribe("SZSE.000001", "tick"), 0);
  EXPECT_EQ(kq::issubscribe("SZSE.000001", "tick"), 0);
  expect_delivery("SZSE.000001", "SHSE.600000");
}

TEST_F(LiveSubscribe, ExchangeWithoutClientFails) {
  EXPECT_EQ(kqi_subscribe("DCE.m2405", "tick", 0), 2003);
  EXPECT_EQ(kq::issubscribe("DCE.m2405", "tick"), 0);
}

// A subscription that fails at a later exchange (no client serves XHKG)
// leaves the registry as it was, and the server too: the topic it had
// accepted for the earlier exchange used to stay subscribed, its ticks
// arriving for a symbol the strategy was told it did not get. One the
// strategy held before the call stays.
TEST_F(LiveSubscribe, FailedSubscriptionLeavesNothingSubscribedOnTheServer) {
  ASSERT_EQ(kqi_subscribe("SZSE.000001", "tick", 0), 0);
  EXPECT_EQ(kqi_subscribe("SHSE.600000,SZSE.000001,XHKG.00700", "tick", 0), 2003);
  EXPECT_EQ(kq::g_subscribe_manage.topics_snapshot(), (std::set<std::string>{"pb/data.api.Tick/SZSE/000001"}));
  expect_delivery("SHSE.600000", "SZSE.000001");
}

// A strategy's threads that change subscriptions at once: one whose call
// fails takes back only its own change. A subscription that returned 0 on
// another thread used to be taken back with it when the failing call had
// added the same topic first and undid it after the other had returned.
TEST_F(LiveSubscribe, AFailedCallOnAnotherThreadKeepsWhatThisOneSubscribed) {
  const std::string topic = "pb/data.api.Tick/SZSE/000001";
  for (int round = 0; round < 50; ++round) {
    ASSERT_EQ(kqi_unsubscribe("SZSE.000001", "tick"), 0);
    std::atomic<int> ready{0};
    auto together = [&ready] {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
    };
    int failing = 0;
    std::thread other([&] {
      together();
      failing = kqi_subscribe("SZSE.000001,XHKG.00700", "tick", 0);
    });
    together();
    const int kept = kqi_subscribe("SZSE.000001", "tick", 0);
    other.join();
    ASSERT_EQ(failing, 2003) << "round " << round;
    ASSERT_EQ(kept, 0) << "round " << round;
    ASSERT_EQ(kq::g_subscribe_manage.topics_snapshot(), (std::set<std::string>{topic})) << "round " << round;
  }
  expect_delivery("SHSE.600000", "SZSE.000001");
}

TEST_F(LiveSubscribe, UnsubscribePreviousDropsEverythingFirst) {
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "tick", 0), 0);
  ASSERT_EQ(kqi_subscribe("SZSE.000001", "Depth", 0), 0);
  ASSERT_EQ(kqi_subscribe("SZSE.000002", "tick", 1), 0);
  EXPECT_EQ(kq::g_subscribe_manage.topics_snapshot(), (std::set<std::string>{"pb/data.api.Tick/SZSE/000002"}));
  expect_delivery("SHSE.600000", "SZSE.000002");
}

// Texts that are not MQTT UTF-8 used to hang kqi_subscribe: Paho refused
// the request and it was retried every second, forever.
TEST_F(LiveSubscribe, TextsThatAreNotMqttUtf8AreRefusedAtOnce) {
  EXPECT_EQ(kqfake::returns_within(kBound, "kqi_subscribe", [] { return kqi_subscribe("SHSE.\xff\xfe", "tick", 0); }),
            1027);
  EXPECT_EQ(kqfake::returns_within(kBound, "kqi_unsubscribe", [] { return kqi_unsubscribe("SHSE.\xff\xfe", "tick"); }),
            1027);
  EXPECT_TRUE(client->isConnected());
}

// Every subscription retry loop has an end: a request that Paho refuses for
// good (here a topic that is not UTF-8, reaching the loops directly) is not
// retried.
TEST_F(LiveSubscribe, RetryLoopsEndWhenRetryingCannotHelp) {
  const char* bad = "pb/data.api.Tick/SHSE/\xff";
  EXPECT_EQ(kqfake::returns_within(kBound, "subscribe_topic_manytimes",
                                   [&] { return kq::subscribe_topic_manytimes(client, bad, -1); }),
            0);
  std::vector<std::string> topics{bad};
  kq::CSubscribeManage::TopicGroup group;
  group.topics = kq::CSubscribeManage::to_topics_array(topics);
  group.count = 1;
  group.exchange = "SHSE";
  std::string summary;
  EXPECT_NE(kqfake::returns_within(kBound, "subscribe_marketdata",
                                   [&] { return kq::subscribe_marketdata(client, group, true, summary); }),
            0);
  kq::CSubscribeManage::free_topics(group.topics, group.count);
}

// A subscription waiting for a broker that is down used to block the
// strategy's thread until the broker came back; kqi_stop now ends it with
// 1202 and nothing is recorded.
TEST_F(LiveSubscribe, StopEndsASubscriptionWaitingForTheBroker) {
  broker.kill();
  ASSERT_TRUE(kqfake::wait_until([&] { return !client->isConnected(); }, kBound));
  kqtest::LogCapture log;
  // The stop once the call has failed an attempt and waits to retry; no
  // attempt follows it but the one it may have found under way.
  size_t attempts_at_stop = 0;
  std::thread stopper([&] {
    EXPECT_TRUE(log.wait_for("ERROR", "subscribe_many: ", 1, 60000));
    attempts_at_stop = log.lines("ERROR", "subscribe_many: ").size();
    kqi_stop();
  });
  EXPECT_EQ(kqfake::returns_within(kBound, "kqi_subscribe", [] { return kqi_subscribe("SHSE.600000", "tick", 0); }),
            1202);
  stopper.join();
  EXPECT_LE(log.lines("ERROR", "subscribe_many: ").size(), attempts_at_stop + 1);
  EXPECT_EQ(kq::issubscribe("SHSE.600000", "tick"), 0);
}

// A client that a control message stopped is never connected again, so a
// subscription on it can never be accepted: the call ends at once with 1202
// instead of blocking the strategy's thread until kqi_stop.
TEST_F(LiveSubscribe, ClientStoppedByControlMessageEndsTheRetries) {
  client->start();
  const std::string stop_message = R"({"message_type":1})";
  kq::handle_ctl_message(client, stop_message.data(), static_cast<int>(stop_message.size()));
  ASSERT_TRUE(client->stopped());
  ASSERT_TRUE(kqfake::wait_until([&] { return !client->isConnected(); }, kBound));
  EXPECT_EQ(kqfake::returns_within(kBound, "kqi_subscribe", [] { return kqi_subscribe("SHSE.600000", "tick", 0); }), 1202);
  EXPECT_EQ(kq::issubscribe("SHSE.600000", "tick"), 0);
  EXPECT_EQ(kqfake::returns_within(kBound, "subscribe_topic_manytimes",
                                   [&] { return kq::subscribe_topic_manytimes(client, "pb/CustomizedMessage/S1", -1); }),
            0);
}

// One call with thousands of symbols used to write one log line per topic:
// a few are written, then the count of the rest.
TEST_F(LiveSubscribe, ThousandsOfTopicsWriteABoundedLog) {
  std::string list;
  for (int i = 0; i < 3000; ++i) list += (i ? ",SHSE.6" : "SHSE.6") + std::to_string(10000 + i);
  kqtest::LogCapture log;
  ASSERT_EQ(kqi_subscribe(list.c_str(), "tick", 0), 0);
  size_t lines = 0, bytes = 0;
  for (const auto& level : {"INFO", "WARN", "ERROR"})
    for (const auto& line : log.lines(level, "")) {
      ++lines;
      bytes += line.size();
    }
  EXPECT_LT(lines, 40u);
  EXPECT_LT(bytes, 8192u);
  EXPECT_EQ(log.lines("INFO", "... 2980 more topics of [SHSE]").size(), 1u);
}
