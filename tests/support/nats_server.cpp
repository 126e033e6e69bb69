/*
 * Runs a real nats-server as a child process on a loopback port for tests. start picks the port,
 * and launch forks and execs the server with Options turned into flags. launch then polls the port
 * until the server sends its INFO line. stop kills and reaps the child and holds the port through
 * held_, so the next start gets the same port. publish_raw speaks the text protocol over its own
 * short connection, and make_test_certificates shells out to openssl.
 */
#include "nats_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace kqfake {

namespace {

// Takes the first of three fixed paths that is executable; otherwise the bare name, which execvp
// in launch looks up on PATH.
std::string server_binary() {
  for (const char* p : {"/usr/sbin/nats-server", "/usr/bin/nats-server", "/usr/local/bin/nats-server"})
    if (access(p, X_OK) == 0) return p;
  return "nats-server";
}

int connect_local(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  // Two-second receive timeout: recv fails instead of blocking, so read_until returns false
  // against a server that stays silent.
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Reads until `needle` was seen or the socket gives up.
bool read_until(int fd, const std::string& needle, std::string& got) {
  char buf[1024];
  while (got.find(needle) == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

NatsServer::NatsServer() = default;
NatsServer::NatsServer(Options options) : options_(std::move(options)) {}
NatsServer::~NatsServer() { stop(); }

bool NatsServer::start() {
  if (pid_ > 0) return true;
  // As the broker's: a port picked here may be taken before the server
  // binds it, and it then exits at once. A first start picks another port
  // and tries again; a restart keeps its port.
  const bool picks_port = port_ == 0;
  // A port picked here gets up to five tries, each with a fresh port; a restart gets one try. Only
  // kExited tries again, while kServing or kFailed ends the loop at once.
  for (int attempt = 0; attempt < (picks_port ? 5 : 1); ++attempt) {
    if (picks_port) port_ = free_local_port();
    const Launch launched = launch();
    if (launched != Launch::kExited) return launched == Launch::kServing;
  }
  return false;
}

NatsServer::Launch NatsServer::launch() {
  std::vector<std::string> args = {server_binary(), "-a", "127.0.0.1", "-p", std::to_string(port_)};
  if (!options_.user.empty()) {
    args.insert(args.end(), {"--user", options_.user, "--pass", options_.password});
  }
  if (!options_.tls_cert.empty()) {
    args.insert(args.end(), {"--tls", "--tlscert", options_.tls_cert, "--tlskey", options_.tls_key});
    if (!options_.client_ca.empty()) args.insert(args.end(), {"--tlsverify", "--tlscacert", options_.client_ca});
  }
  pid_t pid = fork();
  if (pid < 0) return Launch::kFailed;
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv runs the path as given. When that fails (the bare name), execvp searches PATH, and
    // status 127 reports that neither could run.
    execv(argv[0], argv.data());
    execvp("nats-server", argv.data());
    _exit(127);
  }
  pid_ = pid;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    int fd = connect_local(port_);
    if (fd >= 0) {
      // The INFO line shows the server is serving, not just listening.
      std::string got;
      bool ok = read_until(fd, "INFO", got);
      close(fd);
      if (ok) {
        // The server is up, so the hold on its port that stop took ends here.
        held_.release();
        return Launch::kServing;
      }
    }
    int status;
    // A child that has already exited is reaped here and reported as kExited, which lets a first
    // start try another port.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return Launch::kExited;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // No INFO within ten seconds: the child is killed and reaped before kFailed is returned.
  stop();
  return Launch::kFailed;
}

void NatsServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  held_.hold(port_);
}

bool NatsServer::publish_raw(const std::string& subject, const std::string& payload) const {
  int fd = connect_local(port_);
  if (fd < 0) return false;
  std::string got;
  // The server's INFO line comes first; it is read and dropped before anything is sent.
  bool ok = read_until(fd, "\r\n", got);
  // verbose false keeps the server from answering each command with +OK, so PONG is the only reply
  // awaited.
  std::string connect = "CONNECT {\"verbose\":false,\"pedantic\":false";
  if (!options_.user.empty())
    connect += ",\"user\":\"" + options_.user + "\",\"pass\":\"" + options_.password + "\"";
  connect += "}\r\n";
  std::string out = connect + "PUB " + subject + " " + std::to_string(payload.size()) + "\r\n" + payload +
                    "\r\nPING\r\n";
  ok = ok && send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
  got.clear();
  // The server handles commands in order, so PONG comes after the PUB was handled. A -ERR before
  // it, such as a refused CONNECT, means the message was not accepted.
  ok = ok && read_until(fd, "PONG", got) && got.find("-ERR") == std::string::npos;
  close(fd);
  return ok;
}

bool make_test_certificates(const std::string& dir) {
  // Single quotes keep a directory path with spaces as one shell word.
  const std::string d = "'" + dir + "'";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The && chain stops at the first failing command. Server and client certificates are both
  // signed by the CA made first, and -CAcreateserial writes the serial file next to it.
  return run("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
             "/ca.pem -days 2 -subj /CN=kqtest-ca") &&
         run("openssl req" + ec + " -keyout " + d + "/server.key -out " + d + "/server.csr -subj /CN=localhost") &&
         run("printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > " + d + "/server.ext") &&
         run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
             "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d + "/server.ext") &&
         run("openssl req" + ec + " -keyout " + d + "/client.key -out " + d + "/client.csr -subj /CN=kqtest-client") &&
         run("printf 'extendedKeyUsage=clientAuth\\n' > " + d + "/client.ext") &&
         run("openssl x509 -req -in " + d + "/client.csr -CA " + d + "/ca.pem -CAkey " + d +
             "/ca.key -CAcreateserial -out " + d + "/client.pem -days 2 -extfile " + d + "/client.ext");
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace kqfake
