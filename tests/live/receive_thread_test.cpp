// One MQTT receive thread per process, whatever the scheduler does, and no
// connection kept waiting for one that cannot come. Paho's shared receive
// thread is held at its start (held_receive_thread.h) for as long as a
// loaded machine may keep a new thread waiting: at the first connection,
// and at the reconnection after a broker restart. A second receive thread
// would deliver messages twice and read them after they were freed; here
// every numbered message published once must reach the queue exactly once
// and in order, and the process must have one receive thread. A connection
// that waited for a receive thread after its own failed attempt, when the
// one that ran had merely ended with the last connections, held every
// reconnection of the process for 30 s: every connection must be back
// within a reconnection period of its server's return.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/config.h"
#include "data.pb.h"
#include "held_receive_thread.h"
#include "hidden_threads.h"
#include "kqcsdk.h"
#include "late_connect.h"
#include "live/live_connections.h"
#include "live/live_internal.h"
#include "live/subscribe_manage.h"
#include "live_test_util.h"
#include "mosquitto.h"
#include "runtime/runtime_state.h"

using namespace std::chrono_literals;
using livetest::Event;

namespace {

// Bounds that only a fault reaches: a receive thread held 5 s, a broker
// restart and two reconnections on a loaded machine take far less.
constexpr auto kBound = 90s;
// A connection is tried every one to two seconds while its server is down
// (a 1 s pause and a 1 s connect timeout), so it is back within about that
// of the server's return; a loaded machine adds seconds, never tens. The
// fault this guards against held every reconnection of the process 30 s.
constexpr auto kBackWithin = 15s;
constexpr int kNumbered = 200;

const char kTickTopic[] = "pb/data.api.Tick/SHSE/600000";
const char kCustomTopic[] = "pb/CustomizedMessage/S1";

std::string tick(int64_t seq) {
  data::api::Tick t;
  t.set_symbol("SHSE.600000");
  t.set_cum_volume(seq);
  return t.SerializeAsString();
}

// Live-data servers as (uri, exchange), one trade server; SHSE.600000's
// ticks subscribed before the connection.
void configure(const std::vector<std::pair<std::string, std::string>>& data_servers, const std::string& trade_uri) {
  kq::CConfig* cfg = kq::get_config();
  cfg->set_token("tok");
  cfg->strategy_id = "S1";
  kq::AccountidCtx account;
  account.account_id = "A1";
  kq::g_account_ids.replace({account});
  livetest::install_direct_recorder();
  cfg->ds_live_services.clear();
  for (const auto& [uri, exchange] : data_servers) {
    kq::CConfig::DsLiveService data;
    data.uri = uri;
    data.exchanges = {exchange};
    cfg->ds_live_services.push_back(data);
  }
  cfg->term_sub_addr = trade_uri;
  kq::g_subscribe_manage.subscribe("SHSE.600000", "tick");
}

// The numbers of the ticks and customized messages among `events`, in
// arrival order; warm-up ticks (number 0) left out.
void numbers(const std::vector<Event>& events, std::vector<int64_t>& ticks, std::vector<int64_t>& customs) {
  ticks.clear();
  customs.clear();
  for (const auto& e : events) {
    if (e.name == "data.api.Tick") {
      data::api::Tick t;
      EXPECT_TRUE(t.ParseFromString(e.data));
      if (t.cum_volume() != 0) ticks.push_back(t.cum_volume());
    } else if (e.name == "customized_message") {
      customs.push_back(std::stoll(e.data));
    }
  }
}

bool has_named(const std::vector<Event>& events, const std::string& name) {
  return livetest::count_named(events, name) > 0;
}

bool has(const std::vector<Event>& events, const std::string& name, const std::string& data) {
  for (const auto& e : events)
    if (e.name == name && e.data == data) return true;
  return false;
}

// The data client subscribes again after it reports itself connected:
// ticks flow once the broker hands it one.
bool ticks_flow(const std::string& data_uri, std::vector<Event>& seen) {
  livetest::Publisher warm_up(data_uri, "", "", 0);
  return livetest::wait_until(
      [&] {
        EXPECT_TRUE(warm_up.publish(kTickTopic, tick(0)));
        for (auto& e : livetest::drain_queue(100ms)) seen.push_back(std::move(e));
        return has_named(seen, "data.api.Tick");
      },
      kBound);
}

// Numbered ticks and customized messages, in order over one connection
// each, the last an end mark: each reaches the queue once and in order.
void expect_each_message_once(const std::string& data_uri, const std::string& trade_uri, std::vector<Event>& seen) {
  livetest::Publisher data_pub(data_uri, "", "", 0);
  livetest::Publisher trade_pub(trade_uri, "", "", 0);
  ASSERT_TRUE(data_pub.connected() && trade_pub.connected());
  for (int i = 1; i <= kNumbered + 1; ++i) {
    ASSERT_TRUE(data_pub.publish(kTickTopic, tick(i)));
    ASSERT_TRUE(trade_pub.publish(kCustomTopic, std::to_string(i)));
  }
  std::vector<int64_t> ticks, customs;
  const bool ends = livetest::wait_events(
      seen,
      [&](const auto& e) {
        numbers(e, ticks, customs);
        auto ended = [](const std::vector<int64_t>& v) {
          for (int64_t n : v)
            if (n == kNumbered + 1) return true;
          return false;
        };
        return ended(ticks) && ended(customs);
      },
      kBound);
  EXPECT_TRUE(ends);
  numbers(seen, ticks, customs);
  std::vector<int64_t> expected;
  for (int i = 1; i <= kNumbered + 1; ++i) expected.push_back(i);
  EXPECT_EQ(ticks, expected);
  EXPECT_EQ(customs, expected);
  EXPECT_EQ(heldthread::named_receive_threads(), 1);
}

// Drains the queue into `seen` until each of `wanted` (name, payload) has
// come; the longest time from `from` to one of them, or kBound when one
// did not come within it.
std::chrono::milliseconds time_until_all(const std::vector<std::pair<std::string, std::string>>& wanted,
                                         std::chrono::steady_clock::time_point from, std::vector<Event>& seen) {
  std::map<std::pair<std::string, std::string>, std::chrono::steady_clock::time_point> came;
  livetest::wait_until(
      [&] {
        for (auto& e : livetest::drain_queue(20ms)) {
          const auto key = std::make_pair(e.name, e.data);
          if (!came.count(key)) came[key] = std::chrono::steady_clock::now();
          seen.push_back(std::move(e));
        }
        for (const auto& w : wanted)
          if (!came.count(w)) return false;
        return true;
      },
      kBound);
  std::chrono::milliseconds longest{0};
  for (const auto& w : wanted) {
    if (!came.count(w)) return std::chrono::duration_cast<std::chrono::milliseconds>(kBound);
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(came[w] - from));
  }
  return longest;
}

