// The fake data platform for the query tests: history, level-2 history,
// latest-price and fundamentals fakes on one loopback server, the SDK
// pointed at it without discovery, retry sleeps recorded instead of slept,
// and the library's log lines captured.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/call_policy_internal.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "fake_server.h"
#include "fundamental_fakes.h"
#include "history_fakes.h"
#include "l2_fakes.h"
#include "latest_price_fakes.h"
#include "log_capture.h"

namespace kqtest {

class DataPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    server.add(&history);
    server.add(&l2);
    server.add(&latest);
    server.add(&fundamental);
    ASSERT_TRUE(server.start());
    cfg = kq::get_config();
    cfg->set_token("tok-data");
    point_all_services_at(server.address());
    cfg->addr_query_ok.store(true);
    cfg->query_result = 0;
    kq::set_retry_sleep_for_tests([this](int64_t ms) {
      std::lock_guard<std::mutex> lock(sleep_mu);
      sleeps.push_back(ms);
    });
    capture = std::make_unique<LogCapture>();
  }

  void TearDown() override { kq::set_retry_sleep_for_tests(nullptr); }

  void point_all_services_at(const std::string& address) {
    cfg->history_addr = address;
    cfg->history_l2_addr = address;
    cfg->separate_addr = address;
    cfg->fundamental_addr = address;
    cfg->backtest_addr = address;
  }

  std::vector<int64_t> recorded_sleeps() {
    std::lock_guard<std::mutex> lock(sleep_mu);
    return sleeps;
  }

  kqfake::FakeHistory history;
  kqfake::FakeHistoryL2 l2;
  kqfake::FakeLatestPrice latest;
  kqfake::FakeFundamental fundamental;
  kqfake::FakeServer server;
  kq::CConfig* cfg = nullptr;
  std::unique_ptr<LogCapture> capture;
  std::mutex sleep_mu;
  std::vector<int64_t> sleeps;
};

}  // namespace kqtest
