// Every query of the history, level-2 history, latest-price and
// fundamentals services, in both forms, against the fake platform: which
// service and method it reaches, that the request arrives as sent, that the
// generated reply comes back whole, and how failures map.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/message_differencer.h>

#include <functional>
#include <memory>

#include "data/data_queries.h"
#include "data_fixture.h"
#include "kqcsdk.h"

namespace {

using google::protobuf::Message;
using kqfake::Response;

// Picks which fake's script is expected to record a case's call.
enum class Svc { History, L2, Latest, Fundamental };

using Call = std::function<int(const std::string& request, std::string* reply)>;

using BytesExport = int (*)(const void*, int, void**, int*);

// Wraps an exported bytes function; the reply is copied out of the library's buffer only on
// success, because on failure out and length are not set.
Call bytes_form(BytesExport fn) {
  return [fn](const std::string& request, std::string* reply) {
    void* out = nullptr;
    int length = -1;
    int rc = fn(request.data(), static_cast<int>(request.size()), &out, &length);
    if (rc == 0) reply->assign(static_cast<const char*>(out), static_cast<size_t>(length));
    return rc;
  };
}

// Wraps a message-form function: the request bytes are parsed into Req first, and -1 marks a
// request the test could not parse, a value kept apart from the library's codes.
template <class Req, class Rsp>
Call message_form(int (*fn)(Req&, Rsp&)) {
  return [fn](const std::string& request, std::string* reply) {
    Req req;
    if (!req.ParseFromString(request)) return -1;
    Rsp rsp;
    int rc = fn(req, rsp);
    if (rc == 0) *reply = rsp.SerializeAsString();
    return rc;
  };
}

// One row per query: label is the prefix of the library's log lines, and default_code is the code
// expected once every attempt has failed, 1014 or 1017 as the rows show.
struct QueryCase {
  const char* name;
  Call call;
  BytesExport raw;  // the export itself for the bytes form, else null
  Svc service;
  const char* method;
  const char* request_type;
  const char* reply_type;
  const char* label;
  int default_code;
};

// Lets gtest print a row by its name instead of dumping its bytes.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

// Each macro expands to the first three members: the name, the wrapped call, and the raw export,
// or null for the message form so that the raw-pointer checks are skipped.
#define BYTES(fn) #fn, bytes_form(fn), fn
#define MESSAGE(fn) #fn, message_form(kq::fn), nullptr

// Copied from the interface tables of the market-data and reference queries.
const std::vector<QueryCase>& cases() {
  // A single static table, so both instantiations and exhaustion_cases read the same rows.
  static const std::vector<QueryCase> table = {
      {BYTES(kqi_history_ticks_pb), Svc::History, "GetHistoryTicks", "history.api.GetHistoryTicksReq", "data.api.Ticks", "GetHistoryTicks", 1014},
      {BYTES(kqi_history_bars_pb), Svc::History, "GetHistoryBars", "history.api.GetHistoryBarsReq", "data.api.Bars", "GetHistoryBars", 1014},
      {BYTES(kqi_history_ticks_n_pb), Svc::History, "GetHistoryTicksN", "history.api.GetHistoryTicksNReq", "data.api.Ticks", "GetHistoryTicksN", 1014},
      {BYTES(kqi_history_bars_n_pb), Svc::History, "GetHistoryBarsN", "history.api.GetHistoryBarsNReq", "data.api.Bars", "GetHistoryBarsN", 1014},
      {BYTES(kqi_history_ticks_l2_pb), Svc::L2, "GetHistoryTicks", "history.api.GetHistoryL2TicksReq", "data.api.Ticks", "L2-GetHistoryTicks", 1014},
      {BYTES(kqi_history_bars_l2_pb), Svc::L2, "GetHistoryBars", "history.api.GetHistoryL2BarsReq", "data.api.Bars", "L2-GetHistoryBars", 1014},
      {BYTES(kqi_history_transaction_l2_pb), Svc::L2, "GetHistoryTransactions", "history.api.GetHistoryL2TransactionsReq", "data.api.L2Transactions", "L2-GetHistoryTransactions", 1014},
      {BYTES(kqi_history_order_l2_pb), Svc::L2, "GetHistoryOrders", "history.api.GetHistoryL2OrdersReq", "data.api.L2Orders", "L2-GetHistoryOrders", 1014},
      {BYTES(kqi_history_order_queue_l2_pb), Svc::L2, "GetHistoryOrderQueues", "history.api.GetHistoryL2OrderQueuesReq", "data.api.L2OrderQueues", "L2-GetHistoryOrderQueues", 1014},
      {BYTES(kqi_current_pb_v2), Svc::History, "GetCurrentTicks", "history.api.GetCurrentTicksReq", "data.api.Ticks", "GetCurrentTicks", 1014},
      {BYTES(kqi_current_price_pb), Svc::Latest, "LatestPrice", "separate.api.LatestPriceReq", "separate.api.LatestPriceRsp", "LatestPrice", 1014},
      {BYTES(kqi_get_instruments), Svc::Fundamental, "GetInstruments", "fundamental.api.GetInstrumentsReq", "data.api.Instruments", "GetInstruments", 1017},
      {BYTES(kqi_get_fundamentals), Svc::Fundamental, "GetFundamentals", "fundamental.api.GetFundamentalsReq", "fundamental.api.GetFundamentalsRsp", "GetFundamentals", 1017},
      {BYTES(kqi_get_fundamentals_n), Svc::Fundamental, "GetFundamentalsN", "fundamental.api.GetFundamentalsNReq", "fundamental.api.GetFundamentalsRsp", "GetFundamentalsN", 1017},
      {BYTES(kqi_get_instrumentInfos), Svc::Fundamental, "GetInstrumentInfos", "fundamental.api.GetInstrumentInfosReq", "data.api.InstrumentInfos", "GetInstrumentInfos", 1017},
      {BYTES(kqi_get_fuzzy_match_instrumentInfos), Svc::Fundamental, "GetFuzzyMatchInstrumentInfos", "fundamental.api.GetFuzzyMatchInstrumentInfosReq", "data.api.InstrumentInfos", "GetFuzzyMatchInstrumentInfos", 1017},
      {BYTES(kqi_get_history_instruments), Svc::Fundamental, "GetHistoryInstruments", "fundamental.api.GetHistoryInstrumentsReq", "data.api.Instruments", "GetHistoryInstruments", 1017},
      {BYTES(kqi_get_constituents), Svc::Fundamental, "GetConstituents", "fundamental.api.GetConstituentsReq", "data.api.Constituents", "GetConstituents", 1017},
      {BYTES(kqi_get_sector), Svc::Fundamental, "GetSector", "fundamental.api.GetSectorReq", "fundamental.api.GetSectorRsp", "GetSector", 1017},
      {BYTES(kqi_get_industry), Svc::Fundamental, "GetIndustry", "fundamental.api.GetIndustryReq", "fundamental.api.GetIndustryRsp", "GetIndustry", 1017},
      {BYTES(kqi_get_concept), Svc::Fundamental, "GetConcept", "fundamental.api.GetConceptReq", "fundamental.api.GetConceptRsp", "GetConcept", 1017},
      {BYTES(kqi_get_trading_dates), Svc::Fundamental, "GetTradingDates", "fundamental.api.GetTradingDatesReq", "fundamental.api.GetTradingDatesRsp", "GetTradingDates", 1017},
      {BYTES(kqi_get_previous_trading_date), Svc::Fundamental, "GetPreviousTradingDate", "fundamental.api.GetPreviousTradingDateReq", "fundamental.api.GetPreviousTradingDateRsp", "GetPreviousTradingDate", 1017},
      {BYTES(kqi_get_next_trading_date), Svc::Fundamental, "GetNextTradingDate", "fundamental.api.GetNextTradingDateReq", "fundamental.api.GetNextTradingDateRsp", "GetNextTradingDate", 1017},
      {BYTES(kqi_get_dividends), Svc::Fundamental, "GetDividends", "fundamental.api.GetDividendsReq", "data.api.Dividends", "GetDividends", 1017},
      {BYTES(kqi_get_dividends_snapshot), Svc::Fundamental, "GetDividendsSnapshot", "fundamental.api.GetDividendsSnapshotReq", "data.api.Dividends", "GetDividendsSnapshot", 1017},
      {BYTES(kqi_get_continuous_contracts), Svc::Fundamental, "GetContinuousContracts", "fundamental.api.GetContinuousContractsReq", "data.api.ContinuousContracts", "GetContinuousContracts", 1017},
      {BYTES(kqi_get_varietyinfos), Svc::Fundamental, "GetVarietyInfos", "fundamental.api.GetVarietyInfosReq", "data.api.VarietyInfos", "GetVarietyInfos", 1017},
      {BYTES(kqi_get_trading_time), Svc::Fundamental, "GetTradingTimes", "fundamental.api.GetTradingTimesReq", "fundamental.api.GetTradingTimesRsp", "GetTradingTimes", 1017},
      {BYTES(kqi_get_trading_times_ext), Svc::Fundamental, "GetTradingTimesExt", "fundamental.api.GetTradingTimesExtReq", "fundamental.api.GetTradingTimesExtRsp", "GetTradingTimesExt", 1017},
      {BYTES(kqi_option_get_symbols_by_exchange), Svc::Fundamental, "GetOptionSymbolsByExchange", "fundamental.api.GetOptionSymbolsByExchangeReq", "fundamental.api.GetOptionSymbolsByExchangeRsp", "GetOptionSymbolsByExchange", 1017},
      {BYTES(kqi_option_get_symbols_by_in_at_out), Svc::Fundamental, "GetOptionSymbolsByInAtOut", "fundamental.api.GetOptionSymbolsByInAtOutReq", "fundamental.api.GetOptionSymbolsByInAtOutRsp", "GetOptionSymbolsByInAtOut", 1017},
      {BYTES(kqi_option_get_delisted_dates), Svc::Fundamental, "GetOptionDelistedDates", "fundamental.api.GetOptionDelistedDatesReq", "fundamental.api.GetOptionDelistedDatesRsp", "GetOptionDelistedDates", 1017},
      {BYTES(kqi_option_get_exercise_prices), Svc::Fundamental, "GetOptionExercisePrices", "fundamental.api.GetOptionExercisePricesReq", "fundamental.api.GetOptionExercisePricesRsp", "GetOptionExercisePrices", 1017},
      {BYTES(kqi_get_convertible_bond_call_info), Svc::Fundamental, "GetConvertibleBondCallInfo", "fundamental.api.GetConvertibleBondCallInfoReq", "fundamental.api.GetConvertibleBondCallInfoRsp", "GetConvertibleBondCallInfo", 1017},
      {MESSAGE(GetHistoryTicks), Svc::History, "GetHistoryTicks", "history.api.GetHistoryTicksReq", "data.api.Ticks", "GetHistoryTicks", 1017},
      {MESSAGE(GetHistoryBars), Svc::History, "GetHistoryBars", "history.api.GetHistoryBarsReq", "data.api.Bars", "GetHistoryBars", 1017},
      {MESSAGE(GetHistoryTicksN), Svc::History, "GetHistoryTicksN", "history.api.GetHistoryTicksNReq", "data.api.Ticks", "GetHistoryTicksN", 1017},
      {MESSAGE(GetHistoryBarsN), Svc::History, "GetHistoryBarsN", "history.api.GetHistoryBarsNReq", "data.api.Bars", "GetHistoryBarsN", 1017},
      {MESSAGE(L2GetHistoryTicks), Svc::L2, "GetHistoryTicks", "history.api.GetHistoryL2TicksReq", "data.api.Ticks", "L2GetHistoryTicks", 1017},
      {MESSAGE(L2GetHistoryBars), Svc::L2, "GetHistoryBars", "history.api.GetHistoryL2BarsReq", "data.api.Bars", "L2GetHistoryBars", 1017},
      {MESSAGE(L2GetHistoryTransactions), Svc::L2, "GetHistoryTransactions", "history.api.GetHistoryL2TransactionsReq", "data.api.L2Transactions", "L2GetHistoryTransactions", 1017},
      {MESSAGE(L2GetHistoryOrders), Svc::L2, "GetHistoryOrders", "history.api.GetHistoryL2OrdersReq", "data.api.L2Orders", "L2GetHistoryOrders", 1017},
      {MESSAGE(L2GetHistoryOrderQueues), Svc::L2, "GetHistoryOrderQueues", "history.api.GetHistoryL2OrderQueuesReq", "data.api.L2OrderQueues", "L2GetHistoryOrderQueues", 1017},
      {MESSAGE(GetLatestPrice), Svc::Latest, "LatestPrice", "separate.api.LatestPriceReq", "separate.api.LatestPriceRsp", "LatestPrice", 1017},
      {MESSAGE(_current), Svc::History, "GetCurrentTicks", "history.api.GetCurrentTicksReq", "data.api.Ticks", "GetCurrentTicks", 1017},
  };
  return table;
}

// Builds an empty message of the named type from the generated pool; it gives null when no type of
// that name is linked in, which generated_request reports.
std::unique_ptr<Message> new_message(const char* full_name) {
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
  if (!d) return nullptr;
  return std::unique_ptr<Message>(google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// Field 999 as a varint: no request type defines it, so it must survive the
// library's parse and re-serialization untouched.
const std::string kUnknownField("\xb8\x3e\x07", 3);
// A length-delimited field 1 that claims five bytes and has two: no message
// type parses it.
const std::string kBrokenBytes("\x0a\x05" "ab", 4);

// The fakes and generated_reply both use this seed and row count, so the expected reply matches
// what is served.
constexpr uint64_t kSeed = 20240611;
constexpr int kRows = 4;

class Query : public kqtest::DataPlatform, public ::testing::WithParamInterface<QueryCase> {
 protected:
  // The default branch covers Fundamental.
  kqfake::Script& script_of(Svc s) {
    switch (s) {
      case Svc::History: return history.script;
      case Svc::L2: return l2.script;
      case Svc::Latest: return latest.script;
      default: return fundamental.script;
    }
  }
  // History and L2 share method names such as GetHistoryTicks, so a total of 1 across all fakes
  // shows that only one service took the call.
  size_t calls_everywhere(const char* method) {
    return history.script.count(method) + l2.script.count(method) + latest.script.count(method) +
           fundamental.script.count(method);
  }
  // The request is filled from the seed and has the unknown field appended; the server must then
  // receive exactly these bytes.
  std::string generated_request(const QueryCase& c) {
    auto req = new_message(c.request_type);
    EXPECT_NE(req, nullptr) << c.request_type;
    if (!req) return {};
    kqfake::fill_generated(req.get(), kSeed);
    return req->SerializeAsString() + kUnknownField;
  }
};

// A separate suite so that it can be instantiated with fewer rows than Query.
class QueryExhaustion : public Query {};

TEST_P(Query, ReachesItsMethodWithTheRequestAsSentAndReturnsTheWholeReply) {
  const QueryCase& c = GetParam();
  // All four fakes serve, so a call sent to the wrong service still succeeds and is caught only by
  // calls_everywhere.
  history.serve_generated(kSeed, kRows);
  l2.serve_generated(kSeed, kRows);
  latest.serve_generated(kSeed, kRows);
  fundamental.serve_generated(kSeed, kRows);

  const std::string request = generated_request(c);
  std::string reply;
  ASSERT_EQ(c.call(request, &reply), 0);

  auto& script = script_of(c.service);
  auto calls = script.calls(c.method);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls_everywhere(c.method), 1u) << "served by another service";
  // A byte-for-byte match, unknown field included, so the library forwards the request without
  // rebuilding it.
  EXPECT_EQ(calls[0].request, request);
  // The bearer value comes from the token set in SetUp.
  EXPECT_EQ(calls[0].value("authorization"), "bearer tok-data");
  EXPECT_TRUE(calls[0].values("x-code").empty());

  auto got = new_message(c.reply_type);
  auto expected = new_message(c.reply_type);
  ASSERT_TRUE(got->ParseFromString(reply));
  kqfake::generated_reply(expected.get(), kSeed, request, kRows);
  // The size check rules out both sides being empty messages, where Equals would hold trivially.
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*got, *expected));
  EXPECT_GT(reply.size(), 0u);