struct Hold {
  const char* name;
  std::chrono::milliseconds hold;
  bool at_reconnection;  // false: at the first connection
};

void PrintTo(const Hold& h, std::ostream* os) { *os << h.name; }

const Hold kHolds[] = {
    {"FirstStartHalfASecond", 500ms, false},       {"FirstStartOneAndAHalfSeconds", 1500ms, false},
    {"FirstStartFiveSeconds", 5000ms, false},      {"RestartHalfASecond", 500ms, true},
    {"RestartOneAndAHalfSeconds", 1500ms, true},   {"RestartFiveSeconds", 5000ms, true},
};

class HeldReceiveThread : public ::testing::TestWithParam<Hold> {};

TEST_P(HeldReceiveThread, EveryMessageArrivesOnceThroughOneReceiveThread) {
  const Hold& h = GetParam();
  kqfake::Mosquitto broker;  // a live-data server and the trade server
  ASSERT_TRUE(broker.start());
  configure({{broker.uri(0), "SHSE"}}, broker.uri(1));

  if (!h.at_reconnection) heldthread::hold_starts(h.hold);
  ASSERT_EQ(kqi_connect(), 0);
  // A receive thread slow to begin is no server that failed.
  for (const auto& e : livetest::direct_events().snapshot()) EXPECT_NE(e.name, "error") << e.data;
  std::vector<Event> seen = livetest::drain_queue();

  if (h.at_reconnection) {
    const int starts = heldthread::starts();
    heldthread::hold_starts(h.hold);
    ASSERT_TRUE(broker.restart());
    // Every connection was lost, so the receive thread ended and the
    // reconnections start another.
    seen.clear();
    ASSERT_TRUE(livetest::wait_events(seen, [](const auto& e) { return has_named(e, "td-connected"); }, kBound));
    ASSERT_TRUE(ticks_flow(broker.uri(0), seen));
    EXPECT_GT(heldthread::starts(), starts);
  } else {
    EXPECT_EQ(heldthread::starts(), 1);  // none for the token probe, one for every client after
  }
  EXPECT_EQ(heldthread::most_in_hold(), 1);
  ASSERT_TRUE(livetest::wait_until([] { return heldthread::in_hold() == 0; }, kBound));
  EXPECT_EQ(heldthread::named_receive_threads(), 1);
  expect_each_message_once(broker.uri(0), broker.uri(1), seen);
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldReceiveThread, ::testing::ValuesIn(kHolds),
                         [](const ::testing::TestParamInfo<Hold>& info) { return std::string(info.param.name); });

