// kqi_init against the fake platform: which modes start anything, the order
// of discovery, account resolution and account status, and what a failing
// or slow service does to start-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/errors.h"
#include "discovery/discovery.h"
#include "fake_server.h"
#include "kqcsdk.h"
#include "live/live_hooks.h"
#include "runtime/live_queue.h"
#include "runtime/runtime_hooks.h"
#include "runtime/runtime_state.h"
#include "session_fakes.h"
#include "trade/account_status.h"
#include "trade_fakes.h"

using kqfake::Response;

namespace {

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    for (grpc::Service* s : std::initializer_list<grpc::Service*>{&discovery, &termext, &term, &strategy,
                                                                   &term_accounts, &tradegw})
      server.add(s);
    ASSERT_TRUE(server.start());
    kqi_set_token("tok");
    kqi_set_strategy_id("strat-1");
    kqi_set_serv_addr(server.address().c_str());
    discovery.script.set_default(
        "GetServices", Response::ok(kqfake::all_services_at("127.0.0.1", std::to_string(server.port()))));
    termext.script.set_default("GetEntry", Response::fail(grpc::StatusCode::UNIMPLEMENTED));
    strategy.script.set_default("SetStrategyStatuses", Response::ok(google::protobuf::Empty()));
    core::api::AccountConnections none;
    tradegw.script.set_default("GetAccountConnections", Response::ok(none));
    tradegw.script.set_default("GetAccountStatuses", Response::ok(core::api::AccountStatuses()));
    term_accounts.script.set_default("GetAccounts", Response::ok(tradeaccount::api::TradeAccounts()));
  }

  // Live start-up without the connection step: the MQTT side is exercised
  // by its own tests; here it must simply be reached.
  int init_live_without_connect() {
    kq::live_startup_hooks().connect = [](uint64_t) {
      ++connects;
      return 0;
    };
    kqi_set_mode(1);
    return kqi_init();
  }

  static inline int connects = 0;
  kqfake::FakeDiscovery discovery;
  kqfake::FakeTermext termext;
  kqfake::FakeTerm term;
  kqfake::FakeStrategy strategy;
  kqfake::FakeTermAccountService term_accounts;
  kqfake::FakeTradegw tradegw;
  kqfake::FakeServer server;
};

TEST_F(Startup, ModesOtherThanLiveStartNothing) {
  for (int mode : {0, 2}) {
    kqi_set_mode(mode);
    kq::set_ext_errormsg("old");
    EXPECT_EQ(kqi_init(), 0) << mode;
    EXPECT_STREQ(kqi_get_ext_errormsg(), "");
  }
  EXPECT_EQ(discovery.script.count("GetServices"), 0u);
  EXPECT_EQ(strategy.script.count("GetAccounts"), 0u);
  EXPECT_EQ(strategy.script.count("SetStrategyStatuses"), 0u);
  EXPECT_EQ(kq::get_message_queue()->size(), 0u);
}