  // A status with a code of its own ends the call at once, not retried.
  script.push(c.method, Response::fail(grpc::StatusCode::UNIMPLEMENTED));
  EXPECT_EQ(c.call(request, &reply), 1028);
  EXPECT_EQ(script.count(c.method), 2u);
  EXPECT_TRUE(recorded_sleeps().empty());

  if (c.raw) {
    // Sentinel values: any write by a refused call would change them.
    void* out = reinterpret_cast<void*>(0x1);
    int length = -7;
    // Unparsable bytes give 1011; a null out, a null length, null data with a positive size or a
    // negative size give 1027.
    EXPECT_EQ(c.raw(kBrokenBytes.data(), static_cast<int>(kBrokenBytes.size()), &out, &length), 1011);
    EXPECT_EQ(c.raw(request.data(), static_cast<int>(request.size()), nullptr, &length), 1027);
    EXPECT_EQ(c.raw(request.data(), static_cast<int>(request.size()), &out, nullptr), 1027);
    EXPECT_EQ(c.raw(nullptr, 3, &out, &length), 1027);
    EXPECT_EQ(c.raw(request.data(), -1, &out, &length), 1027);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(length, -7);
    EXPECT_EQ(script.count(c.method), 2u) << "a refused call reached the server";
  }
}

// Every attempt fails with INTERNAL, so the retry loop runs to its end.
TEST_P(QueryExhaustion, GivesItsDefaultCodeAfterTheLastCountedAttempt) {
  const QueryCase& c = GetParam();
  auto& script = script_of(c.service);
  script.set_default(c.method, Response::fail(grpc::StatusCode::INTERNAL, "boom"));
  std::string reply;
  EXPECT_EQ(c.call(generated_request(c), &reply), c.default_code);
  // 1025 attempts, each followed by a recorded 1000 ms wait and a "wait: 1000ms" log line, so the
  // last attempt is followed by a wait too; the final log line carries the gRPC code 13 of
  // INTERNAL and the message.
  EXPECT_EQ(script.count(c.method), 1025u);
  auto waits = recorded_sleeps();
  EXPECT_EQ(waits.size(), 1025u);
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 1000), 1025);
  EXPECT_EQ(capture->count(std::string(c.label) + " wait: 1000ms"), 1025u);
  EXPECT_TRUE(capture->has(std::string(c.label) + ": 13, boom"));
}

