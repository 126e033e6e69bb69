// A plain Paho client that publishes on a real broker as the platform would,
// at QoS 1 so that the broker holds each message before the test goes on
// (subscribers still receive it at their own QoS). Usable from several
// threads. Each QoS 1 message takes about 100 ms (Paho's completion wait
// polls at that pace); a stream that must keep its timing is published at
// QoS 0, in order over the one connection.
#pragma once

#include <mutex>
#include <string>

namespace kqfake {

class Publisher {
 public:
  explicit Publisher(const std::string& uri, const std::string& user = "", const std::string& password = "",
                     int qos = 1);
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  bool connected() const { return connected_; }
  bool publish(const std::string& topic, const std::string& payload);

 private:
  std::mutex mu_;
  void* handle_ = nullptr;
  bool connected_ = false;
  int qos_ = 1;
};

// One message from a connection of its own.
bool publish_once(const std::string& uri, const std::string& topic, const std::string& payload);

}  // namespace kqfake
