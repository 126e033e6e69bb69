// The two other feeds of the live queue, each beside a bare consumer of the
// same input, interleaved by round (bare first in even rounds):
//   bus  messages of 128 bytes published on a local nats-server by a
//        publisher process of its own (plain protocol, as fast as the server
//        takes them), received either by a bare libnats subscriber that
//        copies each body, or by the SDK's bus up to the C callback (the
//        "customized_message" event through kqi_poll). Rate over the middle
//        80% of the messages received, and how many were lost (a slow
//        consumer loses messages at the server); for the SDK also how often
//        a post woke its sleeping poll loop and the poll loop's CPU share;
//   ctp  the CTP front's market-data callback: a depth record turned into a
//        data.api.Tick and queued (OnRtnDepthMarketData), beside a bare
//        callback that copies the record into a queue of its own; time per
//        record on the API's thread.
// The table ends with min / median / max over the rounds.
//
//   bench_fronts [--rounds N] [--count N]
#include <arpa/inet.h>
#include <nats/nats.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_load.h"
#include "bus/nats_bus.h"
#include "ctp/thost_md_wrap.h"
#include "kqcsdk.h"
#include "nats_server.h"
#include "runtime/live_queue.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSdkSubject = "bench.sdk";
constexpr const char* kBareSubject = "bench.bare";
constexpr size_t kBodyBytes = 128;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Receipt times of one run; one receiving thread at a time.
struct Receipts {
  std::vector<int64_t> at;
  std::atomic<int64_t> count{0};
  void reset(int64_t n) {
    at.assign(static_cast<size_t>(n), 0);
    count.store(0);
  }
  void note() {
    const int64_t i = count.load(std::memory_order_relaxed);
    if (i < static_cast<int64_t>(at.size())) at[static_cast<size_t>(i)] = now_ns();
    count.store(i + 1, std::memory_order_release);
  }
  double rate() const {
    const int64_t got = std::min<int64_t>(count.load(), static_cast<int64_t>(at.size()));
    if (got < 10) return 0;
    const size_t a = static_cast<size_t>(got / 10), b = static_cast<size_t>(got - got / 10 - 1);
    return static_cast<double>(b - a) / (static_cast<double>(at[b] - at[a]) / 1e9);
  }
};

Receipts g_receipts;
std::vector<char> g_copy(kBodyBytes);

void bare_on_msg(natsConnection*, natsSubscription*, natsMsg* msg, void*) {
  const int len = natsMsg_GetDataLength(msg);
  std::memcpy(g_copy.data(), natsMsg_GetData(msg), std::min<size_t>(g_copy.size(), static_cast<size_t>(len)));
  natsMsg_Destroy(msg);
  g_receipts.note();
}

void sdk_event(const char* name, const void*, int) {
  if (std::strcmp(name, "customized_message") == 0) g_receipts.note();
}

// The publisher, run as a process of its own (this program with
// --publish): connects with the plain protocol, publishes `count` bodies on
// `subject` in large writes, then waits for the server's PONG.
int run_publisher(int port, const char* subject, int64_t count) {
  std::string batch;
  const std::string body(kBodyBytes, 'b');
  const std::string one = std::string("PUB ") + subject + " " + std::to_string(kBodyBytes) + "\r\n" + body + "\r\n";
  for (int i = 0; i < 256; ++i) batch += one;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
  auto send_all = [fd](const char* p, size_t n) {
    while (n > 0) {
      ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  };
  const char connect_line[] = "CONNECT {\"verbose\":false,\"pedantic\":false}\r\n";
  if (!send_all(connect_line, sizeof connect_line - 1)) return 1;
  int64_t sent = 0;
  while (sent < count) {
    const int64_t n = std::min<int64_t>(256, count - sent);
    if (!send_all(batch.data(), static_cast<size_t>(n) * one.size())) return 1;
    sent += n;
  }
  if (!send_all("PING\r\n", 6)) return 1;
  char buf[4096];
  std::string got;
  while (got.find("PONG") == std::string::npos) {
    ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r <= 0) return 1;
    got.append(buf, static_cast<size_t>(r));
  }
  return 0;
}

