// The library's one logger ("logA") and the helpers around its log files.
#pragma once

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <boost/filesystem/path.hpp>
#include <string>

namespace kq {

// The logger every part of the library writes through. Set up on first use,
// which the library's static initialisation makes happen at load.
log4cplus::Logger& logger();

std::string nowstring();
// The log file of this process, or "" when none could be opened.
const char* log_file_path();
std::string get_log_dir(bool file);
void InitLog(const char* file);
void ClearLog();
// Removes the library's own log files and crash dumps in `dir` that were
// last modified more than 30 days ago; returns how many were removed.
int deleteFilesOlderThan30Days(const boost::filesystem::path& dir);
// True for the names the library gives its log files and dumps.
bool is_own_log_file_name(const std::string& name);

// Detached threads (MQTT, bus, timers) can still log while the process exits
// and log4cplus is torn down. Each line is counted in while it runs; once the
// library begins to unload, new lines are dropped, and the unload waits
// (bounded) for lines already inside log4cplus to leave before it goes on.
// begin_log_line() is true when the line may be written; end_log_line() must
// follow it then.
bool begin_log_line();
void end_log_line();

class LogLine {
 public:
  LogLine() : open_(begin_log_line()) {}
  ~LogLine() {
    if (open_) end_log_line();
  }
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;
  bool open() const { return open_; }

 private:
  bool open_;
};

// Version constants reported in the log. The version is the project's
// (CMakeLists.txt), given by the build as KQ_SDK_VERSION.
constexpr const char* kCoreVersion = KQ_SDK_VERSION;
constexpr const char* kBuildDate = "2026-10-05";

// Writes one line at `level` through logger(). Every control character of
// `text` but the tab is written as a backslash escape (LF as \n, CR as \r,
// the others as \xHH): a line quotes texts of other parties (a server's
// status text, a reply), and none of them may start a line of its own that
// reads like the library's.
void write_log_line(log4cplus::LogLevel level, const std::string& text, const char* file, int line);

}  // namespace kq

// Every line of the library goes through write_log_line.
#define KQ_LOG_AT(level, expr)                                                                       \
  do {                                                                                               \
    ::kq::LogLine kq_log_line_;                                                                      \
    if (kq_log_line_.open() && ::kq::logger().isEnabledFor(::log4cplus::level)) {                   \
      LOG4CPLUS_MACRO_INSTANTIATE_OSTRINGSTREAM(kq_log_text_);                                       \
      kq_log_text_ << expr;                                                                          \
      ::kq::write_log_line(::log4cplus::level, kq_log_text_.str(), __FILE__, __LINE__);              \
    }                                                                                                \
  } while (0)
#define KQ_LOG_DEBUG(expr) KQ_LOG_AT(DEBUG_LOG_LEVEL, expr)
#define KQ_LOG_INFO(expr) KQ_LOG_AT(INFO_LOG_LEVEL, expr)
#define KQ_LOG_WARN(expr) KQ_LOG_AT(WARN_LOG_LEVEL, expr)
#define KQ_LOG_ERROR(expr) KQ_LOG_AT(ERROR_LOG_LEVEL, expr)
