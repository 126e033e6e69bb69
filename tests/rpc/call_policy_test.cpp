// The call policy against a real server: metadata, status mapping, waits
// and the retry loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "backtest.stream.service.grpc.pb.h"
#include "backtest_fakes.h"
#include "core/call_policy.h"
#include "core/call_policy_internal.h"
#include "rpc/channels.h"
#include "core/config.h"
#include "core/errors.h"
#include "fake_server.h"
#include "kqcsdk.h"
#include "log_capture.h"
#include "raw_listener.h"
#include "rpc/call.h"
#include "runtime/runtime_state.h"
#include "runtime/worker.h"
#include "session_fakes.h"
#include "trade/trade_channel.h"
#include "trade_fakes.h"
#include "trading_fakes.h"
#include "watchdog.h"

using kqfake::Response;
using namespace std::chrono_literals;

namespace {

class CallPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    server.add(&term);
    ASSERT_TRUE(server.start());
    stub = term::api::TermService::NewStub(
        grpc::CreateChannel(server.address(), grpc::InsecureChannelCredentials()));
    cfg = kq::get_config();
    cfg->set_token("user-token");
    kq::set_retry_sleep_for_tests([this](int64_t ms) {
      std::lock_guard<std::mutex> lock(mu);
      sleeps.push_back(ms);
    });
  }
  void TearDown() override { kq::set_retry_sleep_for_tests(nullptr); }

  kq::Attempt attempt() {
    return [this](grpc::ClientContext& ctx) {
      term::api::GetTermInfoReq req;
      term::api::GetTermInfoRsp rsp;
      return stub->GetTermInfo(&ctx, req, &rsp);
    };
  }

  kqfake::FakeTerm term;
  kqfake::FakeServer server;
  std::unique_ptr<term::api::TermService::Stub> stub;
  kq::CConfig* cfg = nullptr;
  std::mutex mu;
  std::vector<int64_t> sleeps;
};

TEST_F(CallPolicy, MetadataInOrderWithTerminalInfoAndBacktestSource) {
  term.script.set_default("GetTermInfo", Response::ok(term::api::GetTermInfoRsp()));
  cfg->use_encrypted_token = 1;
  {
    std::unique_lock<std::shared_mutex> lock(cfg->token_lock);
    cfg->encrypted_token = "enc";
    cfg->bearer_encrypted_token = "bearer enc";
  }
  cfg->orgcode = "user-org";
  cfg->apitoken = "api";
  cfg->set_term_info({"term-org", "tv", "tsv", "dpv"});
  cfg->mode = 2;
  ASSERT_EQ(kq::call_once("GetTermInfo", 1013, attempt(), /*with_code=*/true), 0);

  auto call = term.script.calls("GetTermInfo").at(0);
  EXPECT_EQ(call.values("authorization"), std::vector<std::string>{"bearer enc"});
  EXPECT_EQ(call.values("x-orgcode"), (std::vector<std::string>{"user-org", "term-org"}));
  EXPECT_EQ(call.value("sdk-version"), "3.9.3");
  EXPECT_EQ(call.value("sdk-lang"), "c++");
  EXPECT_EQ(call.value("sdk-arch"), "64");
  EXPECT_EQ(call.value("sdk-os"), "linux-x86_64");
  EXPECT_EQ(call.value("grpc-metadata-x-apitoken"), "api");
  EXPECT_EQ(call.value("mfp-modid"), "api");
  EXPECT_EQ(call.value("x-ver"), "tv");
  EXPECT_EQ(call.value("x-serv-ver"), "tsv");
  EXPECT_EQ(call.value("x-ds-proxy-ver"), "dpv");
  EXPECT_EQ(call.value("x-code"), cfg->access_code);
  EXPECT_EQ(call.value("x-source"), "backtest");

  // 60 s from when it was set, however long that took.
  grpc::ClientContext ctx;
  const auto setting = std::chrono::system_clock::now();
  kq::set_sysinfo(ctx, false, 60);
  const auto set = std::chrono::system_clock::now();
  EXPECT_GE(ctx.deadline(), setting + std::chrono::seconds(60) - std::chrono::milliseconds(1));
  EXPECT_LE(ctx.deadline(), set + std::chrono::seconds(60) + std::chrono::milliseconds(1));
}

