// The crash handler in a real crash: a child process that loaded the
// library faults inside the allocator while holding its lock, or in several
// threads at once. It must die of its signal (not hang in the handler) and
// leave its whole dump and the log line that names it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The start of a line of the log: "[date time][LEVEL] ".
const std::regex kOwnLine(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\[(DEBUG|INFO|WARN|ERROR)\] )");

// One run of the crash child: how it ended, how long it took, the dump and
// log files it named (removed with the run, with a link's target beside the
// log), and whether it could prepare its log as asked.
struct CrashRun {
  bool ended = false;
  int status = 0;
  std::chrono::steady_clock::duration took{};
  std::string dump, log;
  bool prepared = false;
  ~CrashRun() {
    if (!dump.empty()) std::remove(dump.c_str());
    if (!log.empty()) {
      std::remove(log.c_str());
      std::remove((log + ".target").c_str());
    }
  }
};

void run_crash_child(const std::vector<std::string>& args, const std::vector<std::string>& env, CrashRun& run) {
  std::vector<std::string> argv{KQ_CRASH_CHILD};
  argv.insert(argv.end(), args.begin(), args.end());
  kqfake::ChildProcess child;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(child.start(argv, env));
  run.ended = child.wait(std::chrono::seconds(20), run.status);  // or hung in the handler
  run.took = std::chrono::steady_clock::now() - started;
  std::istringstream lines(child.read_until(""));
  for (std::string word, value; lines >> word >> value;) {
    if (word == "dump") run.dump = value;
    if (word == "log") run.log = value;
    if (word == "prepared") run.prepared = value == "yes";
  }
}

// Died of SIGSEGV, with the whole dump (down to the memory map, where the
// child's own program is mapped).
void expect_dump(const CrashRun& run) {
  ASSERT_TRUE(run.ended) << "the child hung in the crash handler";
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
  ASSERT_FALSE(run.dump.empty());
  const std::string text = read_file(run.dump);
  EXPECT_NE(text.find("kqsdk crash dump"), std::string::npos);
  EXPECT_NE(text.find("signal: 11"), std::string::npos);
  EXPECT_NE(text.find("backtrace:"), std::string::npos);
  const size_t map = text.find("memory map:\n");
  EXPECT_NE(map, std::string::npos) << text;
  EXPECT_NE(text.find(KQ_CRASH_CHILD, map), std::string::npos) << text;
}

// The crash line, a line of its own in the log's layout: the path of the
// dump, the library's version (CMakeLists.txt) and build date.
const std::regex kCrashLine(
    R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\[ERROR\] sdk dump: (.*) version: 3\.9\.3 date: 2026-10-05)");

// Every line of the log starts as the library's lines do, and one is the
// crash line, naming the dump really written.
void expect_crash_line(const CrashRun& run) {
  ASSERT_FALSE(run.log.empty());
  std::ifstream in(run.log);
  std::vector<std::string> named;
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(std::regex_search(line, kOwnLine)) << "not a line of the log's own: " << line;
    std::smatch m;
    if (std::regex_match(line, m, kCrashLine)) named.push_back(m[1]);
  }
  ASSERT_EQ(named.size(), 1u) << read_file(run.log);
  EXPECT_EQ(named[0], run.dump);
  struct stat st;
  EXPECT_TRUE(::stat(named[0].c_str(), &st) == 0 && S_ISREG(st.st_mode)) << "no dump at " << named[0];
}

void expect_whole_dump(const CrashRun& run) {
  expect_dump(run);
  expect_crash_line(run);
}

TEST(CrashHandler, FaultInsideTheAllocatorDiesWithItsSignalAndLeavesItsDump) {
  if (KQ_CRASH_CHILD_SANITIZED) GTEST_SKIP() << "the sanitizer replaces the allocator this crash corrupts";
  CrashRun run;
  run_crash_child({}, {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0"}, run);
  expect_whole_dump(run);
}

// Threads that fault at the same instant: the first writes the dump, the
// others wait for it, and its signal ends the process without the others
// waiting out their bound.
TEST(CrashHandler, ThreadsFaultingAtOnceLeaveOneWholeDump) {
  if (KQ_CRASH_CHILD_SANITIZED) GTEST_SKIP() << "the sanitizer's own fault handler ends the child";
  CrashRun run;
  run_crash_child({"threads", "4"}, {}, run);
  expect_whole_dump(run);
  EXPECT_LT(run.took, std::chrono::seconds(5));
}

// What the crash line meets at the log's name (see crash_child.cpp). Its
// open refuses what the log's own open refuses, and never waits: a link is
// not followed, a named pipe or another user's file is not written. A log
// removed is made again for it, and a line cut short before it is ended.
struct LogAtCrash {
  const char* kind;
  bool line_in_log;
};

void PrintTo(const LogAtCrash& c, std::ostream* os) { *os << c.kind; }

class CrashLineMeets : public ::testing::TestWithParam<LogAtCrash> {};

TEST_P(CrashLineMeets, ItsOwnLogOnlyAndNeverWaits) {
  if (KQ_CRASH_CHILD_SANITIZED) GTEST_SKIP() << "the sanitizer's own fault handler ends the child";
  CrashRun run;
  run_crash_child({"log", GetParam().kind}, {}, run);
  if (!run.prepared && run.ended && WIFEXITED(run.status)) GTEST_SKIP() << "the child could not prepare its log";
  expect_dump(run);
  if (GetParam().line_in_log) {
    expect_crash_line(run);
    return;
  }
  struct stat st;
  ASSERT_EQ(::lstat(run.log.c_str(), &st), 0);
  if (S_ISREG(st.st_mode)) {
    EXPECT_EQ(read_file(run.log).find("sdk dump"), std::string::npos);
  }
  EXPECT_EQ(read_file(run.log + ".target"), "");
}

INSTANTIATE_TEST_SUITE_P(CrashHandler, CrashLineMeets,
                         ::testing::Values(LogAtCrash{"symlink", false}, LogAtCrash{"fifo", false},
                                           LogAtCrash{"foreign", false}, LogAtCrash{"removed", true},
                                           LogAtCrash{"cut", true}),
                         [](const ::testing::TestParamInfo<LogAtCrash>& info) { return std::string(info.param.kind); });

}  // namespace
