// The data-topic text form, its reading back, grouping by exchange and the
// registry with its backtest views.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "live/subscribe_manage.h"

using kq::CSubscribeManage;

namespace {

// Flattens a group's C-string array into a vector so that whole groups can be compared with a
// single EXPECT_EQ.
std::vector<std::string> group_topics(const CSubscribeManage::TopicGroup& g) {
  std::vector<std::string> out;
  // Reads exactly count entries, so the test relies on count matching the length of the topics
  // array that the group owns.
  for (int i = 0; i < g.count; ++i) out.emplace_back(g.topics[i]);
  return out;
}

}  // namespace

TEST(FrequencyText, SecondsOfEveryForm) {
  struct Case {
    const char* text;
    int32_t seconds;
  } cases[] = {
      {"tick", 0},       {"TICK", 0},  {"Tick", 0},     {"60s", 60},  {"60S", 60},   {"5m", 300}, {"5M", 300},
      {"1d", 86400},     {"1D", 86400}, {"60xs", 60},   {"0s", -1},   {"1", -1},     {"", -1},    {"1h", -1},
      {"Depth", -1},     {"l2transaction", -1},          {"L2Order", -1}, {"s", -1}, {"-5s", -1}, {"ticks", -1},
  };
  // freq_to_int reads "tick" in any case as 0 and scales by the unit letter in either case, e.g.
  // "5m" gives 5 × 60 = 300 and "1d" gives 86400. A zero or negative amount, a missing unit, an
  // "h" unit or a data-type name gives -1.
  for (const auto& c : cases) EXPECT_EQ(CSubscribeManage::freq_to_int(c.text), c.seconds) << c.text;
}

TEST(DataTopic, BuiltFromSymbolAndFrequency) {
  struct Case {
    const char* symbol;
    const char* freq;
    const char* topic;
  } cases[] = {
      {"SHSE.600000", "tick", "pb/data.api.Tick/SHSE/600000"},
      {"SHSE.600000", "TiCk", "pb/data.api.Tick/SHSE/600000"},
      {"SZSE.000001", "l2transaction", "pb/data.api.L2Transaction/SZSE/000001"},
      {"SZSE.000001", "L2ORDERQUEUE", "pb/data.api.L2OrderQueue/SZSE/000001"},
      {"SZSE.000001", "l2order", "pb/data.api.L2Order/SZSE/000001"},
      {"SZSE.000001", "depth", "pb/data.api.Depth/SZSE/000001"},
      {"SHFE.rb2405", "60s", "pb/data.api.Bar/60s/SHFE/rb2405"},
      {"SHFE.rb2405", "1M", "pb/data.api.Bar/1M/SHFE/rb2405"},
      // An invalid frequency still gives a bar topic, which the server refuses.
      {"SHFE.rb2405", "1h", "pb/data.api.Bar/1h/SHFE/rb2405"},
      // Blanks are the caller's: kept.
      {" SHSE.600000", "tick", "pb/data.api.Tick/ SHSE/600000"},
  };
  for (const auto& c : cases) {
    std::string t;
    // Data-type frequencies are rewritten to their canonical spelling ("TiCk" becomes Tick,
    // "L2ORDERQUEUE" becomes L2OrderQueue). Bar frequencies are copied into the topic as written,
    // so "1M" stays "1M".
    EXPECT_TRUE(CSubscribeManage::to_topic(c.symbol, c.freq, t)) << c.symbol << " " << c.freq;
    EXPECT_EQ(t, c.topic);
  }
}

