// A minimal MQTT 3.1.1 server on 127.0.0.1 for the server behaviours a real
// broker does not show on demand: it accepts every CONNECT, answers PINGREQ
// and UNSUBSCRIBE, and answers SUBSCRIBE as its current mode says: grant
// every topic, refuse every topic (return code 0x80), or never answer. It
// delivers no messages. `drop_connections` cuts every client off at once
// (a server restart, as the clients see it) while the port stays open.
// It keeps, per connection, the topics it granted and not unsubscribed, and
// counts the topics subscribed again on a connection that held them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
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
  // Each (un)subscribe answer is sent this long after its request, as a
  // server some way off answers.
  void set_answer_delay(std::chrono::milliseconds delay) { answer_delay_ms_.store(static_cast<int>(delay.count())); }
  // The topics the newest connection that is still open holds.
  std::set<std::string> held_by_newest_connection() const;
  // Topics subscribed on a connection that held them already, over every
  // connection so far.
  int repeated_subscriptions() const { return repeated_.load(); }
  int connections() const;

 private:
  // One client connection, as long as it is open.
  struct Connection {
    int fd = -1;
    std::set<std::string> held;
  };
  void serve(int fd, int id);
  // Records a SUBSCRIBE (`subscribe`) or UNSUBSCRIBE body of connection
  // `id`; each topic filter is (length, text), SUBSCRIBE adding its QoS.
  void record(int id, const std::vector<uint8_t>& body, bool subscribe, bool granted);

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<Subscribe> mode_{Subscribe::Grant};
  std::atomic<int> subscribes_{0};
  std::atomic<int> answer_delay_ms_{0};
  std::atomic<int> repeated_{0};
  std::thread acceptor_;
  mutable std::mutex mu_;
  int next_id_ = 0;
  std::map<int, Connection> open_;  // by connection number, in order of arrival
  std::vector<std::thread> servers_;
};

}  // namespace kqfake
