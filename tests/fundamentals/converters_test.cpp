// The converters of the fundamentals and reference-data records: every
// member of every record against a message with every field filled, texts
// longer than any member, the date rule, and the few records whose layout or
// conversion is special. The arrays of ticks give their order-queue blocks
// back (run under LeakSanitizer too).
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "fund.general.service.pb.h"
#include "records/fund_converters.h"
#include "records/record_arrays.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// The China-time date of a count of seconds, as the records carry it.
std::string china_date(long long seconds) {
  // Zero or negative seconds give an empty text, as in the date cases further down.
  if (seconds <= 0) return "";
  // The 8-hour shift plus UTC conversion yields the China date. For example, 1577894400 + 28800 =
  // 1577923200, which is 2020-01-02 00:00 UTC, giving "2020-01-02".
  time_t t = static_cast<time_t>(seconds + 8 * 3600);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// A text member: the message's text when it fits, else its first
// width - 1 bytes; always terminated inside the member.
void expect_text(const char* member, size_t width, const std::string& text, const char* name) {
  // Bounded by `width`, so a member without a terminator is never read past. A result equal to
  // `width` means no terminator.
  const size_t held = strnlen(member, width);
  ASSERT_LT(held, width) << name << " is not terminated";
  // For example, with a member width of 64 and a 70,000-byte text, the expected value is the first
  // 63 bytes.
  EXPECT_EQ(std::string(member, held), text.substr(0, std::min(text.size(), width - 1))) << name;
}

// The three macros use locals named `rec` and `msg`, so every place that expands them must have
// both in scope.
#define KQ_EXPECT_TEXT(m) expect_text(rec.m, sizeof rec.m, msg.m(), #m);
#define KQ_EXPECT_DATE(m) EXPECT_EQ(std::string(rec.m), china_date(msg.m().seconds())) << #m;
#define KQ_EXPECT_NUMBER(m) EXPECT_EQ(rec.m, msg.m()) << #m;

// Every member of a record against its message, member list by member list.
#define KQ_DEFINE_MEMBER_CHECK(record, message, converter)                         \
  void expect_members(const message& msg, const ::record& rec) {                   \
    KQ_FIELDS_##record(KQ_EXPECT_TEXT, KQ_EXPECT_DATE, KQ_EXPECT_NUMBER)           \
  }
// Defines one `expect_members` overload per listed record, each driven by that record's
// `KQ_FIELDS_` list. The converter argument is not used here.
KQ_FUND_LISTED_RECORDS(KQ_DEFINE_MEMBER_CHECK)
#undef KQ_DEFINE_MEMBER_CHECK

void expect_members(const instrument::api::Symbol& msg, const ::SymbolContent& rec) {
  // Checks the members on SymbolContent's own list, then checks the nested info through its own
  // overload.
  KQ_FIELDS_SymbolContent(KQ_EXPECT_TEXT, KQ_EXPECT_DATE, KQ_EXPECT_NUMBER)
  expect_members(msg.info(), rec.info);
}

void expect_members(const instrument::api::TradingSession& msg, const ::TradingSession& rec) {
  KQ_EXPECT_TEXT(symbol)
  KQ_EXPECT_TEXT(exchange)
  EXPECT_EQ(rec.time_trading_num, msg.time_trading_size());
  EXPECT_EQ(rec.time_auction_num, msg.time_auction_size());
  // Every slot is checked, and slots past the sent count must be empty. Only the start of each
  // auction is compared.
  for (int i = 0; i < MAX_TRADING_SESSION_NUM; ++i) {
    const bool sent = i < msg.time_trading_size();
    expect_text(rec.time_trading[i].start, LEN_ISO_DATATIME, sent ? msg.time_trading(i).start() : "", "start");
    expect_text(rec.time_trading[i].end, LEN_ISO_DATATIME, sent ? msg.time_trading(i).end() : "", "end");
    const bool auction = i < msg.time_auction_size();
    expect_text(rec.time_auction[i].start, LEN_ISO_DATATIME, auction ? msg.time_auction(i).start() : "", "start");
  }
}

#undef KQ_EXPECT_TEXT
#undef KQ_EXPECT_DATE
#undef KQ_EXPECT_NUMBER

// Deterministic values for every field, distinct from field to field;
// timestamps spread over several years; nested messages filled alike.
void fill_all(Message* msg, int salt) {
  const auto* d = msg->GetDescriptor();
  const auto* r = msg->GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    // For example, salt 1 and field index 0 give v = 101, so a text field named symbol becomes
    // "symbol-101".
    const int v = salt * 100 + i + 1;
    if (f->is_repeated() && f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE &&
        f->cpp_type() != FieldDescriptor::CPPTYPE_STRING)
      continue;  // no record carries a repeated number
    const int n = f->is_repeated() ? 7 : 1;  // more sessions than a record keeps
    for (int k = 0; k < n; ++k) {
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_STRING: {
          std::string s = f->name() + "-" + std::to_string(v + k);
          f->is_repeated() ? r->AddString(msg, f, s) : r->SetString(msg, f, s);
          break;
        }
        // A negative value exposes any member that drops the sign.
        case FieldDescriptor::CPPTYPE_INT32: r->SetInt32(msg, f, -v); break;
        // The value is above 2^32 (5,000,000,000 > 4,294,967,296), so a member narrowed to 32 bits
        // would not match.
        case FieldDescriptor::CPPTYPE_INT64: r->SetInt64(msg, f, 5000000000LL + v); break;
        // The .25 fraction exposes any conversion to a whole number.
        case FieldDescriptor::CPPTYPE_DOUBLE: r->SetDouble(msg, f, v + 0.25); break;
        case FieldDescriptor::CPPTYPE_BOOL: r->SetBool(msg, f, v % 2 == 1); break;
        case FieldDescriptor::CPPTYPE_MESSAGE: {
          Message* sub = f->is_repeated() ? r->AddMessage(msg, f) : r->MutableMessage(msg, f);
          if (f->message_type()->full_name() == "google.protobuf.Timestamp") {
            auto* ts = static_cast<google::protobuf::Timestamp*>(sub);
            // Each step of v moves 37 days plus v % 24 hours. For v = 101: 1500000000 + 3196800 *
            // 101 + 3600 * 5 = 1822894800.
            ts->set_seconds(1500000000LL + 86400LL * 37 * (v % 1000) + 3600 * (v % 24));
            ts->set_nanos(v);
          } else {
            // Using `v + k` as the salt makes each repeated entry and each nested level distinct.
            fill_all(sub, v + k);
          }
          break;
        }
        default: break;
      }
    }
  }
}

