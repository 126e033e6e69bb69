// A host program that logs through log4cplus itself, asynchronous appending
// included, keeps every line of its own beside the library, whether it set
// its logging up before the library was loaded or after; and the library's
// lines still reach the library's own file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "child_process.h"
#include "live_platform.h"
#include "scratch_dir.h"

namespace {

using namespace std::chrono_literals;

class HostLogging : public ::testing::TestWithParam<const char*> {};

TEST_P(HostLogging, KeepsEveryLineBesideTheLibrary) {
  kqfake::LivePlatform platform;
  ASSERT_TRUE(platform.start());
  kqfake::ScratchDir dir("kq-log-host");
  ASSERT_FALSE(dir.path().empty());
  const std::string host_log = dir.path() + "/host.log";
  kqfake::ChildProcess host;
  ASSERT_TRUE(host.start({KQ_LOG_HOST, KQ_PUBLIC_LIBRARY, host_log, GetParam(), platform.address()}));
  const std::string out = host.read_until("");
  int status = 0;
  ASSERT_TRUE(host.wait(60s, status)) << "the host did not end";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << out;
  EXPECT_NE(out.find("init 0\n"), std::string::npos) << out;

  std::set<std::string> lines;
  size_t count = 0;
  std::ifstream in(host_log);
  for (std::string line; std::getline(in, line); ++count) lines.insert(line);
  EXPECT_EQ(count, 4u * 5000u);
  for (int t = 0; t < 4; ++t)
    for (int n = 0; n < 5000; ++n)
      ASSERT_TRUE(lines.count("host " + std::to_string(t) + " " + std::to_string(n))) << t << " " << n;

  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("library (/tmp/kqsdk\\.[^\\n]+\\.log)\\n"))) << out;
  std::ifstream library_file(m[1].str());
  std::stringstream library_log;
  library_log << library_file.rdbuf();
  std::remove(m[1].str().c_str());
  EXPECT_TRUE(std::regex_search(library_log.str(),
                                std::regex(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\[INFO\] core-version: )")))
      << library_log.str();
  EXPECT_EQ(library_log.str().find("host 0 "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SetUp, HostLogging, ::testing::Values("before", "after"));

}  // namespace
