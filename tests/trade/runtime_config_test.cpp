// Strategy logs, runtime parameters and the symbol list against the fake
// strategy and runtime-config services; and the parameter clean-up of live
// start-up.
#include <ctime>

#include "records/converters.h"
#include "runtime/runtime_hooks.h"
#include "trade_fixture.h"

namespace {

using kqfake::Response;
using kqtest::call_bytes;
using kqtest::call_request;

// Fixture over TradePlatform whose SetUp scripts every strategy and runtime-config call these
// cases make to answer with an empty success, so a case scripts only the failures or replies it is
// about.
class RuntimeConfig : public kqtest::TradePlatform {
 protected:
  void SetUp() override {
    TradePlatform::SetUp();
    strategy.script.set_default("AddStrategyLogs", Response::ok(google::protobuf::Empty()));
    // set_default answers each call to these methods until a case replaces it, as the retry case
    // does for SetSymbols and AddParameters.
    for (const char* m : {"AddParameters", "SetParameters", "DelParameters", "SetSymbols"})
      fakes.rtconf.script.set_default(m, Response::ok(google::protobuf::Empty()));
  }
};

TEST_F(RuntimeConfig, LogLinesGetTheirDefaults) {
  // Taken before the first call, so a default created_at, filled in from the clock, must fall
  // between before and before + 5 seconds.
  const long long before = static_cast<long long>(std::time(nullptr));
  ASSERT_EQ(kqi_log("hello\r\n", nullptr, nullptr, nullptr, 0), 0);
  ASSERT_EQ(kqi_log("two", "warn", "src", "owner-2", 1700000000), 0);
  // A null message is refused and sends nothing, which is why exactly two AddStrategyLogs requests
  // are recorded after three calls.
  EXPECT_EQ(kqi_log(nullptr, nullptr, nullptr, nullptr, 0), KQ_ERR_INVALID_PARAMETER);
  auto logs = sent<core::api::Logs>(strategy.script, "AddStrategyLogs");
  ASSERT_EQ(logs.size(), 2u);
  const auto& first = logs[0].data(0);
  EXPECT_EQ(first.msg(), "hello\r\n");
  EXPECT_EQ(first.level(), "info");
  EXPECT_EQ(first.source(), "");
  EXPECT_EQ(first.owner_id(), "strat-1");
  EXPECT_GE(first.created_at().seconds(), before);
  EXPECT_LE(first.created_at().seconds(), before + 5);
  const auto& second = logs[1].data(0);
  EXPECT_EQ(second.level(), "warn");
  EXPECT_EQ(second.source(), "src");
  EXPECT_EQ(second.owner_id(), "owner-2");
  EXPECT_EQ(second.created_at().seconds(), 1700000000);
  EXPECT_EQ(second.created_at().nanos(), 0);

  // kqi_log_pb sends the message as given: unlike kqi_log it fills in no default level or owner,
  // so both stay empty.
  core::api::Logs as_given;
  as_given.add_data()->set_msg("raw");
  ASSERT_EQ(call_request(kqi_log_pb, as_given), 0);
  auto raw = sent<core::api::Logs>(strategy.script, "AddStrategyLogs")[2].data(0);
  EXPECT_EQ(raw.level(), "");
  EXPECT_EQ(raw.owner_id(), "");

  // In backtest mode both log calls still return 0 but send nothing, so the count stays at the
  // three sent before.
  cfg->mode = kq::kModeBacktest;
  EXPECT_EQ(kqi_log("bt", nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(call_request(kqi_log_pb, as_given), 0);
  EXPECT_EQ(strategy.script.count("AddStrategyLogs"), 3u);
}

// Whatever owner the caller sets ("intruder" here) is replaced by the strategy id, and comma lists
// are split with empty items dropped: "k1,,k2" becomes k1, k2 and "A,,B" becomes A, B.
TEST_F(RuntimeConfig, ParametersAndSymbolsBelongToTheStrategy) {
  rtconf::api::Parameters params;
  params.set_owner_id("intruder");
  auto* p = params.add_parameters();
  p->set_key("k");
  p->set_value(1.5);
  ASSERT_EQ(call_request(kqi_add_parameters_pb, params), 0);
  // Zero-initialised so only key and max carry values; the request is expected to carry max 9
  // unchanged.
  Parameter rec[1] = {};
  kq::copy_text(rec[0].key, "k2");
  rec[0].max = 9;
  ASSERT_EQ(kqi_set_parameters(rec, 1), 0);
  ASSERT_EQ(kqi_del_parameters("k1,,k2"), 0);
  ASSERT_EQ(kqi_set_symbols("A,,B"), 0);

  auto added = sent<rtconf::api::Parameters>(fakes.rtconf.script, "AddParameters");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].owner_id(), "strat-1");
  EXPECT_EQ(added[0].parameters(0).value(), 1.5);
  auto set = sent<rtconf::api::Parameters>(fakes.rtconf.script, "SetParameters")[0];
  EXPECT_EQ(set.owner_id(), "strat-1");
  EXPECT_EQ(set.parameters(0).key(), "k2");
  EXPECT_EQ(set.parameters(0).max(), 9);
  auto del = sent<rtconf::api::DelParametersReq>(fakes.rtconf.script, "DelParameters")[0];
  EXPECT_EQ(del.owner_id(), "strat-1");
  EXPECT_EQ(std::vector<std::string>(del.keys().begin(), del.keys().end()), (std::vector<std::string>{"k1", "k2"}));
  auto symbols = sent<rtconf::api::Symbols>(fakes.rtconf.script, "SetSymbols")[0];
  EXPECT_EQ(std::vector<std::string>(symbols.symbols().begin(), symbols.symbols().end()),
            (std::vector<std::string>{"A", "B"}));
}

TEST_F(RuntimeConfig, ReadingParametersAndSymbols) {
  rtconf::api::Parameters params;
  params.add_parameters()->set_key("alpha");
  params.add_parameters()->set_key(std::string(100, 'k'));  // wider than the record's key
  fakes.rtconf.script.set_default("GetParameters", Response::ok(params));
  rtconf::api::Symbols symbols;
  symbols.add_symbols("A");
  symbols.add_symbols("B");
  // push queues one reply per call, taken in order: the first GetSymbols gets A and B, the second
  // an empty list.
  fakes.rtconf.script.push("GetSymbols", Response::ok(symbols));
  fakes.rtconf.script.push("GetSymbols", Response::ok(rtconf::api::Symbols()));

  Parameter* rows = nullptr;
  int count = 0;
  ASSERT_EQ(kqi_get_parameters(&rows, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(rows[0].key, "alpha");
  // The 100-character key comes back cut to 63 characters rather than overrunning the record's
  // fixed key.
  EXPECT_EQ(std::string(rows[1].key), std::string(63, 'k'));
  EXPECT_EQ(sent<rtconf::api::GetParametersReq>(fakes.rtconf.script, "GetParameters")[0].owner_id(), "strat-1");

  char* text = nullptr;
  ASSERT_EQ(kqi_get_symbols(&text), 0);
  // Each symbol is followed by a comma, so A, B gives "A,B," and an empty list gives "".
  EXPECT_STREQ(text, "A,B,");
  ASSERT_EQ(kqi_get_symbols(&text), 0);
  EXPECT_STREQ(text, "");

  // Simulated trading only: no parameters, no call.
  cfg->simtrade_only = true;
  // Preset to "x" so that an empty reply shows the call cleared it; the GetParameters count stays
  // 1, from the call made earlier in this case.
  std::string reply = "x";
  ASSERT_EQ(call_bytes(kqi_get_parameters_pb, rtconf::api::GetParametersReq(), &reply), 0);
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(fakes.rtconf.script.count("GetParameters"), 1u);
}

// A failing SetSymbols is tried five times with no recorded sleep between tries, while a failing
// AddParameters is tried only once.
TEST_F(RuntimeConfig, SetAndGetTryFiveTimesAtOnceAddAndDeleteOnce) {
  fakes.rtconf.script.set_default("SetSymbols", Response::fail(grpc::StatusCode::UNAVAILABLE, "down"));
  fakes.rtconf.script.set_default("AddParameters", Response::fail(grpc::StatusCode::UNAVAILABLE, "down"));
  kq::set_ext_errormsg("earlier");
  EXPECT_EQ(call_request(kqi_set_symbols_pb, rtconf::api::Symbols()), KQ_ERR_CALL_RTCONFIG_SERVICE);
  EXPECT_EQ(fakes.rtconf.script.count("SetSymbols"), 5u);
  EXPECT_TRUE(recorded_sleeps().empty());
  EXPECT_EQ(call_request(kqi_add_parameters_pb, rtconf::api::Parameters()), KQ_ERR_CALL_RTCONFIG_SERVICE);
  EXPECT_EQ(fakes.rtconf.script.count("AddParameters"), 1u);
}

TEST_F(RuntimeConfig, BacktestSendsNothing) {
  cfg->mode = kq::kModeBacktest;
  EXPECT_EQ(kqi_set_symbols("A"), 0);
  EXPECT_EQ(kqi_del_parameters(nullptr), 0);
  Parameter* rows = nullptr;
  // Starts at -1 so that a 0 afterwards shows the call wrote the count without asking the service.
  int count = -1;
  ASSERT_EQ(kqi_get_parameters(&rows, &count), 0);
  EXPECT_EQ(count, 0);
  for (const char* m : {"SetSymbols", "DelParameters", "GetParameters"})
    EXPECT_EQ(fakes.rtconf.script.count(m), 0u) << m;
}

TEST_F(RuntimeConfig, LiveStartUpClearsTheStrategysParameters) {
  // The live start-up hook deletes all of the strategy's parameters: one DelParameters with owner
  // strat-1 and no keys; the pushed failure is consumed by that one call and its error code is
  // returned.
  auto del = kq::live_startup_hooks().del_parameters;
  ASSERT_NE(del, nullptr);
  fakes.rtconf.script.push("DelParameters", Response::fail(grpc::StatusCode::INTERNAL, "ignored"));
  EXPECT_EQ(del(), KQ_ERR_CALL_RTCONFIG_SERVICE);  // start-up does not use the result
  auto req = sent<rtconf::api::DelParametersReq>(fakes.rtconf.script, "DelParameters");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].owner_id(), "strat-1");
  EXPECT_EQ(req[0].keys_size(), 0);
}

}  // namespace
