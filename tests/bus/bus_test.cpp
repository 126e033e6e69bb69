// The message bus against a real nats-server: plain, with user and password,
// and with TLS from certificates made by openssl here; a server restart; and
// what the log may and may not show.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "live_platform.h"
#include "log_capture.h"
#include "bus/bus_internal.h"
#include "bus/nats_bus.h"
#include "common.pb.h"
#include "core/config.h"
#include "core/errors.h"
#include "kqcsdk.h"
#include "mosquitto.h"
#include "nats_server.h"
#include "scratch_dir.h"
#include "runtime/live_queue.h"
#include "runtime/msg_status.h"

namespace {

using kqfake::NatsServer;

// The next "customized_message" on the queue as {subject, body}; empty
// subject when none arrived in time (only a fault waits that long).
std::pair<std::string, std::string> next_bus_message(int wait_ms = 60000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (std::chrono::steady_clock::now() < until) {
    kq::CLiveMessage m;
    if (kq::get_message_queue()->pop_front(m) != 0) continue;
    std::pair<std::string, std::string> out;
    if (std::string(m.name) == "customized_message") {
      core::api::CustomizedMessage cm;
      EXPECT_TRUE(cm.ParseFromArray(m.data, m.len));
      out = {cm.msg_type(), cm.msg_body()};
    }
    kq::FreeBuffer(m.data, m.len);
    if (!out.first.empty()) return out;
  }
  return {};
}

// The library sends its subscriptions asynchronously; once its own message
// on `subject` came back, the server holds the subscription and a message
// from another client cannot overtake it.
void await_subscribed(const char* subject) {
  ASSERT_EQ(kqi_send_msg_to_bus(subject, "ready"), 0);
  ASSERT_EQ(next_bus_message(), std::make_pair(std::string(subject), std::string("ready")));
}

class Bus : public ::testing::Test {
 protected:
  void SetUp() override { kq::set_bus_connect_wait_for_tests(20); }
  kqtest::LogCapture log_;
};

// ---------------------------------------------------------------- pure rules

TEST(BusText, SubjectsThatWouldChangeTheProtocolLineAreRefused) {
  struct Case {
    const char* subject;
    bool subscribe_ok, publish_ok;
  } cases[] = {
      {"strategy.s1", true, true}, {"orders.*", true, false}, {"orders.>", true, false},
      {"a b", false, false},       {"a\r\nPUB x 1", false, false}, {"", false, false},
      {"tab\there", false, false}, {"x*y", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kq::is_valid_bus_subject(c.subject, false), c.subscribe_ok) << c.subject;
    EXPECT_EQ(kq::is_valid_bus_subject(c.subject, true), c.publish_ok) << c.subject;
  }
}

// The event written straight into its block is byte for byte what the
// message would serialize to, for any subject and body (invalid UTF-8, NUL
// and CR/LF bytes, empty parts, a length needing a multi-byte varint).
TEST(BusText, EventBytesAreThoseOfTheSerializedMessage) {
  const std::string big(70000, 'z');
  const struct {
    const char* subject;
    std::string body;
  } cases[] = {
      {"a.b", "hello"},
      {"x", std::string("\xff\xfe\0\r\n", 5)},
      {"empty.body", ""},
      {nullptr, "no subject"},
      {"", ""},
      {"big", big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject ? c.subject : "(null)");
    kq::MessageBlock* b = kq::encode_bus_message(c.subject, c.body.data(), static_cast<int>(c.body.size()));
    ASSERT_NE(b, nullptr);
    core::api::CustomizedMessage expected;
    expected.set_msg_type(c.subject ? c.subject : "");
    expected.set_msg_body(c.body);
    EXPECT_EQ(std::string(b->payload(), static_cast<size_t>(b->len)), expected.SerializeAsString());
    EXPECT_STREQ(b->name, "customized_message");
    kq::free_block(b);
  }
  kq::MessageBlock* b = kq::encode_bus_message("s", nullptr, 5);  // no data: no body
  EXPECT_EQ(std::string(b->payload(), static_cast<size_t>(b->len)), std::string("\x0a\x01s", 3));
  kq::free_block(b);
}

TEST(BusSettings, SecureSettingsFollowTheirArguments) {
  kq::CConfig& cfg = *kq::get_config();
  kqi_set_bus_secure(1, "", "c", "k", true);
  EXPECT_FALSE(cfg.bus_secure);
  EXPECT_FALSE(cfg.bus_skip_verify) << "an empty CA changes nothing at all";
  kqi_set_bus_secure(1, "ca", "cert", "key", false);
  EXPECT_TRUE(cfg.bus_secure);
  EXPECT_TRUE(cfg.bus_client_cert);
  EXPECT_EQ(cfg.bus_in_mode, 1);
  kqi_set_bus_secure(0, "ca2", "cert2", nullptr, true);
  EXPECT_FALSE(cfg.bus_client_cert) << "certificate without key";
  EXPECT_EQ(cfg.bus_tlscert, "cert") << "the earlier texts stay";
  EXPECT_TRUE(cfg.bus_skip_verify);
  kqi_set_bus_info(nullptr, nullptr, nullptr);
  EXPECT_TRUE(cfg.bus_enabled);
  kqi_add_bus_topic("t.1");
  kqi_add_bus_topic("t.1");
  kqi_add_bus_topic(nullptr);
  kqi_add_bus_topic("bad subject");
  EXPECT_EQ(cfg.bus_topics, (std::vector<std::string>{"t.1", "t.1"}));
}

// ---------------------------------------------------------------- loading

// A copy of the library shipped without libnats.so beside it: kqi_init says
// 1031, and the extended message what was not found and where.
TEST(BusLoading, MissingLibnatsIsNamedWithItsDirectory) {
  kqfake::LivePlatform platform;
  ASSERT_TRUE(platform.start());
  kqfake::ScratchDir scratch("kqbus-lib");
  ASSERT_FALSE(scratch.path().empty());
  const std::string& dir = scratch.path();
  std::filesystem::copy_file(KQ_PUBLIC_LIBRARY, dir + "/libkq3-c.so");

  kqfake::ChildProcess child;
  ASSERT_TRUE(child.start({KQ_LOAD_CHILD, dir + "/libkq3-c.so", platform.address(), "bus"}));
  const std::string out = child.read_until("");
  int status = 0;
  ASSERT_TRUE(child.wait(std::chrono::seconds(30), status)) << out;
  EXPECT_NE(out.find("rc 1031\n"), std::string::npos) << out;
  const size_t msg = out.find("message ");
  ASSERT_NE(msg, std::string::npos) << out;
  EXPECT_NE(out.find(dir + "/libnats.so", msg), std::string::npos) << out;
  EXPECT_NE(out.find("No such file", msg), std::string::npos) << "the loader's reason: " << out;
}

// ---------------------------------------------------------------- real server

TEST_F(Bus, PlainServerDeliversMessagesBothWays) {
  EXPECT_EQ(kqi_send_msg_to_bus("s.a", "early"), -1) << "no connection yet";
  EXPECT_EQ(log_.lines("ERROR", "send_msg_to_bus error: bus connection is not init.").size(), 1u);

  NatsServer server;
  ASSERT_TRUE(server.start());
  kqi_set_bus_info(server.url().c_str(), nullptr, nullptr);
  kqi_add_bus_topic("strategy.s1");
  kqi_add_bus_topic("group.>");
  ASSERT_EQ(kq::nats_init(), 0);
  await_subscribed("strategy.s1");
  const int64_t before = kq::g_msg_status.received(kq::Counter::BusMsg);

  ASSERT_TRUE(server.publish_raw("strategy.s1", "来自别的策略"));
  EXPECT_EQ(next_bus_message(), std::make_pair(std::string("strategy.s1"), std::string("来自别的策略")));
  ASSERT_TRUE(server.publish_raw("not.subscribed", "x"));
  ASSERT_TRUE(server.publish_raw("group.b.c", ""));
  EXPECT_EQ(next_bus_message(), std::make_pair(std::string("group.b.c"), std::string()));

  EXPECT_EQ(kqi_send_msg_to_bus("group.mine", "ping 1"), 0);
  EXPECT_EQ(next_bus_message(), std::make_pair(std::string("group.mine"), std::string("ping 1")));
  // Counted after the event is queued: wait for the library thread.
  for (int i = 0; i < 6000 && kq::g_msg_status.received(kq::Counter::BusMsg) - before < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(kq::g_msg_status.received(kq::Counter::BusMsg) - before, 3);

  EXPECT_EQ(kqi_send_msg_to_bus("group.mine", nullptr), kq::ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_send_msg_to_bus(nullptr, "x"), kq::ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_send_msg_to_bus("group.mine x", "y"), kq::ERR_INVALID_PARAMETER)
      << "a blank would turn the rest into a reply subject";
}

// Subjects and bodies reach readers as string fields of a protobuf message,
// which none parses unless they are well-formed UTF-8: such text is refused
// at subscription and at publication, and never reaches the server.
TEST_F(Bus, TextThatIsNotUtf8IsRefusedAndNeverSent) {
  const char* const bad[] = {
      "\xD6\xD0\xCE\xC4",  // GBK "中文"
      "\xC0\xAF",          // overlong "/"
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "ok\xE4\xB8",        // cut inside a character
  };
  NatsServer server;
  ASSERT_TRUE(server.start());
  kqi_set_bus_info(server.url().c_str(), nullptr, nullptr);
  kqi_add_bus_topic("u.>");
  for (const char* b : bad) kqi_add_bus_topic((std::string("x.") + b).c_str());
  EXPECT_EQ(kq::get_config()->bus_topics, std::vector<std::string>{"u.>"});
  ASSERT_EQ(kq::nats_init(), 0);
  await_subscribed("u.ready");

  for (const char* b : bad) {
    SCOPED_TRACE(::testing::PrintToString(std::string(b)));
    EXPECT_EQ(kqi_send_msg_to_bus("u.body", b), kq::ERR_INVALID_PARAMETER);
    EXPECT_EQ(kqi_send_msg_to_bus((std::string("u.") + b).c_str(), "subject"), kq::ERR_INVALID_PARAMETER);
    ASSERT_TRUE(server.publish_raw(std::string("x.") + b, "to a refused subscription"));
  }
  // UTF-8 Chinese goes through, and is the first to arrive: the server has
  // routed each raw message before publish_raw returned, and our connection
  // keeps its order, so nothing refused was sent or delivered before it.
  ASSERT_EQ(kqi_send_msg_to_bus("u.中文", "中文消息"), 0);
  EXPECT_EQ(next_bus_message(), std::make_pair(std::string("u.中文"), std::string("中文消息")));
}

TEST_F(Bus, UserAndPasswordFromSettingsOrUrlAndNeverLogged) {
  NatsServer::Options o;
  o.user = "alice";
  o.password = "Pa55-w0rd!";
  NatsServer server(o);
  ASSERT_TRUE(server.start());

  // Credentials inside the URL: used, and cut from every logged line.
  std::string url = "nats://alice:Pa55-w0rd!@127.0.0.1:" + std::to_string(server.port());
  kqi_set_bus_info(url.c_str(), nullptr, nullptr);
  kqi_add_bus_topic("strategy.s1");
  ASSERT_EQ(kq::nats_init(), 0);
  await_subscribed("strategy.s1");
  ASSERT_TRUE(server.publish_raw("strategy.s1", "hello"));
  EXPECT_EQ(next_bus_message().second, "hello");

  for (const auto& line : log_.all()) EXPECT_EQ(line.find("Pa55-w0rd!"), std::string::npos) << line;
}

TEST_F(Bus, WrongPasswordFailsAfterTenLoggedAttempts) {
  NatsServer::Options o;
  o.user = "alice";
  o.password = "right-one";
  NatsServer server(o);
  ASSERT_TRUE(server.start());
  kqi_set_bus_info(server.url().c_str(), "alice", "wrong-one");
  EXPECT_EQ(kq::nats_init(), -1);
  auto fails = log_.lines("ERROR", "connect to bus fail: ");
  EXPECT_EQ(fails.size(), 10u);
  ASSERT_FALSE(fails.empty());
  EXPECT_NE(fails[0].find(server.url()), std::string::npos) << fails[0];
  for (const auto& line : log_.all()) EXPECT_EQ(line.find("wrong-one"), std::string::npos) << line;
  const std::string message = kqi_get_ext_errormsg();  // what kqi_init's 1031 leaves to read
  EXPECT_EQ(message.rfind("connect to bus fail: ", 0), 0u) << message;
  EXPECT_NE(message.find(server.url()), std::string::npos) << message;
  EXPECT_EQ(message.find("wrong-one"), std::string::npos) << message;
  EXPECT_EQ(kqi_send_msg_to_bus("a", "b"), -1);
}

TEST_F(Bus, SettingsPasswordConnects) {
  NatsServer::Options o;
  o.user = "alice";
  o.password = "right-one";
  NatsServer server(o);
  ASSERT_TRUE(server.start());
  kqi_set_bus_info(server.url().c_str(), "alice", "right-one");
  kqi_add_bus_topic("s.x");
  ASSERT_EQ(kq::nats_init(), 0);
  EXPECT_EQ(kqi_send_msg_to_bus("s.x", "m"), 0);
  EXPECT_EQ(next_bus_message().second, "m");
}

TEST_F(Bus, RestartedServerIsSurvived) {
  NatsServer server;
  ASSERT_TRUE(server.start());
  kqi_set_bus_info(server.url().c_str(), nullptr, nullptr);
  kqi_add_bus_topic("strategy.s1");
  ASSERT_EQ(kq::nats_init(), 0);

  server.stop();
  ASSERT_TRUE(log_.wait_for("ERROR", "bus is disconnected!", 1, 60000));
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(log_.wait_for("INFO", "bus is reconnected!", 1, 60000));
  // The subscription came back with the connection.
  EXPECT_EQ(kqi_send_msg_to_bus("strategy.s1", "mine"), 0);
  EXPECT_EQ(next_bus_message().second, "mine");
  ASSERT_TRUE(server.publish_raw("strategy.s1", "after restart"));
  EXPECT_EQ(next_bus_message().second, "after restart");
}

// ---------------------------------------------------------------- TLS

class BusTls : public Bus {
 protected:
  void SetUp() override {
    Bus::SetUp();
    char tmpl[] = "/tmp/kqbus-tls-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_TRUE(kqfake::make_test_certificates(dir_));
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string f(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// File paths (in_mode 0) and PEM texts (in_mode 1), with a client
// certificate the server requires.
TEST_F(BusTls, ClientCertificateFromFilesOrTexts) {
  for (int in_mode : {0, 1}) {
    SCOPED_TRACE(in_mode);
    NatsServer::Options o;
    o.tls_cert = f("server.pem");
    o.tls_key = f("server.key");
    o.client_ca = f("ca.pem");
    NatsServer server(o);
    ASSERT_TRUE(server.start());
    if (in_mode == 0)
      kqi_set_bus_secure(0, f("ca.pem").c_str(), f("client.pem").c_str(), f("client.key").c_str(), false);
    else
      kqi_set_bus_secure(1, kqfake::read_file(f("ca.pem")).c_str(), kqfake::read_file(f("client.pem")).c_str(),
                         kqfake::read_file(f("client.key")).c_str(), false);
    // By name: the client library checks the certificate's host name.
    kqi_set_bus_info(("tls://localhost:" + std::to_string(server.port())).c_str(), nullptr, nullptr);
    kq::get_config()->bus_topics = {"secure." + std::to_string(in_mode)};
    ASSERT_EQ(kq::nats_init(), 0);
    std::string subject = "secure." + std::to_string(in_mode);
    EXPECT_EQ(kqi_send_msg_to_bus(subject.c_str(), "over tls"), 0);
    EXPECT_EQ(next_bus_message(), std::make_pair(subject, std::string("over tls")));
    EXPECT_EQ(log_.lines("INFO", "connect bus use tls, server_verify: 1, skip_verify: 0, inmode: " +
                                     std::to_string(in_mode))
                  .size(),
              1u);
  }
  EXPECT_TRUE(log_.lines("WARN", "bus connects without verifying").empty());
}

TEST_F(BusTls, UntrustedServerIsRefusedUnlessVerificationIsOff) {
  NatsServer::Options o;
  o.tls_cert = f("server.pem");
  o.tls_key = f("server.key");
  NatsServer server(o);
  ASSERT_TRUE(server.start());
  // Trusting only the client certificate's own text: the server's chain
  // does not verify.
  kqi_set_bus_secure(0, f("client.pem").c_str(), nullptr, nullptr, false);
  kqi_set_bus_info(("tls://127.0.0.1:" + std::to_string(server.port())).c_str(), nullptr, nullptr);
  EXPECT_EQ(kq::nats_init(), -1);
  EXPECT_EQ(log_.lines("ERROR", "connect to bus fail: ").size(), 10u);

  kqi_set_bus_secure(0, f("client.pem").c_str(), nullptr, nullptr, true);
  kqi_add_bus_topic("s.1");
  ASSERT_EQ(kq::nats_init(), 0);
  EXPECT_GE(log_.lines("WARN", "bus connects without verifying").size(), 1u) << "warned at connect";
  EXPECT_EQ(kqi_send_msg_to_bus("s.1", "unverified"), 0);
  EXPECT_EQ(next_bus_message().second, "unverified");
}

TEST_F(BusTls, MissingCaFileFailsBeforeConnecting) {
  kqi_set_bus_secure(0, f("nope.pem").c_str(), nullptr, nullptr, false);
  kqi_set_bus_info("tls://127.0.0.1:1", nullptr, nullptr);
  EXPECT_EQ(kq::nats_init(), -1);
  EXPECT_EQ(log_.lines("ERROR", "LoadCATrustedCertificates " + f("nope.pem") + " fail: ").size(), 1u);
  EXPECT_EQ(std::string(kqi_get_ext_errormsg()).rfind("LoadCATrustedCertificates " + f("nope.pem") + " fail: ", 0), 0u)
      << kqi_get_ext_errormsg();
  EXPECT_TRUE(log_.lines("ERROR", "connect to bus fail: ").empty());
}

}  // namespace
