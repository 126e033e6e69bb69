// The live tick path, bare Paho subscriber beside the SDK, interleaved in
// one process run.
//
// A quiet mosquitto (errors and warnings only in its log, TCP_NODELAY on its
// sockets) and a publisher in a process of its own (bench_tick_publisher)
// send five-level ticks on one topic. They are received either by a bare
// Paho subscriber that parses each tick on Paho's thread, or by the SDK in
// live mode (kqi_init against the fake platform, kqi_subscribe, a kqi_poll
// loop on this thread) up to the C callback, which receives the Tick record.
// Only one of the two is subscribed at a time.
//
// Two measurements per round, each bare then SDK or SDK then bare (the
// order alternates by round):
//   rate     the publisher sends COUNT ticks as fast as the broker takes
//            them; the maximum sustained rate is the receive rate over the
//            middle 80% of the ticks received (start-up and drain left out);
//   latency  ticks paced at 10,000/s for a few seconds; send-to-callback
//            latency p50 / p90 / p99 (wall clock: same machine).
// The table ends with min / median / max over the rounds of each figure and
// of the per-round comparisons (SDK / bare rate; SDK p50 and p90 minus
// bare p50 and p90).
//
//   bench_live [--rounds N] [--count N] [--latency-seconds S]
#include <MQTTClient.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account.pb.h"
#include "bench_load.h"
#include "fake_server.h"
#include "kqcsdk.h"
#include "kqdef.h"
#include "mosquitto.h"
#include "runtime/live_queue.h"
#include "session_fakes.h"
#include "trade_fakes.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTopic = "pb/data.api.Tick/SHSE/600000";
constexpr int kLevels = 5;
constexpr double kLatencyRate = 10000;
// Sequence numbers: run id * kRunStride + index, so that a late tick of an
// earlier run is never counted in a later one.
constexpr int64_t kRunStride = 1000000000LL;

int64_t wall_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// What one run collected. One thread receives at a time (Paho's thread for
// the bare subscriber, this thread for the SDK).
struct Run {
  int64_t base = 0;
  int64_t expected = 0;
  std::vector<double> latency_us;
  std::vector<int64_t> recv_ns;
  std::atomic<int64_t> received{0};

  void reset(int64_t run_base, int64_t n) {
    base = run_base;
    expected = n;
    latency_us.assign(static_cast<size_t>(n), 0.0);
    recv_ns.assign(static_cast<size_t>(n), 0);
    received.store(0);
  }
  void record(int64_t seq, int64_t now_ns, double sent_ns) {
    if (seq < base || seq >= base + expected) return;
    const int64_t i = received.load(std::memory_order_relaxed);
    if (i >= expected) return;
    latency_us[static_cast<size_t>(i)] = (static_cast<double>(now_ns) - sent_ns) / 1000.0;
    recv_ns[static_cast<size_t>(i)] = now_ns;
    received.store(i + 1, std::memory_order_release);
  }
};

Run g_run;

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
  if (size != static_cast<int>(sizeof(Tick)) || std::strcmp(name, "data.api.Tick") != 0) return;
  const int64_t now = wall_ns();
  const Tick* t = static_cast<const Tick*>(data);
  // created_at is double seconds: the nanoseconds are rounded to about
  // 0.2 us, far below what is measured here.
  g_run.record(t->cum_position, now, t->created_at * 1e9);
}

struct Platform {
  Platform() {
    kqfake::Mosquitto::Options o;
    o.listeners = 2;
    o.quiet = true;
    o.tcp_nodelay = true;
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
  }

