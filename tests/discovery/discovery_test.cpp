// Discovery, the user-centre entry and the encrypted token against real
// gRPC servers on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/errors.h"
#include "discovery/discovery.h"
#include "discovery/service_list.h"
#include "fake_server.h"
#include "kqcsdk.h"
#include "log_capture.h"
#include "raw_listener.h"
#include "session_fakes.h"
#include "watchdog.h"

using kqfake::Response;

namespace {

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    server.add(&discovery);
    server.add(&termext);
    server.add(&token);
    server.add(&term);
    server.add(&site);
    ASSERT_TRUE(server.start());
    cfg = kq::get_config();
    cfg->set_token("tok-123");
    cfg->apitoken = "api-9";
    cfg->set_discovery_addr(server.address().c_str());
    port = std::to_string(server.port());
    discovery.script.set_default("GetServices", Response::ok(kqfake::all_services_at("127.0.0.1", port)));
    termext.script.set_default("GetEntry", Response::fail(grpc::StatusCode::UNIMPLEMENTED));
  }

  // The user centre lives on the same fake server.
  void encrypted_mode(int expires_in = 3600) {
    term::api::GetEntryRsp entry;
    entry.set_addr("127.0.0.1");
    entry.set_port(server.port());
    entry.set_orgcode("org-7");
    termext.script.set_default("GetEntry", Response::ok(entry));
    auth::api::GetEncryptedTokenRsp rsp;
    rsp.set_encrypted_token("enc-1");
    rsp.set_expires_in(expires_in);
    token.script.set_default("GetEncryptedToken", Response::ok(rsp));
  }

  kqfake::FakeDiscovery discovery;
  kqfake::FakeTermext termext;
  kqfake::FakeTokenService token;
  kqfake::FakeTerm term;
  kqfake::FakeSiteDiscovery site;
  kqfake::FakeServer server;
  kq::CConfig* cfg = nullptr;
  std::string port;
};

TEST_F(Discovery, PlainTokenRunFillsEveryAddress) {
  term::api::GetTermInfoRsp info;
  info.set_orgcode("term-org");
  info.set_term_ver("1.2");
  term.script.set_default("GetTermInfo", Response::ok(info));

  ASSERT_EQ(kq::query_data_service_addr(), 0);
  const std::string addr = "127.0.0.1:" + port;
  EXPECT_EQ(cfg->fundamental_addr, addr);
  EXPECT_EQ(cfg->instrument_addr, addr);
  EXPECT_EQ(cfg->history_addr, addr);
  EXPECT_EQ(cfg->history_l2_addr, addr);
  EXPECT_EQ(cfg->term_serv_addr, addr);
  EXPECT_EQ(cfg->separate_addr, addr);
  EXPECT_EQ(cfg->term_sub_addr, "");  // not published
  EXPECT_EQ(cfg->use_encrypted_token, 0);
  EXPECT_EQ(token.script.count("GetEncryptedToken"), 0u);
  EXPECT_EQ(cfg->term_info().term_orgcode, "term-org");
  EXPECT_EQ(cfg->term_info().term_ver, "1.2");
  // No live-data server and no "ds-live-sub": one wildcard entry, empty uri.
  ASSERT_EQ(cfg->ds_live_services.size(), 1u);
  EXPECT_TRUE(cfg->ds_live_services[0].wildcard);
  EXPECT_EQ(cfg->ds_live_services[0].uri, "");

  auto entry = termext.script.calls("GetEntry").at(0);
  term::api::GetEntryReq entry_req;
  ASSERT_TRUE(entry_req.ParseFromString(entry.request));
  EXPECT_EQ(entry_req.token(), "bearer tok-123");
  auto call = discovery.script.calls("GetServices").at(0);
  EXPECT_EQ(call.value("authorization"), "bearer tok-123");
  EXPECT_EQ(call.value("grpc-metadata-x-apitoken"), "api-9");
  EXPECT_EQ(call.value("sdk-type"), "kqsdk");
  EXPECT_EQ(call.value("sdk-lang"), "c++");
  EXPECT_EQ(call.value("sdk-version"), "3.9.3");
  EXPECT_EQ(term.script.calls("GetTermInfo").at(0).value("authorization"), "bearer tok-123");

  std::string a;
  EXPECT_EQ(kq::get_data_server_addr("ds-fundamental-rpc", a), 0);
  EXPECT_EQ(a, addr);
  EXPECT_EQ(kq::get_data_server_addr("ds-fundamental-rpc-utc", a), kq::ERR_QUERY_SERVER_ADDR);
  EXPECT_EQ(discovery.script.count("GetServices"), 1u);  // ran once
}