TEST_F(CallPolicy, PlainModeSendsTheBearerTokenAndNoOptionalEntries) {
  term.script.set_default("GetTermInfo", Response::ok(term::api::GetTermInfoRsp()));
  ASSERT_EQ(kq::call_once("GetTermInfo", 1013, attempt()), 0);
  auto call = term.script.calls("GetTermInfo").at(0);
  EXPECT_EQ(call.value("authorization"), "bearer user-token");
  for (const char* absent : {"x-orgcode", "x-ver", "x-code", "x-source"}) EXPECT_TRUE(call.values(absent).empty()) << absent;
}

TEST_F(CallPolicy, StatusMappingWaitsAndExtendedMessage) {
  // A server's text becomes UTF-8: cut at a character (1023 bytes end inside
  // the 341st here), converted from GBK, a stray byte replaced. (gRPC sends
  // the text percent-encoded within 8 KiB of headers: 1,201 bytes here.)
  std::string long_chinese = "a";
  for (int i = 0; i < 400; ++i) long_chinese += "中";
  const std::string cut_chinese = long_chinese.substr(0, 1 + 340 * 3);
  struct Case {
    const char* label;
    Response response;
    int max_wait;
    int code;
    int64_t wait;
    bool flow_control;
    const char* ext;
  } cases[] = {
      {"cancelled 429", Response::fail(grpc::StatusCode::CANCELLED, "HTTP 429 too many"), -1, 1023, 1000, false, ""},
      {"cancelled", Response::fail(grpc::StatusCode::CANCELLED, "bye"), -1, 1014, 1000, false, ""},
      {"unknown", Response::fail(grpc::StatusCode::UNKNOWN, "x"), -1, 1014, 1000, false, ""},
      {"invalid argument", Response::fail(grpc::StatusCode::INVALID_ARGUMENT, "bad symbol"), -1, 1027, -1, false, "bad symbol"},
      {"deadline", Response::fail(grpc::StatusCode::DEADLINE_EXCEEDED, "slow"), -1, 1022, 1000, false, "@DEADLINE_EXCEEDED: slow"},
      {"permission", Response::fail(grpc::StatusCode::PERMISSION_DENIED, "no"), -1, 2001, -1, false, "no"},
      {"permission scope", Response::fail(grpc::StatusCode::PERMISSION_DENIED, "no").header("err-type", "ERR_NO_DATA_PERMISSION"), -1, 2002, -1, false, "no"},
      {"permission longer type", Response::fail(grpc::StatusCode::PERMISSION_DENIED, "no").header("err-type", "ERR_NO_DATA_PERMISSION_X"), -1, 2001, -1, false, "no"},
      {"too large", Response::fail(grpc::StatusCode::RESOURCE_EXHAUSTED, "limit"), -1, 1029, -1, false, "limit"},
      {"flow control", Response::fail(grpc::StatusCode::RESOURCE_EXHAUSTED, "slow down").header("retry-after", "500"), -1, 3001, 501, true, "slow down"},
      {"flow control over bound", Response::fail(grpc::StatusCode::RESOURCE_EXHAUSTED, "s").header("retry-after", "500"), 200, 3001, -1, false, "s"},
      {"flow control at bound", Response::fail(grpc::StatusCode::RESOURCE_EXHAUSTED, "s").header("retry-after", "200"), 200, 3001, 201, true, "s"},
      {"flow control negative", Response::fail(grpc::StatusCode::RESOURCE_EXHAUSTED, "s").header("retry-after", "-5"), -1, 3001, -1, false, "s"},
      {"flow control no digits", Response::fail(grpc::StatusCode::RESOURCE_EXHAUSTED, "s").header("retry-after", "soon"), -1, 3001, 1, true, "s"},
      {"unimplemented", Response::fail(grpc::StatusCode::UNIMPLEMENTED), -1, 1028, -1, false, ""},
      {"internal", Response::fail(grpc::StatusCode::INTERNAL, "oops"), -1, 1014, 1000, false, ""},
      {"unavailable", Response::fail(grpc::StatusCode::UNAVAILABLE, "down"), -1, 1014, 1000, false, "@UNAVAILABLE: down"},
      {"unavailable quoting the token", Response::fail(grpc::StatusCode::UNAVAILABLE, "no user-token here"), -1, 1014, 1000, false, "@UNAVAILABLE: no *** here"},
      {"unauthenticated", Response::fail(grpc::StatusCode::UNAUTHENTICATED, "expired"), -1, 1000, -1, false, "expired"},
      {"long message", Response::fail(grpc::StatusCode::INVALID_ARGUMENT, std::string(3000, 'm')), -1, 1027, -1, false, nullptr},
      {"long multi-byte message", Response::fail(grpc::StatusCode::INVALID_ARGUMENT, long_chinese), -1, 1027, -1, false, cut_chinese.c_str()},
      {"GBK message", Response::fail(grpc::StatusCode::PERMISSION_DENIED, "\xd6\xd0\xce\xc4 refused"), -1, 2001, -1, false, "中文 refused"},
      {"stray byte", Response::fail(grpc::StatusCode::INVALID_ARGUMENT, "bad \xff symbol"), -1, 1027, -1, false, "bad \xef\xbf\xbd symbol"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    cfg->max_wait_time = c.max_wait;
    kq::set_ext_errormsg("stale");
    term.script.push("GetTermInfo", c.response);
    grpc::ClientContext ctx;
    kq::set_sysinfo(ctx, false, 60);
    term::api::GetTermInfoReq req;
    term::api::GetTermInfoRsp rsp;
    grpc::Status s = stub->GetTermInfo(&ctx, req, &rsp);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(kq::_catch_error("GetTermInfo", s, ctx, 1014), c.code);
    bool flow = !c.flow_control;
    EXPECT_EQ(kq::get_grpc_wait_time(s, ctx, flow), c.wait);
    EXPECT_EQ(flow, c.flow_control);
    // "@": a failure on the connection, named with the peer the call reached.
    if (c.ext && c.ext[0] == '@')
      EXPECT_EQ(std::string(kqi_get_ext_errormsg()), "GetTermInfo ipv4:" + server.address() + ": " + (c.ext + 1));
    else if (c.ext) EXPECT_STREQ(kqi_get_ext_errormsg(), c.ext);
    else EXPECT_EQ(std::strlen(kqi_get_ext_errormsg()), 1023u);
  }
  // A code above 16 keeps the default and is not retried.
  grpc::ClientContext ctx;
  grpc::Status odd(static_cast<grpc::StatusCode>(17), "odd");
  bool flow = true;
  EXPECT_EQ(kq::_catch_error("X", odd, ctx, 1017), 1017);
  EXPECT_EQ(kq::get_grpc_wait_time(odd, ctx, flow), -1);
  EXPECT_FALSE(flow);
}

TEST_F(CallPolicy, ACallNobodyAnswersNamesTheAddressItTried) {
  const std::string dead = kqfake::address_nobody_listens_on();
  ASSERT_FALSE(dead.empty());
  auto nobody = term::api::TermService::NewStub(grpc::CreateChannel(dead, grpc::InsecureChannelCredentials()));
  grpc::ClientContext ctx;  // without waiting for the channel to be ready
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  term::api::GetTermInfoReq req;
  term::api::GetTermInfoRsp rsp;
  grpc::Status s = nobody->GetTermInfo(&ctx, req, &rsp);
  ASSERT_EQ(s.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(kq::_catch_error("GetTermInfo", s, ctx, 1014), 1014);
  const std::string said = kqi_get_ext_errormsg();
  EXPECT_EQ(said.rfind("GetTermInfo " + dead + ": UNAVAILABLE: ", 0), 0u) << said;
  EXPECT_NE(said.find("Connection refused"), std::string::npos) << said;
  EXPECT_EQ(said.find("user-token"), std::string::npos) << said;
}

TEST_F(CallPolicy, UnauthenticatedAsksForATokenRenewalInEncryptedMode) {
  cfg->use_encrypted_token = 1;
  cfg->token_refresh_needed.store(false);
  term.script.push("GetTermInfo", Response::fail(grpc::StatusCode::UNAUTHENTICATED, "expired"));
  EXPECT_EQ(kq::call_with_retry("GetTermInfo", 1014, attempt()), 1000);
  EXPECT_TRUE(cfg->token_refresh_needed.load());
  EXPECT_EQ(term.script.count("GetTermInfo"), 1u);
}

TEST_F(CallPolicy, RetryLoopGivesUpAfter1025CountedAttempts) {
  term.script.set_default("GetTermInfo", Response::fail(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_EQ(kq::call_with_retry("GetTermInfo", 1014, attempt()), 1014);
  EXPECT_EQ(term.script.count("GetTermInfo"), 1025u);
  EXPECT_EQ(sleeps.size(), 1025u);
  EXPECT_EQ(sleeps.front(), 1000);
  EXPECT_EQ(std::string(kqi_get_ext_errormsg()), "GetTermInfo ipv4:" + server.address() + ": UNAVAILABLE: down");
}

TEST_F(CallPolicy, FlowControlWaitsAreNotCounted) {
  for (int i = 0; i < 3; ++i)
    term.script.push("GetTermInfo", Response::fail(grpc::StatusCode::RESOURCE_EXHAUSTED, "s").header("retry-after", "20"));
  term.script.push("GetTermInfo", Response::fail(grpc::StatusCode::UNAVAILABLE));
  term.script.set_default("GetTermInfo", Response::ok(term::api::GetTermInfoRsp()));
  EXPECT_EQ(kq::call_with_retry("GetTermInfo", 1014, attempt(), false, /*max_counted=*/1), 0);
  EXPECT_EQ(term.script.count("GetTermInfo"), 5u);
  EXPECT_EQ(sleeps, (std::vector<int64_t>{21, 21, 21, 1000}));
}

// A value gRPC cannot send as a header (CR/LF, other control bytes,
// non-ASCII) used to abort the process inside gRPC, after gRPC printed the
// header, token included, to stderr. The call is refused with 1027 before
// it is made; the message names the header, never the value.
TEST_F(CallPolicy, UnsendableHeaderValueRefusesTheCallBeforeItIsMade) {
  term.script.set_default("GetTermInfo", Response::ok(term::api::GetTermInfoRsp()));
  const struct {
    const char* header;
    std::function<void()> spoil;
    bool with_code;
  } cases[] = {
      {"authorization", [this] { cfg->set_token("user-token\r\nx-admin: 1"); }, false},
      {"grpc-metadata-x-apitoken", [this] { cfg->apitoken = "api\n"; }, false},
      {"sdk-os", [this] { cfg->sdk_os = "linux-\xe9"; }, false},
      {"x-orgcode",
       [this] {
         cfg->use_encrypted_token = 1;
         cfg->orgcode = "org\x7f";
       },
       false},
      {"authorization",
       [this] {
         cfg->use_encrypted_token = 1;
         std::unique_lock<std::shared_mutex> lock(cfg->token_lock);
         cfg->bearer_encrypted_token = "bearer enc\x01";
       },
       false},
      {"x-ver", [this] { cfg->set_term_info({"term-org", "1.0\r", "", ""}); }, false},
      {"x-code", [this] { cfg->access_code = "163\n527"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const struct {
      std::string bearer_token, token, apitoken, sdk_os, orgcode, access_code;
    } saved{cfg->bearer_token, cfg->token, cfg->apitoken, cfg->sdk_os, cfg->orgcode, cfg->access_code};
    c.spoil();
    EXPECT_EQ(kq::call_once("GetTermInfo", 1013, attempt(), c.with_code), 1027);
    EXPECT_EQ(kq::call_with_retry("GetTermInfo", 1014, attempt(), c.with_code), 1027);
    EXPECT_NE(std::string(kqi_get_ext_errormsg()).find(c.header), std::string::npos) << kqi_get_ext_errormsg();
    EXPECT_EQ(term.script.count("GetTermInfo"), 0u);
    cfg->bearer_token = saved.bearer_token;
    cfg->token = saved.token;
    cfg->apitoken = saved.apitoken;
    cfg->sdk_os = saved.sdk_os;
    cfg->orgcode = saved.orgcode;
    cfg->access_code = saved.access_code;
    cfg->use_encrypted_token = 0;
    cfg->set_term_info({});
  }
  ASSERT_EQ(kq::call_once("GetTermInfo", 1013, attempt(), true), 0);  // mended: calls go out again

  // The setters that return a code refuse such values at once and keep the old one.
  EXPECT_EQ(kqi_set_token("tok\r\nx-admin: 1"), 1027);
  EXPECT_EQ(cfg->token, "user-token");
  EXPECT_EQ(kqi_set_access_code("163\n527"), 1027);
  EXPECT_EQ(kqi_set_access_code("163\xe9""52"), 1027);
}

// kqi_stop from another thread ends a call that rides out an outage: the
// wait between attempts, and an attempt that waits for a connection (a
// server that accepts and never answers), with 1022 and "interrupted by
// kqi_stop". A stop made before the call began does not shorten it.
TEST_F(CallPolicy, StopEndsTheWaitsOfARetryingCall) {
  kq::set_retry_sleep_for_tests(nullptr);  // real, interruptible waits

  kqi_stop();
  term.script.push("GetTermInfo", Response::fail(grpc::StatusCode::UNAVAILABLE, "down"));
  term.script.set_default("GetTermInfo", Response::ok(term::api::GetTermInfoRsp()));
  EXPECT_EQ(kq::call_with_retry("GetTermInfo", 1014, attempt()), 0);
  EXPECT_EQ(term.script.count("GetTermInfo"), 2u);

  term.script.set_default("GetTermInfo", Response::fail(grpc::StatusCode::UNAVAILABLE, "down"));
  // The stop comes once the call is under way (a stop before it would not
  // count): only the stop ends it with 1022, its tries would end with 1014.
  auto stop_once = [](std::function<bool()> under_way) {
    return std::thread([under_way] {
      EXPECT_TRUE(kqfake::wait_until(under_way, 60s));
      kqi_stop();
    });
  };
  const size_t tried = term.script.count("GetTermInfo");
  std::thread stopper = stop_once([&] { return term.script.count("GetTermInfo") > tried; });
  std::string message;  // the calling thread's own
  EXPECT_EQ(kqfake::returns_within(60s, "call_with_retry through an outage",
                                   [&] {
                                     const int rc = kq::call_with_retry("GetTermInfo", 1014, attempt());
                                     message = kqi_get_ext_errormsg();
                                     return rc;
                                   }),
            1022);
  stopper.join();
  EXPECT_EQ(message, "interrupted by kqi_stop");

  // Stopped once the silent peer holds the attempt's connection.
  kqfake::RawListener silent(kqfake::RawListener::Mode::HoldOpen);
  ASSERT_TRUE(silent.start());
  auto silent_stub = term::api::TermService::NewStub(kq::make_keepalive_channel(silent.address(), 1 << 20, false));
  stopper = stop_once([&] { return !silent.accepted().empty(); });
  EXPECT_EQ(kqfake::returns_within(60s, "an attempt waiting for a connection", [&] {
              return kq::call_with_retry("GetTermInfo", 1014, [&](grpc::ClientContext& ctx) {
                term::api::GetTermInfoRsp rsp;
                return silent_stub->GetTermInfo(&ctx, term::api::GetTermInfoReq(), &rsp);
              });
            }),
            1022);
  stopper.join();
}

// gRPC's own reconnection backoff grows to two minutes, so after a long
// outage a call resumed only long after the service was back. The channels'
// attempts stay about one second apart, and a waiting call completes soon
// after the service returns on the same port.
TEST(KeepaliveChannel, ReconnectionAttemptsStayAboutOneSecondApartAndACallResumes) {
  kqfake::RawListener refusing(kqfake::RawListener::Mode::CloseAtOnce);
  ASSERT_TRUE(refusing.start());
  const int port = refusing.port();
  auto stub = term::api::TermService::NewStub(kq::make_keepalive_channel(refusing.address(), 1 << 20, false));
  kqfake::FakeTerm term;
  term.script.set_default("GetTermInfo", Response::ok(term::api::GetTermInfoRsp()));
  std::atomic<bool> done{false};
  std::chrono::steady_clock::time_point answered;
  std::thread caller([&] {
    grpc::ClientContext ctx;
    ctx.set_wait_for_ready(true);
    ctx.set_deadline(std::chrono::system_clock::now() + 60s);
    term::api::GetTermInfoRsp rsp;
    grpc::Status s = stub->GetTermInfo(&ctx, term::api::GetTermInfoReq(), &rsp);
    answered = std::chrono::steady_clock::now();
    EXPECT_TRUE(s.ok()) << s.error_message();
    done.store(true);
  });

  // Uncapped, the gaps would reach 4.1 s (+-20%) within these 10 s.
  const auto watch_start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(10s);
  auto attempts = refusing.accepted();
  const auto watch_end = std::chrono::steady_clock::now();
  refusing.stop();
  ASSERT_GE(attempts.size(), 3u);
  attempts.push_back(watch_end);
  std::chrono::steady_clock::duration longest{0};
  for (size_t i = 1; i < attempts.size(); ++i) longest = std::max(longest, attempts[i] - attempts[i - 1]);
  const auto ms = [](std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  EXPECT_LT(longest, 2500ms) << "longest gap " << ms(longest) << " ms between " << attempts.size() - 1
                             << " attempts in " << ms(watch_end - watch_start) << " ms";

  kqfake::FakeServer server;
  server.add(&term);
  ASSERT_TRUE(server.start(port));
  const auto back = std::chrono::steady_clock::now();
  for (int i = 0; i < 100 && !done.load(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(done.load()) << "the waiting call did not resume within 5 s of the service's return";
  caller.join();
  EXPECT_LT(answered - back, 3s) << ms(answered - back) << " ms";
}

// A server that quotes the request it refused, with the caller's secrets,
// and puts line breaks into its text. Every path a status text takes: the
// call policy's mapping, the mapping of the last of several tries, and the
// callers that log a status themselves (the strategy-status report, the
// trade accounts).
class ServerTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    server.add(&term);
    server.add(&strategy);
    server.add(&accounts);
    ASSERT_TRUE(server.start());
    cfg = kq::get_config();
    cfg->term_serv_addr = server.address();
    cfg->addr_query_ok.store(true);
    cfg->query_result = 0;
    cfg->set_token("tok-SECRET1");
    cfg->apitoken = "api-SECRET2";
    cfg->access_code = "S3CRET3";
    cfg->use_encrypted_token = 1;
    cfg->orgcode = "org";
    cfg->set_token_state("enc-SECRET4", 3600, 0);
    kq::set_retry_sleep_for_tests([](int64_t) {});
  }
  void TearDown() override { kq::set_retry_sleep_for_tests(nullptr); }

  kqfake::FakeTerm term;
  kqfake::FakeStrategy strategy;
  kqfake::FakeTermAccountService accounts;
  kqfake::FakeServer server;
  kq::CConfig* cfg = nullptr;
};

// A server's text used to reach the extended message and the log as it
// came: the token and the API token in both, and a forged log line.
TEST_F(ServerTexts, NeitherMessageNorLogShowsASecretOrALineTheServerWrote) {
  // The ends of the secrets: neither a whole copy nor one cut by a line
  // break may show them.
  const char* const secrets[] = {"RET1", "RET2", "RET3", "RET4"};
  const std::string texts[] = {
      "refused bearer tok-SECRET1 (api-SECRET2, code S3CRET3, bearer enc-SECRET4)\r\n"
      "[2026-01-01 00:00:00][ERROR] forged\n",
      // A server that wraps its lines, through a secret
      "refused bearer tok-SEC\r\nRET1 (api-S\nECRET2, code S3CRET\r3, bearer enc-\r\nSECRET4)\r\n"
      "[2026-01-01 00:00:00][ERROR] forged\n",
  };
  using Term = term::api::TermService;
  const struct {
    const char* path;
    std::function<void(const Response&)> script;
    std::function<int()> call;
  } paths[] = {
      {"call policy", [&](const Response& r) { term.script.push("GetTermInfo", r); },
       [] {
         term::api::GetTermInfoRsp rsp;
         return kq::Rpc<Term>::once<&Term::Stub::GetTermInfo>(kq::CallSpec{"GetTermInfo"}, {}, rsp);
       }},
      {"last of several tries", [&](const Response& r) { term.script.push("GetTermInfo", r); },
       [] {
         term::api::GetTermInfoRsp rsp;
         return kq::Rpc<Term>::tries<&Term::Stub::GetTermInfo>(kq::CallSpec{"GetTermInfo"}, 1, 0, {}, rsp);
       }},
      {"strategy status report", [&](const Response& r) { strategy.script.push("SetStrategyStatuses", r); },
       [] { return kq::send_strategy_status(); }},
      {"trade accounts", [&](const Response& r) { accounts.script.push("GetAccounts", r); },
       [] {
         kq::AccountidCtx account;
         account.account_id = "acc-A";
         kq::AccountList list{account};
         return kq::_get_channels(list);
       }},
  };
  for (const std::string& text : texts) {
    for (const auto& path : paths) {
      for (grpc::StatusCode status :
           {grpc::StatusCode::INVALID_ARGUMENT, grpc::StatusCode::PERMISSION_DENIED,
            grpc::StatusCode::RESOURCE_EXHAUSTED, grpc::StatusCode::UNAUTHENTICATED, grpc::StatusCode::UNAVAILABLE,
            grpc::StatusCode::INTERNAL}) {
        SCOPED_TRACE(std::string(path.path) + ", status " + std::to_string(status) + ", " + text);
        kqtest::LogCapture log;
        kq::set_ext_errormsg("stale");
        path.script(Response::fail(status, text));
        EXPECT_NE(path.call(), 0);
        const std::string said = kqi_get_ext_errormsg();
        for (const char* secret : secrets) EXPECT_EQ(said.find(secret), std::string::npos) << said;
        bool text_logged = false;
        for (const std::string& line : log.all()) {
          for (const char* secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
          EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
          text_logged |= line.find("refused bearer *** (***, code ***, bearer ***)") != std::string::npos;
        }
        EXPECT_TRUE(text_logged) << "the server's text, its secrets cut, is still logged";
      }
    }
  }
}

// A service that has frozen: it takes calls and answers none of them until
// thawed (or, at the latest, after 30 s, so that the server can stop).
class Freezer {
 public:
  kqfake::Response frozen() {
    return kqfake::Response::compute([this](const std::string&, std::string* reply) {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait_for(lock, 30s, [this] { return thawed_; });
      *reply = core::api::Orders().SerializeAsString();
      return grpc::Status::OK;
    });
  }
  void thaw() {
    std::lock_guard<std::mutex> lock(mu_);
    thawed_ = true;
    cv_.notify_all();
  }
  ~Freezer() { thaw(); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool thawed_ = false;
};

// The trading service and the backtest service on the terminal's address.
class StopInFlight : public ::testing::Test {
 protected:
  void SetUp() override {
    server.add(&trade);
    server.add(&backtest);
    ASSERT_TRUE(server.start());
    cfg = kq::get_config();
    cfg->set_token("tok");
    cfg->strategy_id = "strat-1";
    cfg->term_serv_addr = server.address();
    cfg->addr_query_ok.store(true);
    cfg->query_result = 0;
    cfg->mode = kq::kModeLive;
    kq::AccountidCtx account;
    account.account_id = "acc-A";
    kq::g_account_ids.replace(kq::AccountList{account});
    kq::set_retry_sleep_for_tests(nullptr);  // real, interruptible waits
  }
  void TearDown() override { freezer.thaw(); }

  // Runs `call` with a kqi_stop from another thread once the call has
  // reached a service (a stop before it began would not count); its result
  // and how long it took. A frozen call answers after 30 s, the deadline is
  // 60 s: a 1022 sooner than that comes from the stop alone.
  template <class Fn>
  auto stopped_during(Fn call) {
    const size_t before = trade.script.total() + backtest.script.total();
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([this, before] {
      EXPECT_TRUE(kqfake::wait_until([&] { return trade.script.total() + backtest.script.total() > before; }, 60s));
      kqi_stop();
    });
    auto result = kqfake::returns_within(60s, "a call stopped in flight", call);
    stopper.join();
    return std::make_pair(result, std::chrono::steady_clock::now() - start);
  }

  // Outlives the server: a frozen call's handler, however late the server
  // starts it, wakes and leaves before the freezer is gone.
  Freezer freezer;
  kqfake::FakeTrade trade;
  kqfake::FakeBacktestService backtest{[](const std::string&, int64_t) { return 10.0; }};
  kqfake::FakeServer server;
  kq::CConfig* cfg = nullptr;
};

// A trading call on a frozen service used to hold its caller for the whole
// 60-second deadline after a kqi_stop. Every form of the call frame now ends
// within moments of the stop with 1022 ("interrupted by kqi_stop"); the
// one-try-and-status form hands back CANCELLED. Once the service answers
// again, calls go through as before.
TEST_F(StopInFlight, EveryFormOfATradingCallEndsOnStop) {
  using Trade = trade::api::TradeService;
  using Frame = kq::Rpc<Trade>;
  for (const char* method : {"PlaceOrders", "GetOrders", "GetCash"}) trade.script.set_default(method, freezer.frozen());
  core::api::Orders request;
  request.add_data()->set_symbol("SHSE.600000");
  const std::string request_bytes = request.SerializeAsString();
  const kq::CallSpec spec{"PlaceOrders"};

  const struct {
    const char* form;
    std::function<int()> call;
  } cases[] = {
      {"once", [&] {
         core::api::Orders reply;
         return Frame::once<&Trade::Stub::PlaceOrders>(spec, request, reply);
       }},
      {"loop", [&] {
         core::api::Orders reply;
         return Frame::loop<&Trade::Stub::PlaceOrders>(spec, request, reply);
       }},
      {"tries", [&] {
         core::api::Orders reply;
         return Frame::tries<&Trade::Stub::PlaceOrders>(spec, 5, 1000, request, reply);
       }},
      {"once_to_returnbuf", [&] {
         void* out = nullptr;
         int length = 0;
         return Frame::once_to_returnbuf<&Trade::Stub::PlaceOrders>(spec, request, &out, &length);
       }},
      {"raw", [&] {
         grpc::ByteBuffer reply;
         return Frame::raw<&Trade::Stub::PlaceOrders>(spec, request, reply);
       }},
      {"message", [&] {
         core::api::Orders reply;
         return Frame::message<&Trade::Stub::PlaceOrders>(spec, request, reply);
       }},
      {"once_encoded", [&] {
         grpc::Slice slice(request_bytes);
         grpc::ByteBuffer encoded(&slice, 1);
         core::api::Orders reply;
         return Frame::once_encoded<&Trade::Stub::PlaceOrders>(spec, encoded, reply);
       }},
      {"bytes", [&] {
         void* out = nullptr;
         int length = 0;
         return Frame::bytes<&Trade::Stub::PlaceOrders>(spec, request_bytes.data(),
                                                        static_cast<int>(request_bytes.size()), &out, &length);
       }},
      {"status", [&] {
         core::api::Orders reply;
         grpc::Status status = Frame::status<&Trade::Stub::PlaceOrders>(spec, request, reply).status;
         return status.error_code() == grpc::StatusCode::CANCELLED ? 1022 : 100 + status.error_code();
       }},
      {"kqi_place_order", [] {
         Order order{};
         std::snprintf(order.symbol, sizeof order.symbol, "SHSE.600000");
         Order* rows = nullptr;
         int count = 0;
         return kqi_place_order(&order, 1, 0, &rows, &count);
       }},
      {"kqi_place_order_pb", [&] {
         void* out = nullptr;
         int length = 0;
         return kqi_place_order_pb(request_bytes.data(), static_cast<int>(request_bytes.size()), &out, &length);
       }},
      // The account queries' tries (5 in a row, or 5 a second apart) are one
      // operation: the stop that cancels the first try leaves the others
      // untried. They used to start afresh, each try waiting out its freeze.
      {"kqi_get_orders", [] {
         Order* rows = nullptr;
         int count = 0;
         return kqi_get_orders(nullptr, nullptr, nullptr, &rows, &count);
       }},
      {"kqi_get_orders_pb", [] {
         void* out = nullptr;
         int length = 0;
         return kqi_get_orders_pb("", 0, &out, &length);
       }},
      {"kqi_get_cash_pb_v2", [] {
         void* out = nullptr;
         int length = 0;
         return kqi_get_cash_pb_v2("", 0, &out, &length);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    // The message is the calling thread's own: read where the call ran.
    std::string said;
    auto [rc, took] = stopped_during([&] {
      kq::set_ext_errormsg("stale");
      const int code = c.call();
      said = kqi_get_ext_errormsg();
      return code;
    });
    EXPECT_EQ(rc, 1022);
    EXPECT_LT(took, 30s) << "ended by the frozen service's answer, not by the stop";
    if (std::strcmp(c.form, "status") != 0) {
      EXPECT_EQ(said, "interrupted by kqi_stop");
    }
  }

  // A stop made before a call does not shorten it, and the service, back,
  // answers the calls that follow.
  freezer.thaw();
  core::api::Orders echoed;
  echoed.add_data()->set_symbol("SHSE.600000");
  trade.script.set_default("PlaceOrders", kqfake::Response::ok(echoed));
  Order order{};
  std::snprintf(order.symbol, sizeof order.symbol, "SHSE.600000");
  Order* rows = nullptr;
  int count = 0;
  EXPECT_EQ(kqi_place_order(&order, 1, 0, &rows, &count), 0);
  EXPECT_EQ(count, 1);
  core::api::Orders reply;
  EXPECT_TRUE(Frame::status<&Trade::Stub::PlaceOrders>(spec, request, reply).ok());
}

// kqi_stop does not interrupt a backtest: the calls of the backtest service
// run their course through a stop, and the pauses between its tries are
// real pauses (they used to end at once, so the five tries one second apart
// were five tries in a row).
TEST_F(StopInFlight, BacktestServiceCallsRunOnThroughAStopAndPauseBetweenTries) {
  using Stream = backtest::api::BacktestStreamService;
  using Frame = kq::Rpc<Stream>;
  backtest.script.push("Start", kqfake::Response::ok(backtest::api::BacktestRsp()).after(1000));
  auto [started, took] = stopped_during([] {
    backtest::api::BacktestReq req;
    backtest::api::BacktestRsp rsp;
    return Frame::once<&Stream::Stub::Start>(kq::CallSpec{"back_test_service.Start"}, req, rsp);
  });
  EXPECT_EQ(started, 0);
  EXPECT_GE(took, 1000ms);

  backtest.script.push("EOD", kqfake::Response::fail(grpc::StatusCode::UNAVAILABLE, "busy"));
  backtest.script.push("EOD", kqfake::Response::fail(grpc::StatusCode::UNAVAILABLE, "busy"));
  backtest.script.push("EOD", kqfake::Response::ok(backtest::api::EODRsp()));
  auto [ended, pauses] = stopped_during([] {
    backtest::api::EODReq req;
    backtest::api::EODRsp rsp;
    return Frame::tries<&Stream::Stub::EOD>(kq::CallSpec{"back_test_service.EOD"}, 5, 400, req, rsp);
  });
  EXPECT_EQ(ended, 0);
  EXPECT_GE(pauses, 800ms);
  EXPECT_EQ(backtest.script.count("EOD"), 3u);
}

}  // namespace
