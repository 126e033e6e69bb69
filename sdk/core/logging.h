// The library's one log and the helpers around its log files.
//
// The library writes its log itself. log4cplus 2 starts a pool of threads as
// soon as it is loaded, and its exit waits for them; a forked child has none
// of them, so a child of any program that loaded it never exited. The pool
// is shared with a host program that logs through log4cplus itself, so the
// library could not shut it down either.
#pragma once

#include <boost/filesystem/path.hpp>
#include <sstream>
#include <string>

namespace kq {

// Ordered: a line is written when its level is at or above the threshold.
enum class LogLevel { Debug, Info, Warn, Error, Off };

// "DEBUG", "INFO", "WARN", "ERROR": the level's name in a log line.
const char* log_level_name(LogLevel level);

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

// True when a line of `level` is written (the threshold is INFO).
bool log_enabled(LogLevel level);
void set_log_threshold(LogLevel level);

// Writes one line at `level`. Every control character of `text` but the
// tab is written as a backslash escape (LF as \n, CR as \r, the others as
// \xHH): a line quotes texts of other parties (a server's status text, a
// reply), and none of them may start a line of its own that reads like the
// library's. Safe from any thread at any time, the process's exit included:
// the log is never torn down.
void write_log_line(LogLevel level, const std::string& text);

// A receiver of every line written besides the file, for the tests. It is
// called with the log's lock held, one line at a time; once
// remove_log_sink returns it is called no more.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void line(LogLevel level, const std::string& message) = 0;
};
void add_log_sink(LogSink* sink);
void remove_log_sink(LogSink* sink);

// Version constants reported in the log. The version is the project's
// (CMakeLists.txt), given by the build as KQ_SDK_VERSION.
constexpr const char* kCoreVersion = KQ_SDK_VERSION;
constexpr const char* kBuildDate = "2026-10-05";

}  // namespace kq

// Every line of the library goes through write_log_line; the text is built
// only when the level is written.
#define KQ_LOG_AT(level, expr)                         \
  do {                                                 \
    if (::kq::log_enabled(level)) {                    \
      std::ostringstream kq_log_text_;                 \
      kq_log_text_ << expr;                            \
      ::kq::write_log_line(level, kq_log_text_.str()); \
    }                                                  \
  } while (0)
#define KQ_LOG_DEBUG(expr) KQ_LOG_AT(::kq::LogLevel::Debug, expr)
#define KQ_LOG_INFO(expr) KQ_LOG_AT(::kq::LogLevel::Info, expr)
#define KQ_LOG_WARN(expr) KQ_LOG_AT(::kq::LogLevel::Warn, expr)
#define KQ_LOG_ERROR(expr) KQ_LOG_AT(::kq::LogLevel::Error, expr)
