// kq-local-platform as a test or a person runs it: it must end promptly on
// SIGTERM, also when its pause between ticks is long.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "mosquitto.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

TEST(LocalPlatform, EndsPromptlyOnSigtermDuringALongTickPause) {
  kqfake::Mosquitto broker;
  broker.options().listeners = 1;
  ASSERT_TRUE(broker.start());
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string path = KQ_LOCAL_PLATFORM, port = std::to_string(broker.port());
  std::string mqtt_flag = "--mqtt-port", tick_flag = "--tick-ms", tick = "60000";
  char* argv[] = {path.data(), mqtt_flag.data(), port.data(), tick_flag.data(), tick.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string printed;
  char buf[256];
  ssize_t n;
  while (printed.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0)
    printed.append(buf, static_cast<size_t>(n));
  close(out[0]);
  ASSERT_EQ(printed.compare(0, 6, "ready "), 0) << printed;

  std::this_thread::sleep_for(300ms);  // inside the first pause
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - sent < 10s)
    std::this_thread::sleep_for(20ms);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_NE(done, 0) << "still running 10 s after SIGTERM";
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
