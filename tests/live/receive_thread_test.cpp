// One MQTT receive thread per process, whatever the scheduler does. Paho's
// shared receive thread is held at its start (held_receive_thread.h) for as
// long as a loaded machine may keep a new thread waiting: at the first
// connection, and at the reconnection after a broker restart. A second
// receive thread would deliver messages twice and read them after they were
// freed; here every numbered message published once must reach the queue
// exactly once and in order, and the process must have one receive thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "data.pb.h"
#include "held_receive_thread.h"
#include "kqcsdk.h"
#include "live/live_connections.h"
#include "live/subscribe_manage.h"
#include "live_test_util.h"
#include "mosquitto.h"
#include "runtime/runtime_state.h"

using namespace std::chrono_literals;
using livetest::Event;

namespace {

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

// Bounds that only a fault reaches: a receive thread held 5 s, a broker
// restart and two reconnections on a loaded machine take far less.
constexpr auto kBound = 90s;
constexpr int kNumbered = 200;

const char kTickTopic[] = "pb/data.api.Tick/SHSE/600000";
const char kCustomTopic[] = "pb/CustomizedMessage/S1";

std::string tick(int64_t seq) {
  data::api::Tick t;
  t.set_symbol("SHSE.600000");
  t.set_cum_volume(seq);
  return t.SerializeAsString();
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

class HeldReceiveThread : public ::testing::TestWithParam<Hold> {};

TEST_P(HeldReceiveThread, EveryMessageArrivesOnceThroughOneReceiveThread) {
  const Hold& h = GetParam();
  kqfake::Mosquitto broker;  // a live-data server and the trade server
  ASSERT_TRUE(broker.start());
  kq::CConfig* cfg = kq::get_config();
  cfg->set_token("tok");
  cfg->strategy_id = "S1";
  kq::AccountidCtx account;
  account.account_id = "A1";
  kq::g_account_ids.replace({account});
  livetest::install_direct_recorder();
  kq::CConfig::DsLiveService data;
  data.uri = broker.uri(0);
  data.exchanges = {"SHSE"};
  cfg->ds_live_services = {data};
  cfg->term_sub_addr = broker.uri(1);
  kq::g_subscribe_manage.subscribe("SHSE.600000", "tick");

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
    // The data client subscribes again after it reports itself connected:
    // ticks flow once the broker hands it one.
    livetest::Publisher warm_up(broker.uri(0), "", "", 0);
    ASSERT_TRUE(livetest::wait_until(
        [&] {
          EXPECT_TRUE(warm_up.publish(kTickTopic, tick(0)));
          for (auto& e : livetest::drain_queue(100ms)) seen.push_back(std::move(e));
          return has_named(seen, "data.api.Tick");
        },
        kBound));
    EXPECT_GT(heldthread::starts(), starts);
  } else {
    EXPECT_EQ(heldthread::starts(), 1);  // none for the token probe, one for every client after
  }
  ASSERT_TRUE(livetest::wait_until([] { return heldthread::in_hold() == 0; }, kBound));
  EXPECT_EQ(heldthread::named_receive_threads(), 1);

  // In order over one connection each; the last is the end mark.
  livetest::Publisher data_pub(broker.uri(0), "", "", 0);
  livetest::Publisher trade_pub(broker.uri(1), "", "", 0);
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

INSTANTIATE_TEST_SUITE_P(Holds, HeldReceiveThread, ::testing::ValuesIn(kHolds),
                         [](const ::testing::TestParamInfo<Hold>& info) { return std::string(info.param.name); });

}  // namespace
