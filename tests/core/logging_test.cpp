#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/crash_handler.h"
#include "core/logging.h"
#include "scratch_dir.h"
#include "watchdog.h"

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

// The log's layout: "[date time][LEVEL] message".
const std::regex kOwnLine(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\[(DEBUG|INFO|WARN|ERROR)\] )");

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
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
  for (const std::string& line : lines_of(kq::log_file_path())) EXPECT_TRUE(std::regex_search(line, kOwnLine)) << line;
}

// Lines of several threads at once each reach the file once, whole, in the
// order each thread wrote them.
TEST(Logging, EveryLineOfSeveralThreadsReachesTheFileWhole) {
  ASSERT_NE(*kq::log_file_path(), '\0');
  constexpr int kThreads = 8, kLines = 4000;  // about 3 MB: no roll-over
  const std::string marker = "threads-" + std::to_string(::getpid());
  const std::string padding(40, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) KQ_LOG_WARN(marker << " " << t << " " << i << " " << padding);
    });
  for (auto& th : threads) th.join();

  const std::regex ours(R"(\]\[WARN\] )" + marker + R"( (\d+) (\d+) )" + padding + "$");
  std::vector<int> next(kThreads, 0);
  int seen = 0;
  for (const std::string& line : lines_of(kq::log_file_path())) {
    if (line.find(marker) == std::string::npos) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, ours) && std::regex_search(line, kOwnLine)) << "a broken line: " << line;
    const int t = std::stoi(m[1]), i = std::stoi(m[2]);
    ASSERT_EQ(i, next[t]) << "thread " << t << " lost, doubled or reordered a line";
    ++next[t];
    ++seen;
  }
  EXPECT_EQ(seen, kThreads * kLines);
}

