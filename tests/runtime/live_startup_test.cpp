// kqi_init and the run loop end to end: the fake gRPC platform for
// discovery and accounts, real mosquitto brokers for the live-data and
// trade connections.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account.pb.h"
#include "core/config.h"
#include "kqcsdk.h"
#include "live_platform.h"
#include "mqtt_publisher.h"
#include "runtime/live_queue.h"
#include "watchdog.h"

using namespace std::chrono_literals;

namespace {

struct Got {
  std::string who, name, bytes;
  int size;
};
std::mutex g_mu;
std::vector<Got> g_got;

void record(const char* who, const char* name, const void* data, int size) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_got.push_back({who, name, std::string(static_cast<const char*>(data), size), size});
}
void pb_cb(const char* name, const void* data, int size) { record("pb", name, data, size); }
void c_cb(const char* name, const void* data, int size) { record("c", name, data, size); }

std::vector<Got> got_named(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_mu);
  std::vector<Got> out;
  for (const auto& g : g_got)
    if (g.name == name) out.push_back(g);
  return out;
}

// Polls until an event of `name` has been dispatched or `timeout` passes.
bool poll_for(const std::string& name, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!got_named(name).empty()) return true;
    kqi_poll();
  }
  return !got_named(name).empty();
}

class LiveStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform.start());
    kqi_set_token("tok");
    kqi_set_strategy_id("strat-1");
    kqi_set_serv_addr(platform.address().c_str());
    kqi_set_event_callback_pb(&pb_cb);
    kqi_set_event_callback(&c_cb);
    kqi_set_mode(1);
  }

  std::string trade_uri() const { return platform.trade_uri(); }

  kqfake::LivePlatform platform;
  kqfake::Mosquitto& broker = platform.broker;
  kqfake::FakeDiscovery& discovery = platform.discovery;
};

TEST_F(LiveStartup, ConnectsDeliversConnectionEventsAtOnceAndQueuesInit) {
  ASSERT_EQ(kqi_init(), 0);

  // Delivered inside kqi_init, to both callbacks, as raw text.
  auto md = got_named("md-connected");
  ASSERT_EQ(md.size(), 2u);
  EXPECT_EQ(md[0].who, "pb");
  EXPECT_EQ(md[0].bytes, "exechanges: [ALL]");
  EXPECT_EQ(md[1].who, "c");
  EXPECT_EQ(md[1].bytes, "exechanges: [ALL]");
  EXPECT_EQ(got_named("td-connected").size(), 2u);
  EXPECT_TRUE(got_named("init").empty());

  ASSERT_TRUE(poll_for("init", 60s));
}

TEST_F(LiveStartup, AccountStatusEventsPassTheSeededTable) {
  ASSERT_EQ(kqi_init(), 0);
  ASSERT_TRUE(poll_for("init", 60s));
  const std::string topic = "pb/users/u1/accounts/acc-A/status";

  // Seeded as logged in: the same state posts nothing, a drop posts 5 with
  // the name the table learnt at start-up.
  ASSERT_TRUE(kqfake::publish_once(trade_uri(), topic, kqfake::account_status("acc-A", 3).SerializeAsString()));
  ASSERT_TRUE(kqfake::publish_once(trade_uri(), topic, kqfake::account_status("acc-A", 2).SerializeAsString()));
  ASSERT_TRUE(poll_for("core.api.AccountStatus", 60s));
  std::this_thread::sleep_for(300ms);
  while (kqi_poll() == 0) {
  }

  auto events = got_named("core.api.AccountStatus");
  ASSERT_EQ(events.size(), 2u);  // one change: protobuf, then C record
  EXPECT_EQ(events[0].who, "pb");
  core::api::AccountStatus st;
  ASSERT_TRUE(st.ParseFromString(events[0].bytes));
  EXPECT_EQ(st.status().state(), 5);
  EXPECT_EQ(st.account_name(), "Alpha");
  EXPECT_EQ(events[1].who, "c");
  EXPECT_EQ(events[1].size, 264);
  EXPECT_EQ(std::string(events[1].bytes.c_str()), "acc-A");
}

// The stop topic comes once the run waits for events (a stop before the
// run would end it before "stop" is delivered); nothing else ends the run.
TEST_F(LiveStartup, StopTopicEndsTheRunWithCodeZero) {
  ASSERT_EQ(kqi_init(), 0);
  std::thread stopper([&] {
    EXPECT_TRUE(kqfake::wait_until([] { return kq::get_message_queue()->sleepers() > 0; }, 60s));
    kqfake::publish_once(trade_uri(), "pb/users/u1/strategies/strat-1/stop", "");
  });
  std::string message;  // the running thread's own
  EXPECT_EQ(kqfake::returns_within(60s, "kqi_run",
                                   [&message] {
                                     const int rc = kqi_run();
                                     message = kqi_get_ext_errormsg();
                                     return rc;
                                   }),
            0);
  stopper.join();
  EXPECT_EQ(kqi_get_stop_error_code(), 0);
  EXPECT_EQ(message, "terminal stop.");
  EXPECT_EQ(got_named("stop").size(), 2u);  // the stop event itself reached both callbacks
}