// Every text of the message, nested ones included, made `text`.
void set_all_texts(Message* msg, const std::string& text) {
  const auto* d = msg->GetDescriptor();
  const auto* r = msg->GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    // Only single texts are replaced; repeated texts keep what `fill_all` gave them.
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING && !f->is_repeated()) r->SetString(msg, f, text);
    if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_repeated()) {
      // This recurses only into entries that already exist, so it must run after `fill_all` to
      // reach any nested message.
      for (int k = 0; k < r->FieldSize(*msg, f); ++k) set_all_texts(r->MutableRepeatedMessage(msg, f, k), text);
    } else {
      set_all_texts(r->MutableMessage(msg, f), text);
    }
  }
}

// Parses the message into a record and then compares every member through the matching
// `expect_members` overload.
template <class Rec>
void convert_and_check(const typename kq::RecordTraits<Rec>::Message& msg) {
  // The record is filled with garbage first: a converter owns every byte.
  auto rec = std::make_unique<Rec>();
  // Filling with 0x5a makes any byte the converter leaves alone show up as a wrong or unterminated
  // member.
  std::memset(rec.get(), 0x5a, sizeof(Rec));
  ASSERT_EQ(kq::RecordTraits<Rec>::convert(msg, *rec), 0);
  expect_members(msg, *rec);
}

