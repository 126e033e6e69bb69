// A program started by a test as a child process, its standard output on a
// pipe: for what must be seen from outside (a crash, a signal's effect).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kqfake {

class ChildProcess {
 public:
  // Starts argv[0] with this process's environment plus `extra_env`
  // ("NAME=value" entries, each in place of a variable of that name). False
  // when it cannot be started.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
  // Reads its standard output until `stop` appears in it or the pipe ends.
  std::string read_until(const std::string& stop);
  // Waits up to `limit` for it to end. False when it had to be killed
  // (SIGKILL) at the limit; `status` is waitpid's.
  bool wait(std::chrono::milliseconds limit, int& status);
  pid_t pid() const { return pid_; }
  ~ChildProcess();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace kqfake
