/*
 * Finds and reserves TCP ports on the loopback address with plain sockets. free_local_port lets
 * the kernel choose a port and reads it back. PortHold keeps bound sockets that do not listen open
 * until release or destruction.
 */
#include "local_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace kqfake {

int free_local_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 asks the kernel for any free port, which getsockname then reports.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) port = ntohs(addr.sin_port);
  }
  // The socket is closed before returning, so the port is free again but not reserved.
  close(fd);
  return port;
}

void PortHold::hold(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Taken in the moment since the server died: it cannot be held.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return;
  }
  // release closes these descriptors and empties the list, so a later hold starts afresh.
  fds_.push_back(fd);
}

void PortHold::release() {
  for (int fd : fds_) close(fd);
  fds_.clear();
}

}  // namespace kqfake