// Caller texts become topic levels: nothing in them may widen the topic to a
// whole feed or overrun the fixed buffers.
TEST(DataTopic, UnusableTextsGiveNoTopic) {
  const std::string sym31(31, 'A');
  const std::string sym32(32, 'A');
  const std::string long_freq(100, '9');
  struct Case {
    std::string symbol;
    std::string freq;
  } cases[] = {
      {"SHSE.+", "tick"},       {"SHSE.#", "tick"},     {"+.600000", "tick"},   {"SHSE/600000", "tick"},
      {"SHSE.6000\n00", "tick"}, {"SHSE.600000\t", "tick"}, {"SHSE.60\x7f", "tick"}, {"SHSE.600000", "+"},
      {"SHSE.600000", "#"},     {"SHSE.600000", "60s/#"}, {"SHSE.600000", "6\r0s"}, {sym32, "tick"},
      {"", "tick"},             {"SHSE.600000", long_freq + "s"},
  };
  for (const auto& c : cases) {
    // Presetting the output to "stale" lets the next check prove that a refusal clears it rather
    // than leaving an earlier value behind.
    std::string t = "stale";
    EXPECT_FALSE(CSubscribeManage::to_topic(c.symbol.c_str(), c.freq.c_str(), t)) << c.symbol << " " << c.freq;
    EXPECT_TRUE(t.empty());
  }
  std::string t;
  // A 31-character symbol passes, while sym32 above is refused, so 31 is the largest usable symbol
  // length.
  EXPECT_TRUE(CSubscribeManage::to_topic(sym31.c_str(), "tick", t));
  // The longest frequency that still fits: topic of exactly 127 characters.
  std::string freq(127 - std::string("pb/data.api.Bar//SHSE/600000").size() - 1, '1');
  // The frame "pb/data.api.Bar//SHSE/600000" is 28 characters, so 98 ones plus "s" give a
  // 99-character frequency and a topic of 28 + 99 = 127.
  freq += "s";
  ASSERT_TRUE(CSubscribeManage::to_topic("SHSE.600000", freq.c_str(), t));
  EXPECT_EQ(t.size(), 127u);
  // One more digit makes the topic 128 characters, which does not fit, so to_topic refuses it.
  freq.insert(0, "1");
  EXPECT_FALSE(CSubscribeManage::to_topic("SHSE.600000", freq.c_str(), t));

  // A single unusable item rejects the whole list, even though the other item is valid.
  EXPECT_FALSE(CSubscribeManage::check_symbols_and_frequency("SHSE.600000,SHSE.#", "tick"));
  EXPECT_FALSE(CSubscribeManage::check_symbols_and_frequency("SHSE.600000", "+"));
  // Empty items between or after commas are skipped and do not count as unusable.
  EXPECT_TRUE(CSubscribeManage::check_symbols_and_frequency("SHSE.600000,,SZSE.000001,", "60s"));
}

TEST(DataTopic, ListSkipsEmptyAndUnusableItems) {
  // Starting with a leftover entry shows that to_topics replaces its output instead of appending
  // to it.
  std::vector<std::string> topics{"left over"};
  CSubscribeManage::to_topics(",SHSE.600000,,SZSE.000001,SHSE.#,", "tick", topics);
  EXPECT_EQ(topics, (std::vector<std::string>{"pb/data.api.Tick/SHSE/600000", "pb/data.api.Tick/SZSE/000001"}));
  // When every item is unusable, the result is an empty list rather than the previous contents.
  CSubscribeManage::to_topics("SHSE.600000", "#", topics);
  EXPECT_TRUE(topics.empty());
}

TEST(DataTopic, ReadBack) {
  struct Case {
    const char* topic;
    const char* type;
    const char* secid;
    const char* exchange;
    const char* display;
  } cases[] = {
      {"pb/data.api.Tick/SHSE/600000", "Tick", "600000", "SHSE", "SHSE.600000.Tick"},
      {"pb/data.api.Bar/60s/SHFE/rb2405", "Bar", "rb2405", "SHFE", "SHFE.rb2405.Bar.60s"},
      {"pb/data.api.L2OrderQueue/SZSE/000001", "L2OrderQueue", "000001", "SZSE", "SZSE.000001.L2OrderQueue"},
      {"pb/data.api.L2Order/SZSE/000001", "L2Order", "000001", "SZSE", "SZSE.000001.L2Order"},
      {"pb/data.api.L2Transaction/SZSE/000001", "L2Transaction", "000001", "SZSE", "SZSE.000001.L2Transaction"},
      {"pb/data.api.Depth/SZSE/000001", "Depth", "000001", "SZSE", "SZSE.000001.Depth"},
      // Runs of "/" count as one.
      {"pb//data.api.Tick/SHSE//600000", "Tick", "600000", "SHSE", "SHSE.600000.Tick"},
      // A symbol without a dot: three parts, the whole topic stands for each.
      {"pb/data.api.Tick/ABC", "Tick", "pb/data.api.Tick/ABC", "pb/data.api.Tick/ABC", "pb/data.api.Tick/ABC"},
      {"json/ctl/x", "", "json/ctl/x", "json/ctl/x", "json/ctl/x"},
  };
  for (const auto& c : cases) {
    // Repeated slashes are treated as one. A topic that does not split into the expected levels
    // returns the whole topic for the secid, the exchange and the display symbol, and an empty
    // type.
    EXPECT_EQ(CSubscribeManage::get_data_type_from_topic(c.topic), c.type) << c.topic;
    EXPECT_EQ(CSubscribeManage::get_secid_from_topic(c.topic), c.secid) << c.topic;
    EXPECT_EQ(CSubscribeManage::get_exchange_from_topic(c.topic), c.exchange) << c.topic;
    // The display form is exchange.secid.type, with the bar frequency appended only for Bar
    // topics.
    EXPECT_EQ(CSubscribeManage::get_symbol_from_topic_plus(c.topic), c.display) << c.topic;
  }
}

