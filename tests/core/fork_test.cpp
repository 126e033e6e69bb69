// A program that loaded the library forks a child that never calls it: the
// child must end however it ends (exit, a return from main, _exit, a failed
// exec), with or without kqi_init done and live connections up, and the
// parent must keep its connections and every tick. The program is a user's
// C program on the library (fork_child.c), which also shows the library
// starts no thread of its own at load.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "data.pb.h"
#include "live_platform.h"
#include "mqtt_publisher.h"

namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
const char* const kForkChild = KQ_FORK_CHILD_ASAN;
#else
const char* const kForkChild = KQ_FORK_CHILD;
#endif

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const auto& l : lines)
    if (l == wanted) return true;
  return false;
}

// Runs the program to its end; its output, and whether it ended with 0.
std::vector<std::string> run_program(const std::vector<std::string>& argv, bool& ended_well,
                                     const std::vector<std::string>& env = {}) {
  kqfake::ChildProcess program;
  ended_well = false;
  if (!program.start(argv, env)) return {};
  const std::string out = program.read_until("");
  int status = 0;
  ended_well = program.wait(60s, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return lines_of(out);
}

// The way a child ends: "exited 0" whatever the time it took, or the
// program's own word for a child that did not end ("hung", "killed").
std::string how_it_ended(const std::vector<std::string>& lines, const std::string& how) {
  const std::string prefix = "child " + how + " ";
  for (const auto& l : lines) {
    if (l.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = l.substr(prefix.size());
    return rest.compare(0, 9, "exited 0 ") == 0 ? "exited 0" : rest;
  }
  return "no report";
}

class ForkedChild : public ::testing::TestWithParam<const char*> {};

TEST_P(ForkedChild, EndsWithoutTheLibrary) {
  bool ended_well = false;
  const auto lines = run_program({kForkChild, GetParam()}, ended_well);
  EXPECT_TRUE(ended_well);
  // Loading the library started no thread: main's is the only one.
  EXPECT_TRUE(has_line(lines, "threads 1"));
  EXPECT_TRUE(has_line(lines, "version " KQ_SDK_VERSION));
  EXPECT_EQ(how_it_ended(lines, GetParam()), "exited 0");
}

INSTANTIATE_TEST_SUITE_P(Ways, ForkedChild, ::testing::Values("exit", "return", "_exit", "exec-fails"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-' || c == '_') c = 'X';
                           return name;
                         });

// Ticks numbered 0, 1, 2, ... on the platform's live-data broker, one every
// 5 ms, until stopped.
class TickStream {
 public:
  explicit TickStream(const std::string& uri) : publisher_(uri, "", "", 0) {
    thread_ = std::thread([this] {
      for (int64_t seq = 0; !stop_.load(); ++seq) {
        data::api::Tick t;
        t.set_symbol("SHSE.600000");
        t.set_price(10.5f);
        t.set_cum_volume(static_cast<double>(seq));
        publisher_.publish("pb/data.api.Tick/SHSE/600000", t.SerializeAsString());
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  ~TickStream() {
    stop_.store(true);
    thread_.join();
  }

 private:
  kqfake::Publisher publisher_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ForkedChildOfALiveStrategy, EndsAndTheStrategyKeepsItsConnectionsAndEveryTick) {
  kqfake::LivePlatform platform;
  ASSERT_TRUE(platform.start());
  TickStream ticks(platform.data_uri());
  bool ended_well = false;
  // A forked child has none of its parent's threads, so LeakSanitizer's
  // check at the child's exit takes what only they hold for leaks. The
  // leaks of a live session are checked by the live tests.
  const auto lines =
      run_program({kForkChild, "live", platform.address(), "SHSE.600000"}, ended_well, {"ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_TRUE(ended_well);
  EXPECT_TRUE(has_line(lines, "threads 1"));
  EXPECT_TRUE(has_line(lines, "end 0")) << "the run did not end on its stop";
  for (const char* how : {"exit", "_exit", "exec-fails"}) EXPECT_EQ(how_it_ended(lines, how), "exited 0") << how;

  // The connections stay up: each connected once, no drop, no error.
  std::vector<long long> seqs;
  int connected = 0;
  for (const auto& l : lines) {
    if (l.compare(0, 5, "tick ") == 0) seqs.push_back(std::stoll(l.substr(5)));
    connected += l == "event md-connected";
    EXPECT_EQ(l.find("disconnected"), std::string::npos) << l;
    EXPECT_NE(l.rfind("event error", 0), 0u) << l;
  }
  EXPECT_EQ(connected, 1);
  ASSERT_GE(seqs.size(), 60u);
  for (size_t i = 1; i < seqs.size(); ++i) ASSERT_EQ(seqs[i], seqs[i - 1] + 1) << "a tick lost, doubled or reordered";
}

}  // namespace
