// The live tick path under load: generated five-level ticks published on a
// local mosquitto at a paced rate, received (a) by a bare Paho subscriber
// that only parses each tick and (b) by the SDK in live mode (kqi_init
// against the fake platform, kqi_subscribe, a kqi_poll loop on this thread)
// up to the C callback. Each tick carries its send time in created_at, so
// latency is taken at the point of delivery. Every run is bounded: a fixed
// number of ticks over about two seconds, then at most two seconds of drain.
#include <MQTTClient.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account.pb.h"
#include "fake_server.h"
#include "kqcsdk.h"
#include "kqdef.h"
#include "market_data_gen.h"
#include "mosquitto.h"
#include "session_fakes.h"
#include "trade_fakes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTopic = "pb/data.api.Tick/SHSE/600000";
constexpr double kPublishSeconds = 2.0;
constexpr auto kDrain = std::chrono::seconds(2);
// Sequence numbers travel in cum_position: run id * kRunStride + index, so a
// late tick from an earlier run is never counted in a later one.
constexpr int64_t kRunStride = 1000000000LL;

int64_t wall_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// What one run collected; written by whichever thread receives.
struct Run {
  int64_t base = 0;
  int64_t expected = 0;
  std::vector<double> latency_us;
  std::atomic<int64_t> received{0};
  std::atomic<int64_t> last_recv_wall_ns{0};

  void reset(int64_t run_base, int64_t n) {
    base = run_base;
    expected = n;
    latency_us.assign(static_cast<size_t>(n), 0.0);
    received.store(0);
    last_recv_wall_ns.store(0);
  }
  // Only one thread receives at a time (Paho's receive thread or the poll
  // loop), so the slot index needs no stronger ordering than the counter.
  void record(int64_t seq, int64_t now_ns, double sent_ns) {
    if (seq < base || seq >= base + expected) return;
    int64_t i = received.load(std::memory_order_relaxed);
    if (i >= expected) return;
    latency_us[static_cast<size_t>(i)] = (static_cast<double>(now_ns) - sent_ns) / 1000.0;
    last_recv_wall_ns.store(now_ns, std::memory_order_relaxed);
    received.store(i + 1, std::memory_order_release);
  }
};

Run g_run;

struct Result {
  double throughput = 0, p50 = 0, p99 = 0;
};
std::map<int64_t, Result> g_bare_results;  // by offered rate

MQTTClient connect_client(const std::string& uri, const char* id) {
  MQTTClient c = nullptr;
  if (MQTTClient_create(&c, uri.c_str(), id, MQTTCLIENT_PERSISTENCE_NONE, nullptr) != MQTTCLIENT_SUCCESS)
    return nullptr;
  return c;
}

bool connect(MQTTClient c) {
  MQTTClient_connectOptions opts = MQTTClient_connectOptions_initializer;
  opts.cleansession = 1;
  opts.keepAliveInterval = 30;
  return MQTTClient_connect(c, &opts) == MQTTCLIENT_SUCCESS;
}

// The bare subscriber: parse, take the send time, nothing else.
int bare_arrived(void*, char* topic, int, MQTTClient_message* m) {
  const int64_t now = wall_ns();
  data::api::Tick tick;
  if (tick.ParseFromArray(m->payload, m->payloadlen)) {
    const double sent = static_cast<double>(tick.created_at().seconds()) * 1e9 + tick.created_at().nanos();
    g_run.record(tick.cum_position(), now, sent);
  }
  MQTTClient_freeMessage(&m);
  MQTTClient_free(topic);
  return 1;
}
void bare_lost(void*, char*) {}

// The SDK's C callback: the tick arrives as its kqdef.h record.
void sdk_event(const char* name, const void* data, int size) {
  if (std::strcmp(name, "data.api.Tick") != 0 || size != static_cast<int>(sizeof(Tick))) return;
  const int64_t now = wall_ns();
  const Tick* t = static_cast<const Tick*>(data);
  g_run.record(t->cum_position, now, t->created_at * 1e9);
}