// The ids that become trade topics used to make start-up retry their
// subscription forever when they were not UTF-8; kqi_init refuses them with
// 1027 before it starts anything, so a corrected call still succeeds.
TEST_F(LiveStartup, IdsThatAreNotUtf8AreRefusedBeforeAnythingStarts) {
  kqi_set_strategy_id("strat-\xc0\xaf");
  EXPECT_EQ(kqfake::returns_within(std::chrono::seconds(60), "kqi_init", [] { return kqi_init(); }), 1027);
  kqi_set_strategy_id("strat-1");
  kqi_set_account_id("acc-A,acc\xff");
  std::string message;  // the calling thread's own
  EXPECT_EQ(kqfake::returns_within(std::chrono::seconds(60), "kqi_init",
                                   [&] {
                                     const int rc = kqi_init();
                                     message = kqi_get_ext_errormsg();
                                     return rc;
                                   }),
            1027);
  EXPECT_NE(message, "");
  EXPECT_TRUE(got_named("md-connected").empty());
  EXPECT_EQ(discovery.script.count("GetServices"), 0u);

  kqi_set_account_id("acc-A");
  EXPECT_EQ(kqi_init(), 0);
}

// A second kqi_init used to add another set of clients, so that every trade
// event arrived once per call. It is refused with 1030 and changes nothing.
TEST_F(LiveStartup, SecondInitIsRefusedAndChangesNothing) {
  ASSERT_EQ(kqi_init(), 0);
  EXPECT_EQ(kqi_init(), 1030);
  EXPECT_STREQ(kqi_get_ext_errormsg(), "kqi_init has already been called");
  EXPECT_EQ(got_named("md-connected").size(), 2u);  // one client, both callbacks
  ASSERT_TRUE(poll_for("init", 60s));

  core::api::Position pos;
  pos.set_account_id("acc-A");
  pos.set_symbol("SHSE.600000");
  ASSERT_TRUE(kqfake::publish_once(trade_uri(), "pb/users/u1/accounts/acc-A/position", pos.SerializeAsString()));
  ASSERT_TRUE(poll_for("core.api.Position", 60s));
  const auto until = std::chrono::steady_clock::now() + 700ms;
  while (std::chrono::steady_clock::now() < until) kqi_poll();
  int pb = 0;
  for (const auto& g : got_named("core.api.Position")) pb += g.who == "pb";
  EXPECT_EQ(pb, 1);
}

// kqi_init used to wait forever for a live-data server that is down;
// kqi_stop from another thread ends the wait with 1200. With no broker up,
// kqi_init retries the data server until the stop, which comes once the
// first attempt has been reported: kqi_init is then surely waiting for the
// server, however long the steps before it took.
void expect_stop_ends_init() {
  const size_t errors_before = got_named("error").size();
  auto attempt_failed = [errors_before] { return got_named("error").size() > errors_before; };  // "1200|..." each
  std::thread stopper([attempt_failed] {
    kqfake::wait_until(attempt_failed, 60s);
    kqi_stop();
  });
  EXPECT_EQ(kqfake::returns_within(std::chrono::seconds(90), "kqi_init", [] { return kqi_init(); }), 1200);
  stopper.join();
  EXPECT_TRUE(attempt_failed());
}

TEST_F(LiveStartup, StopEndsAnInitWaitingForADataServer) {
  broker.kill();
  expect_stop_ends_init();
}

// A stop while an earlier step's call is in flight ends that call, and
// kqi_init with it, with the interrupted call's 1022; nothing has started
// yet, so a later kqi_init runs again instead of being refused.
TEST_F(LiveStartup, StopBeforeTheConnectingStepStillEndsInit) {
  broker.kill();
  // The accounts' reply is held until kqi_init has returned, so kqi_init can
  // only return through the stop ending the call in flight.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  platform.strategy.script.set_default(
      "GetAccounts", kqfake::Response::compute([released](const std::string&, std::string* reply) {
        released.wait_for(std::chrono::seconds(90));
        *reply = kqfake::accounts_reply({"acc-A"}).SerializeAsString();
        return grpc::Status::OK;
      }));
  std::thread stopper([this] {
    platform.strategy.script.wait_for_calls("GetAccounts", 1, 60s);
    kqi_stop();
  });
  EXPECT_EQ(kqfake::returns_within(std::chrono::seconds(60), "kqi_init", [] { return kqi_init(); }), 1022);
  release.set_value();
  stopper.join();
  EXPECT_TRUE(got_named("md-connected").empty());

  platform.strategy.script.set_default("GetAccounts", kqfake::Response::ok(kqfake::accounts_reply({"acc-A"})));
  expect_stop_ends_init();
}

}  // namespace