// Holds three closures per record type, so one parameterised test can run all three scenarios for
// every record.
struct RecordCase {
  const char* name;
  std::function<void()> filled;    // every field set
  std::function<void()> overlong;  // every text longer than any member
  std::function<void()> empty;     // nothing set
};

// Lets googletest print a case by its name instead of dumping its bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

template <class Rec>
RecordCase record_case(const char* name) {
  using Msg = typename kq::RecordTraits<Rec>::Message;
  // The closures capture nothing; the record and message types come from the template parameters.
  RecordCase c{name, nullptr, nullptr, nullptr};
  c.filled = [] {
    Msg msg;
    fill_all(&msg, 1);
    convert_and_check<Rec>(msg);
  };
  c.overlong = [] {
    Msg msg;
    fill_all(&msg, 2);
    // The record is filled first, so nested messages exist for `set_all_texts` to reach. 70,000
    // bytes also exceeds the 65,535-byte cut of `LEN_TEXT` members.
    set_all_texts(&msg, std::string(70000, 'x'));
    convert_and_check<Rec>(msg);
  };
  c.empty = [] {
    Rec rec;
    std::memset(&rec, 0x5a, sizeof rec);
    // The record starts as 0x5a bytes and is compared byte by byte with `memcmp` over the whole
    // struct, so the converter must clear every byte, padding included.
    ASSERT_EQ(kq::RecordTraits<Rec>::convert(Msg(), rec), 0);
    Rec zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&rec, &zero, sizeof rec), 0) << "an empty message gives an all-zero record";
  };
  return c;
}

std::vector<RecordCase> record_cases() {
  return {
#define KQ_RECORD_CASE(record, message, converter) record_case<::record>(#record),
      KQ_FUND_RECORDS(KQ_RECORD_CASE)
#undef KQ_RECORD_CASE
  };
}

class FundRecord : public ::testing::TestWithParam<RecordCase> {};

// Every member from its field; every text cut to fit its member, however
// long; an empty message an all-zero record.
TEST_P(FundRecord, CarriesEveryMemberAndCutsEveryTextToFit) {
  {
    SCOPED_TRACE("every field set");
    GetParam().filled();
  }
  {
    SCOPED_TRACE("texts of 70,000 bytes");
    GetParam().overlong();
  }
  {
    SCOPED_TRACE("empty message");
    GetParam().empty();
  }
}