struct Platform {
  Platform() {
    kqfake::Mosquitto::Options o;
    o.listeners = 2;
    broker = std::make_unique<kqfake::Mosquitto>(o);
    if (!broker->start()) {
      error = "mosquitto did not start";
      return;
    }
    for (grpc::Service* s : std::initializer_list<grpc::Service*>{&discovery, &termext, &term, &strategy,
                                                                   &term_accounts, &tradegw})
      server.add(s);
    if (!server.start()) {
      error = "fake platform did not start";
      return;
    }
    auto services = kqfake::all_services_at("127.0.0.1", std::to_string(server.port()));
    auto add = [&](const char* name, int port) {
      auto& svc = (*services.mutable_data())[name];
      svc.set_name(name);
      svc.set_address("127.0.0.1");
      svc.set_port(std::to_string(port));
    };
    add("ds-live-sub", broker->port(0));
    add("term-serv-sub", broker->port(1));
    discovery.script.set_default("GetServices", kqfake::Response::ok(services));
    termext.script.set_default("GetEntry", kqfake::Response::fail(grpc::StatusCode::UNIMPLEMENTED));
    term::api::GetTermInfoRsp info;
    info.set_term_ver("bench");
    term.script.set_default("GetTermInfo", kqfake::Response::ok(info));
    strategy.script.set_default("GetAccounts", kqfake::Response::ok(kqfake::accounts_reply({"acc-A"})));
    strategy.script.set_default("SetStrategyStatuses", kqfake::Response::ok(google::protobuf::Empty()));
    term_accounts.script.set_default("GetAccounts", kqfake::Response::ok(tradeaccount::api::TradeAccounts()));
    core::api::AccountStatuses sts;
    *sts.add_data() = kqfake::account_status("acc-A", 3);
    tradegw.script.set_default("GetAccountStatuses", kqfake::Response::ok(sts));
    tradegw.script.set_default("GetAccountConnections", kqfake::Response::ok(core::api::AccountConnections()));

    publisher = connect_client(broker->uri(0), "bench-live-pub");
    if (!publisher || !connect(publisher)) {
      error = "publisher did not connect";
      return;
    }
    tick = kqfake::gen_ticks(7, 1, 5).data(0);
  }

  // kqi_init on first use, so that the bare runs see an idle SDK.
  bool start_sdk() {
    if (sdk_started) return true;
    kqi_set_token("bench-token");
    kqi_set_strategy_id("bench-strategy");
    kqi_set_serv_addr(server.address().c_str());
    kqi_set_event_callback(&sdk_event);
    kqi_set_mode(1);
    if (kqi_init() != 0) return false;
    // Start-up events ("init", ...) are dispatched before any run.
    while (kqi_poll() == 0) {
    }
    sdk_started = true;
    return true;
  }

  std::unique_ptr<kqfake::Mosquitto> broker;
  kqfake::FakeDiscovery discovery;
  kqfake::FakeTermext termext;
  kqfake::FakeTerm term;
  kqfake::FakeStrategy strategy;
  kqfake::FakeTermAccountService term_accounts;
  kqfake::FakeTradegw tradegw;
  kqfake::FakeServer server;
  MQTTClient publisher = nullptr;
  data::api::Tick tick;
  bool sdk_started = false;
  std::string error;
};

Platform* g_platform = nullptr;
Platform& platform() {
  if (!g_platform) g_platform = new Platform();
  return *g_platform;
}

int64_t g_next_run = 1;

// Publishes `n` ticks at `rate` per second on its own thread: each
// millisecond it sends what is due, stamping each tick as it goes out.
struct Publisher {
  std::thread thread;
  std::atomic<bool> done{false};
  std::atomic<int64_t> sent{0};
  int64_t first_send_ns = 0;
  double publish_seconds = 0;

  void start(Platform& p, int64_t base, int64_t n, double rate) {
    thread = std::thread([this, &p, base, n, rate] {
      data::api::Tick tick = p.tick;
      std::string bytes;
      MQTTClient_message msg = MQTTClient_message_initializer;
      msg.qos = 0;
      const auto t0 = Clock::now();
      first_send_ns = wall_ns();
      int64_t i = 0;
      while (i < n) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        const int64_t due = std::min<int64_t>(n, static_cast<int64_t>(elapsed * rate) + 1);
        for (; i < due; ++i) {
          const int64_t now = wall_ns();
          tick.mutable_created_at()->set_seconds(now / 1000000000LL);
          tick.mutable_created_at()->set_nanos(static_cast<int32_t>(now % 1000000000LL));
          tick.set_cum_position(base + i);
          tick.SerializeToString(&bytes);
          msg.payload = bytes.data();
          msg.payloadlen = static_cast<int>(bytes.size());
          MQTTClient_deliveryToken token;
          if (MQTTClient_publishMessage(p.publisher, kTopic, &msg, &token) != MQTTCLIENT_SUCCESS) break;
          sent.store(i + 1, std::memory_order_relaxed);
        }
        if (i < due) break;  // publish failed
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      publish_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      done.store(true);
    });
  }
  void join() {
    if (thread.joinable()) thread.join();
  }
};

bool run_finished(const Publisher& pub) {
  return pub.done.load() && g_run.received.load(std::memory_order_acquire) >= pub.sent.load();
}

// One paced run of `seconds` at `rate`, collected into g_run. With `poll`
// the SDK's queue is dispatched on this thread; otherwise the bare
// subscriber's receive thread collects and this thread only waits. Bounded
// by twice the publish time plus the drain.
void collect(Platform& p, Publisher& pub, double rate, double seconds, bool poll) {
  const int64_t n = static_cast<int64_t>(rate * seconds);
  const int64_t base = (g_next_run++) * kRunStride;
  g_run.reset(base, n);
  pub.start(p, base, n, rate);
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds * 2));
  bool drain_started = false;
  while (!run_finished(pub) && Clock::now() < deadline) {
    if (poll)
      kqi_poll();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!drain_started && pub.done.load()) {
      drain_started = true;
      deadline = Clock::now() + kDrain;
    }
  }
  pub.join();
}

