// The local platform's connection to mosquitto, shared by the publisher of
// ticks and bars and by the trading side's trade events. A lost connection
// (the broker restarted) is made again by the next publish, at most one
// attempt a second; what is published while there is none is dropped, as
// live data at QoS 0 is.
#pragma once

#include <MQTTClient.h>

#include <chrono>
#include <mutex>
#include <string>

namespace kqlocal {

class BrokerLink {
 public:
  explicit BrokerLink(std::string uri);
  ~BrokerLink();
  BrokerLink(const BrokerLink&) = delete;
  BrokerLink& operator=(const BrokerLink&) = delete;

  // One connection attempt; false when the broker did not take it.
  bool connect();
  // Publishes at QoS 0, reconnecting first when the connection was lost.
  // False when the message could not be sent.
  bool publish(const std::string& topic, const std::string& payload);
  // Disconnects; later publishes do nothing.
  void close();
  const std::string& uri() const { return uri_; }

 private:
  bool connect_locked();
  void lost();

  const std::string uri_;
  std::mutex mu_;
  MQTTClient client_ = nullptr;
  bool connected_ = false;
  bool closed_ = false;
  std::chrono::steady_clock::time_point next_attempt_{};
};

}  // namespace kqlocal