TEST(TopicGroups, ByExchangeAscendingWithDuplicatesCollapsed) {
  std::vector<CSubscribeManage::TopicGroup> groups;
  // The input repeats SZSE.000002 and ends with the dotless "ABC", whose read-back exchange is its
  // whole topic.
  CSubscribeManage::to_topics_array_group_by_exchange("SZSE.000002,SHSE.600000,SZSE.000001,SZSE.000002,ABC", "tick",
                                                      groups);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].exchange, "SHSE");
  EXPECT_EQ(group_topics(groups[0]), (std::vector<std::string>{"pb/data.api.Tick/SHSE/600000"}));
  EXPECT_EQ(groups[1].exchange, "SZSE");
  EXPECT_EQ(group_topics(groups[1]),
            (std::vector<std::string>{"pb/data.api.Tick/SZSE/000001", "pb/data.api.Tick/SZSE/000002"}));
  // The dotless item sorts last because byte order puts "pb/..." after "SHSE" and "SZSE" ('p' is
  // above 'S').
  EXPECT_EQ(groups[2].exchange, "pb/data.api.Tick/ABC");
  EXPECT_EQ(groups[2].count, 1);
  // Frees each group's array. The check that follows shows the pointer is set to null, so a second
  // free finds nothing to release.
  CSubscribeManage::free_topics_group(groups);
  EXPECT_EQ(groups[0].topics, nullptr);

  groups.clear();
  // A list made only of empty items produces no groups at all, not a single empty group.
  CSubscribeManage::to_topics_array_group_by_exchange(",,", "tick", groups);
  EXPECT_TRUE(groups.empty());
}

TEST(TopicGroups, SplitForCtp) {
  CSubscribeManage::TopicGroup group;
  std::vector<std::string> topics{"pb/data.api.Bar/60s/SHFE/rb2405", "pb/data.api.Tick/SHFE/cu2405",
                                  "pb/data.api.Tick/SHFE/rb2405"};
  // to_topics_array allocates a C-string array that the group now owns. It is released at the
  // free_topics calls further down.
  group.topics = CSubscribeManage::to_topics_array(topics);
  group.count = 3;
  group.exchange = "SHFE";
  CSubscribeManage::TopicGroup ticks, others;
  // Tick topics are reduced to their bare secid, while all other topics are kept whole. Both
  // outputs copy the source group's exchange.
  CSubscribeManage::find_tick_topic_from_group(group, ticks, others);
  EXPECT_EQ(ticks.exchange, "SHFE");
  EXPECT_EQ(group_topics(ticks), (std::vector<std::string>{"cu2405", "rb2405"}));
  EXPECT_EQ(others.exchange, "SHFE");
  EXPECT_EQ(group_topics(others), (std::vector<std::string>{"pb/data.api.Bar/60s/SHFE/rb2405"}));
  // Each output group owns its own array and must be freed separately from the source group.
  CSubscribeManage::free_topics(ticks.topics, ticks.count);
  CSubscribeManage::free_topics(others.topics, others.count);

  // Only bars: an empty ticks group that still names the exchange.
  CSubscribeManage::free_topics(group.topics, group.count);
  group.topics = CSubscribeManage::to_topics_array({"pb/data.api.Bar/60s/SHFE/rb2405"});
  group.count = 1;
  CSubscribeManage::TopicGroup t2, o2;
  CSubscribeManage::find_tick_topic_from_group(group, t2, o2);
  // With no tick topics, the ticks group gets a null array and a count of 0, but still keeps the
  // exchange.
  EXPECT_EQ(t2.topics, nullptr);
  EXPECT_EQ(t2.count, 0);
  EXPECT_EQ(t2.exchange, "SHFE");
  EXPECT_EQ(o2.count, 1);
  CSubscribeManage::free_topics(o2.topics, o2.count);
  CSubscribeManage::free_topics(group.topics, group.count);
  // An empty vector yields a null array instead of an allocation.
  EXPECT_EQ(CSubscribeManage::to_topics_array({}), nullptr);
}

