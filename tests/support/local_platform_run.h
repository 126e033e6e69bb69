// kq-local-platform (the program at `program`) and a broker of one listener
// for it, for a test; with a published file, in a directory of its own that
// goes with the run. Header only: the support library is built without
// GoogleTest for the local platform program itself.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "child_process.h"
#include "mosquitto.h"

namespace kqfake {

struct LocalPlatformRun {
  Mosquitto broker;
  ChildProcess platform;
  std::string program, dir, published;
  std::string address;  // "127.0.0.1:<port>" once started

  explicit LocalPlatformRun(std::string path) : program(std::move(path)) { broker.options().listeners = 1; }
  ~LocalPlatformRun() {
    if (dir.empty()) return;
    std::remove(published.c_str());
    rmdir(dir.c_str());
  }

  // Starts the platform on the started broker, ticking every `tick_ms`;
  // fails unless it says it is ready.
  ::testing::AssertionResult start(const std::string& tick_ms, bool with_file = false) {
    std::vector<std::string> argv = {program, "--mqtt-port", std::to_string(broker.port()), "--tick-ms", tick_ms};
    if (with_file) {
      char made[] = "/tmp/kqlocalplatform.XXXXXX";
      if (mkdtemp(made) == nullptr) return ::testing::AssertionFailure() << "mkdtemp failed";
      dir = made;
      published = dir + "/published.txt";
      argv.insert(argv.end(), {"--published", published});
    }
    if (!platform.start(argv)) return ::testing::AssertionFailure() << "the platform did not start";
    std::string printed = platform.read_until("\n");
    if (printed.compare(0, 6, "ready ") != 0) return ::testing::AssertionFailure() << printed;
    printed.erase(0, 6);
    address = printed.substr(0, printed.find('\n'));
    return ::testing::AssertionSuccess();
  }
};

}  // namespace kqfake
