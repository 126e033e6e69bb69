// The check that a reply handed on as bytes parses as its type: a walk over
// the wire format that must give the parse's verdict on every reply,
// damaged or merely unusual, and the code a bytes export gives for each.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "account.pb.h"
#include "core/config.h"
#include "data.pb.h"
#include "fake_server.h"
#include "fundamental.service.pb.h"
#include "history.service.grpc.pb.h"
#include "kqcsdk.h"
#include "rpc/wire_check.h"

namespace {

// Each int is narrowed to char, so values 0x80 to 0xFF give the high bytes that wire-format cases
// need.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// A length-delimited field: tag byte, one-byte length, content.
std::string field(int tag, const std::string& content) {
  // The length is written as one byte, which is a whole varint only for content under 128 bytes.
  // Callers keep their pieces under that size.
  return std::string(1, static_cast<char>(tag)) + static_cast<char>(content.size()) + content;
}

// Ticks whose one tick carries `tick_bytes` (field 1 of Ticks is the tick).
std::string ticks_of(const std::string& tick_bytes) { return field(0x0A, tick_bytes); }

// n start tags, then n end tags, each end closing the group opened last, so the nesting depth is
// exactly n. The cases pass 100 and 101 on either side of the parse's nesting limit.
std::string nested_groups(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += '\x1B';  // field 3, start group
  for (int i = 0; i < n; ++i) s += '\x1C';  // field 3, end group
  return s;
}

// One expected verdict is held against three judges: protobuf's own ParseFromString, the wire walk
// and its layout-based variant. Any disagreement fails the case under its label.
template <class Message>
void expect_verdict(const char* label, const std::string& reply, bool accepted) {
  SCOPED_TRACE(label);
  Message parsed;
  EXPECT_EQ(parsed.ParseFromString(reply), accepted) << "the parse's verdict";
  EXPECT_EQ(kq::wire_check_of<Message>().accepts(reply.data(), reply.size()), accepted) << "the walk's verdict";
  EXPECT_EQ(kq::wire_check_of<Message>().accepts_by_layouts(reply.data(), reply.size()), accepted)
      << "the verdict by layouts";
}

TEST(ReplyCheck, GivesTheParsesVerdictOnDamagedAndUnusualReplies) {
  // A tick with a string, numbers, a nested quote with queue volumes and a timestamp, so the whole
  // reply holds nested messages and several wire types for the walk to follow.
  data::api::Tick tick;
  tick.set_symbol("SHSE.600000");
  tick.set_price(10.5f);
  tick.set_cum_volume(123456789);
  tick.set_cum_amount(1.5e9);
  auto* quote = tick.add_quotes();
  quote->set_bid_p(10.4f);
  quote->set_bid_v(300);
  quote->mutable_bid_q()->add_queue_volumes(100);
  tick.mutable_created_at()->set_seconds(1700000000);
  data::api::Ticks ticks;
  *ticks.add_data() = tick;
  *ticks.add_data() = tick;
  const std::string whole = ticks.SerializeAsString();

  const struct {
    const char* label;
    std::string reply;
    bool accepted;
  } cases[] = {
      {"empty", "", true},
      {"whole", whole, true},
      {"cut by one byte", whole.substr(0, whole.size() - 1), false},
      {"a length past the end", bytes({0x0A, 0x7F, 0x0A, 0x01, 'x'}), false},
      {"a length of 2 GiB", bytes({0x0A, 0x80, 0x80, 0x80, 0x80, 0x08}), false},
      {"a length in six bytes", bytes({0x0A, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), false},
      {"a varint of ten bytes", ticks_of(bytes({0x38, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})), true},
      {"a varint of eleven bytes",
       ticks_of(bytes({0x38, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})), false},
      {"a varint cut by its message", ticks_of(bytes({0x38, 0x80})), false},
      {"a double cut by its message", ticks_of(bytes({0x41, 0, 0, 0, 0, 0, 0, 0})), false},
      {"a float cut by its message", ticks_of(bytes({0x15, 0, 0, 0})), false},
      {"a tag in five bytes", bytes({0xF8, 0xFF, 0xFF, 0xFF, 0x0F, 0x01}), true},
      {"a tag in six bytes", bytes({0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01}), false},
      {"a tag cut by the end", bytes({0x80}), false},
      {"tag 0", bytes({0x00}), false},
      {"field number 0", bytes({0x02, 0x00}), false},
      {"wire type 6", bytes({0x0E}), false},
      {"wire type 7", bytes({0x0F, 0x00}), false},
      {"a stray end group", bytes({0x0C}), false},
      {"an unknown group", bytes({0x1B, 0x08, 0x01, 0x1C}), true},
      {"a group closed by another number", bytes({0x1B, 0x24}), false},
      {"a group never closed", bytes({0x1B, 0x08, 0x01}), false},
      {"a group whose end tag is inside a length", bytes({0x1B}) + ticks_of(bytes({0x1C})), false},
      {"100 nested groups", nested_groups(100), true},
      {"101 nested groups", nested_groups(101), false},
      {"a known string sent as a varint", ticks_of(bytes({0x08, 0x05})), true},
      {"a known message sent as a varint", bytes({0x08, 0x05}), true},
      {"a known float sent as a length", ticks_of(bytes({0x2A, 0x01, 0xFF})), true},
      {"a known message sent as a group", bytes({0x0B, 0x08, 0x01, 0x0C}), true},
      {"an unknown field", ticks_of(bytes({0xA8, 0x1F, 0x01})), true},
      {"a symbol in Chinese", ticks_of(field(0x0A, "\xe5\xb9\xb3\xe5\xae\x89")), true},
      {"a symbol with a NUL byte", ticks_of(field(0x0A, std::string("a\0b", 3))), true},
      {"a symbol with a four-byte character", ticks_of(field(0x0A, "\xf0\x9f\x98\x80")), true},
      {"a symbol that is not UTF-8", ticks_of(field(0x0A, "SHSE.\xff")), false},
      {"a symbol with an overlong form", ticks_of(field(0x0A, "\xc0\xaf")), false},
      {"a symbol with a surrogate", ticks_of(field(0x0A, "\xed\xa0\x80")), false},
      {"a symbol above U+10FFFF", ticks_of(field(0x0A, "\xf4\x90\x80\x80")), false},
      {"a symbol with a cut character", ticks_of(field(0x0A, "ab\xe5\xb9")), false},
      {"bytes not UTF-8 in an unknown length-delimited field", ticks_of(bytes({0xA2, 0x01, 0x01, 0xFF})), true},
      {"queue volumes packed, one cut", ticks_of(field(0x32, field(0x2A, field(0x12, bytes({0x64, 0x80}))))), false},
      {"queue volumes packed", ticks_of(field(0x32, field(0x2A, field(0x12, bytes({0x64, 0xE8, 0x07}))))), true},
      {"queue volumes one at a time", ticks_of(field(0x32, field(0x2A, bytes({0x10, 0x64, 0x10, 0x65})))), true},
  };
  // Each case is judged as Ticks. The expected verdict is the one ParseFromString gives for the
  // bytes the label describes.
  for (const auto& c : cases) expect_verdict<data::api::Ticks>(c.label, c.reply, c.accepted);

  // Maps of strings are checked as strings, keys and values alike.
  const struct {
    const char* label;
    std::string reply;
    bool accepted;
  } orders[] = {
      {"a property", field(0x1A, field(0x0A, "k") + field(0x12, "v")), true},
      {"a property key not UTF-8", field(0x1A, field(0x0A, "\xff") + field(0x12, "v")), false},
      {"a property value not UTF-8", field(0x1A, field(0x0A, "k") + field(0x12, "\xc3")), false},
      {"a property without a key", field(0x1A, field(0x12, "v")), true},
      {"a property with an unknown field", field(0x1A, field(0x0A, "k") + bytes({0x18, 0x01})), true},
      {"a property key as a varint", field(0x1A, bytes({0x08, 0x01})), true},
  };
  // Judged as Orders, where the key and the value of a property must both be valid UTF-8, while a
  // missing key, an unknown field inside the entry or a key sent as a varint is accepted.
  for (const auto& c : orders) expect_verdict<core::api::Orders>(c.label, c.reply, c.accepted);

  // Packed fixed-size values come in whole numbers of them.
  const struct {
    const char* label;
    std::string reply;
    bool accepted;
  } prices[] = {
      {"two doubles", field(0x0A, std::string(16, '\0')), true},
      {"seven bytes", field(0x0A, std::string(7, '\0')), false},
      {"one double alone", bytes({0x09, 0, 0, 0, 0, 0, 0, 0, 0}), true},
  };
  // A packed length of 16 holds two doubles, 7 bytes cannot be whole doubles, and a single
  // unpacked double is also accepted.
  for (const auto& c : prices) expect_verdict<fundamental::api::GetOptionExercisePricesRsp>(c.label, c.reply, c.accepted);
}

// In a large reply a record whose layout matches one already walked is not
// walked again: a record of the same length that differs where it matters
// (a character, a tag, where a varint ends, a length inside it) is still
// judged as the parse judges it, in the first record, the middle and the
// last.
TEST(ReplyCheck, RecordsOfOneLayoutAreJudgedOneByOne) {
  data::api::Tick tick;
  tick.set_symbol("SHSE.600000");
  tick.set_price(10.5f);
  tick.set_cum_volume(300);
  tick.set_cum_amount(3150.0);
  tick.add_quotes()->mutable_bid_q()->add_queue_volumes(100);
  tick.mutable_created_at()->set_seconds(1700000000);
  const std::string record = tick.SerializeAsString();
  // ticks_of writes the record's length in one byte, so the record must stay under 128 bytes.
  ASSERT_LT(record.size(), 128u);
  const std::string symbol = "SHSE.600000";
  // Damage is placed by offset from where the symbol and the cum_volume field sit in the
  // serialized record, so it lands on those bytes whatever precedes them.
  const size_t symbol_at = record.find(symbol);
  const std::string volume = bytes({0x38, 0xAC, 0x02});  // cum_volume 300
  const size_t volume_at = record.find(volume);
  ASSERT_NE(symbol_at, std::string::npos);
  ASSERT_NE(volume_at, std::string::npos);
  // Overwrites in place on a copy, so every damaged record keeps the record's length, as the loop
  // asserts. Same length is what lets it pass for the same layout.
  auto changed = [&](size_t at, const std::string& with) { return std::string(record).replace(at, with.size(), with); };

  // symbol_at + 10 is the symbol's last character and symbol_at + 9 its last two, symbol_at - 1 is
  // its one-byte length, volume_at is the cum_volume tag and volume_at + 1 the first byte of its
  // varint.
  const struct {
    const char* label;
    std::string damaged;
    bool accepted;
  } cases[] = {
      {"unchanged", record, true},
      {"a symbol not UTF-8", changed(symbol_at + 10, "\xff"), false},
      {"a symbol with a two-byte character", changed(symbol_at + 9, "\xc3\xa9"), true},
      {"a symbol with half a character", changed(symbol_at + 9, "\xc3\x30"), false},
      {"a varint that ends a byte later", changed(volume_at + 1, bytes({0xAC, 0x82})), false},
      {"a varint that ends a byte sooner, its last byte a tag of field 0", changed(volume_at + 1, bytes({0x2C, 0x02})), false},
      {"wire type 7 for a tag", changed(volume_at, bytes({0x3F})), false},
      {"an end group for a tag", changed(volume_at, bytes({0x3C})), false},
      {"a symbol length one longer", changed(symbol_at - 1, bytes({0x0C})), false},
  };
  constexpr int kRecords = 2000;  // over 64 KiB: the reply is judged by layouts
  for (const auto& c : cases) {
    // The same damage is tried in the first record, the middle one and the last.
    for (int damaged_at : {0, kRecords / 2, kRecords - 1}) {
      SCOPED_TRACE(std::string(c.label) + " in record " + std::to_string(damaged_at));
      ASSERT_EQ(c.damaged.size(), record.size());
      std::string reply;
      // Every record becomes one tick field of the same length, so apart from the damaged bytes
      // the reply is one layout repeated 2000 times.
      for (int i = 0; i < kRecords; ++i) reply += ticks_of(i == damaged_at ? c.damaged : record);
      ASSERT_GT(reply.size(), 64u * 1024);
      expect_verdict<data::api::Ticks>(c.label, reply, c.accepted);
    }
  }
}

// A history service that answers GetHistoryTicks with the bytes it is given.
class RawTicks
    : public history::api::HistoryService::WithRawCallbackMethod_GetHistoryTicks<history::api::HistoryService::Service> {
 public:
  // The bytes to send. The test sets it before each call, and the server reads it only while
  // answering that call.
  std::string reply;
  grpc::ServerUnaryReactor* GetHistoryTicks(grpc::CallbackServerContext* ctx, const grpc::ByteBuffer*,
                                            grpc::ByteBuffer* out) override {
    // Copies reply into the answer with an OK status and ignores the request, so any refusal on
    // the client comes from the bytes alone.
    grpc::Slice slice(reply);
    *out = grpc::ByteBuffer(&slice, 1);
    auto* r = ctx->DefaultReactor();
    r->Finish(grpc::Status::OK);
    return r;
  }
};

// Through a bytes export: a reply the parse refuses is 1012 with the
// out-parameters untouched; one it accepts, however unusual, is handed on
// byte for byte.
TEST(ReplyCheck, ABytesExportRefusesWhatTheParseRefusesAndHandsOnTheRest) {
  RawTicks service;
  kqfake::FakeServer server;
  server.add(&service);
  ASSERT_TRUE(server.start());
  kq::CConfig* cfg = kq::get_config();
  cfg->history_addr = server.address();
  cfg->addr_query_ok.store(true);
  cfg->query_result = 0;

  const struct {
    const char* label;
    std::string reply;
    int code;
  } cases[] = {
      {"a symbol that is not UTF-8", ticks_of(field(0x0A, "SHSE.\xff")), 1012},
      {"a stray end group", ticks_of(field(0x0A, "SHSE.600000")) + bytes({0x0C}), 1012},
      {"a known string sent as a varint, and an unknown group", ticks_of(bytes({0x08, 0x05})) + bytes({0x1B, 0x1C}), 0},
      {"no ticks", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    service.reply = c.reply;
    void* out = nullptr;
    int length = -1;
    // Null request with length 0; the returned code alone says whether the reply was refused.
    ASSERT_EQ(kqi_history_ticks_pb(nullptr, 0, &out, &length), c.code);
    // On refusal the sentinels must survive. On success the bytes handed on must equal the sent
    // bytes exactly, including the string sent as a varint and the unknown group.
    if (c.code != 0) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(length, -1);
    } else {
      EXPECT_EQ(std::string(static_cast<const char*>(out), static_cast<size_t>(length)), c.reply);
    }
  }
}

}  // namespace