TEST(Registry, FrequenciesTopicsAndBacktestViews) {
  CSubscribeManage m;
  std::string freq;
  EXPECT_EQ(m.get_pb_symbol_string(), "");
  // A symbol with no recorded frequencies returns 0 and leaves freq as it was.
  EXPECT_EQ(m.get_pb_min_freq_by_symbol("SHSE.600000", freq), 0);

  // Depth is recorded as a topic only.
  m.subscribe("SZSE.000001", "Depth");
  EXPECT_EQ(m.topics_snapshot().count("pb/data.api.Depth/SZSE/000001"), 1u);
  // The Depth topic is present, yet issubscribe reports it as not subscribed and it adds nothing
  // to the symbol string.
  EXPECT_EQ(m.issubscribe("SZSE.000001", "Depth"), 0);
  EXPECT_EQ(m.get_pb_symbol_string(), "");

  m.subscribe("SHSE.600000", "tick");
  m.subscribe("SHSE.600000", "60s");
  EXPECT_EQ(m.issubscribe("SHSE.600000", "TICK"), 1);
  EXPECT_EQ(m.issubscribe("SHSE.600000", "60S"), 1);
  // issubscribe compares frequencies by their value in seconds, so "1m" (60 seconds) matches the
  // recorded "60s".
  EXPECT_EQ(m.issubscribe("SHSE.600000", "1m"), 1);  // the same 60 seconds
  EXPECT_EQ(m.issubscribe("SHSE.600001", "tick"), 0);
  EXPECT_EQ(m.issubscribe("SHSE.600000", "bogus"), 0);

  m.unsubscribe("SHSE.600000", "tick");
  // Once tick is removed, the smallest remaining frequency is the 60-second bar, reported in the
  // text it was subscribed with.
  EXPECT_EQ(m.get_pb_min_freq_by_symbol("SHSE.600000", freq), 1);
  EXPECT_EQ(freq, "60s");
  m.unsubscribe("SHSE.600000", "60s");
  EXPECT_EQ(m.get_pb_min_freq_by_symbol("SHSE.600000", freq), 0);
  std::map<std::string, int32_t> mins{{"SHSE.600000", 7}};
  m.get_pb_min_symbol_freq_new(mins);
  EXPECT_EQ(mins["SHSE.600000"], 7);  // an emptied entry is not touched
  // Only the Depth topic is left, because unsubscribing removes the Tick and Bar topics
  // themselves.
  EXPECT_EQ(m.topics_snapshot().size(), 1u);

  m.subscribe("SHSE.600000", "tick");
  m.subscribe("SHSE.600000", "1d");
  m.subscribe("SZSE.000001,SHSE.600000", "300s");
  m.subscribe("SZSE.000001", "l2transaction");
  // In this case the items run from the longest period down to tick (daily, then 300, then tick),
  // each followed by a comma. The l2transaction subscription does not appear.
  EXPECT_EQ(m.get_pb_symbol_string(),
            "SHSE.600000.bar.daily,SHSE.600000.bar.300,SZSE.000001.bar.300,SHSE.600000.tick,");
  m.get_pb_min_symbol_freq_new(mins);
  // A subscribed tick makes the symbol's minimum 0, which overwrites the 7 left in the map
  // earlier.
  EXPECT_EQ(mins["SHSE.600000"], 0);
  EXPECT_EQ(mins["SZSE.000001"], 300);
  EXPECT_EQ(m.get_pb_min_freq_by_symbol("SZSE.000001", freq), 1);
  EXPECT_EQ(freq, "300s");

  // Clears both the topic set and the per-symbol frequencies.
  m.remove_all();
  EXPECT_TRUE(m.topics_snapshot().empty());
  EXPECT_EQ(m.issubscribe("SHSE.600000", "tick"), 0);
}

