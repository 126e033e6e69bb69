// The fake trading platform for the trading tests: the strategy,
// trade-account and gateway fakes and every trading fake on one loopback
// server, the SDK pointed at it without discovery, live mode, the strategy's
// accounts given, and retry pauses recorded instead of slept.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/call_policy_internal.h"
#include "core/config.h"
#include "core/errors.h"
#include "fake_server.h"
#include "kqcsdk.h"
#include "runtime/runtime_state.h"
#include "strategy_fakes.h"
#include "trade_fakes.h"
#include "trading_fakes.h"

namespace kqtest {

class TradePlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    server.add(&strategy);
    server.add(&term_accounts);
    server.add(&tradegw);
    fakes.add_to(server);
    ASSERT_TRUE(server.start());
    cfg = kq::get_config();
    cfg->set_token("tok-trade");
    cfg->strategy_id = "strat-1";
    cfg->term_serv_addr = server.address();
    cfg->addr_query_ok.store(true);
    cfg->query_result = 0;
    cfg->mode = kq::kModeLive;
    use_accounts({"acc-A"});
    kq::set_retry_sleep_for_tests([this](int64_t ms) {
      std::lock_guard<std::mutex> lock(sleep_mu);
      sleeps.push_back(ms);
    });
  }

  void TearDown() override { kq::set_retry_sleep_for_tests(nullptr); }

  // The strategy's accounts as kqi_set_account_id gives them.
  static void use_accounts(const std::vector<std::string>& ids) {
    kq::AccountList list;
    for (const auto& id : ids) {
      kq::AccountidCtx rec;
      rec.account_id = id;
      list.push_back(rec);
    }
    kq::g_account_ids.replace(std::move(list));
  }

  std::vector<int64_t> recorded_sleeps() {
    std::lock_guard<std::mutex> lock(sleep_mu);
    return sleeps;
  }

  // The requests `script` recorded for `method`, parsed.
  template <class Msg>
  static std::vector<Msg> sent(const kqfake::Script& script, const std::string& method) {
    std::vector<Msg> out;
    for (const auto& call : script.calls(method)) {
      Msg m;
      EXPECT_TRUE(m.ParseFromString(call.request)) << method;
      out.push_back(std::move(m));
    }
    return out;
  }

  kqfake::FakeStrategy strategy;
  kqfake::FakeTermAccountService term_accounts;
  kqfake::FakeTradegw tradegw;
  kqfake::TradingFakes fakes;
  kqfake::FakeServer server;
  kq::CConfig* cfg = nullptr;
  std::mutex sleep_mu;
  std::vector<int64_t> sleeps;
};

// Calls a protobuf-bytes export with a message; the reply bytes on 0.
template <class Fn>
int call_bytes(Fn fn, const google::protobuf::Message& request, std::string* reply) {
  const std::string bytes = request.SerializeAsString();
  void* out = nullptr;
  int len = -1;
  int rc = fn(bytes.data(), static_cast<int>(bytes.size()), &out, &len);
  if (rc == 0 && reply) reply->assign(static_cast<const char*>(out), static_cast<size_t>(len));
  return rc;
}

template <class Fn>
int call_request(Fn fn, const google::protobuf::Message& request) {
  const std::string bytes = request.SerializeAsString();
  return fn(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace kqtest
