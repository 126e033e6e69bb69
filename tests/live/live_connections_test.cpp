// kqi_connect and the connection callbacks against real mosquitto brokers:
// credentials, trade and control topics, recorded market data, servers that
// are down at start, and reconnection with re-subscription: each client's
// on its own, with the credentials current at the time, and each topic on
// the one client that holds it.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <future>
#include <random>
#include <thread>

#include "core/config.h"
#include "core/errors.h"
#include "data.pb.h"
#include "discovery/token.h"
#include "fake_server.h"
#include "kqcsdk.h"
#include "live/live_connections.h"
#include "live/live_hooks.h"
#include "live/live_internal.h"
#include "live/mqtt_client.h"
#include "live/subscribe_manage.h"
#include "live_test_util.h"
#include "mosquitto.h"
#include "mqtt_stand_in.h"
#include "raw_listener.h"
#include "runtime/runtime_state.h"
#include "session_fakes.h"

using namespace std::chrono_literals;
using livetest::count_named;
using livetest::Event;

namespace {

// How long a case waits for what must come: reached only by a fault.
constexpr auto kBound = 60s;

kq::CConfig* setup_config(const std::string& token) {
  kq::CConfig* cfg = kq::get_config();
  cfg->set_token(token.c_str());
  cfg->strategy_id = "S1";
  cfg->orgcode = "ORG";
  kq::AccountList accounts;
  for (const char* id : {"A1", "A2"}) {
    kq::AccountidCtx a;
    a.account_id = id;
    accounts.push_back(a);
  }
  kq::g_account_ids.replace(accounts);
  livetest::install_direct_recorder();
  return cfg;
}

kq::CConfig::DsLiveService server(const std::string& uri, std::vector<std::string> exchanges, bool wildcard = false) {
  kq::CConfig::DsLiveService s;
  s.uri = uri;
  s.exchanges = std::move(exchanges);
  s.wildcard = wildcard;
  return s;
}

kqfake::Mosquitto::Options one_listener() {
  kqfake::Mosquitto::Options o;
  o.listeners = 1;
  return o;
}

std::string tick_bytes(const std::string& symbol, int64_t seq = 0) {
  data::api::Tick t;
  t.set_symbol(symbol);
  t.set_cum_volume(seq);
  return t.SerializeAsString();
}

std::string error_event(int code) { return std::to_string(code) + "|" + kqi_strerror(code); }

bool has(const std::vector<Event>& ev, const std::string& name, const std::string& data) {
  for (const auto& e : ev)
    if (e.name == name && e.data == data) return true;
  return false;
}

// Publishes, waits for the `expected` events, and collects whatever else
// the library queues within a short while (copies, or what should have
// been dropped, would come with them).
std::vector<Event> publish_and_collect(livetest::Publisher& pub,
                                       const std::vector<std::pair<std::string, std::string>>& msgs,
                                       size_t expected) {
  for (const auto& [t, p] : msgs) EXPECT_TRUE(pub.publish(t, p)) << t;
  std::vector<Event> got;
  livetest::wait_events(got, [&](const auto& e) { return e.size() >= expected; }, kBound);
  std::this_thread::sleep_for(300ms);
  for (auto& e : livetest::drain_queue()) got.push_back(e);
  return got;
}

// After a data server restarted: publishes a tick of SHSE.600000 every
// 100 ms from a connection of its own until the library queues one, for at
// most `limit`. The events seen meanwhile go to `seen`.
bool ticks_flow_again(const std::string& uri, const std::string& user, const std::string& password,
                      std::chrono::milliseconds limit, std::vector<Event>& seen) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  livetest::Publisher pub(uri, user, password);
  while (std::chrono::steady_clock::now() < deadline) {
    EXPECT_TRUE(pub.publish("pb/data.api.Tick/SHSE/600000", tick_bytes("SHSE.600000")));
    for (auto& e : livetest::drain_queue(100ms)) seen.push_back(std::move(e));
    if (count_named(seen, "data.api.Tick") > 0) return true;
  }
  return false;
}

// The MQTT user name of every connection the library makes.
const char* const kSdkUser = "sdk-lang=c++|sdk-version=3.9.3|sdk-arch=64|sdk-os=linux-x86_64";

}  // namespace

