#include "core/logging.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <log4cplus/fileappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <regex>
#include <thread>

#include "core/crash_handler.h"
#include "core/text.h"
#include "core/timeutil.h"
#include "core/uuid.h"

namespace kq {

namespace {

constexpr const char* kLogDir = "/tmp/";
constexpr long kMaxLogSize = 10 * 1024 * 1024;
constexpr time_t kMaxAge = 30 * 24 * 3600;

// Written once, during static initialisation; read by the crash callback.
char g_log_path[1024];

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

// The local clock's offset from UTC when the log was opened: the crash line
// below cannot call localtime_r (it takes the time-zone lock).
long g_utc_offset_seconds = 0;

// A line built on the stack, cut at its capacity.
struct SignalSafeLine {
  char text[1536];
  size_t size = 0;
  void put(const char* s) {
    while (*s && size < sizeof text) text[size++] = *s++;
  }
  void put_number(long long v, int width) {
    char digits[24];
    int n = 0;
    unsigned long long u = v < 0 ? 0ULL : static_cast<unsigned long long>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u && n < 20);
    while (n < width) digits[n++] = '0';
    while (n > 0 && size < sizeof text) text[size++] = digits[--n];
  }
};

// The dump's completion callback. It runs inside the fatal-signal handler,
// possibly while the crashed thread holds the allocator's or the logger's
// lock: so no allocation, no lock and no log4cplus. The line, in the log's
// own layout, goes to the log file with one write(2) on a descriptor opened
// here (open, write and close are async-signal-safe). The time uses the
// offset from UTC of the start.
void breakpad_cb(const char* path) {
  if (!g_log_path[0]) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const long long local = static_cast<long long>(now.tv_sec) + g_utc_offset_seconds;
  const long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const long long secs = local - days * 86400;
  long long year;
  unsigned month, day;
  civil_from_days(days, year, month, day);
  SignalSafeLine line;
  line.put("[");
  line.put_number(year, 4);
  line.put("-");
  line.put_number(month, 2);
  line.put("-");
  line.put_number(day, 2);
  line.put(" ");
  line.put_number(secs / 3600, 2);
  line.put(":");
  line.put_number(secs / 60 % 60, 2);
  line.put(":");
  line.put_number(secs % 60, 2);
  line.put("][ERROR] sdk dump: ");
  line.put(path);
  line.put(".dmp version: ");
  line.put(kCoreVersion);
  line.put(" date: ");
  line.put(kBuildDate);
  if (line.size == sizeof line.text) --line.size;
  line.text[line.size++] = '\n';
  int fd = ::open(g_log_path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t written = ::write(fd, line.text, line.size);
  (void)written;  // nothing more can be done inside a crash
  ::close(fd);
}

struct LogForKq3 {
  LogForKq3() {
    std::string dir = get_log_dir(false);
    std::string file = get_log_dir(true);
    InitLog(file.c_str());
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local)) g_utc_offset_seconds = local.tm_gmtoff;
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
std::atomic<int> g_lines_in_flight{0};
constexpr auto kCloseWait = std::chrono::seconds(2);

// Runs when this library is unloaded (at exit, by __cxa_finalize of this
// library), which comes before log4cplus's own teardown: log4cplus is a
// library this one depends on. A plain atexit() handler does not: under a
// sanitizer's interceptor it is registered without this library's handle and
// runs after every library has gone.
struct CloseLoggingAtUnload {
  ~CloseLoggingAtUnload() {
    g_logging_closed.store(true, std::memory_order_seq_cst);
    // A line that saw the log open is counted in already (both sides are
    // sequentially consistent), so waiting for the count to fall to zero
    // waits for every such line. Bounded: a line stuck in a blocked appender
    // must not hang the exit.
    const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
    while (g_lines_in_flight.load(std::memory_order_seq_cst) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
};

// A forked child has only the thread that forked: lines other threads had in
// flight at the fork never end in it.
void reset_lines_in_child() { g_lines_in_flight.store(0, std::memory_order_relaxed); }

}  // namespace

const char* log_file_path() { return g_log_path; }

bool begin_log_line() {
  // Lines begun after the close skip the count, so a thread logging in a loop
  // cannot keep the closing wait busy.
  if (g_logging_closed.load(std::memory_order_relaxed)) return false;
  g_lines_in_flight.fetch_add(1, std::memory_order_seq_cst);
  if (g_logging_closed.load(std::memory_order_seq_cst)) {
    g_lines_in_flight.fetch_sub(1, std::memory_order_seq_cst);
    return false;
  }
  return true;
}

void end_log_line() { g_lines_in_flight.fetch_sub(1, std::memory_order_seq_cst); }

log4cplus::Logger& logger() {
  static log4cplus::Logger* l = [] {
    log4cplus::initialize();
    auto* created = new log4cplus::Logger(log4cplus::Logger::getInstance("logA"));
    static CloseLoggingAtUnload close_at_unload;
    (void)close_at_unload;
    ::pthread_atfork(nullptr, nullptr, reset_lines_in_child);
    return created;
  }();
  return *l;
}

void write_log_line(log4cplus::LogLevel level, const std::string& text, const char* file, int line) {
  if (!has_line_breaking_control(text)) {
    logger().forcedLog(level, text, file, line);
    return;
  }
  std::string one_line;
  one_line.reserve(text.size() + 8);
  append_one_line(one_line, text);
  logger().forcedLog(level, one_line, file, line);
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
  snprintf(g_log_path, sizeof g_log_path, "%s", file);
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
