// The setters and utilities of the C API: what each stores, its edge
// values, and the lookups that depend on discovery.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "core/config.h"
#include "core/errors.h"
#include "fake_server.h"
#include "kqcsdk.h"
#include "backtest_stand_in.h"
#include "runtime/runtime_state.h"
#include "session_fakes.h"

namespace {

// Every case in this file writes into the one process-wide configuration and none resets it, so a
// case may rely on what an earlier case left there.
kq::CConfig& cfg() { return *kq::get_config(); }

// The cases run in table order and share state: "null token keeps both" and "null strategy id"
// pass only because the case before stored "t-1" and "s-9". The thread count is clamped into
// 1..32, so 0 becomes 1, 100 becomes 32 and 8 is kept. In the version and site setters, a null or
// empty argument leaves the stored value as it was.
TEST(Settings, EachSetterStoresWhatItIsGiven) {
  // what labels a failure, call runs the setter and holds checks the configuration right after it.
  const struct {
    const char* what;
    std::function<void()> call;
    std::function<bool()> holds;
  } cases[] = {
      {"token", [] { EXPECT_EQ(kqi_set_token("t-1"), 0); },
       [] { return cfg().token == "t-1" && cfg().bearer_token == "bearer t-1"; }},
      {"null token keeps both", [] { EXPECT_EQ(kqi_set_token(nullptr), 0); },
       [] { return cfg().token == "t-1" && cfg().bearer_token == "bearer t-1"; }},
      {"apitoken", [] { kqi_set_apitoken("api"); }, [] { return cfg().apitoken == "api"; }},
      {"strategy id", [] { kqi_set_strategy_id("s-9"); }, [] { return cfg().strategy_id == "s-9"; }},
      {"null strategy id", [] { kqi_set_strategy_id(nullptr); }, [] { return cfg().strategy_id == "s-9"; }},
      {"empty strategy id", [] { kqi_set_strategy_id(""); }, [] { return cfg().strategy_id.empty(); }},
      {"mode any value", [] { kqi_set_mode(7); }, [] { return cfg().mode == 7; }},
      {"discovery", [] { kqi_set_serv_addr("10.0.0.1:7001"); },
       [] { return cfg().discovery_addr == "10.0.0.1:7001" && cfg().serv_addr_set; }},
      {"max wait", [] { kqi_set_max_wait_time(-5); }, [] { return cfg().max_wait_time == -5; }},
      {"threads below", [] { kqi_set_backtest_threadnum(0); }, [] { return cfg().backtest_thread_num == 1; }},
      {"threads above", [] { kqi_set_backtest_threadnum(100); }, [] { return cfg().backtest_thread_num == 32; }},
      {"threads inside", [] { kqi_set_backtest_threadnum(8); }, [] { return cfg().backtest_thread_num == 8; }},
      {"intraday", [] { kqi_set_backtest_intraday(1); }, [] { return cfg().intraday == 1; }},
      {"consistency", [] { kqi_set_mode_consistency(true); }, [] { return cfg().mode_consistency; }},
      {"version, empty arch and os kept",
       [] { kqi_set_version("9.9", "python", "", nullptr); },
       [] { return cfg().sdk_version == "9.9" && cfg().sdk_lang == "python" && cfg().sdk_arch == "64" &&
                   cfg().sdk_os == "linux-x86_64"; }},
      {"version, arch and os", [] { kqi_set_version(nullptr, nullptr, "arm64", "darwin"); },
       [] { return cfg().sdk_version == "9.9" && cfg().sdk_arch == "arm64" && cfg().sdk_os == "darwin"; }},
      {"site with nulls still sets simtrade", [] { kqi_set_serv_addr_v5(nullptr, "org", nullptr); },
       [] { return cfg().simtrade_only && cfg().orgcode == "org" && cfg().user_center_addr.empty(); }},
  };
  // Each check runs straight after its own call, before the next case changes anything.
  for (const auto& c : cases) {
    c.call();
    EXPECT_TRUE(c.holds()) << c.what;
  }
}

TEST(Settings, BacktestConfigStoresEveryValue) {
  // A stale message is set first, so reading an empty message afterwards shows that the call
  // cleared it.
  kq::set_ext_errormsg("stale");
  EXPECT_EQ(kqi_set_backtest_config("2024-01-02 09:30:00", nullptr, 5e5, 0.5, 0.0003, 5.0, 0.001, 0.1, 0.2, 1, 2, 1),
            0);
  EXPECT_STREQ(kqi_get_ext_errormsg(), "");
  EXPECT_EQ(cfg().backtest_start_time, "2024-01-02 09:30:00");
  // The null end time is stored as empty text.
  EXPECT_EQ(cfg().backtest_end_time, "");
  EXPECT_DOUBLE_EQ(cfg().initial_cash, 5e5);
  EXPECT_DOUBLE_EQ(cfg().transaction_ratio, 0.5);
  EXPECT_DOUBLE_EQ(cfg().commission_ratio, 0.0003);
  EXPECT_DOUBLE_EQ(cfg().commission_unit, 5.0);
  EXPECT_DOUBLE_EQ(cfg().slippage_ratio, 0.001);
  EXPECT_DOUBLE_EQ(cfg().option_float_margin_ratio1, 0.1);
  EXPECT_DOUBLE_EQ(cfg().option_float_margin_ratio2, 0.2);
  EXPECT_EQ(cfg().adjust, 1);
  EXPECT_EQ(cfg().match_mode, 2);
  // The cache check is expected to give 1 once these values are stored.
  EXPECT_EQ(kq::backtest_cache_check(), 1);
}

// Splitting keeps empty pieces: "a1,,b2" gives three ids, "" gives one empty id and "," gives two.
// Every id starts with conn_type -1 and no name, and the list counts as resolved.
TEST(Settings, AccountListKeepsEveryPieceInOrder) {
  const struct {
    const char* text;
    std::vector<std::string> ids;
  } cases[] = {
      {"a1,b2", {"a1", "b2"}},
      {"a1,,b2", {"a1", "", "b2"}},
      {"", {""}},
      {",", {"", ""}},
  };
  for (const auto& c : cases) {
    kqi_set_account_id(c.text);
    const auto accounts = kq::g_account_ids.snapshot();
    ASSERT_EQ(accounts->size(), c.ids.size()) << c.text;
    for (size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ((*accounts)[i].account_id, c.ids[i]);
      EXPECT_EQ((*accounts)[i].conn_type, -1);
      EXPECT_TRUE((*accounts)[i].account_name.empty());
    }
    EXPECT_TRUE(kq::g_account_ids.resolved());
  }
  // A null list leaves the previous one in place: the last case "," left two entries, hence the
  // size of 2.
  kqi_set_account_id(nullptr);
  EXPECT_EQ(kq::g_account_ids.snapshot()->size(), 2u);
}

// In live mode kqi_now is whole UTC seconds, within a second of the system clock read just before.
// kqi_now_plus is at least that value and carries a fraction.
TEST(Clock, LiveClockIsUtcAndBacktestClockIsThePlaybacks) {
  kqi_set_mode(1);
  int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  int64_t now = kqi_now();
  double plus = kqi_now_plus();
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 1);
  EXPECT_GE(plus, static_cast<double>(now));
  EXPECT_LT(plus, static_cast<double>(now) + 2.0);
  // frac is the fractional part of plus. Times 1000 it must sit on a whole number, so 0.250 gives
  // 250.0 and the value has millisecond precision.
  double frac = plus - static_cast<double>(static_cast<int64_t>(plus));
  EXPECT_NEAR(frac * 1000.0, static_cast<double>(static_cast<int64_t>(frac * 1000.0 + 0.5)), 1e-3);  // whole ms

