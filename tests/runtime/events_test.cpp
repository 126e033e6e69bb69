// The event table: rows that cannot be told apart would route, name or
// convert the wrong event; delivery by name is what the run loop and the
// backtest share.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "kqcsdk.h"
#include "performance.pb.h"
#include "rtconf.pb.h"
#include "runtime/events.h"
#include "runtime/live_queue.h"

namespace {

TEST(EventTable, RowsAreDistinctAndFitTheQueueRecord) {
  std::set<std::string> names;
  std::set<std::pair<bool, std::string>> topic_keys;  // (kind level, key)
  for (int i = 0; i < kq::kEventCount; ++i) {
    const kq::EventRow& row = kq::event_rows()[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<int>(row.id), i);
    ASSERT_NE(row.name, nullptr);
    EXPECT_GT(std::strlen(row.name), 0u);
    EXPECT_LT(std::strlen(row.name), sizeof(kq::CLiveMessage::name));
    EXPECT_TRUE(names.insert(row.name).second) << "name used twice";
    EXPECT_EQ(kq::find_event(row.name), &row);
    EXPECT_EQ(row.level == kq::TopicLevel::None, row.topic_key == nullptr);
    if (row.topic_key) {
      const bool kind = row.level == kq::TopicLevel::Kind || row.level == kq::TopicLevel::AccountKind;
      EXPECT_TRUE(topic_keys.insert({kind, row.topic_key}).second) << "topic key used twice";
    }
    EXPECT_TRUE(row.counter == kq::Counter::None || static_cast<int>(row.counter) < kq::kCounterCount);
  }
  EXPECT_EQ(kq::find_event("data.api.Tick "), nullptr);
  EXPECT_EQ(kq::find_event(""), nullptr);
  std::set<std::string> labels;
  for (int i = 0; i < kq::kCounterCount; ++i)
    EXPECT_TRUE(labels.insert(kq::counter_label(static_cast<kq::Counter>(i))).second);
  EXPECT_STREQ(kq::counter_label(kq::Counter::None), "");
}

TEST(EventTable, PostedEventsTakeTheirRowsEndOfTheQueue) {
  kq::post_event(kq::Event::Timer, "5|1", 3);
  kq::post_event(kq::Event::Schedule, "s", 1);
  kq::post_event(kq::Event::Stop, "", 0);
  std::vector<std::string> order;
  kq::CLiveMessage m;
  while (kq::get_message_queue()->size() > 0 && kq::get_message_queue()->pop_front(m) == 0) {
    order.push_back(m.name);
    kq::FreeBuffer(m.data, m.len);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"stop", "schedule", "timer"}));
}

struct Seen {
  std::string who;
  std::string name;
  int size;
  std::string head;  // the first text of the payload
};
std::vector<Seen> g_seen;

void record(const char* who, const char* name, const void* data, int size) {
  g_seen.push_back({who, name, size, size > 0 ? std::string(static_cast<const char*>(data)) : ""});
}
void pb_cb(const char* name, const void* data, int size) { record("pb", name, data, size); }
void c_cb(const char* name, const void* data, int size) { record("c", name, data, size); }

class EventDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    kqi_set_event_callback_pb(&pb_cb);
    kqi_set_event_callback(&c_cb);
  }
  void TearDown() override {
    kqi_set_event_callback(nullptr);
    kqi_set_event_callback_pb(nullptr);
  }
};

// The backtest's final event: no message of its name exists, its payload is
// a performance.api.Indicator and the C callback gets the 144-byte record.
TEST_F(EventDelivery, ProtobufBytesFirstThenTheCRecord) {
  performance::api::Indicator ind;
  ind.set_account_id("acc-9");
  ind.set_pnl_ratio(0.25);
  const std::string bytes = ind.SerializeAsString();
  kq::deliver_event(kq::Event::Indicator, bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].who, "pb");
  EXPECT_EQ(g_seen[0].name, "core.api.Indicator");
  EXPECT_EQ(g_seen[0].size, static_cast<int>(bytes.size()));
  EXPECT_EQ(g_seen[1].who, "c");
  EXPECT_EQ(g_seen[1].size, 144);
  EXPECT_EQ(g_seen[1].head, "acc-9");
}

TEST_F(EventDelivery, EachParameterIsOneCCallbackAndRawEventsPassAsTheyAre) {
  rtconf::api::Parameters params;
  params.add_parameters()->set_key("alpha");
  params.add_parameters()->set_key("beta");
  const std::string bytes = params.SerializeAsString();
  kq::deliver_event("runtime-config", bytes.data(), static_cast<int>(bytes.size()));
  kq::deliver_event(kq::Event::BacktestFinished, "", 0);
  kq::deliver_event("core.api.Indicator", "\xff\xff", 2);  // does not parse: protobuf callback only
  ASSERT_EQ(g_seen.size(), 6u);
  EXPECT_EQ(g_seen[1].size, 352);
  EXPECT_EQ(g_seen[1].head, "alpha");
  EXPECT_EQ(g_seen[2].head, "beta");
  EXPECT_EQ(g_seen[3].who, "pb");
  EXPECT_EQ(g_seen[4].who, "c");
  EXPECT_EQ(g_seen[4].name, "backtest-finished");
  EXPECT_EQ(g_seen[4].size, 0);
  EXPECT_EQ(g_seen[5].who, "pb");
  EXPECT_EQ(g_seen[5].name, "core.api.Indicator");
}

// An "error" event quotes what the platform sent, and a strategy reads it
// as UTF-8, prints it, and may copy it into a buffer of its own: whatever
// the platform's bytes, the text is UTF-8, one line, and bounded.
TEST(ErrorEventText, QuotedPlatformTextIsUtf8OneLineAndBounded) {
  const std::string head = "1012|网络消息包解析错误";  // 5 + 9 * 3 bytes
  const std::string lead = head + ": ";
  const struct {
    const char* what;
    std::string detail, want;
  } cases[] = {
      {"no detail", "", head},
      {"a plain detail", "cl_ord_id=c9", lead + "cl_ord_id=c9"},
      {"line breaks and controls", "a\r\nERROR b\tc\x01\x7f", lead + "a\\r\\nERROR b\tc\\x01\\x7f"},
      {"GBK", "id=\xd6\xd0\xce\xc4", lead + "id=中文"},
      {"stray bytes", "ab\xff\x80", lead + "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a NUL inside", std::string("a\0b", 3), lead + "a\\x00b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kq::error_event_text(1012, c.detail), c.want);
  }
  // Cut to 1023 bytes, never inside a character: 34 bytes of lead, then
  // 329 three-byte characters (987 bytes) fit and the 330th does not.
  const std::string ascii = kq::error_event_text(1012, std::string(5000, 'x'));
  EXPECT_EQ(ascii, lead + std::string(1023 - lead.size(), 'x'));
  std::string wide;
  for (int i = 0; i < 2000; ++i) wide += "中";
  const std::string cut = kq::error_event_text(1012, wide);
  EXPECT_EQ(cut.size(), 34u + 329u * 3u);
  EXPECT_TRUE(kq::is_wellformed_utf8(cut));
  EXPECT_EQ(cut.compare(0, lead.size(), lead), 0);
}

}  // namespace
