// kq-local-platform as a test or a person runs it: it must end promptly on
// SIGTERM, also when its pause between ticks is long.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "child_process.h"
#include "mosquitto.h"

namespace {

using namespace std::chrono_literals;

TEST(LocalPlatform, EndsPromptlyOnSigtermDuringALongTickPause) {
  kqfake::Mosquitto broker;
  broker.options().listeners = 1;
  ASSERT_TRUE(broker.start());
  kqfake::ChildProcess platform;
  ASSERT_TRUE(platform.start({KQ_LOCAL_PLATFORM, "--mqtt-port", std::to_string(broker.port()), "--tick-ms", "60000"}));
  const std::string printed = platform.read_until("\n");
  ASSERT_EQ(printed.compare(0, 6, "ready "), 0) << printed;

  std::this_thread::sleep_for(300ms);  // inside the first pause
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(platform.pid(), SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(platform.wait(10s, status)) << "still running 10 s after SIGTERM";
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