TEST_F(Discovery, EncryptedTokenRunExchangesAndRefreshes) {
  encrypted_mode(1);  // expires at once: the refresh thread renews at its first tick
  ASSERT_EQ(kq::query_data_service_addr(), 0);
  EXPECT_EQ(cfg->use_encrypted_token, 1);
  EXPECT_EQ(cfg->orgcode, "org-7");
  EXPECT_EQ(cfg->user_center_addr, "127.0.0.1:" + port);
  EXPECT_EQ(cfg->token_state().bearer_encrypted_token, "bearer enc-1");

  auth::api::GetEncryptedTokenReq req;
  ASSERT_TRUE(req.ParseFromString(token.script.calls("GetEncryptedToken").at(0).request));
  EXPECT_EQ(req.token(), "tok-123");  // raw token, no "bearer "
  EXPECT_EQ(req.orgcode(), "org-7");
  auto info_call = term.script.calls("GetTermInfo").at(0);
  EXPECT_EQ(info_call.value("authorization"), "bearer enc-1");
  EXPECT_EQ(info_call.value("x-orgcode"), "org-7");

  auth::api::GetEncryptedTokenRsp fresh;
  fresh.set_encrypted_token("enc-2");
  fresh.set_expires_in(3600);
  token.script.set_default("GetEncryptedToken", Response::ok(fresh));
  // Deadlines, not expected durations: the refresh thread ticks once a
  // second, and a loaded machine may delay a tick by several.
  ASSERT_TRUE(token.script.wait_for_calls("GetEncryptedToken", 2, std::chrono::seconds(30)));
  for (int i = 0; i < 1500 && cfg->token_state().encrypted_token != "enc-2"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(cfg->token_state().encrypted_token, "enc-2");

  // A refused token anywhere asks for a renewal within about a second.
  const size_t before = token.script.count("GetEncryptedToken");
  cfg->token_refresh_needed.store(true);
  ASSERT_TRUE(token.script.wait_for_calls("GetEncryptedToken", before + 1, std::chrono::seconds(30)));
}

TEST_F(Discovery, FailuresMapToCodesAndAreKept) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
    int expected;
  } cases[] = {
      {"entry unauthenticated", [&] { termext.script.push("GetEntry", Response::fail(grpc::StatusCode::UNAUTHENTICATED)); }, 1000},
      {"entry unavailable", [&] { termext.script.push("GetEntry", Response::fail(grpc::StatusCode::UNAVAILABLE)); }, 1001},
      {"entry other", [&] { termext.script.push("GetEntry", Response::fail(grpc::StatusCode::INTERNAL)); }, 1024},
      {"token unavailable", [&] { encrypted_mode(); token.script.push("GetEncryptedToken", Response::fail(grpc::StatusCode::UNAVAILABLE)); }, 1025},
      {"token other", [&] { encrypted_mode(); token.script.push("GetEncryptedToken", Response::fail(grpc::StatusCode::PERMISSION_DENIED)); }, 1026},
      {"services unavailable", [&] { discovery.script.push("GetServices", Response::fail(grpc::StatusCode::UNAVAILABLE)); }, 1001},
      {"services unauthenticated", [&] { discovery.script.push("GetServices", Response::fail(grpc::StatusCode::UNAUTHENTICATED)); }, 1000},
      {"services other", [&] { discovery.script.push("GetServices", Response::fail(grpc::StatusCode::NOT_FOUND)); }, 1010},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    termext.script.set_default("GetEntry", Response::fail(grpc::StatusCode::UNIMPLEMENTED));
    c.arrange();
    EXPECT_EQ(kq::_query_data_service_addr(), c.expected);
  }
}

