/*
 * Opens a loopback listening socket and runs one thread that accepts on it. Each accept is timed,
 * and the connection is either closed at once or kept until stop. stop sets the flag, joins the
 * thread, then closes the listener and every held connection.
 */
#include "raw_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace kqfake {

int listen_on_loopback(int port, int& bound) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  // SO_REUSEADDR lets start bind the same port again right after stop, while old connections
  // linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // getsockname reports the port the kernel chose when `port` was 0.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  bound = ntohs(addr.sin_port);
  return fd;
}

void accept_until(int fd, const std::atomic<bool>& stopping, const std::function<void(int)>& take) {
  while (!stopping.load()) {
    pollfd p{fd, POLLIN, 0};
    // The 50 ms poll timeout bounds how long stop waits for the flag to be seen; accept runs only
    // when a connection is pending.
    if (poll(&p, 1, 50) <= 0) continue;
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) take(c);
  }
}

RawListener::RawListener(Mode mode) : mode_(mode) {}

RawListener::~RawListener() { stop(); }

bool RawListener::start(int port) {
  fd_ = listen_on_loopback(port, port_);
  if (fd_ < 0) return false;
  stopping_.store(false);
  thread_ = std::thread([this] { accept_loop(); });
  return true;
}

void RawListener::accept_loop() {
  accept_until(fd_, stopping_, [this](int c) {
    std::lock_guard<std::mutex> lock(mu_);
    accepted_.push_back(std::chrono::steady_clock::now());
    if (mode_ == Mode::CloseAtOnce) {
      close(c);
    } else {
      held_.push_back(c);
    }
  });
}

void RawListener::stop() {
  if (fd_ < 0) return;
  stopping_.store(true);
  // Joined before the listener is closed, so the thread never polls or accepts on a closed
  // descriptor.
  if (thread_.joinable()) thread_.join();
  close(fd_);
  fd_ = -1;
  std::lock_guard<std::mutex> lock(mu_);
  for (int c : held_) close(c);
  held_.clear();
}

std::vector<std::chrono::steady_clock::time_point> RawListener::accepted() const {
  std::lock_guard<std::mutex> lock(mu_);
  return accepted_;
}

}  // namespace kqfake
