// The live path under a steady tick stream for about 45 seconds, through
// kqi_init, kqi_subscribe, MQTT, the router, the queue and kqi_poll, with
// the broker killed and restarted in the middle and the strategy pausing
// twice (the queue grows, then drains). Every tick carries its sequence
// number. Nothing may be lost beyond the outage, nothing delivered twice or
// out of order, and the heap in use must be back to its level once the
// queue has drained.
#include <MQTTClient.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data.pb.h"
#include "kqcsdk.h"
#include "live_platform.h"
#include "runtime/live_queue.h"
#include "watchdog.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kTicksPerSecond = 500;
constexpr size_t kMaxTicks = 60 * kTicksPerSecond;

std::vector<int64_t> g_received;  // strategy thread only
void on_event(const char* name, const void* data, int size) {
  if (std::string(name) != "data.api.Tick") return;
  data::api::Tick t;
  if (t.ParseFromArray(data, size)) g_received.push_back(t.cum_volume());
}

// Bytes the allocator has handed out and not had back.
size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Publishes ticks with consecutive sequence numbers at a steady rate on a
// connection of its own, reconnecting whenever the broker is away; records
// when each was sent and whether the client library took it.
class Publisher {
 public:
  struct Sent {
    Clock::time_point at;
    bool ok;
  };

