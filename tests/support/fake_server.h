// A real gRPC server on 127.0.0.1 and a free port, hosting fake platform
// services built from the generated service bases.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>
#include <vector>

namespace kqfake {

class FakeServer {
 public:
  FakeServer() = default;
  ~FakeServer() { stop(); }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Services must outlive the server; the server does not own them.
  void add(grpc::Service* service) { services_.push_back(service); }
  // Starts listening; `port` 0 picks a free one. Returns false on failure.
  bool start(int port = 0);
  void stop();
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::vector<grpc::Service*> services_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
};

}  // namespace kqfake