// Past 10 MiB the file becomes "<file>.1", replacing the backup before it,
// and a new file starts: at most two files, no line lost at a roll.
TEST(Logging, RollsAtTenMebibytesKeepingOneBackup) {
  const std::string path = kq::log_file_path();
  ASSERT_FALSE(path.empty());
  const std::string marker = "roll-" + std::to_string(::getpid());
  // Every line of the test has the same length: "[" date time "][INFO] "
  // marker, a number of 8 digits, padding, the line end.
  const std::string padding(160, 'r');
  const size_t line_size = 1 + 19 + 8 + marker.size() + 1 + 8 + 1 + padding.size() + 1;
  const long long limit = 10LL * 1024 * 1024;
  // A file that began empty rolls after the line that takes it past the limit.
  const long long per_file = limit / static_cast<long long>(line_size) + 1;
  const long long total = 3 * per_file;  // at least two roll-overs, whatever the file held before
  for (long long n = 0; n < total; ++n) {
    char number[24];
    std::snprintf(number, sizeof number, "%08lld", n);
    KQ_LOG_INFO(marker << " " << number << " " << padding);
  }

  auto numbers_in = [&](const std::string& file) {
    std::vector<long long> out;
    for (const std::string& line : lines_of(file)) {
      EXPECT_EQ(line.size() + 1, line_size) << line.substr(0, 80);
      const size_t at = line.find(marker + " ");
      if (at != std::string::npos) out.push_back(std::stoll(line.substr(at + marker.size() + 1, 8)));
    }
    return out;
  };
  const std::vector<long long> backup = numbers_in(path + ".1");
  std::vector<long long> both = backup;
  for (long long n : numbers_in(path)) both.push_back(n);
  std::remove((path + ".1").c_str());
  EXPECT_FALSE(fs::exists(path + ".2"));
  // The backup began empty at a roll-over; the file holds what came after
  // it (nothing when the last line rolled it).
  EXPECT_EQ(static_cast<long long>(backup.size()), per_file);
  ASSERT_FALSE(both.empty());
  EXPECT_EQ(both.back(), total - 1);
  for (size_t i = 1; i < both.size(); ++i)
    ASSERT_EQ(both[i], both[i - 1] + 1) << "a line lost or doubled at a roll-over";
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Writes "<marker> <n>" lines, n counting on from `written`, until the
// removed log at `path` exists again; false when it did not within the
// bound (a bound against the fault only).
bool log_until_made_again(const std::string& path, const std::string& marker, int& written) {
  return kqfake::wait_until(
      [&] {
        KQ_LOG_WARN(marker << " " << written++);
        return fs::exists(path);
      },
      std::chrono::seconds(20));
}

// A log removed while the process runs (a /tmp cleaner, an operator) is
// made again under its name: the line that noticed the removal and every
// line after it are in the new file, whole and in order.
TEST(Logging, ARemovedLogIsMadeAgainUnderItsName) {
  const std::string path = kq::log_file_path();
  ASSERT_FALSE(path.empty());
  const std::string marker = "removed-" + std::to_string(::getpid());
  ASSERT_EQ(::unlink(path.c_str()), 0);
  int written = 0;
  ASSERT_TRUE(log_until_made_again(path, marker, written)) << "the log was not made again";
  const int first = written - 1;
  for (int i = 0; i < 3; ++i) KQ_LOG_WARN(marker << " " << written++);

  std::vector<int> in_new_file;
  for (const std::string& line : lines_of(path)) {
    ASSERT_TRUE(std::regex_search(line, kOwnLine)) << "a broken line: " << line;
    const size_t at = line.find(marker + " ");
    if (at != std::string::npos) in_new_file.push_back(std::stoi(line.substr(at + marker.size() + 1)));
  }
  std::vector<int> expected;
  for (int n = first; n < written; ++n) expected.push_back(n);
  EXPECT_EQ(in_new_file, expected);
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A child forked from the process writes to its parent's file, but a
// removed file is the parent's to make again: a child that made it would
// hold the name, and the parent could never make its log again.
TEST(Logging, AForkedChildLeavesTheParentsRemovedLogToTheParent) {
  const std::string path = kq::log_file_path();
  ASSERT_FALSE(path.empty());
  const std::string marker = "parent-" + std::to_string(::getpid());
  ASSERT_EQ(::unlink(path.c_str()), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Lines into a later second than the removal, where the writer looks
    // at its file.
    const time_t start = ::time(nullptr);
    while (::time(nullptr) < start + 2) {
      KQ_LOG_WARN("child line");
      ::usleep(20 * 1000);
    }
    _exit(fs::exists(path) ? 3 : 0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child made the log again";
  int written = 0;
  ASSERT_TRUE(log_until_made_again(path, marker, written)) << "the parent did not make its log again";
  bool found = false;
  for (const std::string& line : lines_of(path)) found = found || line.find(marker + " ") != std::string::npos;
  EXPECT_TRUE(found);
}

// A removed log whose name someone else took meanwhile (here a symbolic
// link) is not written through it; once the name is free again the next
// line makes the log anew.
TEST(Logging, ALogWhoseNameWasTakenComesBackOnceItIsFree) {
  const std::string path = kq::log_file_path();
  ASSERT_FALSE(path.empty());
  kqfake::ScratchDir dir("kqlogname");
  ASSERT_FALSE(dir.path().empty());
  const std::string target = dir.path() + "/target";
  std::ofstream(target).close();
  const std::string marker = "taken-" + std::to_string(::getpid());
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  // The writer looks at its file at the first line of each new second: once
  // a line is written in a later second than the link was made, it has
  // looked since.
  const time_t taken = std::time(nullptr);
  ASSERT_TRUE(kqfake::wait_until(
      [&] {
        const bool later = std::time(nullptr) > taken;
        KQ_LOG_WARN(marker << " while taken");
        return later;
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(read_file(target), "") << "written through the link";

  ASSERT_EQ(::unlink(path.c_str()), 0);
  KQ_LOG_WARN(marker << " once free");
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0) << "the log was not made again";
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_search(lines[0], kOwnLine)) << lines[0];
  EXPECT_NE(lines[0].find("][WARN] " + marker + " once free"), std::string::npos) << lines[0];
}

// A write cut short (a full disk; here a file-size limit) leaves part of a
// line in the file. The line is ended there: the next record, once there is
// room again, starts a line of its own, where a reader looks for it.
TEST(Logging, ALineCutShortIsEndedBeforeTheNextRecord) {
  const std::string path = kq::log_file_path();
  ASSERT_FALSE(path.empty());
  const std::string marker = "cut-" + std::to_string(::getpid());
  const std::string two = marker + " line two, cut short";
  const size_t kept = marker.size() + 4;  // of line two's message
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The limit ends the file inside line two's message: past it a write
    // fails (EFBIG) instead of raising SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim;
    if (::getrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(2);
    const rlim_t room = lim.rlim_cur;
    KQ_LOG_WARN(marker << " line one");
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) _exit(2);
    lim.rlim_cur = static_cast<rlim_t>(st.st_size) + std::strlen("[2026-12-16 03:58:43][WARN] ") + kept;
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(2);
    KQ_LOG_WARN(two);
    KQ_LOG_WARN(marker << " line three, into a full file");
    lim.rlim_cur = room;
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(2);
    KQ_LOG_ERROR(marker << " line four, after room came back");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  std::vector<std::string> ours;
  for (const std::string& line : lines_of(path)) {
    EXPECT_TRUE(std::regex_search(line, kOwnLine)) << "a record not at the start of a line: " << line;
    if (line.find(marker) != std::string::npos) ours.push_back(line.substr(line.find(']') + 1));
  }
  const std::vector<std::string> expected = {"[WARN] " + marker + " line one", "[WARN] " + two.substr(0, kept),
                                             "[ERROR] " + marker + " line four, after room came back"};
  EXPECT_EQ(ours, expected);
}

TEST(Logging, TwoLogFileNamesNeverCollide) {
  std::string a = kq::get_log_dir(true), b = kq::get_log_dir(true);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("/tmp/kqsdk.", 0), 0u);
  EXPECT_TRUE(kq::is_own_log_file_name(fs::path(a).filename().string())) << a;
}

// Threads of other libraries (MQTT, bus, timers) keep logging while the
// process exits. A child whose threads log without pause must still exit
// cleanly, every time.
TEST(Logging, ProcessExitsCleanlyWhileOtherThreadsLog) {
  for (int round = 0; round < 10; ++round) {
    kqfake::ChildProcess child;
    ASSERT_TRUE(child.start({KQ_LOG_EXIT_CHILD}));
    const std::string out = child.read_until("");
    int status = 0;
    const bool ended = child.wait(std::chrono::seconds(20), status);
    const size_t at = out.find("log ");
    if (at != std::string::npos) {
      const std::string log = out.substr(at + 4, out.find('\n', at) - at - 4);
      std::remove(log.c_str());
      std::remove((log + ".1").c_str());
    }
    ASSERT_TRUE(ended) << "round " << round << ": the child did not exit within 20 s";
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
