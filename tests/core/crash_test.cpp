// The crash handler in a real crash: a child process that loaded the
// library faults inside the allocator while holding its lock. It must die
// of its signal (not hang in the handler) and leave its dump and the log
// line that names it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif
#else
constexpr bool kSanitizedAllocator = false;
#endif

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(CrashHandler, FaultInsideTheAllocatorDiesWithItsSignalAndLeavesItsDump) {
  if (kSanitizedAllocator) GTEST_SKIP() << "the sanitizer replaces the allocator this crash corrupts";
  kqfake::ChildProcess child;
  ASSERT_TRUE(child.start({KQ_CRASH_CHILD}, {"GLIBC_TUNABLES=glibc.malloc.tcache_count=0"}));
  int status = 0;
  const bool ended = child.wait(std::chrono::seconds(20), status);  // or hung in the handler
  std::string dump, log;
  std::istringstream lines(child.read_until(""));
  for (std::string word, value; lines >> word >> value;) (word == "dump" ? dump : log) = value;
  struct RemoveFiles {
    const std::string &a, &b;
    ~RemoveFiles() {
      if (!a.empty()) std::remove(a.c_str());
      if (!b.empty()) std::remove(b.c_str());
    }
  } cleanup{dump, log};

  ASSERT_TRUE(ended) << "the child hung in the crash handler";
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  ASSERT_FALSE(dump.empty());
  const std::string text = read_file(dump);
  EXPECT_NE(text.find("kqsdk crash dump"), std::string::npos);
  EXPECT_NE(text.find("signal: 11"), std::string::npos);
  EXPECT_NE(text.find("backtrace:"), std::string::npos);
  ASSERT_FALSE(log.empty());
  const std::string log_text = read_file(log);
  EXPECT_NE(log_text.find("][ERROR] sdk dump: " + dump + ".dmp version: 3.9.3 date: 2026-10-05\n"), std::string::npos)
      << log_text;
}

}  // namespace
