// A real nats-server on 127.0.0.1 for the message-bus tests: plain, with a
// user and password, or with TLS (server certificate and, optionally, a
// required client certificate). Stop and start again on the same port to
// exercise the client's reconnection. Also a minimal raw-protocol publisher,
// so a test can send from a client that is not the library.
#pragma once

#include <sys/types.h>

#include <string>

#include "local_ports.h"

namespace kqfake {

class NatsServer {
 public:
  struct Options {
    std::string user;
    std::string password;
    std::string tls_cert;  // server certificate file; TLS when non-empty
    std::string tls_key;
    std::string client_ca;  // non-empty: client certificates are required
  };

  NatsServer();
  explicit NatsServer(Options options);
  ~NatsServer();
  NatsServer(const NatsServer&) = delete;
  NatsServer& operator=(const NatsServer&) = delete;

  // Starts the server and waits until it accepts connections. The port is
  // chosen on the first start and kept across restarts.
  bool start();
  // SIGKILL: the clients see a dropped connection.
  void stop();
  bool restart() {
    stop();
    return start();
  }
  bool running() const { return pid_ > 0; }

  int port() const { return port_; }
  std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_); }

  // Connects with the raw protocol (plain servers only), publishes one
  // message and waits for the server's PONG; true when it was accepted.
  bool publish_raw(const std::string& subject, const std::string& payload) const;

 private:
  enum class Launch { kServing, kExited, kFailed };
  // One start of the server on port_.
  Launch launch();
  Options options_;
  int port_ = 0;
  pid_t pid_ = -1;
  PortHold held_;  // port_ while the server is down after a stop
};

// Writes a CA, a server certificate for localhost (and IP 127.0.0.1) signed by it, and a
// client certificate signed by it into `dir` with openssl: ca.pem,
// server.pem, server.key, client.pem, client.key. True on success.
bool make_test_certificates(const std::string& dir);

std::string read_file(const std::string& path);

}  // namespace kqfake
