// The crash handler in a real crash: a child process that loaded the
// library faults inside the allocator while holding its lock. It must die
// of its signal (not hang in the handler) and leave its dump and the log
// line that names it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string tunables = "GLIBC_TUNABLES=glibc.malloc.tcache_count=0";
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(tunables.data());
  env.push_back(nullptr);
  char path[] = KQ_CRASH_CHILD;
  char* argv[] = {path, nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, path, &actions, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);

  // Dead within 20 seconds, or hung in the handler.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::string printed;
  char buf[512];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) printed.append(buf, static_cast<size_t>(n));
  close(out[0]);
  std::string dump, log;
  std::istringstream lines(printed);
  for (std::string word, value; lines >> word >> value;) (word == "dump" ? dump : log) = value;
  struct RemoveFiles {
    const std::string &a, &b;
    ~RemoveFiles() {
      if (!a.empty()) std::remove(a.c_str());
      if (!b.empty()) std::remove(b.c_str());
    }
  } cleanup{dump, log};

  ASSERT_NE(done, 0) << "the child hung in the crash handler";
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