// A live-data server and the trade server, each a broker of its own, so
// that one can drop before the other.
struct TwoBrokers {
  kqfake::Mosquitto data, trade;

  TwoBrokers() {
    data.options().listeners = 1;
    trade.options().listeners = 1;
  }

  // Both up, and the strategy connected to them.
  void connect() {
    ASSERT_TRUE(data.start());
    ASSERT_TRUE(trade.start());
    configure({{data.uri(), "SHSE"}}, trade.uri());
    ASSERT_EQ(kqi_connect(), 0);
  }

  // The data server drops, and the data client's next reconnection attempt
  // is held in the MQTT library (`hold_attempt` says where); meanwhile the
  // trade server drops and the receive thread ends with the last
  // connection. Both servers are back on return; the attempt is still held.
  void drop_both_while_an_attempt_is_held(void (*hold_attempt)(), std::vector<Event>& seen) {
    data.kill();
    ASSERT_TRUE(livetest::wait_events(seen, [](const auto& e) { return has_named(e, "md-disconnected"); }, kBound));
    hold_attempt();
    ASSERT_TRUE(livetest::wait_until(&lateconnect::holding, kBound));
    trade.kill();
    ASSERT_TRUE(livetest::wait_until([] { return heldthread::named_receive_threads() == 0; }, kBound));
    ASSERT_TRUE(data.start());
    ASSERT_TRUE(trade.start());
  }
};

// A reconnection attempt to a server that is down fails while the receive
// thread runs, and reaches its caller late; meanwhile the last connected
// server drops, and the receive thread ends with it. The attempt started no
// receive thread, so nothing must wait for one: both servers back, both
// connections are back within a reconnection period.
TEST(EndedReceiveThread, AFailedAttemptReturningLateHoldsNoReconnection) {
  TwoBrokers servers;
  ASSERT_NO_FATAL_FAILURE(servers.connect());
  std::vector<Event> seen;
  ASSERT_NO_FATAL_FAILURE(servers.drop_both_while_an_attempt_is_held(&lateconnect::hold_next_failure, seen));
  const auto back = std::chrono::steady_clock::now();
  lateconnect::release();

  seen.clear();
  EXPECT_LE(time_until_all({{"md-connected", "exechanges: [SHSE]"}, {"td-connected", ""}}, back, seen), kBackWithin);
  ASSERT_TRUE(ticks_flow(servers.data.uri(), seen));
  expect_each_message_once(servers.data.uri(), servers.trade.uri(), seen);
}

// A network blip: every server drops at once and is back 0.3 s later, again
// and again. Whatever the order in which the attempts, the losses and the
// end of the receive thread meet, every connection is back within a
// reconnection period each time, and messages arrive once afterwards.
TEST(EndedReceiveThread, EveryConnectionIsBackAfterEachDropOfEveryServer) {
  kqfake::Mosquitto::Options three;
  three.listeners = 3;  // two live-data servers and the trade server
  kqfake::Mosquitto broker(three);
  ASSERT_TRUE(broker.start());
  configure({{broker.uri(0), "SHSE"}, {broker.uri(1), "SZSE"}}, broker.uri(2));
  ASSERT_EQ(kqi_connect(), 0);
  livetest::drain_queue();

  std::vector<Event> seen;
  for (int drop = 1; drop <= 50; ++drop) {
    broker.kill();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(broker.start());
    const auto back = std::chrono::steady_clock::now();
    seen.clear();
    const auto took = time_until_all(
        {{"md-connected", "exechanges: [SHSE]"}, {"md-connected", "exechanges: [SZSE]"}, {"td-connected", ""}}, back,
        seen);
    ASSERT_LE(took, kBackWithin) << "drop " << drop;
  }
  ASSERT_TRUE(ticks_flow(broker.uri(0), seen));
  expect_each_message_once(broker.uri(0), broker.uri(2), seen);
}

