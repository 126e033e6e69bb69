#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <boost/filesystem.hpp>
#include <csignal>
#include <fstream>
#include <log4cplus/appender.h>
#include <regex>
#include <sstream>
#include <thread>

#include "core/crash_handler.h"
#include "core/logging.h"

namespace fs = boost::filesystem;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A real fault at address zero. UBSan would stop the write before it faults
// and exit instead of letting the signal reach the handler under test.
__attribute__((no_sanitize("undefined"), noinline)) void write_through_null() {
  volatile int* volatile p = nullptr;  // read at run time: no compiler turns it into a trap
  *p = 42;
}

std::string current_log_file() {
  auto appender = kq::logger().getAppender("kq3-sdk");
  if (!appender) return {};
  // The only log file of this process is the newest own file in /tmp/.
  std::string newest;
  std::time_t newest_time = 0;
  for (fs::directory_iterator it("/tmp"), end; it != end; ++it) {
    std::string name = it->path().filename().string();
    if (!kq::is_own_log_file_name(name) || name.size() < 4 || name.substr(name.size() - 4) != ".log") continue;
    if (fs::last_write_time(it->path()) >= newest_time) {
      newest_time = fs::last_write_time(it->path());
      newest = it->path().string();
    }
  }
  return newest;
}

TEST(Logging, WritesInfoLinesToAPrivateFileAndDropsDebug) {
  const std::string marker = "marker-" + std::to_string(::getpid());
  KQ_LOG_DEBUG("debug " << marker);
  KQ_LOG_INFO("info " << marker);
  KQ_LOG_ERROR("error " << marker);
  std::string path;
  for (fs::directory_iterator it("/tmp"), end; it != end; ++it) {
    std::string p = it->path().string();
    if (kq::is_own_log_file_name(it->path().filename().string()) && read_file(p).find("info " + marker) != std::string::npos)
      path = p;
  }
  ASSERT_FALSE(path.empty()) << "no log file holds the line";
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string content = read_file(path);
  EXPECT_EQ(content.find("debug " + marker), std::string::npos);
  EXPECT_TRUE(std::regex_search(content, std::regex(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\[INFO\] info )" + marker + "\n")))
      << content;
  EXPECT_NE(content.find("][ERROR] error " + marker), std::string::npos);
  (void)current_log_file;
}

// A text a line quotes (a server's status text, say) cannot start a line of
// its own that reads like the library's: control characters but the tab are
// escaped.
TEST(Logging, AQuotedTextCannotStartALine) {
  const std::string marker = "forged-" + std::to_string(::getpid());
  KQ_LOG_ERROR("refused: x\r\n[2026-01-01 00:00:00][ERROR] " << marker << "\x01\x7f\tend");
  ASSERT_NE(*kq::log_file_path(), '\0');
  const std::string content = read_file(kq::log_file_path());
  EXPECT_NE(content.find("][ERROR] refused: x\\r\\n[2026-01-01 00:00:00][ERROR] " + marker + "\\x01\\x7f\tend\n"),
            std::string::npos)
      << content;
  std::istringstream lines(content);
  const std::regex own_line(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\[(DEBUG|INFO|WARN|ERROR)\] )");
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_search(line, own_line)) << line;
}

TEST(Logging, TwoLogFileNamesNeverCollide) {
  std::string a = kq::get_log_dir(true), b = kq::get_log_dir(true);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("/tmp/kqsdk.", 0), 0u);
  EXPECT_TRUE(kq::is_own_log_file_name(fs::path(a).filename().string())) << a;
}

// Threads of other libraries (MQTT, bus, timers) keep logging while the
// process exits, and log4cplus is torn down under them. A child whose threads
// log without pause must still exit cleanly, every time.
TEST(Logging, ProcessExitsCleanlyWhileOtherThreadsLog) {
  for (int round = 0; round < 10; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl(KQ_LOG_EXIT_CHILD, KQ_LOG_EXIT_CHILD, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    pid_t done = 0;
    for (int waited_ms = 0; waited_ms < 20000 && done == 0; waited_ms += 5) {
      done = waitpid(child, &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "round " << round << ": the child did not exit within 20 s";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
  }
}

class LogCleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fs::unique_path("kqlogclean-%%%%-%%%%");
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path touch(const std::string& name, long long age_seconds) {
    fs::path p = dir_ / name;
    std::ofstream(p.string()) << "x";
    struct utimbuf t;
    t.actime = t.modtime = std::time(nullptr) - age_seconds;
    utime(p.c_str(), &t);
    return p;
  }
  fs::path dir_;
};

TEST_F(LogCleanup, RemovesOnlyOwnFilesOlderThanThirtyDays) {
  const long long day = 86400;
  const std::string id = "0123abcd-0123-4567-89ab-0123456789ab";
  // Age checks have one second of slack: the test's clock moves on too.
  auto kept_exact = touch("kqsdk.20240101-000000." + id + ".log", 30 * day - 2);
  auto old_log = touch("kqsdk.20240101-000001." + id + ".log", 30 * day + 5);
  auto old_backup = touch("kqsdk.20240101-000002." + id + ".log.1", 40 * day);
  auto old_dump = touch("kqsdk.20240101-000003." + id + ".dmp", 40 * day);
  auto foreign = touch("other-program.log", 400 * day);
  auto lookalike = touch("kqsdk.notours.log", 400 * day);
  fs::create_directories(dir_ / ("kqsdk.20240101-000004." + id + ".log"));
  auto target = touch("precious.txt", 400 * day);
  fs::create_symlink(target, dir_ / ("kqsdk.20240101-000005." + id + ".log"));

  EXPECT_EQ(kq::deleteFilesOlderThan30Days(dir_), 3);
  EXPECT_TRUE(fs::exists(kept_exact));
  EXPECT_FALSE(fs::exists(old_log));
  EXPECT_FALSE(fs::exists(old_backup));
  EXPECT_FALSE(fs::exists(old_dump));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_TRUE(fs::exists(lookalike));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(dir_ / ("kqsdk.20240101-000005." + id + ".log")));
  EXPECT_TRUE(fs::is_directory(dir_ / ("kqsdk.20240101-000004." + id + ".log")));
}

TEST_F(LogCleanup, MissingDirectoryRemovesNothing) {
  EXPECT_EQ(kq::deleteFilesOlderThan30Days(dir_ / "absent"), 0);
}

TEST(CrashHandler, WritesADumpAndHandsTheSignalOn) {
  const std::string path = kq::crash_dump_path();
  ASSERT_FALSE(path.empty());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    write_through_null();  // the crash under test
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
#if defined(__SANITIZE_ADDRESS__)
  // The handler before ours is AddressSanitizer's: it reports and exits.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
#else
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);  // the default action ran after our dump
#endif
  std::string dump = read_file(path);
  std::remove(path.c_str());
  EXPECT_NE(dump.find("signal: 11"), std::string::npos);
  EXPECT_NE(dump.find("address: 0x0000000000000000"), std::string::npos);
  EXPECT_NE(dump.find("rip 0x"), std::string::npos);
  EXPECT_NE(dump.find("backtrace:"), std::string::npos);
  EXPECT_NE(dump.find("memory map:"), std::string::npos);
}

}  // namespace
