// The fake fund-data and instrument services on one loopback server, the SDK
// pointed at it without discovery, retry sleeps recorded instead of slept,
// and the library's log lines captured.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "core/call_policy_internal.h"
#include "core/config.h"
#include "core/errors.h"
#include "fake_server.h"
#include "fund_fakes.h"

namespace kqtest {

class FundPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    server.add(&fund);
    ASSERT_TRUE(server.start());
    cfg = kq::get_config();
    cfg->set_token("tok-fund");
    cfg->fund_addr = server.address();
    cfg->instrument_addr = server.address();
    cfg->addr_query_ok.store(true);
    cfg->query_result = 0;
    kq::set_retry_sleep_for_tests([this](int64_t ms) {
      std::lock_guard<std::mutex> lock(sleep_mu);
      sleeps.push_back(ms);
    });
  }

  void TearDown() override { kq::set_retry_sleep_for_tests(nullptr); }

  std::vector<int64_t> recorded_sleeps() {
    std::lock_guard<std::mutex> lock(sleep_mu);
    return sleeps;
  }
  size_t count_lines(const std::string& level, const std::string& line) {
    size_t n = 0;
    for (const auto& l : log.lines(level, line)) n += l == line;
    return n;
  }

  kqfake::FakeFundData fund;
  kqfake::FakeServer server;  // stops before `fund` goes
  kq::CConfig* cfg = nullptr;
  LogCapture log;
  std::mutex sleep_mu;
  std::vector<int64_t> sleeps;
};

}  // namespace kqtest
