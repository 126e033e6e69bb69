#include "core/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <regex>
#include <vector>

#include "core/crash_handler.h"
#include "core/fork_guard.h"
#include "core/text.h"
#include "core/timeutil.h"
#include "core/uuid.h"

namespace kq {

namespace {

constexpr const char* kLogDir = "/tmp/";
constexpr off_t kMaxLogSize = 10 * 1024 * 1024;
constexpr time_t kMaxAge = 30 * 24 * 3600;

// Written once, during static initialisation; read by the crash callback.
char g_log_path[1024];

// Whether the log file ends inside a line: a write was cut short (a full
// disk, a file-size limit). Changed under the log's lock; the crash line
// reads it too, and cannot take the lock.
std::atomic<bool> g_cut_line{false};

// Opens `path` for appending, owner-only, refusing a symbolic link, anything
// but a regular file and a file of another user in its place: the log lives
// in a world-writable directory. A named pipe there is refused, not waited
// on (O_NONBLOCK, dropped again for the file). -1 when it cannot. Only
// async-signal-safe calls: the crash line opens the log with it from inside
// a fatal-signal handler.
int open_private_file(const char* path, int extra_flags) {
  int fd = ::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extra_flags, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
    ::close(fd);
    return -1;
  }
  ::fchmod(fd, 0600);
  return fd;
}

std::atomic<int> g_threshold{static_cast<int>(LogLevel::Info)};

// The open log file and the sinks. Never destroyed: detached threads (MQTT,
// bus, timers) may log until the process is gone, static destructors and
// exit handlers included.
struct LogFile {
  std::mutex mu;
  int fd = -1;
  std::string path;  // empty when no log could be opened
  off_t size = 0;
  time_t looked_at = -1;  // the second the file was last looked at
  pid_t opened_by = 0;    // the process that opened it
  std::vector<LogSink*> sinks;

  // A forked child writes to its parent's file through the descriptor it
  // inherited, but never makes the file anew: the name would then be the
  // child's, and the parent, which also finds its file gone, could never
  // make it again.
  bool makes_the_file() const { return ::getpid() == opened_by; }

  // Makes the file anew under its name, which was freed: a roll renamed the
  // file, or someone removed it. Whatever holds the name now was put there
  // by someone else and is not written to (O_EXCL). When this fails, the
  // next line tries again.
  void reopen() {
    if (fd >= 0) ::close(fd);
    fd = open_private_file(path.c_str(), O_CREAT | O_EXCL);
    size = 0;
    g_cut_line.store(false, std::memory_order_relaxed);
  }

  // Keeps at most the file and one backup of about 10 MiB each: past the
  // limit the file becomes "<path>.1" (replacing the one before) and a new
  // file starts. A file removed meanwhile (ENOENT) has freed its name all
  // the same. When the rename fails otherwise the file starts over in
  // place, so the log never outgrows its bound.
  void roll() {
    const std::string backup = path + ".1";
    if (::rename(path.c_str(), backup.c_str()) == 0 || errno == ENOENT) {
      reopen();
    } else if (::ftruncate(fd, 0) == 0) {
      size = 0;
      g_cut_line.store(false, std::memory_order_relaxed);
    }
  }

  // A file removed under the process (a /tmp cleaner, an operator, another
  // process's clean-up) would take every later line with it: it has no link
  // left then. Looked at once a second at most, at the first line of a new
  // second (`now`), so that a line costs no more.
  void look(time_t now) {
    if (now == looked_at) return;
    looked_at = now;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 0 && makes_the_file()) reopen();
  }

  // `line` is one record with a line end in front, which is written only
  // when the file ends inside a line cut short: the record then starts a
  // line of its own, in the same one write that keeps lines of several
  // threads and processes from mixing.
  void write_line(const std::string& line, time_t now) {
    if (path.empty()) return;
    look(now);
    if (fd < 0 && makes_the_file()) reopen();
    if (fd < 0) return;
    const size_t skip = g_cut_line.load(std::memory_order_relaxed) ? 0 : 1;
    const char* p = line.data() + skip;
    size_t left = line.size() - skip;
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a full disk loses the line, not the log
      g_cut_line.store(p[n - 1] != '\n', std::memory_order_relaxed);
      p += n;
      left -= static_cast<size_t>(n);
      size += n;
    }
    if (size > kMaxLogSize) roll();
  }
};

