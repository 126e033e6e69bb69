// Ports on 127.0.0.1 for the test servers that run as processes of their
// own (mosquitto, nats-server).
#pragma once

#include <vector>

namespace kqfake {

// A free TCP port on 127.0.0.1 (bound once and released).
int free_local_port();

// Keeps ports on 127.0.0.1 of a server that is down, between its kill and
// its restart on them, from being picked by another process meanwhile
// (another test's free_local_port, an outgoing connection): the restarted
// server would fail to bind, and its clients would reach the other
// process's. Each port is bound with SO_REUSEADDR and not listened on, so a
// client still finds nothing there, and a server that binds with
// SO_REUSEADDR itself (mosquitto, nats-server) still takes it.
class PortHold {
 public:
  PortHold() = default;
  PortHold(const PortHold&) = delete;
  PortHold& operator=(const PortHold&) = delete;
  ~PortHold() { release(); }

  void hold(int port);
  void release();

 private:
  std::vector<int> fds_;
};

}  // namespace kqfake
