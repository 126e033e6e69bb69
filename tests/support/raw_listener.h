// A TCP listener on 127.0.0.1 that speaks no protocol, for the failures a
// real server rarely shows on demand: a peer that accepts and never answers
// (a call waits for the connection to become ready), or one that closes
// every connection at once (the client backs off and tries again; the
// times of its attempts are recorded).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kqfake {

// A listening socket on 127.0.0.1:`port` (0: a free port), its port in
// `bound`; -1 on failure.
int listen_on_loopback(int port, int& bound);
// Accepts connections on `fd` and hands each to `take` until `stopping`
// is set (checked every 50 ms).
void accept_until(int fd, const std::atomic<bool>& stopping, const std::function<void(int)>& take);

class RawListener {
 public:
  enum class Mode { HoldOpen, CloseAtOnce };

  explicit RawListener(Mode mode);
  ~RawListener();
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  // Listens on a free port (or `port` when given). False on failure.
  bool start(int port = 0);
  // Stops accepting and closes every connection; the port is free again.
  void stop();
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::chrono::steady_clock::time_point> accepted() const;

 private:
  void accept_loop();

  Mode mode_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<int> held_;
  std::vector<std::chrono::steady_clock::time_point> accepted_;
};

}  // namespace kqfake