TEST(Registry, BarItemsOfMinuteTextsComeInSeconds) {
  CSubscribeManage m;
  m.subscribe("SHFE.rb2405", "5m");
  // Bar items use the frequency in seconds, so "5m" is written as 300, and issubscribe with "300s"
  // finds it.
  EXPECT_EQ(m.get_pb_symbol_string(), "SHFE.rb2405.bar.300,");
  EXPECT_EQ(m.issubscribe("SHFE.rb2405", "300s"), 1);
}

TEST(Registry, UnusableItemsAreNotRecorded) {
  CSubscribeManage m;
  // The unusable "SHSE.#" is skipped, while the valid item in the same list is still recorded.
  m.subscribe("SHSE.#,SHSE.600000", "tick");
  // "1/s" fails the topic check, so nothing is recorded for SHSE.600001.
  m.subscribe("SHSE.600001", "1/s");
  EXPECT_EQ(m.topics_snapshot(), (std::set<std::string>{"pb/data.api.Tick/SHSE/600000"}));
  EXPECT_EQ(m.issubscribe("SHSE.#", "tick"), 0);
  EXPECT_EQ(m.issubscribe("SHSE.600001", "1s"), 0);
}

TEST(Registry, BatchAppliesChangesInOrder) {
  CSubscribeManage m;
  m.subscribe("SHSE.600000", "tick");
  std::vector<kq::SubOptContext> batch(3);
  batch[0] = {0, "SZSE.000001,SZSE.000002", "60s", true};  // drops SHSE.600000 first
  batch[1] = {1, "SZSE.000002", "60s", false};
  batch[2] = {0, "SZSE.000003", "tick", false};
  // Entries are applied in vector order, so batch[1] removes the SZSE.000002 bar that batch[0]
  // just added.
  m.subscribe_batch(batch);
  EXPECT_EQ(m.topics_snapshot(),
            (std::set<std::string>{"pb/data.api.Bar/60s/SZSE/000001", "pb/data.api.Tick/SZSE/000003"}));
  EXPECT_EQ(m.issubscribe("SHSE.600000", "tick"), 0);
  EXPECT_EQ(m.issubscribe("SZSE.000002", "60s"), 0);
  EXPECT_EQ(m.issubscribe("SZSE.000001", "60s"), 1);
}

// A subscription that the servers refused is taken back: what it added
// goes, what was recorded before it (a topic, a frequency's earlier text)
// stays, and an entry another change rewrote meanwhile keeps that change.
TEST(Registry, RefusedSubscriptionIsTakenBackToWhatWasBefore) {
  CSubscribeManage m;
  m.subscribe("SHSE.600000", "60s");
  m.subscribe("SHSE.600001", "tick");
  const auto before = m.topics_snapshot();
  // "1M" means 60 seconds, the same value as the existing "60s". The new Bar/1M topic is added and
  // the 60-second entry's text is rewritten. The repeated SHSE.600000 appears only once in
  // added.topics.
  const CSubscribeManage::Addition added = m.subscribe_recorded("SHSE.600000,SHSE.600002,SHSE.600000", "1M");
  EXPECT_EQ(added.topics, (std::vector<std::string>{"pb/data.api.Bar/1M/SHSE/600000", "pb/data.api.Bar/1M/SHSE/600002"}));
  // take_back removes only the listed topics and restores the "60s" text that the entry held
  // before.
  m.take_back(added);
  EXPECT_EQ(m.topics_snapshot(), before);
  std::string freq;
  ASSERT_EQ(m.get_pb_min_freq_by_symbol("SHSE.600000", freq), 1);
  EXPECT_EQ(freq, "60s") << "the text the 60 seconds had before";
  EXPECT_EQ(m.issubscribe("SHSE.600002", "1M"), 0);
  EXPECT_EQ(m.issubscribe("SHSE.600001", "tick"), 1);

  const CSubscribeManage::Addition again = m.subscribe_recorded("SHSE.600003", "tick");
  // The entry's text becomes "TICK" after the addition was recorded, so take_back sees a changed
  // entry and leaves it in place with its new text.
  m.subscribe("SHSE.600003", "TICK");  // rewrites the entry's text meanwhile
  m.take_back(again);
  EXPECT_EQ(m.issubscribe("SHSE.600003", "tick"), 1);
  ASSERT_EQ(m.get_pb_min_freq_by_symbol("SHSE.600003", freq), 1);
  EXPECT_EQ(freq, "TICK");
}