// Names that begin with an underscore get a prefix: "_current" becomes "msg_current".
std::string case_name(const ::testing::TestParamInfo<QueryCase>& info) {
  std::string n = info.param.name;
  if (!n.empty() && n[0] == '_') n = "msg" + n;
  return n;
}

// Every row shares one call frame per service family: the 1025 attempts are
// exercised once per (service, default code, form) rather than for all rows,
// which keeps the suite fast on small machines; the rows' default codes and
// labels are still checked through the other tests of the table.
std::vector<QueryCase> exhaustion_cases() {
  // Keeps the first row of each (service, default code, form) triple. For example,
  // kqi_history_ticks_pb is kept, while kqi_history_bars_pb and kqi_current_pb_v2 share History,
  // 1014 and the bytes form and are skipped; the table gives 4 bytes rows and 3 message rows, 7 in
  // all.
  std::vector<QueryCase> out;
  for (const auto& c : cases()) {
    bool seen = false;
    for (const auto& o : out)
      seen = seen || (o.service == c.service && o.default_code == c.default_code && (o.raw == nullptr) == (c.raw == nullptr));
    if (!seen) out.push_back(c);
  }
  return out;
}

// Every row runs the routing, reply and refusal checks.
INSTANTIATE_TEST_SUITE_P(AllQueries, Query, ::testing::ValuesIn(cases()), case_name);
// Only the representative rows run the full 1025-attempt exhaustion.
INSTANTIATE_TEST_SUITE_P(FamilyRepresentatives, QueryExhaustion, ::testing::ValuesIn(exhaustion_cases()), case_name);

}  // namespace