// A short unmeasured run first: the first ticks on fresh connections queue
// behind TCP start-up, and that backlog would otherwise skew a whole run.
constexpr double kWarmupSeconds = 0.3;

// Percentiles, throughput and the offered rate actually achieved.
Result report(benchmark::State& state, const Publisher& pub, double rate) {
  const int64_t got = g_run.received.load(std::memory_order_acquire);
  std::vector<double> lat(g_run.latency_us.begin(), g_run.latency_us.begin() + got);
  std::sort(lat.begin(), lat.end());
  auto pct = [&](double q) {
    if (lat.empty()) return 0.0;
    size_t k = static_cast<size_t>(q * static_cast<double>(lat.size() - 1) + 0.5);
    return lat[std::min(k, lat.size() - 1)];
  };
  Result r;
  const double span_s = static_cast<double>(g_run.last_recv_wall_ns.load() - pub.first_send_ns) / 1e9;
  r.throughput = (got > 0 && span_s > 0) ? static_cast<double>(got) / span_s : 0.0;
  r.p50 = pct(0.50);
  r.p99 = pct(0.99);
  state.SetIterationTime(span_s > 0 ? span_s : 1e-9);
  state.counters["offered_rate"] = rate;
  state.counters["sent_rate"] = pub.publish_seconds > 0 ? static_cast<double>(pub.sent.load()) / pub.publish_seconds : 0;
  state.counters["sent"] = static_cast<double>(pub.sent.load());
  state.counters["received"] = static_cast<double>(got);
  state.counters["lost"] = static_cast<double>(pub.sent.load() - got);
  state.counters["ticks_per_s"] = r.throughput;
  state.counters["p50_us"] = r.p50;
  state.counters["p99_us"] = r.p99;
  state.counters["max_us"] = lat.empty() ? 0.0 : lat.back();
  return r;
}

void BM_BarePahoSubscriber(benchmark::State& state) {
  Platform& p = platform();
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  const double rate = static_cast<double>(state.range(0));
  for (auto _ : state) {
    MQTTClient sub = connect_client(p.broker->uri(0), "bench-live-bare");
    if (!sub || MQTTClient_setCallbacks(sub, nullptr, &bare_lost, &bare_arrived, nullptr) != MQTTCLIENT_SUCCESS ||
        !connect(sub) || MQTTClient_subscribe(sub, kTopic, 0) != MQTTCLIENT_SUCCESS) {
      if (sub) MQTTClient_destroy(&sub);
      state.SkipWithError("bare subscriber did not subscribe");
      return;
    }
    {
      Publisher warmup;
      collect(p, warmup, rate, kWarmupSeconds, false);
    }
    Publisher pub;
    collect(p, pub, rate, kPublishSeconds, false);
    MQTTClient_unsubscribe(sub, kTopic);
    MQTTClient_disconnect(sub, 1000);
    MQTTClient_destroy(&sub);
    g_bare_results[state.range(0)] = report(state, pub, rate);
  }
}

void BM_SdkTickToCCallback(benchmark::State& state) {
  Platform& p = platform();
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  if (!p.start_sdk()) {
    state.SkipWithError("kqi_init failed");
    return;
  }
  const double rate = static_cast<double>(state.range(0));
  for (auto _ : state) {
    if (kqi_subscribe("SHSE.600000", "tick", 0) != 0) {
      state.SkipWithError("kqi_subscribe failed");
      return;
    }
    while (kqi_poll() == 0) {  // anything the subscription raised
    }
    {
      Publisher warmup;
      collect(p, warmup, rate, kWarmupSeconds, true);
    }
    Publisher pub;
    collect(p, pub, rate, kPublishSeconds, true);
    kqi_unsubscribe("SHSE.600000", "tick");
    Result r = report(state, pub, rate);
    // Drop whatever is still queued so the next run starts empty.
    while (kqi_poll() == 0) {
    }
    auto it = g_bare_results.find(state.range(0));
    if (it != g_bare_results.end() && it->second.throughput > 0 && it->second.p50 > 0 && it->second.p99 > 0) {
      state.counters["tput_ratio_b_a"] = r.throughput / it->second.throughput;
      state.counters["p50_ratio_b_a"] = r.p50 / it->second.p50;
      state.counters["p99_ratio_b_a"] = r.p99 / it->second.p99;
    }
  }
}

// Bare runs first: the SDK runs read their results for the ratios.
BENCHMARK(BM_BarePahoSubscriber)->Arg(10000)->Arg(50000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdkTickToCCallback)->Arg(10000)->Arg(50000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The SDK's threads keep running, so the platform is left in place; only
  // the broker process and its files are removed before leaving.
  if (g_platform) {
    kqi_stop();
    g_platform->broker.reset();
  }
  std::_Exit(0);
}