LogFile& log_file() {
  static LogFile* file = [] {
    auto* made = new LogFile;
    // A forked child logs too (its refusals): it must never find the lock
    // held by a thread it does not have, nor a line half written. Last: a
    // line may be logged under another such lock.
    hold_across_forks(made->mu, true);
    return made;
  }();
  return *file;
}

// "%Y-%m-%d %H:%M:%S" in local time, remade once a second per thread.
const char* local_stamp(time_t now) {
  thread_local time_t stamp_second = -1;
  thread_local char stamp[32];
  if (now != stamp_second) {
    struct tm local;
    if (!to_local_time(now, local) || strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local) == 0)
      stamp[0] = '\0';
    stamp_second = now;
  }
  return stamp;
}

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
// possibly while the crashed thread holds the allocator's or the log's lock:
// so no allocation, no lock and no write_log_line. The line, in the log's
// own layout, goes to the log file with one write(2) on a descriptor opened
// here with the log's own checks (open, fstat, fcntl, fchmod, write and
// close are async-signal-safe): the name may hold something else by now,
// or nothing, and then the line starts the log anew. The time uses the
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
  if (g_cut_line.load(std::memory_order_relaxed)) line.put("\n");  // ends a line cut short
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
  line.put(" version: ");
  line.put(kCoreVersion);
  line.put(" date: ");
  line.put(kBuildDate);
  if (line.size == sizeof line.text) --line.size;
  line.text[line.size++] = '\n';
  const int fd = open_private_file(g_log_path, O_CREAT);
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
    if (to_local_time(now, local)) g_utc_offset_seconds = local.tm_gmtoff;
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

const char* log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Off:
      break;
  }
  return "OFF";
}

const char* log_file_path() { return g_log_path; }

bool log_enabled(LogLevel level) {
  return level != LogLevel::Off && static_cast<int>(level) >= g_threshold.load(std::memory_order_relaxed);
}

void set_log_threshold(LogLevel level) { g_threshold.store(static_cast<int>(level), std::memory_order_relaxed); }

void write_log_line(LogLevel level, const std::string& text) {
  // The layout "[%D{%Y-%m-%d %X}][%p] %m%n": local date and time, level,
  // message; the line end in front is LogFile::write_line's.
  const time_t now = ::time(nullptr);
  std::string line;
  line.reserve(text.size() + 41);
  line += "\n[";
  line += local_stamp(now);
  line += "][";
  line += log_level_name(level);
  line += "] ";
  const size_t message_at = line.size();
  if (has_line_breaking_control(text))
    append_one_line(line, text);
  else
    line += text;
  line += '\n';
  LogFile& f = log_file();
  std::lock_guard<std::mutex> lock(f.mu);
  f.write_line(line, now);
  if (f.sinks.empty()) return;
  const std::string message = line.substr(message_at, line.size() - message_at - 1);
  for (LogSink* sink : f.sinks) sink->line(level, message);
}

void add_log_sink(LogSink* sink) {
  LogFile& f = log_file();
  std::lock_guard<std::mutex> lock(f.mu);
  f.sinks.push_back(sink);
}

void remove_log_sink(LogSink* sink) {
  LogFile& f = log_file();
  std::lock_guard<std::mutex> lock(f.mu);
  f.sinks.erase(std::remove(f.sinks.begin(), f.sinks.end(), sink), f.sinks.end());
}

std::string nowstring() {
  time_t now = time(nullptr);
  struct tm tmv;
  to_local_time(now, tmv);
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
  if (!file) return;
  LogFile& f = log_file();
  std::lock_guard<std::mutex> lock(f.mu);
  if (!f.path.empty()) return;
  const int fd = open_private_file(file, O_CREAT);
  if (fd < 0) return;  // the library goes on without a log
  struct stat st;
  f.size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  f.fd = fd;
  f.path = file;
  f.opened_by = ::getpid();
  snprintf(g_log_path, sizeof g_log_path, "%s", file);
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