// A reconnection finds the receive thread running and reaches the MQTT
// library only once that thread has ended with the last connections: the
// library starts the next one, and the scheduler holds it. Whether the
// library can see the process's threads or not, no other connection is made
// until that thread began: one receive thread at a time, messages once.
struct Sight {
  const char* name;
  bool hide_list;
  bool hide_names;
};

void PrintTo(const Sight& s, std::ostream* os) { *os << s.name; }

class StartAsTheLastThreadEnds : public ::testing::TestWithParam<Sight> {};

TEST_P(StartAsTheLastThreadEnds, IsWaitedForByEveryConnection) {
  TwoBrokers servers;
  ASSERT_NO_FATAL_FAILURE(servers.connect());
  hiddenthreads::hide_list(GetParam().hide_list);
  hiddenthreads::hide_names(GetParam().hide_names);
  std::vector<Event> seen;
  ASSERT_NO_FATAL_FAILURE(servers.drop_both_while_an_attempt_is_held(&lateconnect::hold_next_call, seen));
  heldthread::hold_starts_until_released();
  lateconnect::release();

  // Both clients wait for the held thread, or the second started another.
  ASSERT_TRUE(livetest::wait_until(
      [] { return kq::mqtt_connects_waiting_for_receive_thread() >= 2 || heldthread::in_hold() >= 2; }, kBound));
  EXPECT_EQ(heldthread::in_hold(), 1);
  heldthread::release_holds();
  seen.clear();
  ASSERT_TRUE(livetest::wait_events(
      seen, [](const auto& e) { return has_named(e, "md-connected") && has_named(e, "td-connected"); }, kBound));
  ASSERT_TRUE(ticks_flow(servers.data.uri(), seen));
  expect_each_message_once(servers.data.uri(), servers.trade.uri(), seen);
  EXPECT_EQ(heldthread::most_in_hold(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sights, StartAsTheLastThreadEnds,
                         ::testing::Values(Sight{"ThreadsSeen", false, false}, Sight{"ThreadListHidden", true, false},
                                           Sight{"ThreadNamesUnreadable", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// kqi_stop while kqi_connect waits for a receive thread that its first
// data connection started and the scheduler holds: the stop ends the wait
// with the data server's code, and that thread, when it begins, is still
// the process's only one, also for a connection made meanwhile.
TEST(LateReceiveThread, StopEndsTheConnectionWaitAndNoSecondThreadStarts) {
  kqfake::Mosquitto broker;
  ASSERT_TRUE(broker.start());
  configure({{broker.uri(0), "SHSE"}}, broker.uri(1));
  heldthread::hold_starts_until_released();

  auto first = std::async(std::launch::async, [] { return kqi_connect(); });
  ASSERT_TRUE(livetest::wait_until([] { return kq::mqtt_connects_waiting_for_receive_thread() > 0; }, kBound));
  ASSERT_EQ(heldthread::in_hold(), 1);
  ASSERT_EQ(kqi_stop(), 0);
  ASSERT_EQ(first.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(heldthread::in_hold(), 1);  // the stop ended it, not the thread's start
  EXPECT_EQ(first.get(), 1200);
  EXPECT_TRUE(livetest::direct_events().snapshot().empty());  // no "error": no server failed

  auto second = std::async(std::launch::async, [] { return kqi_connect(); });
  ASSERT_TRUE(livetest::wait_until([] { return kq::mqtt_connects_waiting_for_receive_thread() > 0; }, kBound));
  heldthread::release_holds();
  ASSERT_EQ(second.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(second.get(), 0);
  // The probe's disconnection may end the first thread and a connection
  // start the next, one after the other; never one beside a held one.
  EXPECT_EQ(heldthread::most_in_hold(), 1);
  const auto direct = livetest::direct_events().snapshot();
  EXPECT_TRUE(has(direct, "md-connected", "exechanges: [SHSE]"));
  EXPECT_TRUE(has(direct, "td-connected", ""));
  std::vector<Event> seen;
  ASSERT_TRUE(ticks_flow(broker.uri(0), seen));
  expect_each_message_once(broker.uri(0), broker.uri(1), seen);
}

}  // namespace
