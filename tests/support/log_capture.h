// Collects the lines the library logs while a test runs.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/logging.h"

namespace kqtest {

class LogCapture {
 public:
  // The sink is registered for the object's whole life, so lines logged from any thread while it
  // exists are recorded. Copying is deleted because the logger holds a pointer to this object's
  // own sink_.
  LogCapture() { kq::add_log_sink(&sink_); }
  ~LogCapture() { kq::remove_log_sink(&sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Lines of `level` ("INFO", "WARN", "ERROR") that start with `prefix`.
  std::vector<std::string> lines(const std::string& level, const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(sink_.mu);
    std::vector<std::string> out;
    for (const auto& e : sink_.events)
      if (e.first == level && e.second.compare(0, prefix.size(), prefix) == 0) out.push_back(e.second);
    return out;
  }
  // Every line, whatever its level.
  std::vector<std::string> all() const {
    std::lock_guard<std::mutex> lock(sink_.mu);
    std::vector<std::string> out;
    for (const auto& e : sink_.events) out.push_back(e.second);
    return out;
  }
  // How many lines, whatever their level, read exactly `message`.
  size_t count(const std::string& message) const {
    std::lock_guard<std::mutex> lock(sink_.mu);
    size_t n = 0;
    for (const auto& e : sink_.events) n += e.second == message;
    return n;
  }
  bool has(const std::string& message) const { return count(message) > 0; }
  // Polls lines every 5 ms until at least n match or timeout_ms has passed; with n of 0 it returns
  // true at once.
  bool wait_for(const std::string& level, const std::string& prefix, size_t n, int timeout_ms) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (lines(level, prefix).size() < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  struct Sink : kq::LogSink {
    // It is mutable so that the const readers can lock it; it guards events against the logging
    // threads.
    mutable std::mutex mu;
    std::vector<std::pair<std::string, std::string>> events;
    void line(kq::LogLevel level, const std::string& message) override {
      std::lock_guard<std::mutex> lock(mu);
      // Stores the level's name, which lines compares against the caller's level string.
      events.emplace_back(kq::log_level_name(level), message);
    }
  };
  Sink sink_;
};

}  // namespace kqtest