// Values that become request headers and that gRPC cannot send (it used to
// abort the process, printing the header with the token first): the
// caller's settings end discovery with 1027 before any call; an orgcode or
// encrypted token sent by a server is refused like a failed answer; terminal
// versions that cannot be sent are ignored.
TEST_F(Discovery, HeaderValuesThatCannotBeSentNeverReachGrpc) {
  const std::string token_before = cfg->token, api_before = cfg->apitoken, version_before = cfg->sdk_version;
  struct Case {
    const char* label;
    std::function<void()> arrange;
    int expected;
    bool any_call;
  } cases[] = {
      {"token", [&] { cfg->set_token("tok\r\nx-admin: 1"); }, 1027, false},
      {"apitoken", [&] { cfg->apitoken = "api\x01"; }, 1027, false},
      {"sdk version", [&] { cfg->sdk_version = "3.9\xe2\x80\xa8"; }, 1027, false},
      {"orgcode from the user centre", [&] {
         encrypted_mode();
         term::api::GetEntryRsp entry;
         entry.set_addr("127.0.0.1");
         entry.set_port(server.port());
         entry.set_orgcode("org\r\n7");
         termext.script.push("GetEntry", Response::ok(entry));
       }, 1024, true},
      {"encrypted token from the token service", [&] {
         encrypted_mode();
         auth::api::GetEncryptedTokenRsp rsp;
         rsp.set_encrypted_token("enc\n1");
         rsp.set_expires_in(3600);
         token.script.push("GetEncryptedToken", Response::ok(rsp));
       }, 1026, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    termext.script.clear();
    termext.script.set_default("GetEntry", Response::fail(grpc::StatusCode::UNIMPLEMENTED));
    c.arrange();
    EXPECT_EQ(kq::_query_data_service_addr(), c.expected);
    EXPECT_EQ(termext.script.count("GetEntry") > 0, c.any_call);
    EXPECT_EQ(discovery.script.count("GetServices"), 0u);
    cfg->set_token(token_before.c_str());
    cfg->apitoken = api_before;
    cfg->sdk_version = version_before;
  }
  EXPECT_EQ(cfg->token_state().encrypted_token, "");

  // The site-based run checks the caller's orgcode the same way.
  cfg->orgcode = "org\n";
  EXPECT_EQ(kq::query_data_service_addr_v5(), 1027);
  EXPECT_EQ(token.script.count("GetEncryptedToken"), 1u);  // the one of the case above only
  cfg->orgcode.clear();

  term::api::GetTermInfoRsp info;
  info.set_orgcode("term-org");
  info.set_term_ver("1.2\x7f");
  term.script.set_default("GetTermInfo", Response::ok(info));
  termext.script.set_default("GetEntry", Response::fail(grpc::StatusCode::UNIMPLEMENTED));
  EXPECT_EQ(kq::_query_data_service_addr(), 0);
  EXPECT_EQ(cfg->term_info().term_orgcode, "");
}

TEST_F(Discovery, NothingListeningFailsAtOnceAndIsNeverRetried) {
  server.stop();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kq::query_data_service_addr(), 1001);
  // A refused connection, not the 30-second deadline a wait would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_TRUE(server.start());
  cfg->set_discovery_addr(server.address().c_str());
  std::string a = "untouched";
  EXPECT_EQ(kq::get_data_server_addr("ds-history-rpc", a), 1001);
  EXPECT_EQ(a, "untouched");
  EXPECT_EQ(termext.script.count("GetEntry"), 0u);  // the kept result, no new attempt
}

