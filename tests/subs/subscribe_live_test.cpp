// kqi_subscribe / kqi_unsubscribe with live-data clients connected to a real
// mosquitto: accepted topics deliver and unsubscribed ones stop, a missing
// client fails the call, and dropping every earlier subscription.
#include <MQTTClient.h>
#include <gtest/gtest.h>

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
#include "live/subscribe_manage.h"
#include "mosquitto.h"
#include "runtime/live_queue.h"

namespace {

void ignore_lost(void*, char*) {}
void ignore_client(void*) {}

struct Event {
  std::string name;
  std::string text;
};

// Next event with one of the names, or an empty name after `ms`.
Event next_event(std::initializer_list<const char*> names, int ms = 3000) {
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
    MQTTClient pub;
    ASSERT_EQ(MQTTClient_create(&pub, broker.uri().c_str(), "subs-publisher", MQTTCLIENT_PERSISTENCE_NONE, nullptr),
              MQTTCLIENT_SUCCESS);
    MQTTClient_connectOptions opts = MQTTClient_connectOptions_initializer;
    opts.cleansession = 1;
    ASSERT_EQ(MQTTClient_connect(pub, &opts), MQTTCLIENT_SUCCESS);
    data::api::Tick t;
    t.set_symbol(symbol);
    t.set_price(1.5f);
    std::string payload = t.SerializeAsString();
    MQTTClient_deliveryToken token;
    MQTTClient_publish(pub, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0, 0, &token);
    MQTTClient_disconnect(pub, 1000);
    MQTTClient_destroy(&pub);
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
  publish_tick("SZSE.000001");
  EXPECT_EQ(next_event({"data.api.Tick"}, 1000).name, "");
}

TEST_F(LiveSubscribe, ExchangeWithoutClientFails) {
  EXPECT_EQ(kqi_subscribe("DCE.m2405", "tick", 0), 2003);
  EXPECT_EQ(kq::issubscribe("DCE.m2405", "tick"), 0);
}

TEST_F(LiveSubscribe, UnsubscribePreviousDropsEverythingFirst) {
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "tick", 0), 0);
  ASSERT_EQ(kqi_subscribe("SZSE.000001", "Depth", 0), 0);
  ASSERT_EQ(kqi_subscribe("SZSE.000002", "tick", 1), 0);
  EXPECT_EQ(kq::g_subscribe_manage.topics_snapshot(), (std::set<std::string>{"pb/data.api.Tick/SZSE/000002"}));
  publish_tick("SHSE.600000");
  EXPECT_EQ(next_event({"data.api.Tick"}, 1000).name, "");
  publish_tick("SZSE.000002");
  EXPECT_EQ(next_event({"data.api.Tick"}).name, "data.api.Tick");
}