// Starts the publisher with posix_spawn, not fork: a fork marks every page
// of this process copy-on-write, and the first write to each afterwards
// faults, which would charge the side that reuses more memory (the SDK's
// recycled message blocks) for the harness.
pid_t publish(int port, const char* subject, int64_t count) {
  std::vector<std::string> args{"/proc/self/exe", "--publish", std::to_string(port), subject, std::to_string(count)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

double thread_cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The SDK side of the last bus run: how often per message a post had to
// wake the sleeping poll loop, and the poll loop's share of a core.
double g_bus_wakes = 0, g_bus_poll_cpu = 0;

// One bus run: publish, receive until all arrived or one idle second after
// the publisher ended.
double bus_run(int port, bool sdk, int64_t count, int64_t& lost) {
  g_receipts.reset(count);
  const uint64_t signals0 = kq::get_message_queue()->signals();
  const double cpu0 = thread_cpu_seconds();
  const auto wall0 = Clock::now();
  pid_t pid = publish(port, sdk ? kSdkSubject : kBareSubject, count);
  if (pid <= 0) {
    std::fprintf(stderr, "the publisher did not start\n");
    lost = count;
    return 0;
  }
  bool done = false;
  int status = 0;
  int64_t last = -1;
  auto idle_since = Clock::now();
  auto next_check = idle_since;
  while (g_receipts.count.load() < count) {
    if (sdk)
      kqi_poll();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    // The harness's own checks once a millisecond, not per message: a
    // system call per poll would load the SDK's consumer thread only.
    const auto now = Clock::now();
    if (now < next_check) continue;
    next_check = now + std::chrono::milliseconds(1);
    if (!done && waitpid(pid, &status, WNOHANG) == pid) done = true;
    const int64_t got = g_receipts.count.load();
    if (got != last) {
      last = got;
      idle_since = Clock::now();
    } else if (done && Clock::now() - idle_since > std::chrono::seconds(1)) {
      break;
    }
  }
  if (!done) waitpid(pid, &status, 0);
  lost = count - g_receipts.count.load();
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  const int64_t got = g_receipts.count.load();
  const uint64_t signals = kq::get_message_queue()->signals() - signals0;
  g_bus_wakes = got > 0 ? static_cast<double>(signals) / static_cast<double>(got) : 0;
  g_bus_poll_cpu = wall > 0 ? (thread_cpu_seconds() - cpu0) / wall : 0;
  return g_receipts.rate();
}

// China-time date and time of now, for a CTP record that is not stale.
void china_now(char* date, char* time_of_day) {
  const time_t t = ::time(nullptr) + 28800;
  tm u;
  gmtime_r(&t, &u);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d", u.tm_year + 1900, u.tm_mon + 1, u.tm_mday);
  std::memcpy(date, text, 9);
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", u.tm_hour, u.tm_min, u.tm_sec);
  std::memcpy(time_of_day, text, 9);
}

CThostFtdcDepthMarketDataField depth_record() {
  CThostFtdcDepthMarketDataField r;
  std::memset(&r, 0, sizeof r);
  china_now(r.ActionDay, r.UpdateTime);
  std::memcpy(r.TradingDay, r.ActionDay, sizeof r.TradingDay);
  std::strcpy(r.ExchangeID, "SHFE");
  std::strcpy(r.InstrumentID, "rb2501");
  r.LastPrice = 3650;
  r.OpenPrice = 3600;
  r.HighestPrice = 3700;
  r.LowestPrice = 3590;
  r.Volume = 123456;
  r.Turnover = 4.5e9;
  r.OpenInterest = 1.2e6;
  r.BidPrice1 = 3649;
  r.BidVolume1 = 12;
  r.AskPrice1 = 3651;
  r.AskVolume1 = 7;
  r.UpdateMillisec = 500;
  return r;
}

void drain_queue() {
  kq::CLiveMessage m;
  while (kq::get_message_queue()->size() > 0 && kq::get_message_queue()->pop_front(m) == 0)
    kq::FreeBuffer(m.data, m.len);
}

// Nanoseconds per record on the callback's thread.
double ctp_run(kq::ThostMdWrap& wrap, bool sdk, int64_t count) {
  CThostFtdcDepthMarketDataField record = depth_record();
  std::mutex lock;
  // Kept across rounds, as the SDK keeps its recycled blocks: otherwise
  // only the bare side would fault in fresh pages for every record.
  static std::vector<CThostFtdcDepthMarketDataField> bare_queue;
  bare_queue.clear();
  const auto t0 = Clock::now();
  for (int64_t i = 0; i < count; ++i) {
    record.Volume = static_cast<int>(123456 + i);
    if (sdk) {
      wrap.OnRtnDepthMarketData(&record);
    } else {
      std::lock_guard<std::mutex> guard(lock);
      bare_queue.push_back(record);
    }
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / static_cast<double>(count);
  if (sdk && kq::get_message_queue()->size() != static_cast<size_t>(count)) std::abort();
  drain_queue();
  return ns;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void summary(const char* label, const std::vector<double>& v, const char* unit) {
  if (v.empty()) return;
  std::printf("%-26s %12.2f %12.2f %12.2f  %s\n", label, *std::min_element(v.begin(), v.end()), median_of(v),
              *std::max_element(v.begin(), v.end()), unit);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--publish")
    return run_publisher(std::atoi(argv[2]), argv[3], std::atoll(argv[4]));
  int rounds = 5;
  int64_t count = 200000;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--count") count = std::max<int64_t>(1000, std::atoll(argv[i + 1]));
  }
  // Never destroyed (the bus threads outlive main), but always stopped:
  // every exit below goes through `quit`.
  static kqfake::NatsServer* server = new kqfake::NatsServer();
  auto quit = [](int code) {
    std::fflush(stdout);
    server->stop();
    std::_Exit(code);
  };
  if (!server->start()) {
    std::fprintf(stderr, "nats-server did not start\n");
    quit(1);
  }
  kqi_set_event_callback(&sdk_event);
  kqi_set_bus_info(server->url().c_str(), nullptr, nullptr);
  kqi_add_bus_topic(kSdkSubject);
  if (kq::nats_init() != 0) {
    std::fprintf(stderr, "the bus did not connect\n");
    quit(1);
  }
  natsConnection* bare_conn = nullptr;
  natsSubscription* bare_sub = nullptr;
  if (natsConnection_ConnectTo(&bare_conn, server->url().c_str()) != NATS_OK ||
      natsConnection_Subscribe(&bare_sub, bare_conn, kBareSubject, bare_on_msg, nullptr) != NATS_OK ||
      natsConnection_Flush(bare_conn) != NATS_OK) {
    std::fprintf(stderr, "the bare subscriber did not connect\n");
    quit(1);
  }
  kq::ThostMdWrap wrap;
  wrap.set_event_handle(&kq::on_ctp_tick_msg, nullptr);

  std::vector<double> bus_bare, bus_sdk, bus_ratio, ctp_bare, ctp_sdk, ctp_ratio, loads;
  int64_t lost_total[2] = {0, 0};
  kqbench::print_conditions("bench_fronts");
  // wakes: posts that woke the SDK's sleeping poll loop, per message; cpu:
  // the poll loop's share of a core over the SDK's bus run.
  std::printf("%-6s %6s %14s %8s %14s %8s %6s %5s %12s %12s\n", "round", "load", "bus bare /s", "lost", "bus sdk /s",
              "lost", "wakes", "cpu", "ctp bare ns", "ctp sdk ns");
  for (int r = 0; r < rounds; ++r) {
    const double load = kqbench::load_1min();
    const bool bare_first = r % 2 == 0;
    double rate[2] = {0, 0}, ns[2] = {0, 0};
    int64_t lost[2] = {0, 0};
    double wakes = 0, poll_cpu = 0;
    for (int k = 0; k < 2; ++k) {
      const bool sdk = (k == 0) != bare_first;
      rate[sdk] = bus_run(server->port(), sdk, count, lost[sdk]);
      if (sdk) {
        wakes = g_bus_wakes;
        poll_cpu = g_bus_poll_cpu;
      }
    }
    for (int k = 0; k < 2; ++k) {
      const bool sdk = (k == 0) != bare_first;
      ns[sdk] = ctp_run(wrap, sdk, count);
    }
    std::printf("%-6d %6.2f %14.0f %8lld %14.0f %8lld %6.3f %5.2f %12.1f %12.1f\n", r, load, rate[0],
                static_cast<long long>(lost[0]), rate[1], static_cast<long long>(lost[1]), wakes, poll_cpu, ns[0],
                ns[1]);
    std::fflush(stdout);
    loads.push_back(load);
    lost_total[0] += lost[0];
    lost_total[1] += lost[1];
    bus_bare.push_back(rate[0]);
    bus_sdk.push_back(rate[1]);
    bus_ratio.push_back(rate[0] > 0 ? rate[1] / rate[0] : 0);
    ctp_bare.push_back(ns[0]);
    ctp_sdk.push_back(ns[1]);
    ctp_ratio.push_back(ns[1] / ns[0]);
  }
  std::printf("\n%-26s %12s %12s %12s\n", "over rounds", "min", "median", "max");
  summary("bus, bare", bus_bare, "messages/s");
  summary("bus, sdk", bus_sdk, "messages/s");
  summary("bus, sdk / bare", bus_ratio, "");
  summary("ctp, bare copy", ctp_bare, "ns per record");
  summary("ctp, sdk front", ctp_sdk, "ns per record");
  summary("ctp, sdk / bare", ctp_ratio, "");
  summary("load (1 min) at round start", loads, "");
  std::printf("bus messages lost over all rounds: bare %lld, sdk %lld\n", static_cast<long long>(lost_total[0]),
              static_cast<long long>(lost_total[1]));
  quit(0);
}
