/*
 * Runs a program with posix_spawn, sends its standard output through a pipe the parent reads, and
 * reaps it within a time limit. start must succeed before read_until or wait; the destructor kills
 * a child still running and closes the pipe.
 */
#include "child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace kqfake {

bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  int out[2];
  if (argv.empty() || pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end and its copy of the read end is closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // An entry of extra_env replaces the variable of the same name: the
  // program would read the first of two.
  auto named_in_extra = [&](const char* entry) {
    for (const auto& e : extra_env) {
      const size_t n = e.find('=');
      // Matching through the '=' keeps PATH=... from matching PATHX=....
      if (n != std::string::npos && std::strncmp(entry, e.c_str(), n + 1) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!named_in_extra(*e)) env.push_back(*e);
  for (const auto& e : extra_env) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  const bool ok = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so read reports end of file once the child exits.
  close(out[1]);
  if (!ok) {
    close(out[0]);
    return false;
  }
  out_ = out[0];
  return true;
}

std::string ChildProcess::read_until(const std::string& stop) {
  std::string text;
  char buf[512];
  ssize_t n;
  // Reads until stop appears or the pipe ends or fails; an empty stop reads to end of file, and
  // text may run past stop.
  while ((stop.empty() || text.find(stop) == std::string::npos) && (n = read(out_, buf, sizeof buf)) > 0)
    text.append(buf, static_cast<size_t>(n));
  return text;
}

bool ChildProcess::wait(std::chrono::milliseconds limit, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pid_t done = 0;
  // Polls every 20 ms; past the deadline the child is killed and reaped, and false is returned.
  while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  return done != 0;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    int status;
    // A zero limit kills a child still running.
    wait(std::chrono::milliseconds(0), status);
  }
  if (out_ >= 0) close(out_);
}

}  // namespace kqfake