TEST_F(Startup, LiveResolvesAccountsAndSeedsTheirStatus) {
  strategy.script.set_default("GetAccounts", Response::ok(kqfake::accounts_reply({"acc-A", "acc-B"})));
  tradeaccount::api::TradeAccounts tas;
  *tas.add_data() = kqfake::trade_account("acc-B", "Bee", "ch-7", 2, 3);  // only the second is known
  term_accounts.script.set_default("GetAccounts", Response::ok(tas));
  core::api::AccountConnections conns;
  for (const char* id : {"acc-A", "acc-B"}) {
    auto* acc = conns.add_data()->mutable_account();
    acc->set_account_id(id);
    acc->set_account_name(std::string("name-") + id);
  }
  tradegw.script.set_default("GetAccountConnections", Response::ok(conns));
  core::api::AccountStatuses sts;
  *sts.add_data() = kqfake::account_status("acc-B", 2);  // connected, not logged in
  tradegw.script.set_default("GetAccountStatuses", Response::ok(sts));

  ASSERT_EQ(init_live_without_connect(), 0);

  strategy::api::GetAccountsReq asked;
  ASSERT_EQ(strategy.script.count("GetAccounts"), 1u);
  ASSERT_TRUE(asked.ParseFromString(strategy.script.calls("GetAccounts")[0].request));
  EXPECT_EQ(asked.strategy_id(), "strat-1");

  const auto accounts = kq::g_account_ids.snapshot();
  ASSERT_EQ(accounts->size(), 2u);
  EXPECT_EQ((*accounts)[0].account_id, "acc-A");
  EXPECT_EQ((*accounts)[0].conn_type, -1);
  EXPECT_EQ((*accounts)[0].account_name, "");
  EXPECT_EQ((*accounts)[1].account_name, "Bee");
  EXPECT_EQ((*accounts)[1].channel_id, "ch-7");
  EXPECT_EQ((*accounts)[1].conn_type, 2);
  EXPECT_EQ((*accounts)[1].channel_type, 3);

  // Status query for all accounts, by id, in list order.
  tradegw::api::GetAccountStatusesReq status_req;
  ASSERT_TRUE(status_req.ParseFromString(tradegw.script.calls("GetAccountStatuses")[0].request));
  ASSERT_EQ(status_req.account_ids_size(), 2);
  EXPECT_EQ(status_req.account_ids(1), "acc-B");

  ASSERT_EQ(kq::g_account_status.size(), 2u);
  EXPECT_EQ(kq::g_account_status["acc-A"].status, 0);  // not in the status reply
  EXPECT_EQ(kq::g_account_status["acc-A"].account_name, "name-acc-A");
  EXPECT_EQ(kq::g_account_status["acc-B"].status, 5);

  EXPECT_EQ(connects, 1);
  // The worker's first strategy-status report goes out on this thread.
  EXPECT_GE(strategy.script.count("SetStrategyStatuses"), 1u);
}

TEST_F(Startup, CallerGivenAccountsSkipTheStrategyService) {
  kqi_set_account_id("x1,x2");
  ASSERT_EQ(init_live_without_connect(), 0);
  EXPECT_EQ(strategy.script.count("GetAccounts"), 0u);
  EXPECT_EQ(term_accounts.script.count("GetAccounts"), 0u);
  ASSERT_EQ(kq::g_account_ids.snapshot()->size(), 2u);
  EXPECT_EQ(kq::g_account_status.count("x2"), 1u);
}

TEST_F(Startup, FailedAccountQueryStopsStartUpAndIsAskedAgain) {
  strategy.script.push("GetAccounts", Response::fail(grpc::StatusCode::INTERNAL, "db down"));
  strategy.script.set_default("GetAccounts", Response::ok(kqfake::accounts_reply({"acc-A"})));

  EXPECT_EQ(init_live_without_connect(), 1015);
  EXPECT_EQ(connects, 0);
  EXPECT_FALSE(kq::g_account_ids.resolved());
  EXPECT_EQ(strategy.script.count("SetStrategyStatuses"), 0u);

  EXPECT_EQ(kqi_init(), 0);
  EXPECT_EQ(strategy.script.count("GetAccounts"), 2u);
  EXPECT_EQ(connects, 1);
}

TEST_F(Startup, FailedDiscoveryIsReturnedBeforeAnythingElse) {
  discovery.script.set_default("GetServices", Response::fail(grpc::StatusCode::INTERNAL, "no"));
  EXPECT_NE(init_live_without_connect(), 0);
  EXPECT_EQ(strategy.script.count("GetAccounts"), 0u);
  EXPECT_EQ(connects, 0);
}

TEST_F(Startup, FailedConnectionIsReturned) {
  kqi_set_account_id("x1");
  kq::live_startup_hooks().connect = [](uint64_t) { return 1200; };
  kqi_set_mode(1);
  EXPECT_EQ(kqi_init(), 1200);
  EXPECT_EQ(strategy.script.count("SetStrategyStatuses"), 0u);
}

