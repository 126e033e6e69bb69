// The MQTT client opens its sockets with socket(2) and never marks them
// close-on-exec, so a program the strategy execs would hold the strategy's
// broker connections open: after the strategy is killed, the broker would
// still count it connected for as long as that program runs. libkq3-c.so
// links its own copy of the client with the client's calls of socket(2)
// sent here (-Wl,--wrap=socket), which opens every one close-on-exec.
//
// The system call itself rather than __real_socket: a link without the
// wrap (the tests' copies of the library) keeps this function unused and
// needs nothing more.
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int __wrap_socket(int domain, int type, int protocol) {
  return static_cast<int>(::syscall(SYS_socket, domain, type | SOCK_CLOEXEC, protocol));
}
