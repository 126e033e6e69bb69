// A program that loaded the library forks. A child that never calls it must
// end however it ends (exit, a return from main, _exit, a failed exec), with
// or without kqi_init done and live connections up. A child of a live
// session is refused at once by every call that needs the session, gets
// none of its events, and disturbs none of its calls; a child of a process
// that opened nothing starts afresh. The program is a user's C program on
// the library (fork_child.c), which also shows the library starts no thread
// of its own at load.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "data.pb.h"
#include "live_platform.h"
#include "local_platform_run.h"
#include "mqtt_publisher.h"
#include "nats_server.h"
#include "scratch_dir.h"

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

// The value after `prefix` on the first line that starts with it, or
// "missing".
std::string after(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) return l.substr(prefix.size());
  return "missing";
}

// The parent's ticks, in order; every one must follow the one before.
::testing::AssertionResult every_tick_once(const std::vector<std::string>& lines, size_t at_least) {
  std::vector<long long> seqs;
  for (const auto& l : lines)
    if (l.compare(0, 5, "tick ") == 0) seqs.push_back(std::stoll(l.substr(5)));
  if (seqs.size() < at_least) return ::testing::AssertionFailure() << seqs.size() << " ticks";
  for (size_t i = 1; i < seqs.size(); ++i)
    if (seqs[i] != seqs[i - 1] + 1)
      return ::testing::AssertionFailure() << "tick " << seqs[i] << " after " << seqs[i - 1];
  return ::testing::AssertionSuccess();
}

// A call the fault made wait for good, or for gRPC's keep-alive timeout
// (12 s), returns in milliseconds: a bound against the fault only.
constexpr double kPromptMs = 5000;

// A child's line "returned <what> <code> <ms>" and the counts after it
// ("events <n>", "threads <n>"): the child came back into `what` and
// ended it at once with 1030, none of the parent's events reaching it.
::testing::AssertionResult refused_at_once(const std::vector<std::string>& lines, const std::string& what,
                                           std::map<std::string, int>& counts) {
  const std::string line = after(lines, "returned " + what + " ");
  std::istringstream in(line);
  int rc = -1;
  double ms = -1;
  if (!(in >> rc >> ms)) return ::testing::AssertionFailure() << what << ": " << line;
  std::string name;
  for (int n = 0; in >> name >> n;) counts[name] = n;
  if (rc != 1030) return ::testing::AssertionFailure() << what << " returned " << rc;
  if (ms >= kPromptMs) return ::testing::AssertionFailure() << what << " took " << ms << " ms";
  if (counts.count("events") == 0 || counts["events"] != 0)
    return ::testing::AssertionFailure() << what << ": " << line << " (events reached the child)";
  return ::testing::AssertionSuccess();
}

