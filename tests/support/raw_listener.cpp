#include "raw_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace kqfake {

RawListener::RawListener(Mode mode) : mode_(mode) {}

RawListener::~RawListener() { stop(); }

bool RawListener::start(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 64) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  port_ = ntohs(addr.sin_port);
  stopping_.store(false);
  thread_ = std::thread([this] { accept_loop(); });
  return true;
}

void RawListener::accept_loop() {
  while (!stopping_.load()) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::lock_guard<std::mutex> lock(mu_);
    accepted_.push_back(std::chrono::steady_clock::now());
    if (mode_ == Mode::CloseAtOnce) {
      close(c);
    } else {
      held_.push_back(c);
    }
  }
}

void RawListener::stop() {
  if (fd_ < 0) return;
  stopping_.store(true);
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
