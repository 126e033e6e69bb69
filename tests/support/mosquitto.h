// A real mosquitto broker on 127.0.0.1 for tests of the MQTT connections:
// generated configuration, any number of listeners on free ports (each
// stands for one live-data or trade server), optional password file and
// ACL, and kill / restart on the same ports to exercise reconnection.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "local_ports.h"

namespace kqfake {

class Mosquitto {
 public:
  struct Options {
    int listeners = 2;
    bool allow_anonymous = true;
    // user name -> password, written with mosquitto_passwd; enables the
    // password file (set allow_anonymous false to make it matter).
    std::vector<std::pair<std::string, std::string>> users;
    // ACL file lines ("topic read #", "pattern ...", "user ..."); empty: none.
    // mosquitto 2.0 grants QoS 0 to an MQTT 3.1.1 subscription that the ACL
    // denies (it just delivers nothing), so an ACL cannot make a server
    // refuse a topic.
    std::vector<std::string> acl;
    // Benchmarks: no per-packet log lines (errors and warnings only), and
    // TCP_NODELAY on the broker's sockets so that small packets are not
    // held back by Nagle's algorithm.
    bool quiet = false;
    bool tcp_nodelay = false;
  };

  Mosquitto();
  explicit Mosquitto(Options options);
  ~Mosquitto();
  Mosquitto(const Mosquitto&) = delete;
  Mosquitto& operator=(const Mosquitto&) = delete;

  // Starts the broker and waits until every listener accepts connections.
  // Ports are chosen on the first start and kept across restarts.
  bool start();
  // SIGKILL, no goodbye to the clients (they see a dropped connection).
  void kill();
  bool restart() {
    kill();
    return start();
  }
  bool running() const { return pid_ > 0; }
  // Changes take effect at the next start (e.g. a new ACL for a restart).
  Options& options() { return options_; }

  int port(int i = 0) const { return ports_.at(i); }
  std::string uri(int i = 0) const { return "tcp://127.0.0.1:" + std::to_string(port(i)); }

 private:
  enum class Launch { kServing, kExited, kFailed };
  // One start of the broker on ports_ (picked if empty).
  Launch launch();
  bool write_files();

  Options options_;
  std::vector<int> ports_;
  std::string dir_;
  pid_t pid_ = -1;
  PortHold held_;  // ports_ while the broker is down after a kill
};

}  // namespace kqfake
