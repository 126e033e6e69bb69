// Current ticks, the last tick and latest prices: run-mode routing, the
// Tick records of kqi_current, the backtest seam and the one-try call of the
// tick cache.
#include <cstring>

#include "backtest_stand_in.h"
#include "data/data_queries.h"
#include "data_fixture.h"
#include "kqcsdk.h"
#include "records/converters.h"
#include "live/tick_cache.h"
#include "rpc/return_buffer.h"

namespace {

using kqfake::Response;

// Request bytes that the bytes forms refuse with 1011 when they read them, so a 1030 for these
// bytes shows the call stopped before reading the request.
const std::string kBroken("\x0a\x05" "ab", 4);

// The DataPlatform fixture gives each test the fake services, whose scripts record every call, and
// the recorded retry sleeps and captured log lines that the checks below read.
class Current : public kqtest::DataPlatform {};

// Each record is compared field by field against what kq::copy_msg_to_tick makes of the same
// served message, so the test checks how kqi_current uses that converter rather than fixed values.
TEST_F(Current, KqiCurrentConvertsTheReplyIntoTickRecords) {
  const data::api::Ticks served = kqfake::gen_ticks(11, 5, 5);
  // set_default answers every GetCurrentTicks call with this reply, unlike push, which queues one
  // reply for one call.
  history.script.set_default("GetCurrentTicks", Response::ok(served));
  Tick* ticks = nullptr;
  int count = -1;
  ASSERT_EQ(kqi_current("SHSE.600000,SZSE.000001", true, &ticks, &count), 0);
  ASSERT_EQ(count, 5);

  // The first recorded request shows what kqi_current sent: the symbols text unchanged, no fields
  // text, and its call-auction flag.
  history::api::GetCurrentTicksReq sent;
  ASSERT_TRUE(sent.ParseFromString(history.script.calls("GetCurrentTicks")[0].request));
  EXPECT_EQ(sent.symbols(), "SHSE.600000,SZSE.000001");
  EXPECT_EQ(sent.fields(), "");
  EXPECT_TRUE(sent.include_call_auction());

  for (int i = 0; i < count; ++i) {
    Tick expected;
    ASSERT_EQ(kq::copy_msg_to_tick(served.data(i), expected), 0);
    EXPECT_STREQ(ticks[i].symbol, expected.symbol);
    EXPECT_EQ(ticks[i].created_at, expected.created_at);
    EXPECT_EQ(ticks[i].price, expected.price);
    EXPECT_EQ(ticks[i].cum_volume, expected.cum_volume);
    for (int l = 0; l < 5; ++l) {
      EXPECT_EQ(ticks[i].quotes[l].bid_p, expected.quotes[l].bid_p);
      EXPECT_EQ(ticks[i].quotes[l].ask_v, expected.quotes[l].ask_v);
    }
    // In the served data only the level-0 bid carries an order queue, with three volumes, the
    // third being 300; the other levels carry a null queue.
    ASSERT_NE(ticks[i].quotes[0].bid_q, nullptr);
    EXPECT_EQ(ticks[i].quotes[0].bid_q->volume_count, 3);
    EXPECT_EQ(ticks[i].quotes[0].bid_q->queue_volumes[2], 300);
    EXPECT_EQ(ticks[i].quotes[1].bid_q, nullptr);
    // The converter allocates the queues of the expected record, and they are freed here; the
    // records in the return buffer are freed after the loop the same way.
    kq::free_order_queue_in_tick(expected);
  }
  // The records are in the calling thread's return buffer.
  EXPECT_EQ(static_cast<void*>(ticks), static_cast<void*>(kq::get_returnbuf(0)));
  kq::free_order_queue_in_ticks(ticks, count);
}

// Empty symbols text is sent to the service and gives zero records, not a refusal; null symbols or
// a null out-parameter give 1027.
TEST_F(Current, KqiCurrentEdges) {
  Tick* ticks = nullptr;
  int count = -1;
  // No ticks: 0 records at the return buffer.
  history.script.push("GetCurrentTicks", Response::ok(data::api::Ticks()));
  ASSERT_EQ(kqi_current("", false, &ticks, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(static_cast<void*>(ticks), static_cast<void*>(kq::get_returnbuf(0)));

  // Null arguments.
  EXPECT_EQ(kqi_current(nullptr, false, &ticks, &count), 1027);
  EXPECT_EQ(kqi_current("A", false, nullptr, &count), 1027);
  EXPECT_EQ(kqi_current("A", false, &ticks, nullptr), 1027);

  // Records that would not fit the return buffer: 1029, nothing written.
  // Each minimal tick is a few bytes on the wire but a full record here.
  data::api::Ticks many;
  // One record more than the return buffer holds as Tick records: a buffer that held 100 of them
  // would give n = 101.
  const int n = static_cast<int>(kq::kMaxReturnBuffer / sizeof(Tick)) + 1;
  for (int i = 0; i < n; ++i) many.add_data()->set_symbol("A");
  history.script.push("GetCurrentTicks", Response::ok(many));
  ticks = nullptr;
  count = -1;
  // The error text is set beforehand so that the empty text checked below shows the call cleared
  // it on 1029.
  kq::set_ext_errormsg("left over");
  EXPECT_EQ(kqi_current("A", false, &ticks, &count), 1029);
  EXPECT_EQ(ticks, nullptr);
  EXPECT_EQ(count, -1);
  EXPECT_STREQ(kq::ext_errormsg(), "");

  // A failed call: its code, out-parameters untouched.
  history.script.push("GetCurrentTicks", Response::fail(grpc::StatusCode::PERMISSION_DENIED, "no"));
  EXPECT_EQ(kqi_current("A", false, &ticks, &count), 2001);
  EXPECT_EQ(ticks, nullptr);
}

// What the backtest seam was asked, for the run-mode-2 cases.
struct SeamLog {
  std::string symbols;
  std::string fields;
  bool include_call_auction = false;
  int calls = 0;
} g_seam;
// What current_ticks hands back as its reply; the test sets it before calling.
data::api::Ticks g_seam_ticks;

struct SeamBacktest : kqtest::BacktestStandIn {
  int current_ticks(const char* symbols, const char* fields, data::api::Ticks& ticks) override {
    g_seam.symbols = symbols;
    g_seam.fields = fields;
    ++g_seam.calls;
    ticks = g_seam_ticks;
    return 0;
  }
  // Returns the symbols text it was given as the one record's symbol, which lets the test see how
  // the library joined the request's repeated symbols.
  int latest_prices(const char* symbols, separate::api::LatestPriceRsp& prices) override {
    g_seam.symbols = symbols;
    g_seam.fields.clear();
    ++g_seam.calls;
    prices.add_data()->set_symbol(symbols);
    return 0;
  }
  // Returns one record named after the symbols text and keeps the call-auction flag so the test
  // can check that both came from the request.
  int get_ticks(const char* symbols, data::api::Ticks& ticks, bool include_call_auction) override {
    g_seam.symbols = symbols;
    g_seam.include_call_auction = include_call_auction;
    ++g_seam.calls;
    ticks.add_data()->set_symbol(symbols);
    return 0;
  }
};

TEST_F(Current, BacktestModeRoutesToTheBacktestEngineOr1030) {
  // Mode 2 is the one that routes these queries to the backtest seam.
  cfg->mode = 2;
  void* out = nullptr;
  int length = -1;
  history::api::GetCurrentTicksReq tick_req;
  tick_req.set_symbols("SHSE.600000");
  tick_req.set_include_call_auction(true);
  const std::string tick_bytes = tick_req.SerializeAsString();
  separate::api::LatestPriceReq price_req;
  price_req.add_symbols("A");
  price_req.add_symbols("B");
  price_req.add_symbols("C");
  const std::string price_bytes = price_req.SerializeAsString();

  // Without a backtest answering (the engine registers itself at load):
  // 1030 after the request was read.
  {
    kqtest::BacktestStandIn none;
    EXPECT_EQ(kqi_current_pb("SHSE.600000", true, "", &out, &length), 1030);
    EXPECT_EQ(kqi_last_tick_pb(tick_bytes.data(), static_cast<int>(tick_bytes.size()), &out, &length), 1030);
    EXPECT_EQ(kqi_current_price_pb(price_bytes.data(), static_cast<int>(price_bytes.size()), &out, &length), 1030);
    EXPECT_EQ(kqi_last_tick_pb(kBroken.data(), static_cast<int>(kBroken.size()), &out, &length), 1011);
    EXPECT_EQ(kqi_current_price_pb(kBroken.data(), static_cast<int>(kBroken.size()), &out, &length), 1011);
    EXPECT_EQ(out, nullptr);
  }

  SeamBacktest seam;

  g_seam_ticks = kqfake::gen_ticks(5, 2, 1);
  // The bytes come back exactly as the seam's ticks serialize, and the fields text reaches the
  // seam unchanged.
  ASSERT_EQ(kqi_current_pb("SHSE.600000", true, "price", &out, &length), 0);
  EXPECT_EQ(g_seam.fields, "price");
  EXPECT_EQ(std::string(static_cast<char*>(out), static_cast<size_t>(length)), g_seam_ticks.SerializeAsString());

  Tick* ticks = nullptr;
  int count = 0;
  // The records form goes through the same seam in this mode; count equals the number of ticks the
  // seam returned.
  ASSERT_EQ(kqi_current("SHSE.600000", false, &ticks, &count), 0);
  EXPECT_EQ(count, 2);
  kq::free_order_queue_in_ticks(ticks, count);

  // The three repeated symbols of the request reach the seam as one comma-joined text.
  ASSERT_EQ(kqi_current_price_pb(price_bytes.data(), static_cast<int>(price_bytes.size()), &out, &length), 0);
  EXPECT_EQ(g_seam.symbols, "A,B,C");
  separate::api::LatestPriceRsp prices;
  ASSERT_TRUE(prices.ParseFromArray(out, length));
  ASSERT_EQ(prices.data_size(), 1);
  EXPECT_EQ(prices.data(0).symbol(), "A,B,C");

  // The last-tick query goes to get_ticks with the request's symbols and its call-auction flag.
  ASSERT_EQ(kqi_last_tick_pb(tick_bytes.data(), static_cast<int>(tick_bytes.size()), &out, &length), 0);
  data::api::Ticks last;
  ASSERT_TRUE(last.ParseFromArray(out, length));
  ASSERT_EQ(last.data_size(), 1);
  EXPECT_EQ(last.data(0).symbol(), "SHSE.600000");
  EXPECT_TRUE(g_seam.include_call_auction);

  // Nothing of this reached the live services.
  EXPECT_EQ(history.script.count("GetCurrentTicks"), 0u);
  EXPECT_EQ(latest.script.count("LatestPrice"), 0u);
}

TEST_F(Current, LastTickOutsideLiveAndBacktestModeIs1030WithoutReadingTheRequest) {
  // In modes 0 and 3 the call answers 1030 before reading the request: even the broken bytes give
  // 1030, and the sentinel values of out and length stay as set.
  for (int mode : {0, 3}) {
    cfg->mode = mode;
    void* out = reinterpret_cast<void*>(0x1);
    int length = -7;
    EXPECT_EQ(kqi_last_tick_pb(kBroken.data(), static_cast<int>(kBroken.size()), &out, &length), 1030);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(length, -7);
  }
  // In mode 1 the request is read, so broken bytes give 1011, and null data with a null
  // out-parameter gives 1027.
  cfg->mode = 1;
  void* out = nullptr;
  int length = -1;
  EXPECT_EQ(kqi_last_tick_pb(kBroken.data(), static_cast<int>(kBroken.size()), &out, &length), 1011);
  EXPECT_EQ(kqi_last_tick_pb(nullptr, 0, nullptr, &length), 1027);
}

TEST_F(Current, CurrentPbBuildsItsRequestAndRefusesNullTexts) {
  history.serve_generated(9, 3);
  void* out = nullptr;
  int length = -1;
  ASSERT_EQ(kqi_current_pb("A,B", false, "symbol,price", &out, &length), 0);
  history::api::GetCurrentTicksReq sent;
  const std::string sent_bytes = history.script.calls("GetCurrentTicks")[0].request;
  ASSERT_TRUE(sent.ParseFromString(sent_bytes));
  EXPECT_EQ(sent.symbols(), "A,B");
  EXPECT_EQ(sent.fields(), "symbol,price");
  EXPECT_FALSE(sent.include_call_auction());
  data::api::Ticks expected, got;
  // The fake builds its reply from the seed and the exact request bytes, so the expected reply
  // depends on what the library sent.
  kqfake::generated_reply(&expected, 9, sent_bytes, 3);
  ASSERT_TRUE(got.ParseFromArray(out, length));
  EXPECT_EQ(got.SerializeAsString(), expected.SerializeAsString());

  // Each null text or null out-parameter gives 1027, and the request count stays at 1, so none of
  // them reached the service.
  EXPECT_EQ(kqi_current_pb(nullptr, false, "", &out, &length), 1027);
  EXPECT_EQ(kqi_current_pb("A", false, nullptr, &out, &length), 1027);
  EXPECT_EQ(kqi_current_pb("A", false, "", nullptr, &length), 1027);
  EXPECT_EQ(history.script.count("GetCurrentTicks"), 1u);
}

// A text that is not UTF-8 could never be read by the service: it answers
// INTERNAL, which the attempt loop used to retry 1025 times, a second apart.
// The records form refuses it before sending, with the code of the bytes
// form, which refuses it as its request does not parse.
TEST_F(Current, TextsThatAreNotUtf8AreRefusedWith1011BeforeAnyCall) {
  history.serve_generated(9, 3);
  const char* const bad[] = {"SHSE.\xff", "SHSE.\xc0\xaf", "SHSE.\xed\xa0\x80", "A,\xf4\x90\x80\x80"};
  for (const char* symbols : bad) {
    SCOPED_TRACE(::testing::PrintToString(std::string(symbols)));
    Tick* ticks = nullptr;
    int count = -1;
    // The records form refuses these texts with 1011 and leaves count untouched.
    EXPECT_EQ(kqi_current(symbols, false, &ticks, &count), 1011);
    EXPECT_EQ(count, -1);
    void* out = nullptr;
    int length = -1;
    EXPECT_EQ(kqi_current_pb(symbols, false, "", &out, &length), 1011);
    // The fields text is checked as well as the symbols text.
    EXPECT_EQ(kqi_current_pb("A", false, symbols, &out, &length), 1011);
  }
  EXPECT_EQ(history.script.count("GetCurrentTicks"), 0u);
  // No sleeps were recorded, so no attempt was made and none was retried.
  EXPECT_TRUE(recorded_sleeps().empty());
  Tick* ticks = nullptr;
  int count = -1;
  // A symbols text that passes the check reaches the service once.
  ASSERT_EQ(kqi_current("SHSE.\xe6\xb5\xa6\xe5\x8f\x91", false, &ticks, &count), 0);
  EXPECT_EQ(history.script.count("GetCurrentTicks"), 1u);
  kq::free_order_queue_in_ticks(ticks, count);
}

TEST_F(Current, OneTryCallJoinsSymbolsSendsTheAccessCodeAndReturnsTheGrpcCode) {
  history.serve_generated(4, 2);
  std::vector<std::string> symbols = {"SHSE.600000", "SZSE.000001", "DCE.m2409"};
  data::api::Ticks reply;
  // _current_v2 joins the vector with commas into the request's symbols field.
  ASSERT_EQ(kq::_current_v2(symbols, true, reply), 0);
  auto calls = history.script.calls("GetCurrentTicks");
  ASSERT_EQ(calls.size(), 1u);
  history::api::GetCurrentTicksReq sent;
  ASSERT_TRUE(sent.ParseFromString(calls[0].request));
  EXPECT_EQ(sent.symbols(), "SHSE.600000,SZSE.000001,DCE.m2409");
  EXPECT_EQ(sent.fields(), "");
  EXPECT_TRUE(sent.include_call_auction());
  // This call sends the configured access code as x-code metadata; the query-table test expects
  // the other queries to send none.
  EXPECT_EQ(calls[0].value("x-code"), cfg->access_code);
  EXPECT_EQ(reply.data_size(), 2);

  // An empty vector gives an empty symbols text, which is still sent.
  std::vector<std::string> none;
  ASSERT_EQ(kq::_current_v2(none, false, reply), 0);
  ASSERT_TRUE(sent.ParseFromString(history.script.calls("GetCurrentTicks")[1].request));
  EXPECT_EQ(sent.symbols(), "");

  // The debug threshold lets the capture see the failure log line checked at the end.
  kq::set_log_threshold(kq::LogLevel::Debug);
  history.script.push("GetCurrentTicks", Response::fail(grpc::StatusCode::UNAVAILABLE, "down"));
  kq::set_ext_errormsg("kept");
  // The raw gRPC code comes back (14 for UNAVAILABLE) after a single new attempt, making 3 calls
  // in all, with no sleep and the extended error text left as it was.
  EXPECT_EQ(kq::_current_v2(symbols, false, reply), 14);
  EXPECT_EQ(history.script.count("GetCurrentTicks"), 3u);
  EXPECT_TRUE(recorded_sleeps().empty());
  EXPECT_STREQ(kq::ext_errormsg(), "kept");
  EXPECT_TRUE(capture->has("GetCurrentTicks fail: down"));
}

// Empty elements still get their comma: {"", "B"} gives ",B".
TEST(JoinSymbols, CommaBetweenNeighboursOnly) {
  struct {
    std::vector<std::string> in;
    const char* out;
  } cases[] = {{{}, ""}, {{"A"}, "A"}, {{"A", "B", "C"}, "A,B,C"}, {{"", "B"}, ",B"}};
  for (const auto& c : cases) {
    google::protobuf::RepeatedPtrField<std::string> field;
    for (const auto& s : c.in) *field.Add() = s;
    EXPECT_EQ(kq::proto_repeated_string_to_strings(field), c.out);
  }
}

}  // namespace