TEST(LiveConnections, ConnectsEveryServerWithItsCredentialsAndSubscribesItsTopics) {
  kqfake::Mosquitto::Options opt;
  opt.listeners = 3;  // two live-data servers and the trade server
  opt.allow_anonymous = false;
  opt.users = {{kSdkUser, "bearer tok"}, {"test_connect", "bearer tok"}, {"pub", "pub"}};
  kqfake::Mosquitto broker(opt);
  ASSERT_TRUE(broker.start());

  kq::CConfig* cfg = setup_config("tok");
  cfg->ds_live_services = {server(broker.uri(0), {"SHSE"}), server(broker.uri(1), {}, true)};
  cfg->term_sub_addr = broker.uri(2);
  kq::g_subscribe_manage.subscribe("SHSE.600000,SZSE.000001", "tick");

  ASSERT_EQ(kqi_connect(), 0);
  EXPECT_STREQ(kq::get_sdk_info(), kSdkUser);
  EXPECT_EQ(cfg->ds_live_services[0].use_encrypted_token, 0);

  auto direct = livetest::direct_events().snapshot();
  ASSERT_EQ(direct.size(), 3u);
  EXPECT_EQ(direct[0].name, "md-connected");
  EXPECT_EQ(direct[0].data, "exechanges: [SHSE]");
  EXPECT_EQ(direct[1].name, "md-connected");
  EXPECT_EQ(direct[1].data, "exechanges: [ALL]");
  EXPECT_EQ(direct[2].name, "td-connected");
  EXPECT_EQ(direct[2].data, "");
  auto queued = livetest::drain_queue();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].name, "init");
  ASSERT_EQ(kq::g_mqtt_data_clients_new.size(), 2u);
  ASSERT_NE(kq::g_mqtt_trade_client_new, nullptr);

  livetest::Publisher pub(broker.uri(2), "pub", "pub");
  ASSERT_TRUE(pub.connected());
  auto got = publish_and_collect(pub,
                                 {
                                     {"pb/data.api.Tick/SHSE/600000", tick_bytes("SHSE.600000")},
                                     {"pb/data.api.Tick/SZSE/000001", tick_bytes("SZSE.000001")},
                                     {"pb/data.api.Tick/SZSE/000002", "not subscribed"},
                                     {"pb/users/u9/accounts/A1/cash", "cash"},
                                     {"pb/users/u9/accounts/A2/position", "pos"},
                                     {"pb/users/u9/accounts/A3/cash", "other account"},
                                     {"pb/users/u9/strategies/S1/parameter", "params"},
                                     {"pb/users/u9/strategies/S2/parameter", "other strategy"},
                                     {"pb/CustomizedMessage/S1", "custom"},
                                     {"json/ctl/tok", R"({"message_type":2})"},
                                 },
                                 6);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(count_named(got, "data.api.Tick"), 2u);  // each tick through the one client serving it
  EXPECT_TRUE(has(got, "core.api.Cash", "cash"));
  EXPECT_TRUE(has(got, "core.api.Position", "pos"));
  EXPECT_TRUE(has(got, "runtime-config", "params"));
  EXPECT_TRUE(has(got, "customized_message", "custom"));

  // The control topic of the data clients is the token's.
  ASSERT_TRUE(pub.publish("json/ctl/tok", R"({"message_type":1})"));
  EXPECT_TRUE(livetest::wait_until(
      [] { return kq::g_mqtt_data_clients_new[0]->stopped() && kq::g_mqtt_data_clients_new[1]->stopped(); }, kBound));
  EXPECT_FALSE(kq::g_mqtt_trade_client_new->stopped());
}

