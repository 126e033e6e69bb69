// kq-local-platform: the platform's services on 127.0.0.1 for a demo or a
// test, without the real platform. Discovery answers every service name with
// this process's own address (live data and trade events with the local
// mosquitto), the user centre answers "not implemented" (plain token), a
// publisher sends generated ticks and one-minute bars at a steady rate, and
// the trading services fill every order at the last published price,
// reporting it as trade events (trading.h).
//
//   kq-local-platform --mqtt-port N [--grpc-port N] [--seed N]
//                     [--tick-ms N] [--bar-every N] [--published FILE]
//
// It prints "ready <grpc address>" once serving, and one line per published
// message to --published (for checkers). It runs until SIGINT or SIGTERM.
#include <MQTTClient.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "backtest_services.h"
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

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--grpc-port") o.grpc_port = std::stoi(v);
    else if (k == "--mqtt-port") o.mqtt_port = std::stoi(v);
    else if (k == "--seed") o.seed = std::stoull(v);
    else if (k == "--tick-ms") o.tick_ms = std::stoi(v);
    else if (k == "--bar-every") o.bar_every = std::stoi(v);
    else if (k == "--published") o.published = v;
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

void publish(MQTTClient client, const std::string& topic, const std::string& payload) {
  MQTTClient_message msg = MQTTClient_message_initializer;
  msg.payload = const_cast<char*>(payload.data());
  msg.payloadlen = static_cast<int>(payload.size());
  msg.qos = 0;
  MQTTClient_deliveryToken token;
  MQTTClient_publishMessage(client, topic.c_str(), &msg, &token);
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
  std::atomic<MQTTClient> trade_events{nullptr};  // set once connected to mosquitto
  kqlocal::LocalTrading trading([&](const std::string& topic, const std::string& payload) {
    if (MQTTClient c = trade_events.load()) publish(c, topic, payload);
  });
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

  MQTTClient client;
  const std::string broker = "tcp://127.0.0.1:" + std::to_string(opt.mqtt_port);
  MQTTClient_create(&client, broker.c_str(), "kq-local-platform", MQTTCLIENT_PERSISTENCE_NONE, nullptr);
  MQTTClient_connectOptions conn = MQTTClient_connectOptions_initializer;
  conn.keepAliveInterval = 20;
  conn.cleansession = 1;
  int rc = MQTTCLIENT_FAILURE;
  for (int attempt = 0; attempt < 50 && rc != MQTTCLIENT_SUCCESS && !g_stop; ++attempt) {
    rc = MQTTClient_connect(client, &conn);
    if (rc != MQTTCLIENT_SUCCESS) pause_until(std::chrono::system_clock::now() + std::chrono::milliseconds(100));
  }
  if (rc != MQTTCLIENT_SUCCESS) {
    std::cerr << "cannot connect to mosquitto at " << broker << "\n";
    return 1;
  }

  trade_events.store(client);

  std::ofstream published;
  if (!opt.published.empty()) published.open(opt.published, std::ios::trunc);
  std::cout << "ready " << server.address() << std::endl;

  const auto start = std::chrono::system_clock::now();
  const int64_t start_minute =
      std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count() / 60;
  uint64_t i = 0;
  int64_t next_bar = start_minute;
  while (!g_stop) {
    auto now = std::chrono::system_clock::now();
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    for (size_t k = 0; k < series.symbols().size(); ++k) {
      auto tick = series.tick(k, i, since / 1000000000, static_cast<int32_t>(since % 1000000000));
      trading.on_tick(tick);
      publish(client, "pb/data.api.Tick/" + topic_symbol(tick.symbol()), tick.SerializeAsString());
      if (published) {
        char at[32];
        snprintf(at, sizeof at, "%.3f", static_cast<double>(since) / 1e9);
        published << "tick " << tick.symbol() << " " << i << " " << at << "\n";
      }
    }
    if (i % static_cast<uint64_t>(opt.bar_every) == 0) {
      for (size_t k = 0; k < series.symbols().size(); ++k) {
        auto bar = series.bar(k, next_bar);
        publish(client, "pb/data.api.Bar/60s/" + topic_symbol(bar.symbol()), bar.SerializeAsString());
        if (published) published << "bar " << bar.symbol() << " " << next_bar << " " << bar.close() << "\n";
      }
      ++next_bar;
    }
    if (published) published.flush();
    ++i;
    if (!pause_until(start + std::chrono::milliseconds(opt.tick_ms) * i)) break;
  }
  // Orders in flight finish publishing before the client goes.
  server.stop();
  trade_events.store(nullptr);
  MQTTClient_disconnect(client, 1000);
  MQTTClient_destroy(&client);
  return 0;
}
