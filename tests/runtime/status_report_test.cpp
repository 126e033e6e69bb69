// Strategy-status reports and the keep-alive, against a real gRPC server.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/config.h"
#include "fake_server.h"
#include "kqcsdk.h"
#include "log_capture.h"
#include "runtime/worker.h"
#include "runtime/worker_internal.h"
#include "strategy_fakes.h"
#include "trade.service.grpc.pb.h"

namespace {

using kqfake::Response;

// How long a case waits for what must come: reached only by a fault.
constexpr auto kBound = std::chrono::seconds(60);

class FakeTradeAccountStatus : public trade::api::TradeService::Service {
 public:
  kqfake::Script script;
  KQ_FAKE_UNARY(GetAccountStatus, trade::api::GetAccountStatusReq, core::api::AccountStatus)
};

class StatusReport : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add(&strategy_);
    server_.add(&trade_);
    ASSERT_TRUE(server_.start());
    kq::CConfig* cfg = kq::get_config();
    cfg->mode = 1;
    cfg->term_serv_addr = server_.address();
    cfg->strategy_id = "strategy-7f3a";
    cfg->set_token("tok-123");
    strategy_.script.set_default("SetStrategyStatuses", Response::ok(google::protobuf::Empty()));
    trade_.script.set_default("GetAccountStatus", Response::ok(core::api::AccountStatus()));
    kq::set_worker_intervals_for_tests(100, 40);
  }

  kqfake::FakeStrategy strategy_;
  FakeTradeAccountStatus trade_;
  kqfake::FakeServer server_;
};

TEST_F(StatusReport, FirstReportOnCallerThreadThenPeriodicUntilStop) {
  EXPECT_EQ(kq::g_work.start_strategy_status(), 0);
  ASSERT_EQ(strategy_.script.count("SetStrategyStatuses"), 1u) << "first report not sent at once";

  auto call = strategy_.script.calls("SetStrategyStatuses")[0];
  strategy::api::StrategyStatuses req;
  ASSERT_TRUE(req.ParseFromString(call.request));
  ASSERT_EQ(req.data_size(), 1);
  EXPECT_EQ(req.data(0).strategy_id(), "strategy-7f3a");
  EXPECT_EQ(req.data(0).status().state(), core::api::ConnectionStatus::State_LOGGEDIN);
  EXPECT_EQ(req.data(0).status().error().ByteSizeLong(), 0u);
  EXPECT_EQ(call.value("authorization"), "bearer tok-123");
  EXPECT_TRUE(call.values("x-code").empty());

  // The periodic reports run on the worker's timer thread only.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(strategy_.script.count("SetStrategyStatuses"), 1u);
  kq::g_work.start();
  ASSERT_TRUE(strategy_.script.wait_for_calls("SetStrategyStatuses", 4, kBound));

  // One report may be on its way as the stop lands; none starts after it
  // (four periods would show one).
  const size_t at_stop = strategy_.script.count("SetStrategyStatuses");
  kqi_stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_LE(strategy_.script.count("SetStrategyStatuses"), at_stop + 1) << "report sent after kqi_stop";
  EXPECT_EQ(trade_.script.count("GetAccountStatus"), 0u);
}

TEST_F(StatusReport, FailedReportIsLoggedAndTheNextOneStillFollows) {
  kqtest::LogCapture log;
  strategy_.script.push("SetStrategyStatuses", Response::fail(grpc::StatusCode::UNAVAILABLE, "term down"));
  EXPECT_EQ(kq::g_work.start_strategy_status(), -1);
  auto lines = log.lines("ERROR", "SetStrategyStatuses: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "SetStrategyStatuses: 14, term down");
  EXPECT_EQ(kq::send_strategy_status(), 0);
  kq::g_work.start();
  EXPECT_TRUE(strategy_.script.wait_for_calls("SetStrategyStatuses", 3, kBound));
}

// A stop while the service holds a report ends it as the run ends: the
// log's ERROR lines stay for failures (a demo counts them). The service
// holds the report until the call has returned, so only the stop can end
// it (a fault would see the answer after a minute).
TEST_F(StatusReport, AReportThatAStopCutsShortIsNoError) {
  kqtest::LogCapture log;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  strategy_.script.push("SetStrategyStatuses",
                        Response::compute([released](const std::string&, std::string* reply) {
                          released.wait_for(kBound);
                          *reply = google::protobuf::Empty().SerializeAsString();
                          return grpc::Status::OK;
                        }));
  std::thread stopper([this] {
    EXPECT_TRUE(strategy_.script.wait_for_calls("SetStrategyStatuses", 1, kBound));
    kqi_stop();
  });
  EXPECT_EQ(kq::send_strategy_status(), -1) << "the stop did not end the report";
  release.set_value();
  stopper.join();
  EXPECT_TRUE(log.lines("ERROR", "SetStrategyStatuses").empty());
  EXPECT_EQ(log.lines("INFO", "SetStrategyStatuses interrupted by kqi_stop").size(), 1u);
}

TEST_F(StatusReport, KeepAliveWaitsForDiscoveryThenPollsAccountStatus) {
  kqtest::LogCapture log;
  kq::get_config()->addr_query_ok = false;
  trade_.script.push("GetAccountStatus", Response::fail(grpc::StatusCode::INTERNAL, "no account"));
  kq::g_work.start_keep_alive();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(trade_.script.count("GetAccountStatus"), 0u) << "called before discovery succeeded";

  kq::get_config()->addr_query_ok = true;
  ASSERT_TRUE(trade_.script.wait_for_calls("GetAccountStatus", 3, kBound));
  for (const auto& call : trade_.script.calls("GetAccountStatus")) {
    EXPECT_TRUE(call.request.empty()) << "request has fields set";
    EXPECT_EQ(call.value("authorization"), "bearer tok-123");
    EXPECT_TRUE(call.values("x-code").empty());
  }
  auto warns = log.lines("WARN", "keepalive fail: ");
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_EQ(warns[0], "keepalive fail: 13, no account");
  EXPECT_EQ(strategy_.script.count("SetStrategyStatuses"), 0u);
}

}  // namespace
