// kqi_subscribe / kqi_unsubscribe: input refusal, the backtest's pending
// list, the registry-only path before the live connection, and the helpers
// that decide frequencies and CTP routing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backtest_stand_in.h"
#include "core/config.h"
#include "kqcsdk.h"
#include "live/subscribe_api.h"
#include "live/subscribe_manage.h"
#include "log_capture.h"

namespace {

// The backtest's side of kqi_subscribe / kqi_unsubscribe in run mode 2: the
// changes handed to it.
struct QueuedChanges : kqtest::BacktestStandIn {
  std::vector<kq::SubOptContext> changes;
  void subscription_change(bool unsubscribe, const std::string& symbols, const std::string& frequency,
                           bool unsubscribe_previous) override {
    kq::SubOptContext c;
    c.unsubscribe = unsubscribe ? 1 : 0;
    c.symbols = symbols;
    c.frequency = frequency;
    c.unsubscribe_previous = unsubscribe_previous;
    changes.push_back(c);
  }
};

}  // namespace

TEST(SubscribeHelpers, MinutesBecomeSeconds) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"1m", "60s"},   {"15m", "900s"}, {"1M", "1M"},   {"tick", "tick"},
               {"60s", "60s"},  {"1d", "1d"},    {"Depth", "Depth"}, {"l2transaction", "l2transaction"}};
  for (const auto& c : cases) EXPECT_EQ(kq::convert_frequency_unit(c.in), c.out) << c.in;
}

TEST(SubscribeHelpers, CtpRoutingNeedsCtpEnabledAndExactExchange) {
  EXPECT_FALSE(kq::use_ctp_tick("SHFE"));
  kq::get_config()->ctp_enabled = true;
  for (const char* e : {"CFFEX", "SHFE", "INE", "DCE", "CZCE", "CFEX"}) EXPECT_TRUE(kq::use_ctp_tick(e)) << e;
  for (const char* e : {"shfe", "SHSE", "SZSE", "GFEX", ""}) EXPECT_FALSE(kq::use_ctp_tick(e)) << e;
}

// Caller texts that would widen a topic to a whole feed (MQTT wildcards),
// add levels ("/") or carry control characters are refused in every mode,
// and nothing is recorded or queued.
TEST(SubscribeEntry, UnusableTextsRefusedInEveryMode) {
  QueuedChanges backtest;
  const std::string too_long = "SHSE." + std::string(27, '1');
  struct Case {
    const char* symbols;
    const char* freq;
  } cases[] = {
      {"SHSE.600000,SHSE.+", "tick"}, {"#", "tick"},          {"SHSE/600000", "tick"}, {"SHSE.600000\n", "tick"},
      {"SHSE.600000", "#"},           {"SHSE.600000", "+"},   {"SHSE.600000", "1m/#"}, {"SHSE.600000", "60s\x01"},
      {too_long.c_str(), "tick"},
  };
  for (int mode : {0, 1, 2}) {
    kq::get_config()->mode = mode;
    for (const auto& c : cases) {
      EXPECT_EQ(kqi_subscribe(c.symbols, c.freq, 1), 1027) << mode << " " << c.symbols << " " << c.freq;
      EXPECT_EQ(kqi_unsubscribe(c.symbols, c.freq), 1027) << mode << " " << c.symbols << " " << c.freq;
    }
  }
  EXPECT_EQ(kqi_subscribe(nullptr, "tick", 0), 1027);
  EXPECT_EQ(kqi_subscribe("SHSE.600000", nullptr, 0), 1027);
  EXPECT_EQ(kqi_unsubscribe(nullptr, "tick"), 1027);
  EXPECT_TRUE(backtest.changes.empty());
  EXPECT_TRUE(kq::g_subscribe_manage.topics_snapshot().empty());
}

TEST(SubscribeEntry, BacktestQueuesChangesForThePlayback) {
  kq::get_config()->mode = 2;
  QueuedChanges backtest;
  EXPECT_EQ(kqi_subscribe("SHSE.600000,SZSE.000001", "1m", 1), 0);
  EXPECT_EQ(kqi_unsubscribe("SZSE.000001", "15m"), 0);

  const std::vector<kq::SubOptContext>& pending = backtest.changes;
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].unsubscribe, 0);
  EXPECT_EQ(pending[0].symbols, "SHSE.600000,SZSE.000001");
  EXPECT_EQ(pending[0].frequency, "60s");
  EXPECT_TRUE(pending[0].unsubscribe_previous);
  EXPECT_EQ(pending[1].unsubscribe, 1);
  EXPECT_EQ(pending[1].symbols, "SZSE.000001");
  EXPECT_EQ(pending[1].frequency, "900s");
  EXPECT_FALSE(pending[1].unsubscribe_previous);
  // Queued only: the registry changes when the playback applies the list.
  EXPECT_TRUE(kq::g_subscribe_manage.topics_snapshot().empty());

  kq::g_subscribe_manage.subscribe_batch(pending);
  EXPECT_EQ(kq::g_subscribe_manage.get_pb_symbol_string(), "SHSE.600000.bar.60,SZSE.000001.bar.60,");
}

TEST(SubscribeEntry, ModeZeroChangesNothing) {
  kq::get_config()->mode = 0;
  QueuedChanges backtest;
  EXPECT_EQ(kqi_subscribe("SHSE.600000", "tick", 0), 0);
  EXPECT_EQ(kqi_unsubscribe("SHSE.600000", "tick"), 0);
  EXPECT_TRUE(kq::g_subscribe_manage.topics_snapshot().empty());
  EXPECT_TRUE(backtest.changes.empty());
}

