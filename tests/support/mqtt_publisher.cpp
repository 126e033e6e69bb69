/*
 * Wraps one synchronous Paho MQTT client. The constructor creates and connects it, publish sends
 * under a mutex so that threads share the connection, and the destructor disconnects and destroys
 * it. A failed create or connect leaves connected_ false, and every publish then returns false.
 */
#include "mqtt_publisher.h"

#include <MQTTClient.h>

#include <cstdint>

namespace kqfake {

Publisher::Publisher(const std::string& uri, const std::string& user, const std::string& password, int qos)
    : qos_(qos) {
  MQTTClient h = nullptr;
  // The object's address keeps the client id distinct among publishers alive at the same time,
  // since a broker drops an older connection that reuses an id.
  const std::string id = "test-publisher-" + std::to_string(reinterpret_cast<uintptr_t>(this));
  if (MQTTClient_create(&h, uri.c_str(), id.c_str(), MQTTCLIENT_PERSISTENCE_NONE, nullptr) != MQTTCLIENT_SUCCESS)
    return;
  handle_ = h;
  MQTTClient_connectOptions opts = MQTTClient_connectOptions_initializer;
  opts.cleansession = 1;
  // An empty user or password leaves the option unset, so that connection is anonymous.
  if (!user.empty()) opts.username = user.c_str();
  if (!password.empty()) opts.password = password.c_str();
  connected_ = MQTTClient_connect(h, &opts) == MQTTCLIENT_SUCCESS;
}

Publisher::~Publisher() {
  if (!handle_) return;
  MQTTClient h = handle_;
  if (connected_) MQTTClient_disconnect(h, 1000);
  MQTTClient_destroy(&h);
}

bool Publisher::publish(const std::string& topic, const std::string& payload) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!connected_) return false;
  MQTTClient_deliveryToken tok = 0;
  if (MQTTClient_publish(handle_, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos_, 0, &tok) !=
      MQTTCLIENT_SUCCESS)
    return false;
  // At QoS 0 there is no acknowledgement to wait for; otherwise it waits up to 2 s for the
  // broker's.
  return qos_ == 0 || MQTTClient_waitForCompletion(handle_, tok, 2000) == MQTTCLIENT_SUCCESS;
}

bool publish_once(const std::string& uri, const std::string& topic, const std::string& payload) {
  Publisher p(uri);
  return p.publish(topic, payload);
}

}  // namespace kqfake