// Each instance is named after its record, so a failure names the record type.
INSTANTIATE_TEST_SUITE_P(AllRecords, FundRecord, ::testing::ValuesIn(record_cases()),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// What is particular to some records
// ---------------------------------------------------------------------------

void set_seconds(google::protobuf::Timestamp* t, long long s, int nanos = 0) {
  t->set_seconds(s);
  t->set_nanos(nanos);
}

TEST(FundRecordDates, AreTheChinaDayAndEmptyWithoutAPositiveTime) {
  struct {
    bool set;
    long long seconds;
    int nanos;
    const char* date;
  } cases[] = {
      {false, 0, 0, ""},
      {true, 0, 999, ""},  // nanos alone are no time
      {true, -86400, 0, ""},
      {true, 1577836800, 0, "2020-01-01"},  // 2020-01-01 00:00 UTC
      {true, 1577894399, 0, "2020-01-01"},  // 15:59:59 UTC
      {true, 1577894400, 0, "2020-01-02"},  // 16:00 UTC is midnight in China
      {true, 1704124799, 0, "2024-01-01"},
      {true, 1704124800, 0, "2024-01-02"},
      // A time past any calendar (the China offset must not be added to it).
      {true, std::numeric_limits<long long>::max(), 0, ""},
      {true, std::numeric_limits<long long>::max() - 28800, 0, ""},
  };
  // `date_in` is set only for `set` cases; `date_out` is never set and must stay empty.
  for (const auto& c : cases) {
    data::fund::api::IndustryConstituent msg;
    if (c.set) set_seconds(msg.mutable_date_in(), c.seconds, c.nanos);
    StkIndustryConstituent rec;
    kq::copy_msg_to_industry_constituent(msg, rec);
    EXPECT_STREQ(rec.date_in, c.date) << c.seconds;
    EXPECT_STREQ(rec.date_out, "");
  }
}

TEST(FundRecordDates, StkDividendKeepsExDateBeforeEquityRegDate) {
  data::fund::api::StockDividend msg;
  set_seconds(msg.mutable_ex_date(), 1577894400);          // 2020-01-02 in China
  set_seconds(msg.mutable_equity_reg_date(), 1577808000);  // 2020-01-01
  msg.set_db_id(77);
  StkDividend rec;
  kq::copy_msg_to_stock_dividend(msg, rec);
  EXPECT_STREQ(rec.ex_date, "2020-01-02");
  EXPECT_STREQ(rec.equity_reg_date, "2020-01-01");
  // Beyond the values, the layout must place `ex_date` before `equity_reg_date`.
  EXPECT_LT(offsetof(StkDividend, ex_date), offsetof(StkDividend, equity_reg_date));
}

TEST(FundRecordTexts, LongTextsKeepTheirFirstBytesAndWholeCharacters) {
  data::fund::api::StockDividend dividend;
  dividend.set_dvd_target(std::string(2000, 'd'));
  StkDividend d;
  kq::copy_msg_to_stock_dividend(dividend, d);
  // 2,000 bytes are cut to 1,023, leaving room for the terminator inside the member.
  EXPECT_EQ(strnlen(d.dvd_target, sizeof d.dvd_target), 1023u);

  // Allocated on the heap because the record holds a text of at least 65,536 bytes.
  auto audit = std::make_unique<StkFinanceAuditRecord>();
  data::fund::api::FinanceAuditRecord audit_msg;
  audit_msg.set_audit_opinion_text(std::string(70000, 'a'));
  audit_msg.set_audit_no("no-1");
  kq::copy_msg_to_finance_audit_record(audit_msg, *audit);
  EXPECT_EQ(strnlen(audit->audit_opinion_text, LEN_TEXT), 65535u);
  // The member after the cut text still carries its own value.
  EXPECT_STREQ(audit->audit_no, "no-1");

  // A cut never leaves half a character behind (3-byte characters here).
  data::fund::api::SymbolIndustry industry;
  std::string name;
  for (int i = 0; i < 30; ++i) name += "\xe9\x93\xb6";  // 银
  industry.set_sec_name(name);
  StkSymbolIndustry s;
  kq::copy_msg_to_symbol_industry(industry, s);
  EXPECT_EQ(strlen(s.sec_name), 63u);  // 21 whole characters
  EXPECT_EQ(std::string(s.sec_name), name.substr(0, 63));
}

TEST(FundRecordSessions, KeepTheFirstFiveAndThePlatformsCount) {
  instrument::api::TradingSession two;
  two.set_symbol("SHSE.600000");
  for (const char* s : {"09:30", "13:00"}) {
    auto* session = two.add_time_trading();
    session->set_start(s);
    session->set_end("later");
  }
  TradingSession rec;
  kq::copy_msg_to_trading_session(two, rec);
  EXPECT_EQ(rec.time_trading_num, 2);
  EXPECT_STREQ(rec.time_trading[1].start, "13:00");
  // Slots past the sent count are empty.
  EXPECT_STREQ(rec.time_trading[2].start, "");
  EXPECT_EQ(rec.time_auction_num, 0);

  instrument::api::TradingSession seven;
  for (int i = 0; i < 7; ++i) seven.add_time_auction()->set_start(std::to_string(i));
  // `rec` is reused without clearing, so the trading count of 0 below shows the converter resets
  // what the earlier call set.
  kq::copy_msg_to_trading_session(seven, rec);
  EXPECT_EQ(rec.time_auction_num, 7);
  // The fifth slot, index 4, holds the fifth start, although the count reports all seven.
  EXPECT_STREQ(rec.time_auction[4].start, "4");
  EXPECT_EQ(rec.time_trading_num, 0);
}

TEST(FundRecordSymbolContent, WithoutInfoHasAnAllZeroInfo) {
  instrument::api::Symbol msg;
  msg.set_position(12);
  msg.set_is_st(true);
  SymbolContent rec;
  // Even though the record starts as 0x5a bytes, a message without info must still give an
  // all-zero info, while its own members are set.
  std::memset(&rec, 0x5a, sizeof rec);
  kq::copy_msg_to_symbol_content(msg, rec);
  SymbolInfo zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&rec.info, &zero, sizeof zero), 0);
  EXPECT_EQ(rec.position, 12);
  EXPECT_TRUE(rec.is_st);
}