TEST_F(Startup, SlowTradeAccountServiceDoesNotFailStartUp) {
  strategy.script.set_default("GetAccounts", Response::ok(kqfake::accounts_reply({"acc-A"})));
  tradeaccount::api::TradeAccounts tas;
  *tas.add_data() = kqfake::trade_account("acc-A", "late", "ch", 1, 1);
  // The reply is held until start-up has returned: start-up can only
  // return by giving up on it (the call's own deadline is 2 s).
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  term_accounts.script.set_default(
      "GetAccounts", Response::compute([released, answered, tas](const std::string&, std::string* reply) {
        released.wait_for(std::chrono::seconds(60));
        *answered = true;
        *reply = tas.SerializeAsString();
        return grpc::Status::OK;
      }));

  const int rc = init_live_without_connect();
  EXPECT_FALSE(answered->load()) << "start-up waited for the slow reply";
  release.set_value();
  ASSERT_EQ(rc, 0);
  const auto accounts = kq::g_account_ids.snapshot();
  ASSERT_EQ(accounts->size(), 1u);
  EXPECT_EQ((*accounts)[0].account_name, "");
  EXPECT_EQ((*accounts)[0].conn_type, -1);
}

TEST_F(Startup, EmptyAccountListCountsAsResolved) {
  strategy.script.set_default("GetAccounts", Response::ok(kqfake::accounts_reply({})));
  ASSERT_EQ(init_live_without_connect(), 0);
  EXPECT_TRUE(kq::g_account_ids.resolved());
  EXPECT_TRUE(kq::g_account_ids.snapshot()->empty());
  EXPECT_EQ(term_accounts.script.count("GetAccounts"), 0u);  // nothing to complete
}

TEST_F(Startup, AccountStatusQueriesByMode) {
  // Live: the gateway's states mapped for the user; a status without its
  // connection message reads as not logged in.
  kqi_set_mode(1);
  kqi_set_account_id("g1,g2,g3");
  // The trading channel takes the address discovery knows when first used.
  ASSERT_EQ(kq::query_data_service_addr(), 0);
  core::api::AccountStatuses sts;
  *sts.add_data() = kqfake::account_status("g1", 2);
  *sts.add_data() = kqfake::account_status("g2", 3);
  sts.add_data()->set_account_id("g3");
  tradegw.script.set_default("GetAccountStatuses", Response::ok(sts));
  AccountStatus* rows = nullptr;
  int count = -1;
  ASSERT_EQ(kqi_get_account_status(nullptr, &rows, &count), 0);
  ASSERT_EQ(count, 3);
  const int expected[] = {5, 3, 5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(rows[i].account_id), sts.data(i).account_id());
    EXPECT_EQ(rows[i].state, expected[i]) << i;
  }
  tradegw::api::GetAccountStatusesReq asked;
  ASSERT_TRUE(asked.ParseFromString(tradegw.script.calls("GetAccountStatuses")[0].request));
  EXPECT_EQ(asked.account_ids_size(), 3);  // all accounts when none is named

  // Simulated trading only: answered locally for the named ids.
  kq::get_config()->simtrade_only = true;
  ASSERT_EQ(kqi_get_account_status("A,,B", &rows, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(rows[1].account_id, "B");
  EXPECT_EQ(rows[1].state, 3);
  ASSERT_EQ(kqi_get_account_status("", &rows, &count), 0);
  EXPECT_EQ(count, 0);

  // Backtest: the strategy id is the one account.
  kqi_set_mode(2);
  ASSERT_EQ(kqi_get_account_status(nullptr, &rows, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(rows[0].account_id, "strat-1");
  Account* accounts = nullptr;
  ASSERT_EQ(kqi_get_account_info(&accounts, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(accounts[0].account_name, "strat-1");
  EXPECT_EQ(tradegw.script.count("GetAccountStatuses"), 1u);
}

// The account-status table as the trade-event routing consults it.
TEST(AccountStatusTable, OnlyChangesOfTheUserStateArePosted) {
  auto update = kq::live_trade_hooks().update_account_status;
  ASSERT_NE(update, nullptr);
  std::string name = "Acct";
  const struct {
    int state;
    bool posted;
  } steps[] = {{2, true}, {6, false}, {3, true}, {3, false}};
  for (const auto& s : steps)
    EXPECT_EQ(update("acc-1", kq::convert_account_status_to_user(s.state), name), s.posted) << s.state;

  // A lost trade stream resets the table: the next status is posted again,
  // with the name the table learnt.
  kq::live_trade_hooks().reset_account_status();
  std::string unnamed;
  EXPECT_TRUE(update("acc-1", 3, unnamed));
  EXPECT_EQ(unnamed, "Acct");
}

}  // namespace