// The child of a live session, forked in the event callback while ticks
// have queued up behind it and a strategy thread is asking the platform
// every 50 ms: each call that needs the session returns 1030 at once, with
// its reason; the local ones work. A second child returns from the
// callback into kqi_run, which ends at once with 1030 and calls no
// callback. The strategy keeps every tick and its calls stay fast.
TEST(ForkedChildOfALiveStrategy, IsRefusedAtOnceAndTheStrategyKeepsEveryTickAndItsCalls) {
  kqfake::LivePlatform platform;
  ASSERT_TRUE(platform.start());
  TickStream ticks(platform.data_uri());
  bool ended_well = false;
  const auto lines = run_program({kForkChild, "session", platform.address(), "SHSE.600000"}, ended_well,
                                 {"ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_TRUE(ended_well);
  EXPECT_EQ(how_it_ended(lines, "calls"), "exited 0");
  EXPECT_EQ(how_it_ended(lines, "run"), "exited 0");

  const std::map<std::string, int> expected = {
      {"kqi_get_account_status", 1030}, {"kqi_subscribe", 1030}, {"kqi_unsubscribe", 1030},
      {"kqi_poll", 1030},               {"kqi_run", 1030},       {"kqi_init", 1030},
      {"kqi_user_timer", 1030},         {"kqi_stop", 0},         {"kqi_set_token", 0}};
  for (const auto& [name, code] : expected) {
    std::istringstream call(after(lines, "call " + name + " "));
    int rc = -1;
    double ms = -1;
    ASSERT_TRUE(call >> rc >> ms) << name;
    EXPECT_EQ(rc, code) << name;
    EXPECT_LT(ms, kPromptMs) << name;
  }
  EXPECT_NE(after(lines, "message ").find("not supported in a forked child"), std::string::npos)
      << after(lines, "message ");
  EXPECT_EQ(after(lines, "version "), KQ_SDK_VERSION);
  EXPECT_EQ(after(lines, "text "), "该函数不支持在当前策略运行模式");
  EXPECT_EQ(after(lines, "callbacks in the child "), "0");

  std::map<std::string, int> counts;
  EXPECT_TRUE(refused_at_once(lines, "run", counts));
  for (const auto& l : lines) EXPECT_NE(l.rfind("child event", 0), 0u) << l;

  // The strategy's side: every tick once, one connection, its calls all
  // answered and none held up.
  EXPECT_TRUE(every_tick_once(lines, 80));
  int connected = 0;
  for (const auto& l : lines) {
    connected += l == "event md-connected";
    EXPECT_NE(l.rfind("call failed", 0), 0u) << l;
    EXPECT_EQ(l.find("disconnected"), std::string::npos) << l;
    EXPECT_NE(l.rfind("event error", 0), 0u) << l;
  }
  EXPECT_EQ(connected, 1);
  std::istringstream calls(after(lines, "calls "));
  int made = 0, failed = -1;
  double slowest = -1;
  std::string word;
  ASSERT_TRUE(calls >> made >> word >> failed >> word >> slowest) << after(lines, "calls ");
  EXPECT_GT(made, 0);
  EXPECT_EQ(failed, 0) << [&] {
    std::string all;
    for (const auto& l : lines)
      if (l.find("fail") != std::string::npos || l.find("call") != std::string::npos) all += l + "\n";
    return all;
  }();
  EXPECT_LT(slowest, kPromptMs);
  EXPECT_EQ(after(lines, "end "), "0");
}

// A child forked in a callback that kqi_init delivers itself, as it
// connects, goes back into kqi_init: it ends there with 1030 at once,
// without a thread of its own or a byte on the parent's connections, and
// the strategy's start-up goes on whole.
class ForkedInAStartUpCallback : public ::testing::TestWithParam<const char*> {};

TEST_P(ForkedInAStartUpCallback, EndsItsInitAtOnceAndTheStrategyStartsWhole) {
  kqfake::LivePlatform platform;
  ASSERT_TRUE(platform.start());
  TickStream ticks(platform.data_uri());
  bool ended_well = false;
  const auto lines = run_program({kForkChild, "init-callback", platform.address(), GetParam()}, ended_well,
                                 {"ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_TRUE(ended_well);
  EXPECT_EQ(how_it_ended(lines, "init"), "exited 0");
  std::map<std::string, int> counts;
  EXPECT_TRUE(refused_at_once(lines, "init", counts));
  EXPECT_EQ(counts.count("threads") ? counts["threads"] : -1, 1) << "the child started threads of its own";
  EXPECT_TRUE(every_tick_once(lines, 40));
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("disconnected"), std::string::npos) << l;
    EXPECT_NE(l.rfind("event error", 0), 0u) << l;
  }
  EXPECT_EQ(after(lines, "end "), "0");
}

INSTANTIATE_TEST_SUITE_P(Events, ForkedInAStartUpCallback, ::testing::Values("md-connected", "td-connected"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name.erase(name.find('-'), 1);
                           return name;
                         });

// Children forked while two strategy threads are inside remote calls: each
// one's kqi_stop returns, touching none of the calls the parent has in
// flight (their contexts and locks are the parent's).
TEST(ForkedChildOfALiveStrategy, StopsAtOnceWhileTheStrategyIsInsideRemoteCalls) {
  kqfake::LivePlatform platform;
  ASSERT_TRUE(platform.start());
#if defined(__SANITIZE_ADDRESS__)
  const int children = 60;
#else
  const int children = 240;
#endif
  bool ended_well = false;
  const auto lines = run_program({kForkChild, "stop-storm", platform.address(), std::to_string(children)}, ended_well,
                                 {"ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_TRUE(ended_well);
  EXPECT_EQ(after(lines, "storm "), std::to_string(children) + " ended " + std::to_string(children));
  for (const auto& l : lines) EXPECT_NE(l.rfind("child ", 0), 0u) << l;
}

// A process that opened nothing, one of whose threads logs all the time: a
// child forked from it finds no lock held and starts a session of its own.
TEST(ForkedChildOfAProcessWithoutSession, StartsAfreshWhileAThreadLogs) {
  kqfake::LivePlatform platform;
  ASSERT_TRUE(platform.start());
  TickStream ticks(platform.data_uri());
  const int children = 10;
  bool ended_well = false;
  const auto lines = run_program({kForkChild, "fresh", platform.address(), "SHSE.600000", std::to_string(children)},
                                 ended_well, {"ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_TRUE(ended_well);
  int started = 0, ended = 0;
  for (const auto& l : lines) {
    if (l.rfind("fresh init ", 0) == 0) {
      EXPECT_EQ(l, "fresh init 0 query 0 subscribe 0 tick 1");
      ++started;
    }
    if (l.rfind("child fresh ", 0) == 0) {
      EXPECT_EQ(l.compare(0, 23, "child fresh exited 0 in"), 0) << l;
      ++ended;
    }
  }
  EXPECT_EQ(started, children);
  EXPECT_EQ(ended, children);
}

// A program the strategy execs holds none of its sockets (gRPC, MQTT, the
// message bus): killed, the strategy leaves no connection open behind it.
TEST(ExecedProgramOfALiveStrategy, HoldsNoSocketOfTheStrategy) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the program on the library users ship runs in the plain build";
#endif
  kqfake::LivePlatform platform;
  ASSERT_TRUE(platform.start());
  kqfake::NatsServer bus;
  ASSERT_TRUE(bus.start());
  bool ended_well = false;
  // The library users ship (the sanitized copy links the MQTT client as the
  // tests' copy does).
  const auto lines =
      run_program({KQ_FORK_CHILD, "exec-fds", platform.address(), "SHSE.600000", bus.url()}, ended_well);
  ASSERT_TRUE(ended_well);
  EXPECT_EQ(how_it_ended(lines, "exec"), "exited 0");
  EXPECT_EQ(after(lines, "sockets "), "0");
  for (const auto& l : lines) EXPECT_NE(l.rfind("fd ", 0), 0u) << l;
}

// A child forked in a backtest's callback goes back into the replay: its
// run ends at the next record with 1030, with no callback, no call to the
// platform and nothing removed of the parent's recording; the parent's
// backtest runs to its end.
TEST(ForkedChildOfABacktest, EndsItsRunAtOnceAndTheBacktestGoesOn) {
  kqfake::LocalPlatformRun platform(KQ_LOCAL_PLATFORM);
  ASSERT_TRUE(platform.broker.start());
  ASSERT_TRUE(platform.start("1000"));
  kqfake::ScratchDir dir("kq-fork-backtest");
  ASSERT_FALSE(dir.path().empty());
  bool ended_well = false;
  const auto lines = run_program({kForkChild, "backtest", platform.address, dir.path()}, ended_well,
                                 {"ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_TRUE(ended_well);
  EXPECT_EQ(how_it_ended(lines, "backtest"), "exited 0");
  std::map<std::string, int> counts;
  EXPECT_TRUE(refused_at_once(lines, "backtest", counts));
  // The parent's run replayed every bar the same backtest without a child
  // replays, and finished.
  EXPECT_TRUE(has_line(lines, "event backtest-finished"));
  kqfake::ScratchDir alone_dir("kq-fork-backtest");
  const auto alone = run_program({kForkChild, "backtest-alone", platform.address, alone_dir.path()}, ended_well);
  ASSERT_TRUE(ended_well);
  const std::string replayed = after(alone, "backtest ");
  EXPECT_EQ(replayed.compare(0, 7, "0 bars "), 0) << replayed;
  EXPECT_EQ(after(lines, "backtest "), replayed);
}

}  // namespace