  bool start_sdk() {
    kqi_set_token("bench-token");
    kqi_set_strategy_id("bench-strategy");
    kqi_set_serv_addr(server.address().c_str());
    kqi_set_event_callback(&sdk_event);
    kqi_set_mode(1);
    if (kqi_init() != 0) return false;
    while (kqi_poll() == 0) {  // start-up events ("init", ...)
    }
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
  std::string error;
};

std::string g_publisher_path;
int64_t g_next_run = 1;

pid_t spawn_publisher(int port, int64_t count, double rate, int64_t base) {
  std::vector<std::string> args{g_publisher_path, std::to_string(port), kTopic, std::to_string(count),
                                std::to_string(rate), std::to_string(base), std::to_string(kLevels)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

double thread_cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of the polling thread over the last run, as a share of one core.
double g_poll_cpu = 0;

// One run: the publisher sends `count` ticks at `rate` (0: as fast as it
// can) while this thread polls the SDK (`poll`) or waits. Ends when all
// arrived, or one second after the publisher ended without progress.
bool collect(Platform& p, int64_t count, double rate, bool poll) {
  const double cpu0 = thread_cpu_seconds();
  const auto wall0 = Clock::now();
  const int64_t base = (g_next_run++) * kRunStride;
  g_run.reset(base, count);
  pid_t pid = spawn_publisher(p.broker->port(0), count, rate, base);
  if (pid <= 0) return false;
  bool publisher_done = false;
  int status = 0;
  int64_t last_seen = -1;
  auto idle_since = Clock::now();
  auto next_check = idle_since;
  while (g_run.received.load(std::memory_order_acquire) < count) {
    if (poll)
      kqi_poll();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    // The harness's own checks once a millisecond, not per tick: a system
    // call per poll would load the SDK's polling thread only.
    const auto now = Clock::now();
    if (now < next_check) continue;
    next_check = now + std::chrono::milliseconds(1);
    if (!publisher_done && waitpid(pid, &status, WNOHANG) == pid) publisher_done = true;
    const int64_t got = g_run.received.load(std::memory_order_acquire);
    if (got != last_seen) {
      last_seen = got;
      idle_since = Clock::now();
    } else if (publisher_done && Clock::now() - idle_since > std::chrono::seconds(1)) {
      break;
    }
  }
  if (!publisher_done) waitpid(pid, &status, 0);
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  g_poll_cpu = poll && wall > 0 ? (thread_cpu_seconds() - cpu0) / wall : 0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct RateFigures {
  double rate = 0;
  int64_t lost = 0;
  double signals = 0;   // SDK: how often a post woke the sleeping poll loop, per tick
  double poll_cpu = 0;  // SDK: the poll loop's share of a core over the run
};

struct LatencyFigures {
  double p50 = 0, p90 = 0, p99 = 0;
  int64_t lost = 0;
  double signals = 0;
  double poll_cpu = 0;  // SDK: the poll loop's share of a core at 10k/s
};

RateFigures rate_figures() {
  RateFigures f;
  const int64_t got = g_run.received.load(std::memory_order_acquire);
  f.lost = g_run.expected - got;
  if (got < 10) return f;
  const size_t a = static_cast<size_t>(got / 10), b = static_cast<size_t>(got - got / 10 - 1);
  const double span_s = static_cast<double>(g_run.recv_ns[b] - g_run.recv_ns[a]) / 1e9;
  f.rate = span_s > 0 ? static_cast<double>(b - a) / span_s : 0;
  return f;
}

LatencyFigures latency_figures() {
  LatencyFigures f;
  const int64_t got = g_run.received.load(std::memory_order_acquire);
  f.lost = g_run.expected - got;
  std::vector<double> lat(g_run.latency_us.begin(), g_run.latency_us.begin() + got);
  if (lat.empty()) return f;
  std::sort(lat.begin(), lat.end());
  auto pct = [&](double q) { return lat[std::min(lat.size() - 1, static_cast<size_t>(q * static_cast<double>(lat.size() - 1) + 0.5))]; };
  f.p50 = pct(0.50);
  f.p90 = pct(0.90);
  f.p99 = pct(0.99);
  return f;
}

// A receiver under test: subscribe, one run, unsubscribe.
class Receiver {
 public:
  virtual ~Receiver() = default;
  virtual const char* name() const = 0;
  virtual bool subscribe(Platform& p) = 0;
  virtual void unsubscribe() = 0;
  virtual bool polls() const = 0;
};

class Bare : public Receiver {
 public:
  const char* name() const override { return "bare"; }
  bool subscribe(Platform& p) override {
    if (MQTTClient_create(&client_, p.broker->uri(0).c_str(), "bench-live-bare", MQTTCLIENT_PERSISTENCE_NONE,
                          nullptr) != MQTTCLIENT_SUCCESS)
      return false;
    MQTTClient_connectOptions opts = MQTTClient_connectOptions_initializer;
    opts.cleansession = 1;
    opts.keepAliveInterval = 30;
    return MQTTClient_setCallbacks(client_, nullptr, &bare_lost, &bare_arrived, nullptr) == MQTTCLIENT_SUCCESS &&
           MQTTClient_connect(client_, &opts) == MQTTCLIENT_SUCCESS &&
           MQTTClient_subscribe(client_, kTopic, 0) == MQTTCLIENT_SUCCESS;
  }
  void unsubscribe() override {
    if (!client_) return;
    MQTTClient_unsubscribe(client_, kTopic);
    MQTTClient_disconnect(client_, 1000);
    MQTTClient_destroy(&client_);
    client_ = nullptr;
  }
  bool polls() const override { return false; }

 private:
  MQTTClient client_ = nullptr;
};

class Sdk : public Receiver {
 public:
  const char* name() const override { return "sdk"; }
  bool subscribe(Platform&) override {
    if (kqi_subscribe("SHSE.600000", "tick", false) != 0) return false;
    while (kqi_poll() == 0) {
    }
    return true;
  }
  void unsubscribe() override {
    kqi_unsubscribe("SHSE.600000", "tick");
    while (kqi_poll() == 0) {  // whatever is still queued
    }
  }
  bool polls() const override { return true; }
};

// A short unmeasured run on every fresh subscription: the first ticks of a
// connection queue behind TCP start-up.
constexpr int64_t kWarmupTicks = 3000;

// Returns the queue's signals per received tick of the measured run.
bool measure(Platform& p, Receiver& r, int64_t count, double rate, double& signals) {
  if (!r.subscribe(p)) {
    std::fprintf(stderr, "%s did not subscribe\n", r.name());
    return false;
  }
  bool ok = collect(p, kWarmupTicks, kLatencyRate, r.polls());
  const uint64_t before = kq::get_message_queue()->signals();
  ok = ok && collect(p, count, rate, r.polls());
  const int64_t got = g_run.received.load();
  signals = got > 0 ? static_cast<double>(kq::get_message_queue()->signals() - before) / static_cast<double>(got) : 0;
  r.unsubscribe();
  return ok;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void summary(const char* label, const std::vector<double>& v, const char* unit) {
  if (v.empty()) return;
  std::printf("%-28s %10.2f %10.2f %10.2f  %s\n", label, *std::min_element(v.begin(), v.end()), median_of(v),
              *std::max_element(v.begin(), v.end()), unit);
}

std::string self_dir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = '\0';
  std::string path(buf);
  return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int64_t count = 200000;
  double latency_seconds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    if (a == "--count") count = std::atoll(argv[i + 1]);
    if (a == "--latency-seconds") latency_seconds = std::atof(argv[i + 1]);
  }
  prctl(PR_SET_TIMERSLACK, 1UL);
  g_publisher_path = self_dir() + "/bench_tick_publisher";
  // Left in place (the SDK's threads outlive main), but its broker is
  // always stopped: every exit below goes through `quit`.
  static Platform* platform = new Platform();
  auto quit = [](int code) {
    std::fflush(stdout);
    platform->broker.reset();
    std::_Exit(code);
  };
  if (!platform->error.empty() || !platform->start_sdk()) {
    std::fprintf(stderr, "set-up failed: %s\n", platform->error.empty() ? "kqi_init" : platform->error.c_str());
    quit(1);
  }
  Bare bare;
  Sdk sdk;
  const int64_t latency_count = static_cast<int64_t>(kLatencyRate * latency_seconds);
  std::vector<double> rate_bare, rate_sdk, rate_ratio, p50_bare, p50_sdk, p50_added, p90_bare, p90_sdk, p90_added, p99_bare,
      p99_sdk, poll_cpu, poll_cpu_max, loads;
  // wakes: how many times per tick a post had to wake the SDK's sleeping
  // poll loop (0 for the bare subscriber, which has no queue); cpu: the
  // poll loop's CPU time at 10k/s as a share of one core.
  // cpu: the poll loop's CPU time as a share of one core, over the
  // max-rate run and over the 10k/s run.
  kqbench::print_conditions("bench_live");
  std::printf("%-6s %6s %-5s %12s %8s %8s %6s %10s %10s %10s %8s %8s %6s\n", "round", "load", "who", "max ticks/s",
              "lost", "wakes", "cpu", "p50 us", "p90 us", "p99 us", "lost", "wakes", "cpu");
  for (int round = 0; round < rounds; ++round) {
    const double load = kqbench::load_1min();
    Receiver* order[2] = {&bare, &sdk};
    if (round % 2) std::swap(order[0], order[1]);
    RateFigures rf[2];
    LatencyFigures lf[2];
    for (int k = 0; k < 2; ++k) {
      double signals = 0;
      if (!measure(*platform, *order[k], count, 0, signals)) quit(1);
      rf[k] = rate_figures();
      rf[k].signals = signals;
      rf[k].poll_cpu = g_poll_cpu;
    }
    for (int k = 0; k < 2; ++k) {
      double signals = 0;
      if (!measure(*platform, *order[k], latency_count, kLatencyRate, signals)) quit(1);
      lf[k] = latency_figures();
      lf[k].signals = signals;
      lf[k].poll_cpu = g_poll_cpu;
    }
    for (int k = 0; k < 2; ++k)
      std::printf("%-6d %6.2f %-5s %12.0f %8lld %8.3f %6.2f %10.1f %10.1f %10.1f %8lld %8.3f %6.2f\n", round, load,
                  order[k]->name(), rf[k].rate, static_cast<long long>(rf[k].lost), rf[k].signals, rf[k].poll_cpu,
                  lf[k].p50, lf[k].p90, lf[k].p99, static_cast<long long>(lf[k].lost), lf[k].signals,
                  lf[k].poll_cpu);
    std::fflush(stdout);
    const int b = order[0] == &bare ? 0 : 1, s = 1 - b;
    rate_bare.push_back(rf[b].rate);
    rate_sdk.push_back(rf[s].rate);
    rate_ratio.push_back(rf[b].rate > 0 ? rf[s].rate / rf[b].rate : 0);
    p50_bare.push_back(lf[b].p50);
    p50_sdk.push_back(lf[s].p50);
    p50_added.push_back(lf[s].p50 - lf[b].p50);
    p90_bare.push_back(lf[b].p90);
    p90_sdk.push_back(lf[s].p90);
    p90_added.push_back(lf[s].p90 - lf[b].p90);
    p99_bare.push_back(lf[b].p99);
    p99_sdk.push_back(lf[s].p99);
    poll_cpu.push_back(lf[s].poll_cpu * 100);
    poll_cpu_max.push_back(rf[s].poll_cpu * 100);
    loads.push_back(load);
  }
  std::printf("\n%-28s %10s %10s %10s\n", "over rounds", "min", "median", "max");
  summary("max rate, bare", rate_bare, "ticks/s");
  summary("max rate, sdk", rate_sdk, "ticks/s");
  summary("max rate, sdk / bare", rate_ratio, "(goal >= 0.9)");
  summary("p50 at 10k/s, bare", p50_bare, "us");
  summary("p50 at 10k/s, sdk", p50_sdk, "us");
  summary("p50 added by the sdk", p50_added, "us (goal < 50)");
  summary("p90 at 10k/s, bare", p90_bare, "us");
  summary("p90 at 10k/s, sdk", p90_sdk, "us");
  summary("p90 added by the sdk", p90_added, "us");
  summary("p99 at 10k/s, bare", p99_bare, "us (not judged)");
  summary("p99 at 10k/s, sdk", p99_sdk, "us (not judged)");
  summary("poll loop CPU at 10k/s", poll_cpu, "% of a core");
  summary("poll loop CPU at max rate", poll_cpu_max, "% of a core");
  summary("load (1 min), round start", loads, "");
  kqi_stop();
  quit(0);
}
