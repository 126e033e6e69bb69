// kq-local-platform as a test or a person runs it: it must end promptly on
// SIGTERM, also when its pause between ticks is long; go on publishing after
// its broker restarts; stamp a symbol's ticks apart after a stall; have a
// tick's line in its published file by the time anyone receives the tick;
// refuse a bad command line without crashing.
#include <MQTTClient.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "data.pb.h"
#include "local_platform_run.h"
#include "mosquitto.h"

namespace {

using namespace std::chrono_literals;

// True when a tick arrives on the broker at `uri` within `limit` (the
// subscriber connects as soon as the broker takes it).
bool tick_arrives(const std::string& uri, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MQTTClient client;
  MQTTClient_create(&client, uri.c_str(), "local-platform-test", MQTTCLIENT_PERSISTENCE_NONE, nullptr);
  MQTTClient_connectOptions conn = MQTTClient_connectOptions_initializer;
  conn.cleansession = 1;
  conn.connectTimeout = 2;
  bool subscribed = false;
  bool got = false;
  while (!got && std::chrono::steady_clock::now() < deadline) {
    if (!subscribed) {
      subscribed = MQTTClient_connect(client, &conn) == MQTTCLIENT_SUCCESS &&
                   MQTTClient_subscribe(client, "pb/data.api.Tick/#", 0) == MQTTCLIENT_SUCCESS;
      if (!subscribed) std::this_thread::sleep_for(100ms);
      continue;
    }
    char* topic = nullptr;
    int topic_len = 0;
    MQTTClient_message* msg = nullptr;
    if (MQTTClient_receive(client, &topic, &topic_len, &msg, 200) != MQTTCLIENT_SUCCESS) {
      subscribed = false;  // connection lost: connect again
      continue;
    }
    if (msg) {
      got = true;
      MQTTClient_freeMessage(&msg);
      MQTTClient_free(topic);
    }
  }
  if (MQTTClient_isConnected(client)) MQTTClient_disconnect(client, 100);
  MQTTClient_destroy(&client);
  return got;
}

TEST(LocalPlatform, EndsPromptlyOnSigtermDuringALongTickPause) {
  kqfake::LocalPlatformRun run(KQ_LOCAL_PLATFORM);
  ASSERT_TRUE(run.broker.start());
  ASSERT_TRUE(run.start("60000"));

  std::this_thread::sleep_for(300ms);  // inside the first pause
  ASSERT_EQ(kill(run.platform.pid(), SIGTERM), 0);
  int status = 0;
  // Ended by the signal, well before the pause would have ended.
  ASSERT_TRUE(run.platform.wait(30s, status)) << "still running 30 s after SIGTERM, inside a pause of 60 s";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(LocalPlatform, PublishesAgainAfterItsBrokerRestarts) {
  kqfake::LocalPlatformRun run(KQ_LOCAL_PLATFORM);
  ASSERT_TRUE(run.broker.start());
  ASSERT_TRUE(run.start("20"));
  ASSERT_TRUE(tick_arrives(run.broker.uri(), 60s));

  ASSERT_TRUE(run.broker.restart());
  EXPECT_TRUE(tick_arrives(run.broker.uri(), 60s)) << "no tick published after the broker restarted";

  ASSERT_EQ(kill(run.platform.pid(), SIGTERM), 0);
  int status = 0;
  EXPECT_TRUE(run.platform.wait(60s, status));
}

// After a stall (a loaded machine) the publisher catches up on the ticks it
// owes; each still gets a stamp of its own to the millisecond, by which the
// demo's checks tell ticks apart.
TEST(LocalPlatform, TickStampsStayApartWhenThePublisherCatchesUp) {
  kqfake::LocalPlatformRun run(KQ_LOCAL_PLATFORM);
  ASSERT_TRUE(run.broker.start());
  ASSERT_TRUE(run.start("2", /*with_file=*/true));
  // symbol -> the "at" texts of its ticks, in order
  auto read_stamps = [&run] {
    std::ifstream in(run.published);
    std::map<std::string, std::vector<std::string>> stamps;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind, symbol, index, at;
      if (words >> kind >> symbol >> index >> at && kind == "tick") stamps[symbol].push_back(at);
    }
    return stamps;
  };
  ASSERT_EQ(kill(run.platform.pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(300ms);  // 150 ticks owed
  ASSERT_EQ(kill(run.platform.pid(), SIGCONT), 0);
  // Well past the ticks owed, however slow the machine.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (read_stamps()["SZSE.000001"].size() < 400 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_EQ(kill(run.platform.pid(), SIGTERM), 0);
  int status = 0;
  EXPECT_TRUE(run.platform.wait(60s, status));

  const auto stamps = read_stamps();
  ASSERT_EQ(stamps.size(), 2u);
  for (const auto& [symbol, ats] : stamps) {
    ASSERT_GE(ats.size(), 400u) << symbol;
    for (size_t i = 1; i < ats.size(); ++i)
      ASSERT_LT(std::stod(ats[i - 1]), std::stod(ats[i])) << symbol << " tick " << i << " has the stamp of the one before";
  }
}

// The demo's checks and the cbridge tests compare what a strategy received
// with the published file as soon as it has the messages: each tick's line
// must be there (and not taken back as unsent) when the tick arrives.
TEST(LocalPlatform, HasATicksLineInItsFileWhenTheTickArrives) {
  kqfake::LocalPlatformRun run(KQ_LOCAL_PLATFORM);
  ASSERT_TRUE(run.broker.start());
  MQTTClient client;
  MQTTClient_create(&client, run.broker.uri().c_str(), "local-platform-reader", MQTTCLIENT_PERSISTENCE_NONE, nullptr);
  MQTTClient_connectOptions conn = MQTTClient_connectOptions_initializer;
  conn.cleansession = 1;
  ASSERT_EQ(MQTTClient_connect(client, &conn), MQTTCLIENT_SUCCESS);
  ASSERT_EQ(MQTTClient_subscribe(client, "pb/data.api.Tick/#", 0), MQTTCLIENT_SUCCESS);
  ASSERT_TRUE(run.start("5", /*with_file=*/true));
  // "symbol stamp" of every tick line, less those marked unsent.
  auto recorded = [&run] {
    std::ifstream in(run.published);
    std::vector<std::string> ticks;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind, symbol, index, at;
      if (!(words >> kind)) continue;
      const bool unsent = kind == "unsent";
      if (unsent && !(words >> kind)) continue;
      if (!(words >> symbol >> index >> at) || kind != "tick") continue;
      if (unsent && !ticks.empty() && ticks.back() == symbol + " " + at) ticks.pop_back();
      else if (!unsent) ticks.push_back(symbol + " " + at);
    }
    return ticks;
  };

  int received = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (received < 100 && std::chrono::steady_clock::now() < deadline) {
    char* topic = nullptr;
    int topic_len = 0;
    MQTTClient_message* msg = nullptr;
    ASSERT_EQ(MQTTClient_receive(client, &topic, &topic_len, &msg, 1000), MQTTCLIENT_SUCCESS);
    if (!msg) continue;
    data::api::Tick tick;
    const bool parsed = tick.ParseFromArray(msg->payload, msg->payloadlen);
    MQTTClient_freeMessage(&msg);
    MQTTClient_free(topic);
    ASSERT_TRUE(parsed);
    char at[32];
    std::snprintf(at, sizeof at, "%.3f",
                  static_cast<double>(tick.created_at().seconds() * 1000000000 + tick.created_at().nanos()) / 1e9);
    const std::string key = tick.symbol() + " " + at;
    const auto lines = recorded();
    ASSERT_NE(std::find(lines.begin(), lines.end(), key), lines.end()) << key << " arrived before its line";
    ++received;
  }
  EXPECT_EQ(received, 100);
  MQTTClient_disconnect(client, 100);
  MQTTClient_destroy(&client);
  ASSERT_EQ(kill(run.platform.pid(), SIGTERM), 0);
  int status = 0;
  EXPECT_TRUE(run.platform.wait(60s, status));
}

// A command line it cannot use ends it with status 2 and its usage, never
// with an uncaught exception.
TEST(LocalPlatform, RefusesABadCommandLine) {
  const std::vector<std::vector<std::string>> bad = {
      {"--mqtt-port", "abc"},
      {"--mqtt-port", "99999999999999999999"},
      {"--mqtt-port", "1883", "--tick-ms", "-5"},
      {"--mqtt-port", "1883", "--tick-ms"},
      {"--mqtt-port", "1883", "--seed", "x1"},
      {"--mqtt-port", "1883", "--no-such-flag", "1"},
      {},
  };
  for (const auto& args : bad) {
    std::vector<std::string> argv = {KQ_LOCAL_PLATFORM};
    argv.insert(argv.end(), args.begin(), args.end());
    kqfake::ChildProcess platform;
    ASSERT_TRUE(platform.start(argv));
    int status = 0;
    ASSERT_TRUE(platform.wait(60s, status));
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << line << "-> status " << status;
  }
}

}  // namespace