// Before kqi_connect only the registry changes; kqi_connect later subscribes
// what is left in it.
TEST(SubscribeEntry, LiveBeforeConnectRecordsInRegistry) {
  kq::get_config()->mode = 1;
  QueuedChanges backtest;
  EXPECT_EQ(kqi_subscribe("SHSE.600000,SZSE.000001", "tick", 0), 0);
  EXPECT_EQ(kqi_subscribe("SHFE.rb2405", "1m", 0), 0);
  EXPECT_EQ(kqi_subscribe("SHFE.rb2405", "1M", 0), 0);
  EXPECT_EQ(kq::g_subscribe_manage.topics_snapshot(),
            (std::set<std::string>{"pb/data.api.Bar/1M/SHFE/rb2405", "pb/data.api.Bar/60s/SHFE/rb2405",
                                   "pb/data.api.Tick/SHSE/600000", "pb/data.api.Tick/SZSE/000001"}));
  std::string freq;
  EXPECT_EQ(kq::g_subscribe_manage.get_pb_min_freq_by_symbol("SHFE.rb2405", freq), 1);
  EXPECT_EQ(freq, "1M");  // 1M and 60s share 60 seconds: the later text wins
  EXPECT_EQ(kqi_unsubscribe("SZSE.000001", "TICK"), 0);
  EXPECT_EQ(kq::issubscribe("SZSE.000001", "tick"), 0);
  EXPECT_EQ(kq::issubscribe("SHSE.600000", "tick"), 1);

  EXPECT_EQ(kqi_subscribe("DCE.m2405", "tick", 1), 0);
  EXPECT_EQ(kq::g_subscribe_manage.topics_snapshot(), (std::set<std::string>{"pb/data.api.Tick/DCE/m2405"}));
  EXPECT_EQ(kq::issubscribe("SHSE.600000", "tick"), 0);
  EXPECT_TRUE(backtest.changes.empty());
}

// Texts that are not MQTT UTF-8 could never be subscribed: Paho refuses
// them and a broker drops the connection over them. They used to be
// recorded before kqi_init (which then retried them forever) and to hang
// kqi_subscribe after it. Refused with 1027 in every mode; UTF-8 text is fine.
TEST(SubscribeEntry, TextsThatAreNotMqttUtf8AreRefused) {
  struct Case {
    const char* symbols;
    const char* freq;
  } cases[] = {
      {"SHSE.\xff\xfe", "tick"},         // not UTF-8 at all
      {"SHSE.600000", "ti\xff""ck"},        // in the frequency
      {"SHSE.600000,SHSE.\xc0\xae", "tick"},  // overlong form
      {"SHSE.\xed\xa0\x80", "tick"},     // surrogate
      {"SHSE.\xc2\x85", "tick"},          // C1 control character
      {"SHSE.\xef\xbf\xbf", "tick"},     // non-character
      {"SHSE.\xe6\x88", "tick"},          // cut sequence
  };
  QueuedChanges backtest;
  for (int mode : {0, 1, 2}) {
    kq::get_config()->mode = mode;
    for (const auto& c : cases) {
      EXPECT_EQ(kqi_subscribe(c.symbols, c.freq, 0), 1027) << mode << " " << c.symbols << " " << c.freq;
      EXPECT_EQ(kqi_unsubscribe(c.symbols, c.freq), 1027) << mode << " " << c.symbols << " " << c.freq;
    }
  }
  EXPECT_TRUE(kq::g_subscribe_manage.topics_snapshot().empty());
  EXPECT_TRUE(backtest.changes.empty());

  kq::get_config()->mode = 1;
  EXPECT_EQ(kqi_subscribe("SHSE.\xe5\xb9\xb3\xe5\xae\x89", "tick", 0), 0);  // "平安"
  EXPECT_EQ(kq::issubscribe("SHSE.\xe5\xb9\xb3\xe5\xae\x89", "tick"), 1);
}

// A frequency whose number does not fit an int32 of seconds once minutes or
// days are converted used to overflow (undefined behaviour for
// "9223372036854775807m") and be accepted with a wrapped value.
TEST(SubscribeEntry, FrequencyOutOfRangeIsRefused) {
  kq::get_config()->mode = 0;  // the check comes before anything else
  for (const char* f : {"9223372036854775807m", "99999999999999999999s", "2147483648s", "35791395m", "24856d",
                        "-35791395m", "9223372036854775807S"})
    EXPECT_EQ(kqi_subscribe("SHSE.600000", f, 0), 1027) << f;
  for (const char* f : {"2147483647s", "35791394m", "24855d", "99999999999x", "tick"})
    EXPECT_EQ(kqi_subscribe("SHSE.600000", f, 0), 0) << f;
}

// A 1 MB symbol list used to be logged whole. The logged list is cut with
// the count of its items.
TEST(SubscribeEntry, HugeSymbolListIsLoggedCutWithItsCount) {
  kq::get_config()->mode = 1;
  std::string list;
  int n = 0;
  while (list.size() < (1u << 20)) {
    char sym[32];
    std::snprintf(sym, sizeof sym, "%sSHSE.6%05d", n ? "," : "", n % 100000);
    list += sym;
    ++n;
  }
  kqtest::LogCapture log;
  ASSERT_EQ(kqi_subscribe(list.c_str(), "tick", 0), 0);
  ASSERT_EQ(kqi_unsubscribe(list.c_str(), "tick"), 0);
  size_t bytes = 0;
  for (const auto& level : {"INFO", "WARN", "ERROR"})
    for (const auto& line : log.lines(level, "")) bytes += line.size();
  EXPECT_LT(bytes, 4096u);
  const auto subscribed = log.lines("INFO", "subscribe - ");
  ASSERT_EQ(subscribed.size(), 1u);
  EXPECT_NE(subscribed[0].find("... (" + std::to_string(n) + " items)"), std::string::npos);
}
