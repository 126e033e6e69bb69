// kq-local-platform: the platform's services on 127.0.0.1 for a demo or a
// test, without the real platform. Discovery answers every service name with
// this process's own address (live data and trade events with the local
// mosquitto), including the local data proxy that a desktop terminal lists,
// the user centre answers "not implemented" (plain token), the terminal
// lists the instruments, a publisher sends generated ticks and one-minute
// bars at a steady rate (and reconnects after a broker restart), and the
// trading services fill every order at the last published price, reporting
// it as trade events (trading.h).
//
//   kq-local-platform --mqtt-port N [--grpc-port N] [--seed N]
//                     [--tick-ms N] [--bar-every N] [--published FILE]
//
// A bar goes out every --bar-every ticks, each one minute after the last:
// --tick-ms 50 --bar-every 2 makes ten bars a second, enough for a moving
// average over 20 bars within a few seconds of a demo.
//
// It prints "ready <grpc address>" once serving, and one line per published
// message to --published (for checkers): written and flushed before the
// message goes to the broker, so that whoever has received a message finds
// its line; a message the broker did not take is followed by "unsent " and
// its line again. It runs until SIGINT or SIGTERM.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "backtest_services.h"
#include "broker_link.h"
#include "core/comma_list.h"
#include "core/timeutil.h"
#include "fake_server.h"
#include "fund_data.h"
#include "history_fakes.h"
#include "latest_price_fakes.h"
#include "series.h"
#include "live_platform_fakes.h"
#include "trading.h"

namespace {

// SIGINT and SIGTERM are blocked in every thread and taken by one waiter
// thread, which wakes the publisher at once however long its pause between
// ticks (a plain handler could only set a flag that the pause never sees).
std::atomic<bool> g_stop{false};
std::mutex g_stop_mu;
std::condition_variable g_stop_cv;

void request_stop() {
  {
    std::lock_guard<std::mutex> lock(g_stop_mu);
    g_stop.store(true);
  }
  g_stop_cv.notify_all();
}

// Call before any other thread exists, so that every thread inherits the mask.
void take_stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    sigwait(&set, &sig);
    request_stop();
  }).detach();
}

// Sleeps until `until` or a stop request; false when stopping.
bool pause_until(std::chrono::system_clock::time_point until) {
  std::unique_lock<std::mutex> lock(g_stop_mu);
  return !g_stop_cv.wait_until(lock, until, [] { return g_stop.load(); });
}

struct Options {
  int grpc_port = 0;
  int mqtt_port = 0;
  uint64_t seed = 20261213;
  int tick_ms = 200;
  int bar_every = 10;
  std::string published;
};

// A whole number in [min, max], all of `text`.
bool number(const std::string& text, long long min, long long max, long long& out) {
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || n < min || n > max) return false;
  out = n;
  return true;
}

bool parse(int argc, char** argv, Options& o) {
  if (argc % 2 != 1) return false;  // a flag without its value
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    long long n = 0;
    if (k == "--published") {
      o.published = v;
      continue;
    }
    if (k == "--seed") {
      char* end = nullptr;
      errno = 0;
      o.seed = std::strtoull(v.c_str(), &end, 10);
      if (errno != 0 || end == v.c_str() || *end != '\0' || v[0] == '-') return false;
      continue;
    }
    if (!number(v, 0, 86400000, n)) return false;
    if (k == "--grpc-port" && n <= 65535) o.grpc_port = static_cast<int>(n);
    else if (k == "--mqtt-port" && n <= 65535) o.mqtt_port = static_cast<int>(n);
    else if (k == "--tick-ms") o.tick_ms = static_cast<int>(n);
    else if (k == "--bar-every") o.bar_every = static_cast<int>(n);
    else return false;
  }
  return o.mqtt_port > 0 && o.tick_ms > 0 && o.bar_every > 0;
}

std::string topic_symbol(const std::string& symbol) {
  std::string s = symbol;
  for (auto& c : s)
    if (c == '.') c = '/';
  return s;
}

// What discovery lists: every service here, live data and trade events at
// mosquitto, and the local data proxy that a desktop terminal lists (here
// this process, which serves the history a proxy would).
discovery::api::Services discovery_reply(int grpc_port, int mqtt_port) {
  auto services = kqfake::all_services_at("127.0.0.1", std::to_string(grpc_port));
  const std::pair<const char*, int> entries[] = {
      {"ds-live-sub", mqtt_port}, {"term-serv-sub", mqtt_port}, {"local-ds-proxy-rpc", grpc_port}};
  for (const auto& [name, port] : entries) {
    auto& s = (*services.mutable_data())[name];
    s.set_name(name);
    s.set_address("127.0.0.1");
    s.set_port(std::to_string(port));
  }
  return services;
}

