#include "mosquitto.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace kqfake {

namespace {

constexpr const char* kBroker = "/usr/sbin/mosquitto";
constexpr const char* kPasswd = "/usr/bin/mosquitto_passwd";

bool port_accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

int run_and_wait(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Mosquitto::Mosquitto() : Mosquitto(Options{}) {}

Mosquitto::Mosquitto(Options options) : options_(std::move(options)) {
  char tmpl[] = "/tmp/kq-mosquitto-XXXXXX";
  if (mkdtemp(tmpl)) dir_ = tmpl;
}

Mosquitto::~Mosquitto() {
  kill();
  if (!dir_.empty()) run_and_wait({"/bin/rm", "-rf", dir_});
}

bool Mosquitto::write_files() {
  if (dir_.empty()) return false;
  if (ports_.empty()) {
    for (int i = 0; i < options_.listeners; ++i) {
      int p = free_local_port();
      if (p <= 0) return false;
      ports_.push_back(p);
    }
  }
  std::ofstream conf(dir_ + "/mosquitto.conf");
  conf << "per_listener_settings false\n";
  // As root the broker would switch to its own user and lose access to the
  // private directory that holds the generated files.
  if (geteuid() == 0) conf << "user root\n";
  for (int p : ports_) conf << "listener " << p << " 127.0.0.1\n";
  conf << "allow_anonymous " << (options_.allow_anonymous ? "true" : "false") << "\n";
  conf << "persistence false\n";
  conf << "log_dest file " << dir_ << "/broker.log\n";
  if (options_.quiet) {
    conf << "log_type error\nlog_type warning\n";
  } else {
    conf << "log_type all\n";
  }
  if (options_.tcp_nodelay) conf << "set_tcp_nodelay true\n";
  if (!options_.users.empty()) {
    const std::string pw = dir_ + "/passwd";
    bool first = true;
    for (const auto& [user, pass] : options_.users) {
      std::vector<std::string> args{kPasswd, "-b"};
      if (first) args.push_back("-c");
      args.insert(args.end(), {pw, user, pass});
      if (run_and_wait(args) != 0) return false;
      first = false;
    }
    conf << "password_file " << pw << "\n";
  }
  if (!options_.acl.empty()) {
    std::ofstream acl(dir_ + "/acl");
    for (const auto& line : options_.acl) acl << line << "\n";
    conf << "acl_file " << dir_ << "/acl\n";
  }
  return static_cast<bool>(conf);
}

bool Mosquitto::start() {
  if (pid_ > 0) return true;
  // A port picked here is free only when it is picked: another process (an
  // outgoing connection's local port, say) may take it before the broker
  // binds it, and the broker then exits at once. A first start picks new
  // ports and tries again; a restart keeps its ports, which its clients
  // reconnect to.
  const bool picks_ports = ports_.empty();
  for (int attempt = 0; attempt < (picks_ports ? 5 : 1); ++attempt) {
    if (attempt > 0) ports_.clear();
    const Launch launched = launch();
    if (launched != Launch::kExited) return launched == Launch::kServing;
  }
  return false;
}

Mosquitto::Launch Mosquitto::launch() {
  if (!write_files()) return Launch::kFailed;
  const std::string conf = dir_ + "/mosquitto.conf";
  pid_t pid = fork();
  if (pid < 0) return Launch::kFailed;
  if (pid == 0) {
    // Dies with the test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The broker logs to its file; keep the test output free of its chatter.
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
    }
    execl(kBroker, kBroker, "-c", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_ = pid;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    bool all = true;
    for (int p : ports_) all = all && port_accepts(p);
    if (all) {
      held_.release();
      return Launch::kServing;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {  // exited: port taken or bad config
      pid_ = -1;
      return Launch::kExited;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill();
  return Launch::kFailed;
}

void Mosquitto::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  for (int p : ports_) held_.hold(p);
}

}  // namespace kqfake