  explicit Publisher(const std::string& uri) {
    sent_.reserve(kMaxTicks);  // the test's own records must not move the heap figures
    MQTTClient_create(&client_, uri.c_str(), "soak-publisher", MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    thread_ = std::thread([this] { run(); });
  }
  ~Publisher() {
    stop();
    MQTTClient_destroy(&client_);
  }
  void stop() {
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  std::vector<Sent> sent() {
    std::lock_guard<std::mutex> lock(mu_);
    return sent_;
  }

 private:
  void run() {
    const auto start = Clock::now();
    for (int64_t seq = 0; !stopping_.load() && seq < static_cast<int64_t>(kMaxTicks); ++seq) {
      std::this_thread::sleep_until(start + seq * std::chrono::microseconds(1000000 / kTicksPerSecond));
      if (!MQTTClient_isConnected(client_)) {
        MQTTClient_connectOptions opts = MQTTClient_connectOptions_initializer;
        opts.cleansession = 1;
        opts.connectTimeout = 1;
        MQTTClient_connect(client_, &opts);
      }
      data::api::Tick t;
      t.set_symbol("SHSE.600000");
      t.set_price(10.5f);
      t.set_cum_volume(seq);
      const std::string payload = t.SerializeAsString();
      MQTTClient_deliveryToken token;
      const bool ok = MQTTClient_isConnected(client_) &&
                      MQTTClient_publish(client_, "pb/data.api.Tick/SHSE/600000", static_cast<int>(payload.size()),
                                         payload.data(), 0, 0, &token) == MQTTCLIENT_SUCCESS;
      std::lock_guard<std::mutex> lock(mu_);
      sent_.push_back({Clock::now(), ok});
    }
  }

  MQTTClient client_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<Sent> sent_;
};

// Polls for `d`, or just waits that long (a strategy busy elsewhere).
void poll_for(Clock::duration d) {
  const auto until = Clock::now() + d;
  while (Clock::now() < until) kqi_poll();
}
void drain() {
  while (kq::get_message_queue()->size() > 0) kqi_poll();
}

TEST(LiveSoak, SteadyStreamThroughABrokerRestartLosesOnlyTheOutage) {
  kqfake::LivePlatform platform;
  ASSERT_TRUE(platform.start());
  kqi_set_token("tok");
  kqi_set_strategy_id("strat-1");
  kqi_set_serv_addr(platform.address().c_str());
  kqi_set_event_callback_pb(&on_event);
  kqi_set_mode(1);
  g_received.reserve(kMaxTicks);
  ASSERT_EQ(kqi_init(), 0);
  ASSERT_EQ(kqi_subscribe("SHSE.600000", "tick", 0), 0);

  Publisher publisher(platform.data_uri());
  // Warm-up with one pause, so that the block pool has the size a pause
  // needs.
  poll_for(4s);
  std::this_thread::sleep_for(3s);
  drain();
  poll_for(4s);

  const auto killed = Clock::now();
  platform.broker.kill();
  poll_for(2s);
  ASSERT_TRUE(platform.broker.start());  // same ports
  const auto restarted = Clock::now();
  poll_for(10s);
  drain();
  const size_t heap_level = heap_in_use();
  const size_t queue_level = kq::get_message_queue()->size();

  // The strategy is busy until two seconds of ticks have queued (a minute
  // would only pass on a fault).
  kqfake::wait_until([&] { return kq::get_message_queue()->size() > queue_level + kTicksPerSecond * 2; },
                     std::chrono::seconds(60));
  const size_t queued = kq::get_message_queue()->size();
  drain();
  poll_for(10s);
  publisher.stop();
  poll_for(2s);
  drain();
  const size_t heap_after = heap_in_use();

  const auto sent = publisher.sent();
  ASSERT_GT(sent.size(), static_cast<size_t>(30 * kTicksPerSecond));

  // In order and never twice.
  for (size_t i = 1; i < g_received.size(); ++i)
    ASSERT_LT(g_received[i - 1], g_received[i]) << "at " << i;
  // The outage is the widest jump in the sequence numbers received: it
  // begins when the broker really went down, which on a loaded machine can
  // be a while after kill() returned, and ends with the first tick that came
  // back. It must span the restart, end soon after it, and be the only place
  // where ticks were lost.
  ASSERT_FALSE(g_received.empty());
  ASSERT_GT(sent[static_cast<size_t>(g_received.back())].at, restarted) << "nothing arrived after the restart";
  size_t gap = 0;  // index of the first tick received after the outage
  int64_t widest = 1;
  for (size_t i = 1; i < g_received.size(); ++i)
    if (g_received[i] - g_received[i - 1] > widest) {
      widest = g_received[i] - g_received[i - 1];
      gap = i;
    }
  const std::set<int64_t> got(g_received.begin(), g_received.end());
  int64_t outage_from = -1, outage_to = -1;
  Clock::time_point resumed = restarted;  // nothing lost: nothing to resume
  if (gap > 0) {
    outage_from = g_received[gap - 1];
    outage_to = g_received[gap];
    resumed = sent[static_cast<size_t>(outage_to)].at;
    EXPECT_LT(sent[static_cast<size_t>(outage_from)].at, restarted) << "ticks were lost after the restart";
    EXPECT_GT(resumed, killed) << "ticks were lost before the broker was killed";
  }
  EXPECT_LT(resumed - restarted, 6s) << "ticks resumed only "
                                     << std::chrono::duration_cast<std::chrono::milliseconds>(resumed - restarted).count()
                                     << " ms after the broker was back";
  size_t lost_in_outage = 0;
  for (size_t seq = 0; seq < sent.size(); ++seq) {
    if (!sent[seq].ok || got.count(static_cast<int64_t>(seq))) continue;
    const bool in_outage = static_cast<int64_t>(seq) > outage_from && static_cast<int64_t>(seq) < outage_to;
    EXPECT_TRUE(in_outage) << "tick " << seq << " lost outside the outage";
    lost_in_outage += in_outage;
    if (!in_outage) break;
  }
  EXPECT_LE(g_received.size() + lost_in_outage, sent.size());

  // The pause queued over 1,000 events; once drained the heap is back to
  // its level before the pause, and stays there while ticks keep flowing.
  // About 7,000 events pass after the level is taken: a leak of 16 bytes
  // per event would show as over 100 KB.
  EXPECT_GT(queued, queue_level + kTicksPerSecond * 2);
  EXPECT_LT(static_cast<long long>(heap_after) - static_cast<long long>(heap_level), 64LL << 10)
      << "level " << heap_level << " after " << heap_after;
  std::printf("sent %zu, received %zu, lost in the outage %zu, resumed %lld ms after the restart, %zu queued, heap %zu -> %zu\n",
              sent.size(), g_received.size(), lost_in_outage,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(resumed - restarted).count()),
              queued, heap_level, heap_after);
}

}  // namespace
