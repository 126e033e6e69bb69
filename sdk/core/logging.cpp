#include "core/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/filesystem.hpp>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <log4cplus/fileappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <regex>

#include "core/crash_handler.h"
#include "core/text.h"
#include "core/uuid.h"

namespace kq {

namespace {

constexpr const char* kLogDir = "/tmp/";
constexpr long kMaxLogSize = 10 * 1024 * 1024;
constexpr time_t kMaxAge = 30 * 24 * 3600;

// Creates `path` for writing, owner-only, refusing a symbolic link or a file
// of another user in its place. The log lives in a world-writable directory.
bool prepare_private_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  if (ok) ::fchmod(fd, 0600);
  ::close(fd);
  return ok;
}

// The rolling appender reopens its file after every roll-over; each reopen
// goes through the same owner-only creation as the first open.
class PrivateRollingFileAppender : public log4cplus::RollingFileAppender {
 public:
  PrivateRollingFileAppender(const std::string& file, long max_size, int backups)
      : log4cplus::RollingFileAppender(file, max_size, backups, true) {}

 protected:
  void open(std::ios_base::openmode mode) override {
    if (!prepare_private_file(filename)) return;
    log4cplus::RollingFileAppender::open(mode);
  }
};

void breakpad_cb(const char* path) {
  KQ_LOG_ERROR("sdk dump: " << path << ".dmp " << "version: " << kCoreVersion << " date: " << kBuildDate);
}

struct LogForKq3 {
  LogForKq3() {
    std::string dir = get_log_dir(false);
    std::string file = get_log_dir(true);
    InitLog(file.c_str());
    break_pad_init(dir.c_str(), breakpad_cb);
  }
};

std::string quoted(const std::string& p) {
  // The quoting boost::filesystem::path uses: '&' escapes '"' and '&'.
  std::string out = "\"";
  for (char c : p) {
    if (c == '"' || c == '&') out += '&';
    out += c;
  }
  return out + "\"";
}

void warn_gbk(const std::string& utf8) { std::cerr << utf8_to_gbk(utf8.c_str()) << std::endl; }

}  // namespace

namespace {
std::atomic<bool> g_logging_closed{false};
void close_logging() { g_logging_closed.store(true); }
}  // namespace

bool logging_closed() { return g_logging_closed.load(std::memory_order_relaxed); }

log4cplus::Logger& logger() {
  static log4cplus::Logger* l = [] {
    log4cplus::initialize();
    auto* created = new log4cplus::Logger(log4cplus::Logger::getInstance("logA"));
    // Registered after log4cplus set itself up, so it runs before log4cplus
    // tears down at exit.
    std::atexit(close_logging);
    return created;
  }();
  return *l;
}

std::string nowstring() {
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tmv);
  return buf;
}

std::string get_log_dir(bool file) {
  if (!file) return kLogDir;
  char buf[1024];
  snprintf(buf, sizeof buf, "%skqsdk.%s.%s.log", kLogDir, nowstring().c_str(), sole::uuid4().str().c_str());
  return buf;
}

void InitLog(const char* file) {
  log4cplus::Logger& l = logger();
  if (!file || !prepare_private_file(file)) return;  // the library goes on without a log
  log4cplus::SharedAppenderPtr appender(new PrivateRollingFileAppender(file, kMaxLogSize, 1));
  appender->setName(LOG4CPLUS_TEXT("kq3-sdk"));
  appender->setLayout(std::unique_ptr<log4cplus::Layout>(new log4cplus::PatternLayout("[%D{%Y-%m-%d %X}][%p] %m%n")));
  l.addAppender(appender);
  l.setLogLevel(log4cplus::INFO_LOG_LEVEL);
}

bool is_own_log_file_name(const std::string& name) {
  static const std::regex pattern(
      R"(kqsdk\.\d{8}-\d{6}\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.(log(\.1)?|dmp))");
  return std::regex_match(name, pattern);
}

int deleteFilesOlderThan30Days(const boost::filesystem::path& dir) {
  namespace fs = boost::filesystem;
  int removed = 0;
  try {
    if (!fs::exists(dir) || !fs::is_directory(dir)) {
      warn_gbk("错误: 目录不存在或不可访问: " + quoted(dir.string()));
      return 0;
    }
    time_t now = time(nullptr);
    for (fs::directory_iterator it(dir), end; it != end; ++it) {
      const fs::path& p = it->path();
      if (!is_own_log_file_name(p.filename().string())) continue;
      struct stat st;
      // lstat: a symbolic link is never followed or removed, nor a file of
      // another user that happens to carry our name pattern.
      if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
      if (now - st.st_mtime <= kMaxAge) continue;
      if (::unlink(p.c_str()) == 0) {
        ++removed;
      } else {
        warn_gbk("警告: 无法删除文件: " + quoted(p.string()));
      }
    }
  } catch (const fs::filesystem_error& e) {
    warn_gbk(std::string("文件系统错误: ") + e.what());
  } catch (const std::exception& e) {
    warn_gbk(std::string("错误: ") + e.what());
  }
  return removed;
}

void ClearLog() { deleteFilesOlderThan30Days(get_log_dir(false)); }

namespace {
// Runs at load, so the log file and the crash handler exist before any API call.
LogForKq3 kq3log;
}  // namespace

}  // namespace kq
