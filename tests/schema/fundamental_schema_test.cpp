// Fundamentals service: messages, example bytes and methods.
#include <gtest/gtest.h>

#include "fundamental.service.grpc.pb.h"
#include "schema_tables.h"

// A macro rather than a constant so it can be joined with an adjacent literal, as in "repeated "
// TS, which a const char* cannot do. It is undefined once the tables that use it are done.
#define TS "google.protobuf.Timestamp"

// Nested messages are named by their dotted path, such as GetFundamentalsRsp.Fundamental, and get
// their own entries. GetTradingTimesReq has no fields at all, so it always encodes to nothing.
// Field numbers here fix the wire order: serialization writes fields by number, so
// GetConstituentsReq's index (1) comes out as 0a 01 58 before end_date (4) as 22 01 59, even when
// the text form names end_date first.
KQ_SCHEMA_FILE({"fundamental.service.proto", "fundamental.api",
  {"data.proto", "tradetime.proto", "google/protobuf/timestamp.proto"},
  {
    // Tables, instruments and raw instrument files.
    {"fundamental.api.GetFundamentalsReq",
     {{"table", 1, "string"}, {"fields", 2, "string"}, {"filter", 3, "string"}, {"symbols", 4, "string"},
      {"start_date", 5, "string"}, {"end_date", 6, "string"}, {"order_by", 7, "string"}, {"limit", 8, "int32"}}},
    {"fundamental.api.GetFundamentalsNReq",
     {{"table", 1, "string"}, {"fields", 2, "string"}, {"filter", 3, "string"}, {"symbols", 4, "string"},
      {"end_date", 5, "string"}, {"order_by", 6, "string"}, {"count", 7, "int32"}}},
    {"fundamental.api.GetFundamentalsRsp", {{"data", 1, "repeated fundamental.api.GetFundamentalsRsp.Fundamental"}}},
    {"fundamental.api.GetFundamentalsRsp.Fundamental",
     {{"symbol", 1, "string"}, {"fields", 2, "map<string, float>"}, {"pub_date", 3, TS}, {"end_date", 4, TS}}},
    {"fundamental.api.GetInstrumentInfosReq",
     {{"symbols", 1, "string"}, {"exchanges", 2, "string"}, {"sec_types", 3, "string"}, {"names", 4, "string"},
      {"fields", 5, "string"}, {"if_modified_since", 6, TS}, {"tradable_on_date", 7, TS}}},
    {"fundamental.api.GetFuzzyMatchInstrumentInfosReq",
     {{"fuzzy_match_field", 1, "string"}, {"count", 2, "int32"}, {"filter", 3, "string"}}},
    {"fundamental.api.GetInstrumentsReq",
     {{"symbols", 1, "string"}, {"exchanges", 2, "string"}, {"sec_types", 3, "string"}, {"names", 4, "string"},
      {"skip_suspended", 5, "bool"}, {"skip_st", 6, "bool"}, {"fields", 7, "string"},
      {"if_modified_since", 8, TS}, {"tradable_on_date", 9, TS}}},
    {"fundamental.api.GetHistoryInstrumentsReq",
     {{"symbols", 1, "string"}, {"fields", 2, "string"}, {"start_date", 3, "string"}, {"end_date", 4, "string"}}},
    {"fundamental.api.RawInstrumentFile",
     {{"file_name", 1, "string"}, {"file_sha1", 2, "string"}, {"file_data", 3, "bytes"}, {"file_status", 4, "int32"},
      {"err_msg", 5, "string"}}},
    {"fundamental.api.GetRawInstrumentsReq", {{"files", 1, "repeated fundamental.api.RawInstrumentFile"}}},
    {"fundamental.api.GetRawInstrumentsRsp", {{"files", 1, "repeated fundamental.api.RawInstrumentFile"}}},

    // Constituents, classifications, dividends, contracts and varieties.
    {"fundamental.api.GetConstituentsReq",
     {{"index", 1, "string"}, {"fields", 2, "string"}, {"start_date", 3, "string"}, {"end_date", 4, "string"}}},
    {"fundamental.api.GetSectorReq", {{"code", 1, "string"}}},
    {"fundamental.api.GetSectorRsp", {{"symbols", 1, "repeated string"}}},
    {"fundamental.api.GetIndustryReq", {{"code", 1, "string"}}},
    {"fundamental.api.GetIndustryRsp", {{"symbols", 1, "repeated string"}}},
    {"fundamental.api.GetConceptReq", {{"code", 1, "string"}}},
    {"fundamental.api.GetConceptRsp", {{"symbols", 1, "repeated string"}}},
    {"fundamental.api.GetDividendsReq", {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"fundamental.api.GetDividendsSnapshotReq",
     {{"symbols", 1, "repeated string"}, {"date", 2, "string"}, {"end_date", 3, "string"}}},
    {"fundamental.api.GetContinuousContractsReq",
     {{"csymbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"fundamental.api.GetVarietyInfosReq", {{"variety_names", 1, "repeated string"}, {"fields", 2, "repeated string"}}},

    // Trading calendar and trading times.
    {"fundamental.api.GetTradingDatesReq", {{"exchange", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"fundamental.api.GetTradingDatesRsp", {{"dates", 1, "repeated " TS}}},
    {"fundamental.api.GetPreviousTradingDateReq", {{"exchange", 1, "string"}, {"date", 2, "string"}}},
    {"fundamental.api.GetPreviousTradingDateRsp", {{"date", 1, TS}}},
    {"fundamental.api.GetNextTradingDateReq", {{"exchange", 1, "string"}, {"date", 2, "string"}}},
    {"fundamental.api.GetNextTradingDateRsp", {{"date", 1, TS}}},
    {"fundamental.api.GetTradingTimesReq", {}},
    {"fundamental.api.GetTradingTimesRsp", {{"data", 1, "repeated data.api.ExchangeTradeTimeSection"}}},
    {"fundamental.api.GetTradingTimesExtReq", {{"symbols", 1, "repeated string"}, {"variety_names", 2, "repeated string"}}},
    {"fundamental.api.GetTradingTimesExtRsp", {{"data", 1, "repeated fundamental.api.GetTradingTimesExtRsp.TTE"}}},
    {"fundamental.api.GetTradingTimesExtRsp.TTE",
     {{"symbol", 1, "string"}, {"variety_name", 2, "string"}, {"sections", 3, "repeated string"},
      {"auctions", 4, "repeated string"}}},

    // Options and convertible-bond calls.
    {"fundamental.api.GetOptionSymbolsByExchangeReq",
     {{"exchange", 1, "string"}, {"trade_date", 2, "string"}, {"call_or_put", 3, "string"}, {"adjust_flag", 4, "string"}}},
    {"fundamental.api.GetOptionSymbolsByExchangeRsp", {{"symbols", 1, "repeated string"}}},
    {"fundamental.api.GetOptionSymbolsByInAtOutReq",
     {{"underlying_symbol", 1, "string"}, {"trade_time", 2, "string"}, {"execute_month", 3, "int32"},
      {"call_or_put", 4, "string"}, {"in_at_out", 5, "string"}, {"price", 6, "double"}, {"price_type", 7, "string"},
      {"adjust_flag", 8, "string"}}},
    {"fundamental.api.GetOptionSymbolsByInAtOutRsp", {{"symbols", 1, "repeated string"}}},
    {"fundamental.api.GetOptionDelistedDatesReq",
     {{"underlying_symbol", 1, "string"}, {"trade_date", 2, "string"}, {"execute_month", 3, "int32"}}},
    {"fundamental.api.GetOptionDelistedDatesRsp", {{"delisted_date", 1, "repeated " TS}}},
    {"fundamental.api.GetOptionExercisePricesReq",
     {{"underlying_symbol", 1, "string"}, {"trade_date", 2, "string"}, {"execute_month", 3, "int32"},
      {"adjust_flag", 4, "string"}}},
    {"fundamental.api.GetOptionExercisePricesRsp", {{"exercise_prices", 1, "repeated double"}}},
    {"fundamental.api.GetConvertibleBondCallInfoReq",
     {{"symbols", 1, "repeated string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"fundamental.api.GetConvertibleBondCallInfoRsp",
     {{"infos", 1, "repeated fundamental.api.GetConvertibleBondCallInfoRsp.CBCallInfo"}}},
    {"fundamental.api.GetConvertibleBondCallInfoRsp.CBCallInfo",
     {{"symbol", 1, "string"}, {"pub_date", 2, TS}, {"redemption_date", 3, TS}, {"record_date", 4, TS},
      {"cash_date", 5, TS}, {"redemption_price", 6, "double"}}},
  },
  {}});

// Each case gives a message, its text form and the expected bytes, where an empty byte string
// means the message encodes to nothing. In the map case, one entry is a message in field 2 (tag
// 12, length 08) holding key as field 1 (0a 01 61) and the float value as fixed32 field 2 (tag 15
// and four bytes). The cases tagged kqtest::Wire::Parse carry bytes that serialization would not
// produce. One writes the key "a" twice, and the later entry's 1.5 wins. The other holds unpacked
// doubles, which parsers accept alongside the packed form.
KQ_WIRE_CASES({
  // Tables and instruments.
  {"backtest start-up instrument-info request", "fundamental.api.GetInstrumentInfosReq",
   "fields: \"symbol,multiplier,sec_type\"",
   "2a 1a 73 79 6d 62 6f 6c 2c 6d 75 6c 74 69 70 6c 69 65 72 2c 73 65 63 5f 74 79 70 65"},
  {"limit 0 is not written", "fundamental.api.GetFundamentalsReq", "limit: 0", ""},
  {"only skip_suspended", "fundamental.api.GetInstrumentsReq", "skip_suspended: true", "28 01"},
  {"only skip_st", "fundamental.api.GetInstrumentsReq", "skip_st: true", "30 01"},
  {"one-byte key, value 1.5", "fundamental.api.GetFundamentalsRsp.Fundamental",
   "fields { key: \"a\" value: 1.5 }", "12 08 0a 01 61 15 00 00 c0 3f"},
  {"empty key and zero value are still written", "fundamental.api.GetFundamentalsRsp.Fundamental",
   "fields { key: \"\" value: 0 }", "12 07 0a 00 15 00 00 00 00"},
  {"repeated map key keeps the last value", "fundamental.api.GetFundamentalsRsp.Fundamental",
   "fields { key: \"a\" value: 1.5 }",
   "12 08 0a 01 61 15 00 00 80 3f 12 08 0a 01 61 15 00 00 c0 3f", kqtest::Wire::Parse},

  // Constituents, classifications and varieties.
  {"sector code", "fundamental.api.GetSectorReq", "code: \"abc\"", "0a 03 61 62 63"},
  {"empty sector code sends nothing", "fundamental.api.GetSectorReq", "", ""},
  {"empty variety name is sent", "fundamental.api.GetVarietyInfosReq",
   "variety_names: \"A\" variety_names: \"\"", "0a 01 41 0a 00"},
  {"index before end_date", "fundamental.api.GetConstituentsReq", "end_date: \"Y\" index: \"X\"",
   "0a 01 58 22 01 59"},
  {"industry reply without symbols", "fundamental.api.GetIndustryRsp", "", ""},

  // Trading calendar and times.
  {"trading-times request has no fields", "fundamental.api.GetTradingTimesReq", "", ""},
  {"one trading date", "fundamental.api.GetTradingDatesRsp", "dates { seconds: 1 }", "0a 02 08 01"},
  {"next date present but zero", "fundamental.api.GetNextTradingDateRsp", "date { }", "0a 00"},
  {"next date absent", "fundamental.api.GetNextTradingDateRsp", "", ""},

  // Options and convertible-bond calls.
  {"execute_month and price", "fundamental.api.GetOptionSymbolsByInAtOutReq", "execute_month: 3 price: 2.5",
   "18 03 31 00 00 00 00 00 00 04 40"},
  {"negative execute_month takes ten bytes", "fundamental.api.GetOptionSymbolsByInAtOutReq", "execute_month: -1",
   "18 ff ff ff ff ff ff ff ff ff 01"},
  {"exercise prices packed", "fundamental.api.GetOptionExercisePricesRsp",
   "exercise_prices: 1 exercise_prices: 2 exercise_prices: 3",
   "0a 18 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 40 00 00 00 00 00 00 08 40"},
  {"exercise prices unpacked", "fundamental.api.GetOptionExercisePricesRsp",
   "exercise_prices: 1 exercise_prices: 2 exercise_prices: 3",
   "09 00 00 00 00 00 00 f0 3f 09 00 00 00 00 00 00 00 40 09 00 00 00 00 00 00 08 40", kqtest::Wire::Parse},
  {"zero delisting date is one element", "fundamental.api.GetOptionDelistedDatesRsp", "delisted_date { }", "0a 00"},
  {"zero pub_date is present", "fundamental.api.GetConvertibleBondCallInfoRsp.CBCallInfo", "pub_date { }", "12 00"},
  {"unset pub_date is absent", "fundamental.api.GetConvertibleBondCallInfoRsp.CBCallInfo", "", ""},
  {"empty bond symbol is sent", "fundamental.api.GetConvertibleBondCallInfoReq",
   "symbols: \"\" start_date: \"\" end_date: \"\"", "0a 00"},
});

// Builds a method entry by pasting the service prefix onto name through literal concatenation, so
// name must be a string literal. It is undefined right after the list.
#define M(name, req, rsp) {"/fundamental.api.FundamentalService/" name, req, rsp}
KQ_SERVICE_FILE({"fundamental.service.proto", {
  M("GetFundamentals", "fundamental.api.GetFundamentalsReq", "fundamental.api.GetFundamentalsRsp"),
  M("GetFundamentalsN", "fundamental.api.GetFundamentalsNReq", "fundamental.api.GetFundamentalsRsp"),
  M("GetInstrumentInfos", "fundamental.api.GetInstrumentInfosReq", "data.api.InstrumentInfos"),
  M("GetFuzzyMatchInstrumentInfos", "fundamental.api.GetFuzzyMatchInstrumentInfosReq", "data.api.InstrumentInfos"),
  M("GetInstruments", "fundamental.api.GetInstrumentsReq", "data.api.Instruments"),
  M("GetHistoryInstruments", "fundamental.api.GetHistoryInstrumentsReq", "data.api.Instruments"),
  M("GetConstituents", "fundamental.api.GetConstituentsReq", "data.api.Constituents"),
  M("GetSector", "fundamental.api.GetSectorReq", "fundamental.api.GetSectorRsp"),
  M("GetIndustry", "fundamental.api.GetIndustryReq", "fundamental.api.GetIndustryRsp"),
  M("GetConcept", "fundamental.api.GetConceptReq", "fundamental.api.GetConceptRsp"),
  M("GetTradingDates", "fundamental.api.GetTradingDatesReq", "fundamental.api.GetTradingDatesRsp"),
  M("GetPreviousTradingDate", "fundamental.api.GetPreviousTradingDateReq", "fundamental.api.GetPreviousTradingDateRsp"),
  M("GetNextTradingDate", "fundamental.api.GetNextTradingDateReq", "fundamental.api.GetNextTradingDateRsp"),
  M("GetTradingTimes", "fundamental.api.GetTradingTimesReq", "fundamental.api.GetTradingTimesRsp"),
  M("GetTradingTimesExt", "fundamental.api.GetTradingTimesExtReq", "fundamental.api.GetTradingTimesExtRsp"),
  M("GetDividends", "fundamental.api.GetDividendsReq", "data.api.Dividends"),
  M("GetDividendsSnapshot", "fundamental.api.GetDividendsSnapshotReq", "data.api.Dividends"),
  M("GetContinuousContracts", "fundamental.api.GetContinuousContractsReq", "data.api.ContinuousContracts"),
  M("GetVarietyInfos", "fundamental.api.GetVarietyInfosReq", "data.api.VarietyInfos"),
  M("GetOptionSymbolsByExchange", "fundamental.api.GetOptionSymbolsByExchangeReq", "fundamental.api.GetOptionSymbolsByExchangeRsp"),
  M("GetOptionSymbolsByInAtOut", "fundamental.api.GetOptionSymbolsByInAtOutReq", "fundamental.api.GetOptionSymbolsByInAtOutRsp"),
  M("GetOptionDelistedDates", "fundamental.api.GetOptionDelistedDatesReq", "fundamental.api.GetOptionDelistedDatesRsp"),
  M("GetOptionExercisePrices", "fundamental.api.GetOptionExercisePricesReq", "fundamental.api.GetOptionExercisePricesRsp"),
  M("GetRawInstruments", "fundamental.api.GetRawInstrumentsReq", "fundamental.api.GetRawInstrumentsRsp"),
  M("GetConvertibleBondCallInfo", "fundamental.api.GetConvertibleBondCallInfoReq", "fundamental.api.GetConvertibleBondCallInfoRsp"),
}});
#undef M

// Generated class for the service whose paths M builds; fundamental::api is protoc's C++ mapping
// of the package fundamental.api.
KQ_SERVE(fundamental::api::FundamentalService);

#undef TS

// Eight bytes per packed value: a record whose length is not a multiple of
// eight cannot be split into doubles and fails as a whole.
TEST(FundamentalSchema, PackedExercisePricesOfOddLengthFailToParse) {
  // Proto3 packs a repeated double into one length-delimited field of eight bytes per value. Three
  // prices therefore take 0a 18, a length of 24, as the packed wire case shows.
  fundamental::api::GetOptionExercisePricesRsp rsp;
  // Tag 0a (field 1, length-delimited) announces 7 bytes and exactly seven follow, so the framing
  // is complete, but 7 is not a multiple of 8 and the parse must fail. The explicit length of 9 is
  // needed because the literal holds NUL bytes that would end a C string early.
  EXPECT_FALSE(rsp.ParseFromString(std::string("\x0a\x07\x00\x00\x00\x00\x00\xf0\x3f", 9)));
}