// ---------------------------------------------------------------------------
// Arrays
// ---------------------------------------------------------------------------

data::api::Tick tick_with_queues(const std::string& symbol) {
  data::api::Tick t;
  t.set_symbol(symbol);
  // Three levels. Each bid queue holds volumes 100, 200, 300 and 400; each ask queue holds one
  // volume and an order total of 3.
  for (int level = 0; level < 3; ++level) {
    auto* q = t.add_quotes();
    q->set_bid_p(10.0f - level);
    for (int k = 0; k < 4; ++k) q->mutable_bid_q()->add_queue_volumes(100 * (k + 1));
    q->mutable_ask_q()->set_total_orders(3);
    q->mutable_ask_q()->add_queue_volumes(7);
  }
  return t;
}

TEST(FundRecordArrays, AnArrayOfTicksGivesItsOrderQueueBlocksBackOnRelease) {
  data::fund::api::GetOpenCallAuctionRsp reply;
  *reply.add_data() = tick_with_queues("SHSE.600000");
  *reply.add_data() = tick_with_queues("SZSE.000001");
  // Created with `new` because `release()` disposes of the array.
  auto* array = new kq::CDataArrayImp<Tick>();
  // The extra parentheses keep the template argument's comma from splitting the macro argument.
  ASSERT_EQ((kq::fill_record_array<Tick, kq::RecordTraits<Tick>>(*array, reply.data())), 0);
  ASSERT_EQ(array->count(), 2);
  EXPECT_STREQ(array->at(1)->symbol, "SZSE.000001");
  // Each queue is a separate block reached through a pointer, which is what the release hook must
  // free.
  ASSERT_NE(array->at(1)->quotes[2].bid_q, nullptr);
  // The fourth volume is 100 * (3 + 1) = 400.
  EXPECT_EQ(array->at(1)->quotes[2].bid_q->queue_volumes[3], 400);
  // The array carries the hook that frees the queue blocks of its ticks when released.
  EXPECT_EQ(array->hook_, &kq::free_order_queue_in_ticks);
  // Under LeakSanitizer a block left behind fails the run.
  array->release();
}

TEST(FundRecordArrays, RecordsWithoutBlocksNeedNoHookAndAnEmptyReplyGivesNoRecords) {
  data::fund::api::GetRationRsp reply;
  auto* array = new kq::CDataArrayImp<StkRation>();
  ASSERT_EQ((kq::fill_record_array<StkRation, kq::RecordTraits<StkRation>>(*array, reply.data())), 0);
  EXPECT_EQ(array->count(), 0);
  // StkRation holds no blocks, so its array gets no hook.
  EXPECT_EQ(array->hook_, nullptr);
  reply.add_data()->set_symbol("SHSE.600000");
  reply.add_data()->set_symbol("SHSE.600004");
  ASSERT_EQ((kq::fill_record_array<StkRation, kq::RecordTraits<StkRation>>(*array, reply.data())), 0);
  EXPECT_EQ(array->count(), 2);
  // The second record of the refilled array is the second symbol sent.
  EXPECT_STREQ(array->at(1)->symbol, "SHSE.600004");
  array->release();
}

}  // namespace
