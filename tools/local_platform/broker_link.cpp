#include "broker_link.h"

#include <iostream>

namespace kqlocal {

namespace {

constexpr auto kRetryPause = std::chrono::seconds(1);

}  // namespace

BrokerLink::BrokerLink(std::string uri) : uri_(std::move(uri)) {
  MQTTClient_create(&client_, uri_.c_str(), "kq-local-platform", MQTTCLIENT_PERSISTENCE_NONE, nullptr);
}

BrokerLink::~BrokerLink() {
  close();
  MQTTClient_destroy(&client_);
}

bool BrokerLink::connect() {
  std::lock_guard<std::mutex> lock(mu_);
  return connect_locked();
}

bool BrokerLink::connect_locked() {
  MQTTClient_connectOptions conn = MQTTClient_connectOptions_initializer;
  conn.keepAliveInterval = 20;
  conn.cleansession = 1;
  // A broker that is not there refuses at once; one that does not answer
  // must not hold the publisher (and the trade events) for long.
  conn.connectTimeout = 2;
  connected_ = MQTTClient_connect(client_, &conn) == MQTTCLIENT_SUCCESS;
  if (!connected_) next_attempt_ = std::chrono::steady_clock::now() + kRetryPause;
  return connected_;
}

bool BrokerLink::publish(const std::string& topic, const std::string& payload) {
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return false;
  if (connected_ && !MQTTClient_isConnected(client_)) lost();
  if (!connected_) {
    if (std::chrono::steady_clock::now() < next_attempt_) return false;
    if (!connect_locked()) return false;
    std::cerr << "reconnected to mosquitto at " << uri_ << std::endl;
  }
  MQTTClient_message msg = MQTTClient_message_initializer;
  msg.payload = const_cast<char*>(payload.data());
  msg.payloadlen = static_cast<int>(payload.size());
  msg.qos = 0;
  MQTTClient_deliveryToken token;
  if (MQTTClient_publishMessage(client_, topic.c_str(), &msg, &token) == MQTTCLIENT_SUCCESS) return true;
  // Paho drops the connection when the socket fails; the next publish
  // makes it again.
  if (!MQTTClient_isConnected(client_)) lost();
  return false;
}

void BrokerLink::lost() {
  connected_ = false;
  std::cerr << "lost mosquitto at " << uri_ << ", reconnecting" << std::endl;
}

void BrokerLink::close() {
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return;
  closed_ = true;
  if (connected_) MQTTClient_disconnect(client_, 1000);
  connected_ = false;
}

}  // namespace kqlocal
