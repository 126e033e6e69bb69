// A minimal MQTT 3.1.1 server on 127.0.0.1 for the server behaviours a real
// broker does not show on demand: it accepts every CONNECT, answers PINGREQ
// and UNSUBSCRIBE, and answers SUBSCRIBE as its current mode says: grant
// every topic, refuse every topic (return code 0x80), or never answer. It
// delivers no messages. `drop_connections` cuts every client off at once
// (a server restart, as the clients see it) while the port stays open.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kqfake {

class MqttStandIn {
 public:
  enum class Subscribe { Grant, Refuse, Ignore };

  MqttStandIn();
  ~MqttStandIn();
  MqttStandIn(const MqttStandIn&) = delete;
  MqttStandIn& operator=(const MqttStandIn&) = delete;

  // Listens on a free port. False on failure.
  bool start();
  void stop();
  std::string uri() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

  void set_subscribe(Subscribe mode) { mode_.store(mode); }
  void drop_connections();
  // SUBSCRIBE packets received so far, over every connection.
  int subscribes() const { return subscribes_.load(); }

 private:
  void serve(int fd);

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<Subscribe> mode_{Subscribe::Grant};
  std::atomic<int> subscribes_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<int> clients_;
  std::vector<std::thread> servers_;
};

}  // namespace kqfake