  struct At : kqtest::BacktestStandIn {
    double clock() override { return 1700000000.75; }
  } backtest;
  kqi_set_mode(2);
  EXPECT_EQ(kqi_now(), 1700000000);
  EXPECT_DOUBLE_EQ(kqi_now_plus(), 1700000000.75);
}

TEST(Versions, FixedAndConfiguredTexts) {
  EXPECT_STREQ(kqi_get_c_version(), "3.9.3");
  // No version has been configured in this process, so the text is empty.
  EXPECT_STREQ(kqi_get_version(), "");
  EXPECT_EQ(kqi_use_dsproxy(), 0);
}

class DiscoveredSettings : public ::testing::Test {
 protected:
  // A fake server hosts discovery and the two term services. Token "tok" and the server's own
  // address are set as the discovery address.
  void SetUp() override {
    server.add(&discovery);
    server.add(&termext);
    server.add(&term);
    ASSERT_TRUE(server.start());
    kqi_set_token("tok");
    kqi_set_serv_addr(server.address().c_str());
    // Every GetEntry call fails with UNIMPLEMENTED, which the encrypted-token case relies on to
    // fall back to the plain token.
    termext.script.set_default("GetEntry", kqfake::Response::fail(grpc::StatusCode::UNIMPLEMENTED));
  }
  kqfake::FakeDiscovery discovery;
  kqfake::FakeTermext termext;
  kqfake::FakeTerm term;
  // Declared last, the server is destroyed first, before the services it hosts.
  kqfake::FakeServer server;
};

TEST_F(DiscoveredSettings, ServiceAddressLookup) {
  discovery.script.set_default("GetServices",
                               kqfake::Response::ok(kqfake::all_services_at("127.0.0.1", "4567")));
  char* out = nullptr;
  // An unknown service name gives 1010 and leaves out untouched at null.
  EXPECT_EQ(kqi_get_serv_addr("no-such-service", &out), 1010);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(kqi_get_serv_addr("ds-history-rpc", &out), 0);
  ASSERT_NE(out, nullptr);
  // A known name gives host and port from the discovery reply, joined by a colon.
  EXPECT_STREQ(out, "127.0.0.1:4567");
}

TEST_F(DiscoveredSettings, EncryptedTokenFallsBackToThePlainToken) {
  discovery.script.set_default("GetServices",
                               kqfake::Response::ok(kqfake::all_services_at("127.0.0.1", "4567")));
  EXPECT_STREQ(kqi_get_encrypted_token(), "tok");
}

TEST_F(DiscoveredSettings, FailedDiscoveryGivesEmptyTextsAndItsCode) {
  // Discovery failing with INTERNAL: both text getters give empty strings, and the address lookup
  // returns non-zero with out still null.
  discovery.script.set_default("GetServices", kqfake::Response::fail(grpc::StatusCode::INTERNAL, "down"));
  EXPECT_STREQ(kqi_get_encrypted_token(), "");
  EXPECT_STREQ(kqi_get_orgcode(), "");
  char* out = nullptr;
  EXPECT_NE(kqi_get_serv_addr("ds-history-rpc", &out), 0);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
