// Instrument reference data, instrument pools and the opening call auction:
// the files instrument.service.proto, instrument_pool.service.proto and
// fund.general.service.proto, copied by hand.
#include "fund.general.service.grpc.pb.h"
#include "instrument.service.grpc.pb.h"
#include "instrument_pool.service.grpc.pb.h"
#include "schema_tables.h"

using kqtest::Wire;

// Rows follow declaration order in the .proto, because the check writes fields in descriptor order
// and compares the text whole. Types are compared as exact strings, so the mixed int32 and int64
// widths of the sec_type and board fields, and the string-typed delisting_begin_date beside the
// Timestamp dates, must be copied as they stand. Message-typed fields such as Symbol.info are
// named by the message's full name, which is what scalar_type_name prints for TYPE_MESSAGE. The
// prev-n and next-n replies print as "repeated google.protobuf.Timestamp".
KQ_SCHEMA_FILE({"instrument.service.proto", "instrument.api", {"google/protobuf/timestamp.proto"},
  {
    {"instrument.api.GetSymbolInfosReq",
     {{"sec_type1", 1, "int64"}, {"sec_type2", 2, "int64"}, {"exchanges", 3, "repeated string"},
      {"symbols", 4, "repeated string"}}},
    {"instrument.api.SymbolInfo",
     {{"symbol", 1, "string"}, {"sec_type1", 2, "int64"}, {"sec_type2", 3, "int64"}, {"board", 4, "int64"},
      {"exchange", 5, "string"}, {"sec_id", 6, "string"}, {"sec_name", 7, "string"}, {"sec_abbr", 8, "string"},
      {"price_tick", 9, "double"}, {"trade_n", 10, "int64"},
      {"listed_date", 11, "google.protobuf.Timestamp"}, {"delisted_date", 12, "google.protobuf.Timestamp"},
      {"underlying_symbol", 13, "string"}, {"option_type", 14, "string"},
      {"option_margin_ratio1", 15, "double"}, {"option_margin_ratio2", 16, "double"},
      {"call_or_put", 17, "string"}, {"conversion_start_date", 18, "google.protobuf.Timestamp"},
      {"update_time", 19, "google.protobuf.Timestamp"}, {"sec_type", 20, "int32"}, {"sec_type3", 21, "int64"},
      {"cutime", 22, "google.protobuf.Timestamp"}, {"old_board", 23, "int32"},
      {"delisting_begin_date", 24, "string"}}},
    {"instrument.api.GetSymbolInfosResp", {{"symbol_infos", 1, "repeated instrument.api.SymbolInfo"}}},
    {"instrument.api.GetSymbolsReq",
     {{"sec_type1", 1, "int64"}, {"sec_type2", 2, "int64"}, {"exchanges", 3, "repeated string"},
      {"symbols", 4, "repeated string"}, {"skip_suspended", 5, "bool"}, {"skip_st", 6, "bool"},
      {"trade_date", 7, "string"}}},
    {"instrument.api.Symbol",
     {{"trade_date", 1, "google.protobuf.Timestamp"}, {"is_adjusted", 2, "bool"}, {"is_suspended", 3, "bool"},
      {"position", 4, "int64"}, {"settle_price", 5, "double"}, {"pre_settle", 6, "double"},
      {"pre_close", 7, "double"}, {"upper_limit", 8, "double"}, {"lower_limit", 9, "double"},
      {"turn_rate", 10, "double"}, {"adj_factor", 11, "double"}, {"margin_ratio", 12, "double"},
      {"conversion_price", 13, "double"}, {"exercise_price", 14, "double"}, {"multiplier", 15, "int64"},
      {"info", 16, "instrument.api.SymbolInfo"}, {"is_st", 17, "bool"}, {"market_level", 18, "int32"},
      {"total_market_makers", 19, "int32"}, {"trade_type", 20, "string"}, {"unit_volume_buy", 21, "int32"},
      {"unit_volume_sell", 22, "int32"}, {"sec_level", 23, "int32"}, {"is_strike_price_adjusted", 24, "bool"},
      {"strike_price", 25, "double"}, {"secode", 26, "string"}, {"board", 27, "int32"},
      {"sec_type_ext", 28, "int32"}, {"cutime", 29, "google.protobuf.Timestamp"}}},
    {"instrument.api.GetSymbolsResp", {{"symbols", 1, "repeated instrument.api.Symbol"}}},
    {"instrument.api.GetHistorySymbolReq",
     {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"instrument.api.GetHistorySymbolResp", {{"symbols", 1, "repeated instrument.api.Symbol"}}},
    {"instrument.api.GetHistorySymbolBatReq",
     {{"symbols", 1, "repeated string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"instrument.api.GetTradingDatesByYearReq",
     {{"exchange", 1, "string"}, {"start_year", 2, "int64"}, {"end_year", 3, "int64"}}},
    {"instrument.api.TradingDate",
     {{"date", 1, "google.protobuf.Timestamp"}, {"trade_date", 2, "google.protobuf.Timestamp"},
      {"next_trade_date", 3, "google.protobuf.Timestamp"}, {"pre_trade_date", 4, "google.protobuf.Timestamp"}}},
    {"instrument.api.GetTradingDatesByYearResp", {{"dates", 1, "repeated instrument.api.TradingDate"}}},
    {"instrument.api.GetTradingDatesPrevNReq", {{"exchange", 1, "string"}, {"date", 2, "string"}, {"n", 3, "int64"}}},
    {"instrument.api.GetTradingDatesPrevNResp", {{"trading_dates", 1, "repeated google.protobuf.Timestamp"}}},
    {"instrument.api.GetTradingDatesNextNReq", {{"exchange", 1, "string"}, {"date", 2, "string"}, {"n", 3, "int64"}}},
    {"instrument.api.GetTradingDatesNextNResp", {{"trading_dates", 1, "repeated google.protobuf.Timestamp"}}},
    {"instrument.api.GetTradingSessionReq", {{"symbols", 1, "repeated string"}, {"date", 2, "string"}}},
    {"instrument.api.Session", {{"start", 1, "string"}, {"end", 2, "string"}}},
    {"instrument.api.TradingSession",
     {{"symbol", 1, "string"}, {"exchange", 2, "string"}, {"time_trading", 3, "repeated instrument.api.Session"},
      {"time_auction", 4, "repeated instrument.api.Session"}}},
    {"instrument.api.GetTradingSessionResp", {{"trading_sessions", 1, "repeated instrument.api.TradingSession"}}},
    {"instrument.api.GetContractExpireRestDaysReq",
     {{"symbols", 1, "repeated string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"},
      {"by_trading_days", 4, "bool"}}},
    {"instrument.api.ContractExpireRestDays",
     {{"date", 1, "string"}, {"symbol", 2, "string"}, {"days_to_expire", 3, "string"}}},
    {"instrument.api.GetContractExpireRestDaysResp",
     {{"contract_expire_rest_days", 1, "repeated instrument.api.ContractExpireRestDays"}}},
    {"instrument.api.GetIncSymbolInfosReq",
     {{"exchanges", 1, "repeated string"}, {"updated_since", 2, "google.protobuf.Timestamp"}}},
    {"instrument.api.GetIncSymbolInfosResp", {{"symbol_infos", 1, "repeated instrument.api.SymbolInfo"}}},
  },
  {}});

// Imports are compared in order, with empty.proto before timestamp.proto. GetInstrumentPoolsReq
// lists no fields, so the check expects its descriptor to have none, and both field texts are
// empty. The nested GetInstrumentPoolsRsp.Item gets its own row under its dotted name;
// collect_messages also gathers nested messages, so a complete table has to list it.
KQ_SCHEMA_FILE({"instrument_pool.service.proto", "instrument_pool.api",
  {"google/protobuf/empty.proto", "google/protobuf/timestamp.proto"},
  {
    {"instrument_pool.api.InstrumentPool",
     {{"pool_id", 1, "string"}, {"pool_name", 2, "string"}, {"symbols", 3, "repeated string"},
      {"created_at", 4, "google.protobuf.Timestamp"}, {"updated_at", 5, "google.protobuf.Timestamp"}}},
    {"instrument_pool.api.AddInstrumentPoolReq", {{"pool_name", 1, "string"}, {"symbols", 2, "repeated string"}}},
    {"instrument_pool.api.AddInstrumentPoolRsp", {{"pool_id", 1, "string"}}},
    {"instrument_pool.api.DelInstrumentPoolReq", {{"pool_ids", 1, "repeated string"}}},
    {"instrument_pool.api.SetInstrumentPoolNameReq", {{"pool_id", 1, "string"}, {"pool_name", 2, "string"}}},
    {"instrument_pool.api.SetInstrumentPoolSymbolsReq", {{"pool_id", 1, "string"}, {"symbols", 2, "repeated string"}}},
    {"instrument_pool.api.GetInstrumentPoolsReq", {}},
    {"instrument_pool.api.GetInstrumentPoolsRsp",
     {{"pools", 1, "repeated instrument_pool.api.GetInstrumentPoolsRsp.Item"}}},
    {"instrument_pool.api.GetInstrumentPoolsRsp.Item",
     {{"pool_id", 1, "string"}, {"pool_name", 2, "string"}, {"symbol_count", 3, "int32"}}},
    {"instrument_pool.api.GetInstrumentPoolByIdReq", {{"pool_id", 1, "string"}}},
  },
  {}});

// The package data.fund.api does not follow the file name, and the check reads it from the
// descriptor. The reply carries repeated data.api.Tick, a message from the data.proto import that
// is named by its full name.
KQ_SCHEMA_FILE({"fund.general.service.proto", "data.fund.api", {"data.proto"},
  {
    {"data.fund.api.GetOpenCallAuctionReq", {{"symbols", 1, "repeated string"}, {"trade_date", 2, "string"}}},
    {"data.fund.api.GetOpenCallAuctionRsp", {{"data", 1, "repeated data.api.Tick"}}},
  },
  {}});

// Each case gives a message type, its text form and its expected bytes in hex. The text that sets
// sec_type1 and sec_type2 to 0 still expects no bytes, so an explicit default puts nothing on the
// wire. skip_st is field 6 as a varint: 6<<3|0 = 0x30, then 01 for true. The session bytes are
// 0x0a for field 1 length-delimited, then 07, the length of the seven-character symbol. In next-n,
// 0a 06 wraps a six-byte Timestamp whose only record is seconds (tag 08), and nanos 0 is left out.
// n is field 3 as a varint, so its tag is 3<<3 = 0x18.
KQ_WIRE_CASES({
  // Requests whose fields all hold their defaults travel as zero bytes.
  {"symbol infos, no filter", "instrument.api.GetSymbolInfosReq", "sec_type1: 0 sec_type2: 0", ""},
  {"pools listing", "instrument_pool.api.GetInstrumentPoolsReq", "", ""},
  {"call auction, no symbols", "data.fund.api.GetOpenCallAuctionReq", "", ""},
  {"prev-n without dates", "instrument.api.GetTradingDatesPrevNResp", "", ""},
  // Flags travel only when true.
  {"symbols skip_st", "instrument.api.GetSymbolsReq", "skip_st: true", "30 01"},
  // The session request of the C++ face holds symbols alone, no field 2.
  {"session symbols only", "instrument.api.GetTradingSessionReq", "symbols: \"SHFE.rb\"",
   "0a 07 53 48 46 45 2e 72 62"},
  // 2020-01-02 at China-time midnight (2020-01-01 16:00 UTC), nanos 0.
  {"next-n date", "instrument.api.GetTradingDatesNextNResp", "trading_dates { seconds: 1577894400 }",
   "0a 06 08 80 84 b3 f0 05"},
  // int64 n: a negative count is a ten-byte varint and reads back whole.
  {"prev-n negative n", "instrument.api.GetTradingDatesPrevNReq", "n: -1",
   "18 ff ff ff ff ff ff ff ff ff 01"},
});

// Ten methods, each checked for its request and reply types. GetHistorySymbolBat takes its own
// request but answers with GetHistorySymbolResp, so the table has no separate Bat reply message.
// Row order is free, because rows are checked one by one and the method sets are compared as sets.
KQ_SERVICE_FILE({"instrument.service.proto", {
  {"/instrument.api.InstrumentService/GetSymbolInfos", "instrument.api.GetSymbolInfosReq",
   "instrument.api.GetSymbolInfosResp"},
  {"/instrument.api.InstrumentService/GetSymbols", "instrument.api.GetSymbolsReq", "instrument.api.GetSymbolsResp"},
  {"/instrument.api.InstrumentService/GetHistorySymbol", "instrument.api.GetHistorySymbolReq",
   "instrument.api.GetHistorySymbolResp"},
  {"/instrument.api.InstrumentService/GetHistorySymbolBat", "instrument.api.GetHistorySymbolBatReq",
   "instrument.api.GetHistorySymbolResp"},
  {"/instrument.api.InstrumentService/GetIncSymbolInfos", "instrument.api.GetIncSymbolInfosReq",
   "instrument.api.GetIncSymbolInfosResp"},
  {"/instrument.api.InstrumentService/GetTradingDatesByYear", "instrument.api.GetTradingDatesByYearReq",
   "instrument.api.GetTradingDatesByYearResp"},
  {"/instrument.api.InstrumentService/GetTradingDatesPrevN", "instrument.api.GetTradingDatesPrevNReq",
   "instrument.api.GetTradingDatesPrevNResp"},
  {"/instrument.api.InstrumentService/GetTradingDatesNextN", "instrument.api.GetTradingDatesNextNReq",
   "instrument.api.GetTradingDatesNextNResp"},
  {"/instrument.api.InstrumentService/GetTradingSession", "instrument.api.GetTradingSessionReq",
   "instrument.api.GetTradingSessionResp"},
  {"/instrument.api.InstrumentService/GetContractExpireRestDays", "instrument.api.GetContractExpireRestDaysReq",
   "instrument.api.GetContractExpireRestDaysResp"},
}});

// The delete method and both set methods answer google.protobuf.Empty, the type from this file's
// empty.proto import. GetInstrumentPoolById answers with a whole InstrumentPool message.
KQ_SERVICE_FILE({"instrument_pool.service.proto", {
  {"/instrument_pool.api.InstrumentPoolService/AddInstrumentPool", "instrument_pool.api.AddInstrumentPoolReq",
   "instrument_pool.api.AddInstrumentPoolRsp"},
  {"/instrument_pool.api.InstrumentPoolService/DelInstrumentPool", "instrument_pool.api.DelInstrumentPoolReq",
   "google.protobuf.Empty"},
  {"/instrument_pool.api.InstrumentPoolService/SetInstrumentPoolName",
   "instrument_pool.api.SetInstrumentPoolNameReq", "google.protobuf.Empty"},
  {"/instrument_pool.api.InstrumentPoolService/SetInstrumentPoolSymbols",
   "instrument_pool.api.SetInstrumentPoolSymbolsReq", "google.protobuf.Empty"},
  {"/instrument_pool.api.InstrumentPoolService/GetInstrumentPools", "instrument_pool.api.GetInstrumentPoolsReq",
   "instrument_pool.api.GetInstrumentPoolsRsp"},
  {"/instrument_pool.api.InstrumentPoolService/GetInstrumentPoolById",
   "instrument_pool.api.GetInstrumentPoolByIdReq", "instrument_pool.api.InstrumentPool"},
}});

// A single method; the file's declared method set must still equal this one row.
KQ_SERVICE_FILE({"fund.general.service.proto", {
  {"/data.fund.api.FundGeneralService/GetOpenCallAuction", "data.fund.api.GetOpenCallAuctionReq",
   "data.fund.api.GetOpenCallAuctionRsp"},
}});

// Each service of the three files needs its own KQ_SERVE, or InProcessServerServesEveryMethod
// reports the missing service for every one of its paths.
KQ_SERVE(instrument::api::InstrumentService);
KQ_SERVE(instrument_pool::api::InstrumentPoolService);
KQ_SERVE(data::fund::api::FundGeneralService);