// A discovery address that accepts and never answers holds the caller for
// the call's deadline; a kqi_stop from another thread ends the wait with
// 1022. An interrupted discovery is no answer of the platform's, so it is
// not kept: the next caller runs it again.
TEST_F(Discovery, StopEndsAHungDiscoveryWhichRunsAgainLater) {
  using namespace std::chrono_literals;
  kqfake::RawListener silent(kqfake::RawListener::Mode::HoldOpen);
  ASSERT_TRUE(silent.start());
  cfg->set_discovery_addr(silent.address().c_str());
  // Stopped once the call is in flight (the peer has its connection): a
  // stop made before a call never ends that call.
  std::thread stopper([&silent] {
    EXPECT_TRUE(kqfake::wait_until([&silent] { return !silent.accepted().empty(); }, 60s));
    std::this_thread::sleep_for(100ms);
    kqi_stop();
  });
  // The message is the calling thread's own: read where the call ran. Only
  // the stop ends the call so: the deadline (30 s) would say otherwise.
  std::string said;
  EXPECT_EQ(kqfake::returns_within(60s, "discovery against a silent peer",
                                   [&said] {
                                     const int rc = kq::query_data_service_addr();
                                     said = kqi_get_ext_errormsg();
                                     return rc;
                                   }),
            kq::ERR_TIMEOUT);
  stopper.join();
  EXPECT_EQ(said, "interrupted by kqi_stop");

  cfg->set_discovery_addr(server.address().c_str());
  EXPECT_EQ(kq::query_data_service_addr(), 0);
  EXPECT_EQ(discovery.script.count("GetServices"), 1u);
}