// The terminal's instrument list: the symbols played, as stocks with a
// price tick of 0.01 (what the smart re-order manager reads).
data::api::Instruments instruments(const kqlocal::Series& series) {
  data::api::Instruments out;
  for (const std::string& symbol : series.symbols()) {
    auto* ins = out.add_data();
    ins->set_symbol(symbol);
    ins->mutable_info()->set_symbol(symbol);
    ins->mutable_info()->set_sec_type(data::api::SecurityType_Stock);
    ins->mutable_info()->set_price_tick(0.01);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse(argc, argv, opt)) {
    std::cerr << "usage: kq-local-platform --mqtt-port N [--grpc-port N] [--seed N] [--tick-ms N] "
                 "[--bar-every N] [--published FILE]\n";
    return 2;
  }
  take_stop_signals();

  kqlocal::Series series(opt.seed, {"SHSE.600000", "SZSE.000001"});
  const std::string account = "demo-account";

  kqfake::LivePlatformFakes platform;
  kqfake::FakeHistory history;
  kqfake::FakeLatestPrice latest;
  kqlocal::BrokerLink broker("tcp://127.0.0.1:" + std::to_string(opt.mqtt_port));
  kqlocal::LocalTrading trading(
      [&](const std::string& topic, const std::string& payload) { broker.publish(topic, payload); });
  kqfake::FakeServer server;  // stops before the trading side goes
  platform.add_to(server);
  server.add(&history);
  server.add(&latest);
  trading.add_to(server);
  auto fund_data = kqlocal::serve_fund_data(server);
  kqlocal::BacktestServices backtest(server, series);
  if (!server.start(opt.grpc_port)) {
    std::cerr << "cannot listen on port " << opt.grpc_port << "\n";
    return 1;
  }

  platform.serve(server, opt.mqtt_port, {account});
  platform.discovery.script.set_default("GetServices",
                                        kqfake::Response::ok(discovery_reply(server.port(), opt.mqtt_port)));
  platform.term.script.set_default("GetInstruments", kqfake::Response::ok(instruments(series)));
  history.script.set_default("GetHistoryBars", kqfake::Response::compute([&](const std::string& bytes, std::string* out) {
    history::api::GetHistoryBarsReq req;
    if (!req.ParseFromString(bytes)) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "bad request");
    data::api::Bars all;
    const int64_t start = kq::strtime2utc(req.start_time().c_str());
    const int64_t end = kq::strtime2utc(req.end_time().c_str());
    for (const std::string& sym : kq::split_list(req.symbols(), kq::EmptyItems::Keep))
      all.MergeFrom(series.bars(sym, start, end));
    // In time order across the symbols, as the platform answers (a backtest
    // replays the reply in this order).
    std::stable_sort(all.mutable_data()->begin(), all.mutable_data()->end(),
                     [](const data::api::Bar& a, const data::api::Bar& b) { return a.eob().seconds() < b.eob().seconds(); });
    *out = all.SerializeAsString();
    return grpc::Status::OK;
  }));

  bool connected = false;
  for (int attempt = 0; attempt < 50 && !connected && !g_stop; ++attempt) {
    connected = broker.connect();
    if (!connected) pause_until(std::chrono::system_clock::now() + std::chrono::milliseconds(100));
  }
  if (!connected) {
    std::cerr << "cannot connect to mosquitto at " << broker.uri() << "\n";
    return 1;
  }

  std::ofstream published;
  if (!opt.published.empty()) published.open(opt.published, std::ios::trunc);
  // The line goes first: a subscriber may act on the message (and read the
  // file) before this thread runs again. A message the broker did not take
  // is marked, so the file never claims one that nobody could receive.
  auto publish = [&](const std::string& topic, const std::string& payload, const std::string& line) {
    if (published) published << line << std::endl;
    if (!broker.publish(topic, payload) && published) published << "unsent " << line << std::endl;
  };
  std::cout << "ready " << server.address() << std::endl;

  const auto start = std::chrono::system_clock::now();
  const int64_t start_minute =
      std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count() / 60;
  uint64_t i = 0;
  int64_t next_bar = start_minute;
  int64_t last_stamp = 0;
  while (!g_stop) {
    auto now = std::chrono::system_clock::now();
    // A symbol's ticks carry stamps at least a millisecond apart, also when
    // the publisher catches up after a stall (a loaded machine): readers
    // tell ticks apart by their stamp to the millisecond.
    const int64_t since = std::max<int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count(), last_stamp + 1000000);
    last_stamp = since;
    for (size_t k = 0; k < series.symbols().size(); ++k) {
      auto tick = series.tick(k, i, since / 1000000000, static_cast<int32_t>(since % 1000000000));
      trading.on_tick(tick);
      char at[32];
      snprintf(at, sizeof at, "%.3f", static_cast<double>(since) / 1e9);
      publish("pb/data.api.Tick/" + topic_symbol(tick.symbol()), tick.SerializeAsString(),
              "tick " + tick.symbol() + " " + std::to_string(i) + " " + at);
    }
    if (i % static_cast<uint64_t>(opt.bar_every) == 0) {
      for (size_t k = 0; k < series.symbols().size(); ++k) {
        auto bar = series.bar(k, next_bar);
        std::ostringstream line;
        line << "bar " << bar.symbol() << " " << next_bar << " " << bar.close();
        publish("pb/data.api.Bar/60s/" + topic_symbol(bar.symbol()), bar.SerializeAsString(), line.str());
      }
      ++next_bar;
    }
    ++i;
    if (!pause_until(start + std::chrono::milliseconds(opt.tick_ms) * i)) break;
  }
  // Orders in flight finish publishing before the connection goes.
  server.stop();
  broker.close();
  return 0;
}