TEST(LiveConnections, SimulatedTradingOnlySubscribesOneTopicPerUsableAccount) {
  kqfake::Mosquitto broker;
  ASSERT_TRUE(broker.start());
  kq::CConfig* cfg = setup_config("tok");
  cfg->simtrade_only = true;
  kq::AccountidCtx wild;
  wild.account_id = "+";  // would widen "pb/accounts/%s/+" to every account
  kq::AccountList accounts = *kq::g_account_ids.snapshot();
  accounts.push_back(wild);
  kq::g_account_ids.replace(accounts);
  cfg->term_sub_addr = broker.uri(0);

  ASSERT_EQ(kqi_connect(), 0);  // no live-data server, nothing recorded
  EXPECT_TRUE(kq::g_mqtt_data_clients_new.empty());
  livetest::drain_queue();

  livetest::Publisher pub(broker.uri(1));
  auto got = publish_and_collect(pub,
                                 {
                                     {"pb/accounts/A1/cash", "a1"},
                                     {"pb/accounts/A2/position", "a2"},
                                     {"pb/accounts/A9/cash", "a9"},
                                     {"pb/users/u/strategies/S1/parameter", "p"},
                                     {"pb/users/u/accounts/A1/cash", "normal-mode"},
                                     {"pb/CustomizedMessage/S1", "c"},
                                 },
                                 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(has(got, "core.api.Cash", "a1"));
  EXPECT_TRUE(has(got, "core.api.Position", "a2"));
}

TEST(LiveConnections, RecordedMarketDataThatNoServerServesFailsWith2003) {
  kqfake::Mosquitto broker(one_listener());
  ASSERT_TRUE(broker.start());
  kq::CConfig* cfg = setup_config("tok");
  cfg->ds_live_services = {server(broker.uri(0), {"SZSE"})};
  cfg->term_sub_addr = broker.uri(0);
  kq::g_subscribe_manage.subscribe("SHSE.600000", "60s");

  EXPECT_EQ(kqi_connect(), kq::ERR_TOO_MANY_SYMBOLS);
  EXPECT_EQ(kq::g_mqtt_trade_client_new, nullptr);
  EXPECT_EQ(count_named(livetest::drain_queue(), "init"), 0u);
  auto direct = livetest::direct_events().snapshot();
  ASSERT_EQ(direct.size(), 1u);  // the data server only
  EXPECT_EQ(direct[0].name, "md-connected");
}

TEST(LiveConnections, EncryptedTokenOnlyForServersThatRefuseThePlainOneInEncryptedMode) {
  kqfake::Mosquitto::Options opt;
  opt.listeners = 1;
  opt.allow_anonymous = false;
  opt.users = {{kSdkUser, "ENC@@@ORG"}};
  kqfake::Mosquitto data(opt);
  kqfake::Mosquitto trade(one_listener());
  ASSERT_TRUE(data.start());
  ASSERT_TRUE(trade.start());
  kq::CConfig* cfg = setup_config("tok");
  cfg->ds_live_services = {server(data.uri(), {"SHSE"})};
  cfg->term_sub_addr = trade.uri();
  {
    std::unique_lock<std::shared_mutex> lock(cfg->token_lock);
    cfg->encrypted_token = "ENC";
  }

  cfg->use_encrypted_token = 0;
  kq::attempt_dslive_auth();
  EXPECT_EQ(cfg->ds_live_services[0].use_encrypted_token, 0);

  cfg->use_encrypted_token = 1;
  ASSERT_EQ(kqi_connect(), 0);
  EXPECT_EQ(cfg->ds_live_services[0].use_encrypted_token, 1);
  EXPECT_TRUE(kq::g_mqtt_data_clients_new.at(0)->isConnected());
}

TEST(LiveConnections, DataServerDownAtStartReportsEachAttemptUntilItAccepts) {
  kqfake::Mosquitto broker(one_listener());
  ASSERT_TRUE(broker.start());  // fixes the port
  broker.kill();
  kq::CConfig* cfg = setup_config("tok");
  cfg->ds_live_services = {server(broker.uri(), {"SHSE"})};
  cfg->term_sub_addr = broker.uri();

  auto result = std::async(std::launch::async, [] { return kqi_connect(); });
  auto errors = [] {
    size_t n = 0;
    for (const auto& e : livetest::direct_events().snapshot()) n += e.name == "error";
    return n;
  };
  ASSERT_TRUE(livetest::wait_until([&] { return errors() >= 2; }, kBound));
  EXPECT_EQ(result.wait_for(0ms), std::future_status::timeout);
  ASSERT_TRUE(broker.start());
  ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(result.get(), 0);
  auto direct = livetest::direct_events().snapshot();
  for (const auto& e : direct) {
    if (e.name == "error") {
      EXPECT_EQ(e.data, error_event(kq::ERR_CONNECT_LIVE_SERV));
    }
  }
  EXPECT_EQ(direct.back().name, "td-connected");
}

// The only data server takes every connection and never answers it. A
// kqi_stop, or a pthread_cancel of the thread in kqi_connect, while the
// token probe or the first attempt waits: that attempt ends with its
// connect timeout and no attempt follows it, also where the attempt had
// started the receive thread (which the library would otherwise try again).
struct EndCase {
  const char* name;
  size_t connections;  // the one waiting when it ends: 1 the probe's, 2 the first attempt's
  bool cancel;         // pthread_cancel, else kqi_stop
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class UnansweredServer : public ::testing::TestWithParam<EndCase> {};

TEST_P(UnansweredServer, AnEndedConnectMakesNoFurtherAttempt) {
  const EndCase& c = GetParam();
  kqfake::RawListener data(kqfake::RawListener::Mode::HoldOpen);
  ASSERT_TRUE(data.start());
  kq::CConfig* cfg = setup_config("tok");
  cfg->ds_live_services = {server("tcp://" + data.address(), {"SHSE"})};
  cfg->term_sub_addr = "tcp://" + data.address();

  std::promise<int> result;
  std::thread connecting([&] { result.set_value(kqi_connect()); });
  EXPECT_TRUE(livetest::wait_until([&] { return data.accepted().size() >= c.connections; }, kBound));
  if (c.cancel) {
    ASSERT_EQ(pthread_cancel(connecting.native_handle()), 0);
  } else {
    ASSERT_EQ(kqi_stop(), 0);
  }
  kqfake::returns_within(kBound, "the connecting thread", [&] {
    connecting.join();
    return 0;
  });
  if (!c.cancel) {
    EXPECT_EQ(result.get_future().get(), kq::ERR_CONNECT_LIVE_SERV);
  }
  EXPECT_EQ(data.accepted().size(), c.connections);
  EXPECT_EQ(count_named(livetest::direct_events().snapshot(), "md-connected"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, UnansweredServer,
                         ::testing::Values(EndCase{"StopDuringTheProbe", 1, false},
                                           EndCase{"StopDuringTheFirstAttempt", 2, false},
                                           EndCase{"CancelDuringTheProbe", 1, true},
                                           EndCase{"CancelDuringTheFirstAttempt", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
std::atomic<int> g_rebuilds{0}, g_resets{0};
}

TEST(LiveConnections, ReconnectionReportsTheGapAndSubscribesAgain) {
  livetest::install_log_recorder();
  kq::live_trade_hooks().post_trade_rebuild = [] { ++g_rebuilds; };
  kq::live_trade_hooks().reset_account_status = [] { ++g_resets; };
  kqfake::Mosquitto broker;
  ASSERT_TRUE(broker.start());
  kq::CConfig* cfg = setup_config("tok");
  cfg->ds_live_services = {server(broker.uri(0), {"SHSE"})};
  cfg->term_sub_addr = broker.uri(1);
  kq::g_subscribe_manage.subscribe("SHSE.600000", "tick");
  ASSERT_EQ(kqi_connect(), 0);
  livetest::drain_queue();
  EXPECT_EQ(g_rebuilds.load(), 1);  // the first connection loads the order cache

  broker.kill();
  std::vector<Event> seen;
  ASSERT_TRUE(livetest::wait_events(
      seen,
      [](const auto& e) {
        return has(e, "md-disconnected", "exechanges: [SHSE]") && has(e, "td-disconnected", "") &&
               has(e, "error", error_event(kq::ERR_CONNECT_LIVE_SERV)) &&
               has(e, "error", error_event(kq::ERR_CONNECT_TRADE_SERV));
      },
      kBound));
  EXPECT_TRUE(has(seen, "error", error_event(kq::ERR_DISCONNECT_LIVE_SERV)));
  EXPECT_TRUE(has(seen, "error", error_event(kq::ERR_DISCONNECT_TRADE_SERV)));
  EXPECT_EQ(g_resets.load(), 1);

  // Meanwhile the strategy subscribes more; the reconnection takes it in.
  kq::g_subscribe_manage.subscribe("SHSE.600001", "60s");
  ASSERT_TRUE(broker.restart());
  seen.clear();
  ASSERT_TRUE(livetest::wait_events(
      seen, [](const auto& e) { return has(e, "md-connected", "exechanges: [SHSE]") && has(e, "td-connected", ""); },
      kBound));
  // The trade topics are subscribed before the rebuild is asked for, the
  // data client's two topics once its summary says so.
  ASSERT_TRUE(livetest::wait_until([] { return g_rebuilds.load() == 2; }, kBound));
  ASSERT_TRUE(livetest::wait_until(
      [] {
        const auto lines = livetest::log_lines();
        return std::count(lines.begin(), lines.end(), "[SHSE] 订阅成功个数:[2], 订阅失败个数:[0]") > 0;
      },
      kBound));
  livetest::drain_queue();

  livetest::Publisher pub(broker.uri(0));
  auto got = publish_and_collect(pub,
                                 {
                                     {"pb/data.api.Tick/SHSE/600000", tick_bytes("SHSE.600000")},
                                     {"pb/data.api.Bar/60s/SHSE/600001", "bar"},
                                     {"pb/users/u/accounts/A2/cash", "cash"},
                                 },
                                 3);
  EXPECT_EQ(count_named(got, "data.api.Tick"), 1u);
  EXPECT_TRUE(has(got, "data.api.Bar", "bar"));
  EXPECT_TRUE(has(got, "core.api.Cash", "cash"));
  EXPECT_TRUE(kq::g_running.load());
}

TEST(LiveConnections, TokenStaysOutOfTheLogAndAnUnusableTokenGetsNoControlTopic) {
  livetest::install_log_recorder();
  kqfake::Mosquitto broker;
  ASSERT_TRUE(broker.start());
  const std::string token = "SECRET#TOKEN";
  setup_config(token);
  kq::CConfig* cfg = kq::get_config();
  cfg->ds_live_services = {server(broker.uri(0), {"SHSE"})};
  cfg->term_sub_addr = broker.uri(1);
  ASSERT_EQ(kqi_connect(), 0);
  ASSERT_TRUE(broker.restart());  // the reconnection path subscribes the control topic again
  std::vector<Event> seen;
  ASSERT_TRUE(livetest::wait_events(seen, [](const auto& e) { return count_named(e, "md-connected") == 1; }, kBound));
  // The reconnection's control topic was refused, as the first one was.
  auto ctl_warnings = [] {
    const auto lines = livetest::log_lines();
    return std::count(lines.begin(), lines.end(), "subscribe ctl msg fail.");
  };
  ASSERT_TRUE(livetest::wait_until([&] { return ctl_warnings() >= 2; }, kBound));

  // "json/ctl/SECRET#TOKEN" would have been a wildcard over every control
  // topic below json/ctl/SECRET.
  livetest::Publisher pub(broker.uri(0));
  ASSERT_TRUE(pub.publish("json/ctl/SECRET/x", R"({"message_type":1})"));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(kq::g_mqtt_data_clients_new.at(0)->stopped());

  for (const auto& line : livetest::log_lines()) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
  EXPECT_EQ(ctl_warnings(), 2);
}

// The trade server comes back but refuses the strategy's topics (or never
// answers its SUBSCRIBE), so the trade client retries them without end. A
// data server that restarts meanwhile must have its data back while those
// retries go on, as when the trade server is simply down. (The MQTT library
// makes the subscriptions of all its clients one at a time and waits up to
// 5 s for each answer, so an unanswered trade SUBSCRIBE may delay the
// data's by that long.) kqi_stop ends the trade retries.
struct StuckCase {
  const char* name;
  kqfake::MqttStandIn::Subscribe answer;
};

// Names the case in test listings (and CTest names) instead of its bytes.
void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

const StuckCase kStuckCases[] = {{"RefusesTheTopics", kqfake::MqttStandIn::Subscribe::Refuse},
                                 {"NeverAnswers", kqfake::MqttStandIn::Subscribe::Ignore}};

// A live-data server (a broker) and the trade server (the stand-in, whose
// answer to SUBSCRIBE the case sets), both configured and up.
class TradeStandIn : public ::testing::TestWithParam<StuckCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.start());
    ASSERT_TRUE(trade.start());
    kq::CConfig* cfg = setup_config("tok");
    cfg->ds_live_services = {server(data.uri(), {"SHSE"})};
    cfg->term_sub_addr = trade.uri();
  }

  kqfake::Mosquitto data{one_listener()};
  kqfake::MqttStandIn trade;
};

class StuckTradeServer : public TradeStandIn {};

TEST_P(StuckTradeServer, DataServerRestartIsNotHeldByTheTradeRetries) {
  kq::g_subscribe_manage.subscribe("SHSE.600000", "tick");
  ASSERT_EQ(kqi_connect(), 0);
  livetest::drain_queue();

  trade.set_subscribe(GetParam().answer);
  const int granted = trade.subscribes();
  trade.drop_connections();
  // The trade client is back and its re-subscription is under way.
  ASSERT_TRUE(livetest::wait_until([&] { return trade.subscribes() > granted; }, kBound));

  ASSERT_TRUE(data.restart());
  std::vector<Event> seen;
  ASSERT_TRUE(ticks_flow_again(data.uri(), "", "", kBound, seen));
  EXPECT_TRUE(has(seen, "md-connected", "exechanges: [SHSE]"));
  // The trade retries were still going when the data came back: they ended
  // nothing and held nothing up.
  const int at_data_back = trade.subscribes();
  EXPECT_TRUE(livetest::wait_until([&] { return trade.subscribes() > at_data_back; }, kBound));
  if (GetParam().answer != kqfake::MqttStandIn::Subscribe::Refuse) return;

  const int before_stop = trade.subscribes();
  ASSERT_EQ(kqi_stop(), 0);
  std::this_thread::sleep_for(2500ms);
  EXPECT_LE(trade.subscribes(), before_stop + 1);  // one attempt may have been under way
}

INSTANTIATE_TEST_SUITE_P(TradeServer, StuckTradeServer, ::testing::ValuesIn(kStuckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A trade server that takes the connection but refuses the strategy's
// topics, or never answers its SUBSCRIBE: kqi_connect keeps trying them,
// and the strategy hears of every failed attempt as it would of a server
// that refused the connection. A stop ends the wait with the trade
// server's code, and the connection is not reported up: no "td-connected",
// no "init".
class TradeTopicsNeverAccepted : public TradeStandIn {};

TEST_P(TradeTopicsNeverAccepted, ConnectReportsEachAttemptAndAStopEndsItWith1100) {
  trade.set_subscribe(GetParam().answer);
  auto result = std::async(std::launch::async, [] { return kqi_connect(); });
  auto trade_errors = [] {
    size_t n = 0;
    for (const auto& e : livetest::direct_events().snapshot())
      n += e.name == "error" && e.data == error_event(kq::ERR_CONNECT_TRADE_SERV);
    return n;
  };
  // On to the stop either way: it ends the call that the future waits for.
  EXPECT_TRUE(livetest::wait_until([&] { return trade_errors() >= 2; }, kBound));
  EXPECT_EQ(result.wait_for(0ms), std::future_status::timeout);
  ASSERT_EQ(kqi_stop(), 0);
  ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(result.get(), kq::ERR_CONNECT_TRADE_SERV);

  const auto direct = livetest::direct_events().snapshot();
  EXPECT_TRUE(has(direct, "md-connected", "exechanges: [SHSE]"));
  EXPECT_EQ(count_named(direct, "td-connected"), 0u);
  for (const auto& e : direct) {
    if (e.name == "error") {
      EXPECT_EQ(e.data, error_event(kq::ERR_CONNECT_TRADE_SERV));
    }
  }
  EXPECT_EQ(count_named(livetest::drain_queue(), "init"), 0u);
}

INSTANTIATE_TEST_SUITE_P(TradeServer, TradeTopicsNeverAccepted, ::testing::ValuesIn(kStuckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Encrypted-token mode: the data server restarts accepting only the token
// that the token service hands out now. The reconnection must offer that
// one, whether the renewal came with the token's lifetime or has to be
// asked for because the server refused the old token.
struct TokenCase {
  const char* name;
  int first_expires_in;         // the first token's lifetime in seconds
  bool renewed_before_restart;  // the lifetime renews it before the restart
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class RenewedToken : public ::testing::TestWithParam<TokenCase> {
 protected:
  void SetUp() override {
    auth_server.add(&tokens);
    ASSERT_TRUE(auth_server.start());
  }
  void hand_out(const std::string& token, int expires_in) {
    auth::api::GetEncryptedTokenRsp rsp;
    rsp.set_encrypted_token(token);
    rsp.set_expires_in(expires_in);
    tokens.script.set_default("GetEncryptedToken", kqfake::Response::ok(rsp));
  }

  kqfake::FakeTokenService tokens;
  kqfake::FakeServer auth_server;
};

TEST_P(RenewedToken, ReconnectionOffersTheCurrentToken) {
  livetest::install_log_recorder();
  kqfake::Mosquitto::Options opt = one_listener();
  opt.allow_anonymous = false;
  opt.users = {{kSdkUser, "enc-1@@@ORG"}, {"pub", "pub"}};
  kqfake::Mosquitto data(opt);
  kqfake::Mosquitto trade(one_listener());
  ASSERT_TRUE(data.start());
  ASSERT_TRUE(trade.start());

  kq::CConfig* cfg = setup_config("tok");
  cfg->user_center_addr = auth_server.address();
  cfg->use_encrypted_token = 1;
  hand_out("enc-1", GetParam().first_expires_in);
  ASSERT_EQ(kq::get_encrypted_token(), 0);
  kq::start_update_encryped_token();
  cfg->ds_live_services = {server(data.uri(), {"SHSE"})};
  cfg->term_sub_addr = trade.uri();
  kq::g_subscribe_manage.subscribe("SHSE.600000", "tick");
  ASSERT_EQ(kqi_connect(), 0);
  ASSERT_EQ(cfg->ds_live_services[0].use_encrypted_token, 1);
  livetest::drain_queue();

  hand_out("enc-2", 3600);
  if (GetParam().renewed_before_restart) {
    ASSERT_TRUE(livetest::wait_until([&] { return cfg->token_state().encrypted_token == "enc-2"; }, kBound));
  }
  data.options().users = {{kSdkUser, "enc-2@@@ORG"}, {"pub", "pub"}};
  ASSERT_TRUE(data.restart());
  std::vector<Event> seen;
  EXPECT_TRUE(ticks_flow_again(data.uri(), "pub", "pub", kBound, seen));
  EXPECT_TRUE(has(seen, "md-connected", "exechanges: [SHSE]"));
  EXPECT_EQ(cfg->token_state().encrypted_token, "enc-2");

  for (const auto& line : livetest::log_lines()) EXPECT_EQ(line.find("enc-"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Renewal, RenewedToken,
                         ::testing::Values(TokenCase{"ByItsLifetime", 2, true},
                                           TokenCase{"AfterTheServerRefusedTheOldOne", 3600, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Discovery lists A for SHSE and SZSE and B for SZSE too; both publish every
// SZSE tick. A holds SZSE.O1: subscribed, re-subscribed after both restart
// and unsubscribed there only, so each tick arrives once and the
// unsubscription ends the data.
TEST(LiveConnections, OverlappingDataServersHoldEachTopicOnOneClient) {
  kqfake::Mosquitto a(one_listener()), b(one_listener()), trade(one_listener());
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  ASSERT_TRUE(trade.start());
  kq::CConfig* cfg = setup_config("tok");
  cfg->mode = kq::kModeLive;
  cfg->ds_live_services = {server(a.uri(), {"SHSE", "SZSE"}), server(b.uri(), {"SZSE"})};
  cfg->term_sub_addr = trade.uri();
  kq::g_subscribe_manage.subscribe("SZSE.O1", "tick");
  ASSERT_EQ(kqi_connect(), 0);
  livetest::drain_queue();

  int64_t next_seq = 0;
  // Publishes `n` numbered ticks on both servers; returns how many times
  // each of them arrived. When they are `expected`, waits for them first.
  auto publish_on_both = [&](int n, bool expected) {
    livetest::Publisher pa(a.uri()), pb(b.uri());
    const int64_t first = next_seq;
    for (int i = 0; i < n; ++i, ++next_seq) {
      const std::string tick = tick_bytes("SZSE.O1", next_seq);
      EXPECT_TRUE(pa.publish("pb/data.api.Tick/SZSE/O1", tick));
      EXPECT_TRUE(pb.publish("pb/data.api.Tick/SZSE/O1", tick));
    }
    std::vector<Event> got;
    if (expected)
      livetest::wait_events(got, [&](const auto& e) { return count_named(e, "data.api.Tick") >= size_t(n); }, kBound);
    std::this_thread::sleep_for(300ms);  // room for copies from the other server
    for (auto& e : livetest::drain_queue()) got.push_back(std::move(e));
    std::vector<int> times(n, 0);
    for (const auto& e : got) {
      data::api::Tick t;
      if (e.name != "data.api.Tick" || !t.ParseFromString(e.data)) continue;
      if (t.cum_volume() >= first && t.cum_volume() < first + n) {
        ++times[t.cum_volume() - first];
      } else {
        ADD_FAILURE() << "tick " << t.cum_volume() << " of an earlier round";
      }
    }
    return times;
  };
  const std::vector<int> once(3, 1), never(3, 0);

  EXPECT_EQ(publish_on_both(3, true), once);

  for (kqfake::Mosquitto* broker : {&a, &b}) {
    ASSERT_TRUE(broker->restart());
    std::vector<Event> seen;
    const std::string exchanges = broker == &a ? "exechanges: [SHSE,SZSE]" : "exechanges: [SZSE]";
    ASSERT_TRUE(livetest::wait_events(seen, [&](const auto& e) { return has(e, "md-connected", exchanges); }, kBound));
  }
  // A's re-subscription is done once its ticks flow; give B's the same time.
  ASSERT_TRUE(livetest::wait_until(
      [&] {
        livetest::Publisher pa(a.uri());
        pa.publish("pb/data.api.Tick/SZSE/O1", tick_bytes("SZSE.O1", -1));
        return count_named(livetest::drain_queue(200ms), "data.api.Tick") > 0;
      },
      kBound));
  std::this_thread::sleep_for(500ms);
  livetest::drain_queue();
  EXPECT_EQ(publish_on_both(3, true), once);

  ASSERT_EQ(kqi_unsubscribe("SZSE.O1", "tick"), 0);
  EXPECT_EQ(publish_on_both(3, false), never);
}

// The strategy subscribes and unsubscribes while its data server drops the
// connection again and again; each new connection is given the registry's
// topics on the client's work thread. A change used to reach the server
// before the registry, and the re-subscription read the registry in
// between: a topic subscribed twice on one connection, one the strategy had
// just dropped subscribed again, or a new one missing. Each new connection
// ends with exactly the registry's topics (and the control topic), and no
// connection is given a topic twice.
TEST(LiveConnections, SubscriptionsRacingReconnectionsLeaveTheServerWithTheRegistry) {
  kq::set_mqtt_retry_pause_for_tests(20);
  kqfake::MqttStandIn data, trade;
  ASSERT_TRUE(data.start());
  ASSERT_TRUE(trade.start());
  data.set_answer_delay(5ms);  // a server some way off
  kq::CConfig* cfg = setup_config("tok");
  cfg->mode = kq::kModeLive;
  cfg->ds_live_services = {server(data.uri(), {"SHSE"})};
  cfg->term_sub_addr = trade.uri();
  ASSERT_EQ(kqi_connect(), 0);

  std::mt19937 pick(43);
  auto change = [&] {
    const std::string symbol = "SHSE.6000" + std::to_string(10 + pick() % 16);
    return kq::issubscribe(symbol.c_str(), "tick") ? kqi_unsubscribe(symbol.c_str(), "tick")
                                                  : kqi_subscribe(symbol.c_str(), "tick", 0);
  };
  const std::string control = "json/ctl/tok";
  kq::CMqttClient* client = kq::g_mqtt_data_clients_new.at(0);
  for (int round = 0; round < 12; ++round) {
    // Dropped between two of the strategy's requests, which start once the
    // client has seen it (a request cut off waits 5 s for its answer), and
    // made while the client connects again and re-subscribes.
    data.drop_connections();
    ASSERT_TRUE(livetest::wait_until([&] { return !client->isConnected(); }, kBound));
    for (int i = 0; i < 4 + round % 8; ++i) ASSERT_EQ(change(), 0);
    // The connected work has begun once the control topic is back; work
    // posted after it runs once it has ended.
    ASSERT_TRUE(livetest::wait_until([&] { return data.held_by_newest_connection().count(control) > 0; }, kBound));
    auto settled = std::make_shared<std::atomic<bool>>(false);
    client->post_work([settled] { settled->store(true); });
    ASSERT_TRUE(livetest::wait_until([&] { return settled->load(); }, kBound));

    std::set<std::string> wanted = kq::g_subscribe_manage.topics_snapshot();
    wanted.insert(control);
    ASSERT_EQ(data.held_by_newest_connection(), wanted) << "round " << round;
  }
  EXPECT_EQ(data.repeated_subscriptions(), 0) << "topics subscribed twice on one connection";
}