// A failed discovery says why: the call, the address it went to and what
// gRPC or the server said, with no credential in it, and says it again with
// the kept code on later calls. The log shows no credential either, and no
// line of it starts with a server's text.
TEST_F(Discovery, AFailureNamesTheAddressAndWhatHappenedWithoutSecrets) {
  const std::string quoting = "bearer tok-123 (enc-1, api-9) refused\r\n[2026-01-01 00:00:00][ERROR] forged";
  const std::string dead = kqfake::address_nobody_listens_on();
  ASSERT_FALSE(dead.empty());
  struct Case {
    const char* label;
    std::function<void()> arrange;
    int expected;
    std::vector<std::string> said;
  } cases[] = {
      {"nothing at the discovery address", [&] { cfg->set_discovery_addr(dead.c_str()); }, 1001,
       {"TermextService::GetEntry " + dead + ": UNAVAILABLE: ", "Connection refused"}},
      {"token service down",
       [&] {
         encrypted_mode();
         term::api::GetEntryRsp entry;
         entry.set_addr("127.0.0.1");
         entry.set_port(std::stoi(dead.substr(dead.find(':') + 1)));
         entry.set_orgcode("org-7");
         termext.script.set_default("GetEntry", Response::ok(entry));
       },
       1025, {"GetEncryptedToken " + dead + ": UNAVAILABLE: ", "Connection refused"}},
      {"a server quoting the credentials",
       [&] {
         encrypted_mode();
         discovery.script.set_default("GetServices", Response::fail(grpc::StatusCode::UNAUTHENTICATED, quoting));
       },
       1000, {"GetServices " + server.address() + ": UNAUTHENTICATED: bearer *** (***, ***) refused"}},
      {"the user centre quoting the credentials",
       [&] { termext.script.set_default("GetEntry", Response::fail(grpc::StatusCode::INTERNAL, quoting)); }, 1024,
       {"TermextService::GetEntry " + server.address() + ": INTERNAL: bearer *** (", ", ***) refused"}},
      {"the token service quoting the credentials",
       [&] {
         encrypted_mode();
         token.script.set_default("GetEncryptedToken", Response::fail(grpc::StatusCode::PERMISSION_DENIED, quoting));
       },
       1026, {"GetEncryptedToken " + server.address() + ": PERMISSION_DENIED: bearer *** (", ", ***) refused"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    kqtest::LogCapture log;
    cfg->set_discovery_addr(server.address().c_str());
    cfg->query_result = -1;
    termext.script.set_default("GetEntry", Response::fail(grpc::StatusCode::UNIMPLEMENTED));
    discovery.script.set_default("GetServices", Response::ok(kqfake::all_services_at("127.0.0.1", port)));
    c.arrange();
    for (int call = 0; call < 2; ++call) {
      kq::zero_ext_errormsg_buf();
      EXPECT_EQ(kq::query_data_service_addr(), c.expected);
      const std::string text = kqi_get_ext_errormsg();
      for (const auto& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << text;
      for (const char* secret : {"tok-123", "enc-1", "api-9"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
    for (const std::string& line : log.all()) {
      for (const char* secret : {"tok-123", "api-9"}) EXPECT_EQ(line.find(secret), std::string::npos) << line;
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
  }
}

// The platform knows the credentials and may quote them in what it sends
// back: the addresses, tags and versions discovery logs never show them.
TEST_F(Discovery, RepliesQuotingTheCredentialsAreLoggedWithoutThem) {
  encrypted_mode();
  term::api::GetEntryRsp entry;
  entry.set_addr("127.0.0.1");
  entry.set_port(server.port());
  entry.set_orgcode("org-tok-123");
  termext.script.set_default("GetEntry", Response::ok(entry));
  auto reply = kqfake::all_services_at("127.0.0.1", port);
  (*reply.mutable_data())["ds-live-sub"].set_address("tok-123");
  (*reply.mutable_data())["ds-live-sub"].set_port("api-9");
  (*reply.mutable_data())["term-serv-rpc"].set_name("tok-123");
  (*reply.mutable_data())["term-serv-rpc"].add_tags("enc-1");
  discovery.script.set_default("GetServices", Response::ok(reply));
  term::api::GetTermInfoRsp info;
  info.set_orgcode("tok-123");
  info.set_term_ver("enc-1");
  term.script.set_default("GetTermInfo", Response::ok(info));

  kqtest::LogCapture log;
  ASSERT_EQ(kq::query_data_service_addr(), 0);
  EXPECT_EQ(cfg->ds_live_services.at(0).uri, "tok-123:api-9");  // used as sent
  EXPECT_EQ(log.lines("INFO", "ds-live-sub = "), std::vector<std::string>{"ds-live-sub = ***:***"});
  size_t lines = 0;
  for (const std::string& line : log.all()) {
    ++lines;
    for (const char* secret : {"tok-123", "api-9", "enc-1"}) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  EXPECT_GT(lines, 5u);
}

// An address given with credentials before "@" or a token in its query:
// discovery uses it as given, but neither its log line nor a failure's
// text shows the credentials, nor any other line of the log.
TEST_F(Discovery, CredentialsInTheServiceAddressAreNeverShown) {
  const std::string at = "127.0.0.1:" + port;
  const struct {
    std::string given;
    std::string shown;
  } cases[] = {
      {"alice:pw-S3CRET@" + at, at},
      {"pw-S3CRET@" + at, at},
      {"dns:///alice:pw-S3CRET@" + at, "dns:///" + at},
      {at + "?token=S3CRET", at + "?***"},
      // A password holding '#' or '?' (gRPC quotes what comes before it as
      // a host name) or written percent-encoded (gRPC quotes it decoded).
      {"alice:S3CRET#x@" + at, at},
      {"alice:S3CRET?x@" + at, at},
      {"alice:x%40S3CRET@" + at, at},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    kqtest::LogCapture log;
    kqi_set_serv_addr(c.given.c_str());
    cfg->query_result = -1;
    kq::zero_ext_errormsg_buf();
    // Some resolvers take these forms and some refuse them: either way.
    kq::query_data_service_addr();
    const std::string said = kqi_get_ext_errormsg();
    EXPECT_EQ(said.find("S3CRET"), std::string::npos) << said;
    EXPECT_EQ(log.lines("INFO", "discovery_addr: "), std::vector<std::string>{"discovery_addr: " + c.shown});
    for (const std::string& line : log.all()) EXPECT_EQ(line.find("S3CRET"), std::string::npos) << line;
  }
}

TEST_F(Discovery, ServAddrReplacesLocalHostOfDataServicesOnly) {
  auto reply = kqfake::all_services_at("127.0.0.1", "9100");
  auto& live = (*reply.mutable_data())["ds-live-sub"];
  live.set_address("127.0.0.1");
  live.set_port("1883");
  (*reply.mutable_data())["ds-history-rpc"].set_address("10.0.0.9");
  discovery.script.set_default("GetServices", Response::ok(reply));
  cfg->serv_addr_set = true;
  cfg->set_discovery_addr(("localhost:" + port).c_str());
  ASSERT_EQ(kq::_query_data_service_addr(), 0);
  EXPECT_EQ(cfg->fundamental_addr, "localhost:9100");
  EXPECT_EQ(cfg->history_addr, "10.0.0.9:9100");  // only "127.0.0.1" is replaced
  ASSERT_EQ(cfg->ds_live_services.size(), 1u);
  EXPECT_EQ(cfg->ds_live_services[0].uri, "127.0.0.1:1883");
}

TEST_F(Discovery, SiteBasedRunUsesTheUserCentre) {
  encrypted_mode();
  cfg->simtrade_only = true;
  cfg->user_center_addr = server.address();
  cfg->orgcode = "org-5";
  cfg->site_id = "site-3";
  discovery::v5::api::SiteServices reply;
  for (const char* name : {"ds-fundamental-rpc-utc", "broker-rpc", "broker-sub", "ds-live-sub", "ds-history-rpc"}) {
    auto& s = (*reply.mutable_services())[name];
    s.set_address("127.0.0.1");
    s.set_port("77");
  }
  site.script.set_default("GetSiteServices", Response::ok(reply));
  ASSERT_EQ(kq::query_data_service_addr(), 0);
  EXPECT_EQ(cfg->term_serv_addr, "127.0.0.1:77");
  EXPECT_EQ(cfg->term_sub_addr, "127.0.0.1:77");
  EXPECT_EQ(cfg->history_addr, "127.0.0.1:77");
  EXPECT_EQ(cfg->history_l2_addr, "");
  EXPECT_EQ(cfg->separate_addr, "");
  EXPECT_EQ(term.script.count("GetTermInfo"), 0u);
  EXPECT_EQ(discovery.script.count("GetServices"), 0u);
  auto call = site.script.calls("GetSiteServices").at(0);
  EXPECT_EQ(call.value("authorization"), "bearer enc-1");
  EXPECT_EQ(call.value("x-orgcode"), "org-5");
  discovery::v5::api::GetSiteServicesReq req;
  ASSERT_TRUE(req.ParseFromString(call.request));
  EXPECT_EQ(req.site_id(), "site-3");
  EXPECT_EQ(req.encrypted_token(), "enc-1");
  std::string a;
  EXPECT_EQ(kq::get_data_server_addr("ds-history-l2-rpc", a), 0);
  EXPECT_EQ(a, "");
}

discovery::api::Service live_service(const char* scheme, std::vector<std::string> tags) {
  discovery::api::Service s;
  s.set_scheme(scheme);
  s.set_address("127.0.0.1");
  s.set_port("1883");
  for (auto& t : tags) s.add_tags(t);
  return s;
}

TEST(LiveServers, SelectionByTagsSchemeAndExchanges) {
  struct Case {
    const char* label;
    discovery::api::Service svc;
    std::vector<std::string> exchanges;  // empty: ignored
  } cases[] = {
      {"two exchanges trimmed", live_service("TCP", {"service-type:ds-live", "selected", "exch: SHSE | |SZSE  "}), {"SHSE", "SZSE"}},
      {"lower-case scheme", live_service("tcp", {"service-type:ds-live", "selected", "exch:SHSE"}), {}},
      {"not selected", live_service("TCP", {"service-type:ds-live", "exch:SHSE"}), {}},
      {"no exch tag", live_service("TCP", {"service-type:ds-live", "selected"}), {}},
      {"only bars", live_service("TCP", {"service-type:ds-live", "selected", "exch:| | "}), {}},
      {"exch inside a longer tag", live_service("TCP", {"service-type:ds-live", "selected", "x-exch:CFFEX"}), {"CFFEX"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    kq::CConfig cfg;
    discovery::api::Services reply;
    (*reply.mutable_data())["any-name"] = c.svc;
    kq::get_live_subs(cfg, reply);
    if (c.exchanges.empty()) {
      EXPECT_TRUE(cfg.ds_live_services.empty());
    } else {
      ASSERT_EQ(cfg.ds_live_services.size(), 1u);
      EXPECT_EQ(cfg.ds_live_services[0].exchanges, c.exchanges);
      EXPECT_EQ(cfg.ds_live_services[0].uri, "127.0.0.1:1883");
      EXPECT_FALSE(cfg.ds_live_services[0].wildcard);
    }
  }
}

TEST(ConfigObject, DefaultsAndAddressHelpers) {
  kq::CConfig cfg;
  EXPECT_EQ(cfg.sdk_version, "3.9.3");
  EXPECT_EQ(cfg.discovery_addr, "127.0.0.1:7001");
  EXPECT_EQ(cfg.initial_cash, 1000000.0);
  EXPECT_EQ(cfg.transaction_ratio, 1.0);
  EXPECT_EQ(cfg.backtest_thread_num, 1);
  EXPECT_EQ(cfg.max_wait_time, -1);
  EXPECT_EQ(cfg.query_result, -1);
  EXPECT_EQ(cfg.mode, 0);
  EXPECT_EQ(cfg.access_code.size(), 7u);

  cfg.set_discovery_addr(nullptr);
  EXPECT_EQ(cfg.discovery_addr, "127.0.0.1:7001");

  struct Split {
    std::string uri;
    bool ok;
    std::string host;
    int port;
  } splits[] = {{"nohost", false, "keep", -7}, {"host.example:7001", true, "host.example", 7001},
                {"host:", true, "host", 0}, {"a:12:34", true, "a", 12}, {"h: 42x", true, "h", 42}};
  for (auto& s : splits) {
    std::string host = "keep";
    int port = -7;
    EXPECT_EQ(kq::CConfig::spilt_uri(s.uri, host, port), s.ok) << s.uri;
    EXPECT_EQ(host, s.host) << s.uri;
    EXPECT_EQ(port, s.port) << s.uri;
  }
  EXPECT_EQ(kq::make_uri("h", "1"), "h:1");
  std::string joined = kq::make_uri(std::string(500, 'h'), "7001");
  EXPECT_LE(joined.size(), 127u);  // cut, never written past its area

  discovery::api::Services reply = kqfake::all_services_at("127.0.0.1", "5");
  std::string addr = "untouched";
  EXPECT_EQ(kq::get_uri(reply, "missing", addr), -1);
  EXPECT_EQ(addr, "untouched");
  EXPECT_EQ(kq::get_uri_plus(reply, "ds-history-rpc", "remote", addr), 0);
  EXPECT_EQ(addr, "remote:5");
  EXPECT_EQ(kq::_get_data_server_addr(cfg, "unknown", addr), kq::ERR_QUERY_SERVER_ADDR);
  EXPECT_EQ(addr, "remote:5");
}

}  // namespace
