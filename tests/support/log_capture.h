// Collects the lines the library logs while a test runs.
#pragma once

#include <log4cplus/appender.h>
#include <log4cplus/spi/loggingevent.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/logging.h"

namespace kqtest {

class LogCapture {
 public:
  LogCapture() : appender_(new Sink) { kq::logger().addAppender(appender_); }
  ~LogCapture() { kq::logger().removeAppender(appender_); }

  // Lines of `level` ("INFO", "WARN", "ERROR") that start with `prefix`.
  std::vector<std::string> lines(const std::string& level, const std::string& prefix) const {
    auto* sink = static_cast<Sink*>(appender_.get());
    std::lock_guard<std::mutex> lock(sink->mu);
    std::vector<std::string> out;
    for (const auto& e : sink->events)
      if (e.first == level && e.second.compare(0, prefix.size(), prefix) == 0) out.push_back(e.second);
    return out;
  }
  // Every line, whatever its level.
  std::vector<std::string> all() const {
    auto* sink = static_cast<Sink*>(appender_.get());
    std::lock_guard<std::mutex> lock(sink->mu);
    std::vector<std::string> out;
    for (const auto& e : sink->events) out.push_back(e.second);
    return out;
  }
  bool wait_for(const std::string& level, const std::string& prefix, size_t n, int timeout_ms) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (lines(level, prefix).size() < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  struct Sink : log4cplus::Appender {
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> events;
    ~Sink() override { destructorImpl(); }
    void close() override {}
    void append(const log4cplus::spi::InternalLoggingEvent& e) override {
      std::string level = e.getLogLevel() >= log4cplus::ERROR_LOG_LEVEL  ? "ERROR"
                          : e.getLogLevel() >= log4cplus::WARN_LOG_LEVEL ? "WARN"
                          : e.getLogLevel() >= log4cplus::INFO_LOG_LEVEL ? "INFO"
                                                                         : "DEBUG";
      std::lock_guard<std::mutex> lock(mu);
      events.emplace_back(level, e.getMessage());
    }
  };
  log4cplus::SharedAppenderPtr appender_;
};

}  // namespace kqtest
