// Tables of the margin-trading (credit), IPO subscription and option
// combination schemas, their wire examples and their services, plus the
// generated client stubs against a real loopback server.
#include <grpcpp/generic/async_generic_service.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>

#include "schema_tables.h"
#include "trade.credit.service.grpc.pb.h"
#include "trade.ipo.service.grpc.pb.h"
#include "trade.option.service.grpc.pb.h"

using kqtest::Wire;

// ---------------------------------------------------------------- credit

KQ_SCHEMA_FILE({"trade.credit.service.proto", "trade.api", {"common.proto"},
  {
    {"trade.api.RepayCashDirectlyReq",
     {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 100, "string"},
      {"amount", 3, "double"}, {"debtsno", 101, "string"}, {"repay_type", 102, "int32"},
      {"position_src", 103, "int32"}, {"properties", 4, "map<string, string>"}, {"rid", 99, "string"}}},
    {"trade.api.RepayCashDirectlyRsp",
     {{"actual_repay_amount", 1, "double"}, {"error", 2, "core.api.Error"}, {"account_id", 97, "string"},
      {"account_name", 98, "string"}, {"channel_id", 100, "string"}, {"rid", 99, "string"}}},
    {"trade.api.GetCollateralInstrumentsReq",
     {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 100, "string"},
      {"properties", 5, "map<string, string>"}, {"rid", 99, "string"}}},
    {"trade.api.GetCollateralInstrumentsRsp",
     {{"data", 1, "repeated trade.api.GetCollateralInstrumentsRsp.CI"}, {"account_id", 97, "string"},
      {"account_name", 98, "string"}, {"channel_id", 100, "string"}, {"rid", 99, "string"}}},
    {"trade.api.GetCollateralInstrumentsRsp.CI",
     {{"symbol", 1, "string"}, {"name", 2, "string"}, {"pledge_rate", 3, "double"}}},
    {"trade.api.GetBorrowableInstrumentsReq",
     {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 100, "string"},
      {"position_src", 3, "int32"}, {"properties", 5, "map<string, string>"}, {"rid", 99, "string"}}},
    {"trade.api.GetBorrowableInstrumentsRsp",
     {{"data", 1, "repeated trade.api.GetBorrowableInstrumentsRsp.BI"}, {"account_id", 97, "string"},
      {"account_name", 98, "string"}, {"channel_id", 100, "string"}, {"rid", 99, "string"}}},
    {"trade.api.GetBorrowableInstrumentsRsp.BI",
     {{"symbol", 1, "string"}, {"name", 2, "string"}, {"margin_rate_for_cash", 3, "double"},
      {"margin_rate_for_security", 4, "double"}}},
    {"trade.api.GetBorrowableInstrumentsPositionsReq",
     {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 100, "string"},
      {"position_src", 3, "int32"}, {"properties", 5, "map<string, string>"}, {"rid", 99, "string"}}},
    {"trade.api.GetBorrowableInstrumentsPositionsRsp",
     {{"data", 1, "repeated trade.api.GetBorrowableInstrumentsPositionsRsp.BIP"}, {"account_id", 97, "string"},
      {"account_name", 98, "string"}, {"channel_id", 100, "string"}, {"rid", 99, "string"}}},
    {"trade.api.GetBorrowableInstrumentsPositionsRsp.BIP",
     {{"symbol", 1, "string"}, {"name", 2, "string"}, {"balance", 3, "double"}, {"available", 4, "double"}}},
    {"trade.api.GetCreditContractsReq",
     {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 100, "string"},
      {"position_src", 3, "int32"}, {"properties", 5, "map<string, string>"}, {"rid", 99, "string"}}},
    {"trade.api.GetCreditContractsRsp",
     {{"data", 1, "repeated trade.api.GetCreditContractsRsp.CC"}, {"account_id", 97, "string"},
      {"account_name", 98, "string"}, {"channel_id", 100, "string"}, {"rid", 99, "string"}}},
    {"trade.api.GetCreditContractsRsp.CC",
     {{"symbol", 1, "string"},           {"name", 47, "string"},
      {"orderdate", 2, "int32"},         {"ordersno", 3, "string"},
      {"creditdirect", 4, "string"},     {"orderqty", 5, "double"},
      {"matchqty", 6, "double"},         {"orderamt", 7, "double"},
      {"orderfrzamt", 8, "double"},      {"matchamt", 9, "double"},
      {"clearamt", 11, "double"},        {"lifestatus", 12, "string"},
      {"enddate", 13, "int32"},          {"oldenddate", 14, "int32"},
      {"creditrepay", 15, "double"},     {"creditrepayunfrz", 16, "double"},
      {"fundremain", 17, "double"},      {"stkrepay", 18, "double"},
      {"stkrepayunfrz", 19, "double"},   {"stkremain", 20, "double"},
      {"stkremainvalue", 21, "double"},  {"fee", 22, "double"},
      {"overduefee", 23, "double"},      {"fee_repay", 24, "double"},
      {"punifee", 25, "double"},         {"punifee_repay", 26, "double"},
      {"rights", 27, "double"},          {"overduerights", 28, "double"},
      {"rights_repay", 29, "double"},    {"lastprice", 30, "double"},
      {"profitcost", 31, "double"},      {"sysdate", 32, "int32"},
      {"sno", 33, "string"},             {"lastdate", 34, "int32"},
      {"closedate", 35, "int32"},        {"punidebts", 36, "double"},
      {"punidebts_repay", 37, "double"}, {"punidebtsunfrz", 38, "double"},
      {"punifeeunfrz", 39, "double"},    {"punirights", 40, "double"},
      {"punirights_repay", 41, "double"}, {"punirightsunfrz", 42, "double"},
      {"feeunfrz", 43, "double"},        {"overduefeeunfrz", 44, "double"},
      {"rightsqty", 45, "double"},       {"overduerightsqty", 46, "double"}}},
    {"trade.api.GetCreditCashReq",
     {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 100, "string"},
      {"properties", 5, "map<string, string>"}, {"rid", 99, "string"}}},
    {"trade.api.GetCreditCashRsp",
     {{"fundintrrate", 1, "double"},           {"stkintrrate", 2, "double"},
      {"punishintrrate", 3, "double"},         {"creditstatus", 4, "string"},
      {"marginrates", 5, "double"},            {"realrate", 6, "double"},
      {"asset", 7, "double"},                  {"liability", 8, "double"},
      {"marginavl", 9, "double"},              {"fundbal", 10, "double"},
      {"fundavl", 11, "double"},               {"dsaleamtbal", 12, "double"},
      {"guaranteeout", 13, "double"},          {"gagemktavl", 14, "double"},
      {"fdealavl", 15, "double"},              {"ffee", 16, "double"},
      {"ftotaldebts", 17, "double"},           {"dealfmktavl", 18, "double"},
      {"dfee", 19, "double"},                  {"dtotaldebts", 20, "double"},
      {"fcreditbal", 21, "double"},            {"fcreditavl", 22, "double"},
      {"fcreditfrz", 23, "double"},            {"dcreditbal", 24, "double"},
      {"dcreditavl", 25, "double"},            {"dcreditfrz", 26, "double"},
      {"rights", 27, "double"},                {"serviceuncomerqrights", 28, "double"},
      {"rightsqty", 29, "double"},             {"serviceuncomerqrightsqty", 30, "double"},
      {"acreditbal", 31, "double"},            {"acreditavl", 32, "double"},
      {"acashcapital", 33, "double"},          {"astkmktvalue", 34, "double"},
      {"withdrawable", 35, "double"},          {"netcapital", 36, "double"},
      {"fcreditpnl", 37, "double"},            {"dcreditpnl", 38, "double"},
      {"fcreditmarginoccupied", 39, "double"}, {"dcreditmarginoccupied", 40, "double"},
      {"collateralbuyableamt", 41, "double"},  {"repayableamt", 42, "double"},
      {"dcreditcashavl", 43, "double"},        {"account_id", 97, "string"},
      {"account_name", 98, "string"},          {"channel_id", 100, "string"},
      {"rid", 99, "string"}}},
  },
  {}});

// Bytes follow the protobuf key (field << 3) | wire type, written as a varint in 7-bit groups.
// channel_id 100 gives 802, written a2 06, and rid 99 gives 794, written 9a 06, so rid precedes
// channel_id; reply fields 97 and 98 give 8a 06 and 92 06. debtsno 101, repay_type 102 and
// position_src 103 give aa 06, b0 06 and b8 06, and -1 in an int32 is sign-extended to 64 bits,
// hence ten bytes. Contract name 47 gives fa 02, after overduerightsqty 46 at f1 02. An error
// record holds code as field 1 (08) and info as field 3 (1a).
KQ_WIRE_CASES({
  {"credit request envelope tags", "trade.api.GetCreditCashReq",
   R"(account_id: "a" account_name: "b" channel_id: "c" rid: "d")",
   "0a 01 61 12 01 62 9a 06 01 64 a2 06 01 63"},
  {"credit reply envelope tags", "trade.api.GetCreditCashRsp",
   R"(account_id: "a" account_name: "b" channel_id: "c" rid: "d")",
   "8a 06 01 61 92 06 01 62 9a 06 01 64 a2 06 01 63"},
  {"repayment properties are field 4", "trade.api.RepayCashDirectlyReq",
   R"(properties { key: "k" value: "v" })", "22 06 0a 01 6b 12 01 76"},
  {"query properties are field 5", "trade.api.GetCollateralInstrumentsReq",
   R"(properties { key: "k" value: "v" })", "2a 06 0a 01 6b 12 01 76"},
  {"empty properties entry still carries key and value", "trade.api.RepayCashDirectlyReq",
   R"(properties { key: "" value: "" })", "22 04 0a 00 12 00"},
  {"repayment fields 101 to 103, negative int32 in ten bytes", "trade.api.RepayCashDirectlyReq",
   R"(debtsno: "x" repay_type: 1 position_src: -1)",
   "aa 06 01 78 b0 06 01 b8 06 ff ff ff ff ff ff ff ff ff 01"},
  {"repayment request in field-number order", "trade.api.RepayCashDirectlyReq",
   R"(account_id: "a" account_name: "b" channel_id: "c" amount: 1.5 debtsno: "d" repay_type: 2
      position_src: 3 properties { key: "k" value: "v" } rid: "r")",
   "0a 01 61 12 01 62 19 00 00 00 00 00 00 f8 3f 22 06 0a 01 6b 12 01 76 9a 06 01 72 a2 06 01 63"
   " aa 06 01 64 b0 06 02 b8 06 03"},
  {"NaN amount is written", "trade.api.RepayCashDirectlyReq", "amount: nan",
   "19 00 00 00 00 00 00 f8 7f"},
  {"empty error is still written", "trade.api.RepayCashDirectlyRsp", "error {}", "12 00"},
  {"refused repayment", "trade.api.RepayCashDirectlyRsp",
   R"(actual_repay_amount: 2 error { code: 1 info: "x" } rid: "r")",
   "09 00 00 00 00 00 00 00 40 12 05 08 01 1a 01 78 9a 06 01 72"},
  {"contract name (47) goes last", "trade.api.GetCreditContractsRsp.CC",
   R"(symbol: "s" name: "n" orderdate: 1 clearamt: 0.5 overduerightsqty: 1)",
   "0a 01 73 10 01 59 00 00 00 00 00 00 e0 3f f1 02 00 00 00 00 00 00 f0 3f fa 02 01 6e"},
  {"contract rows before the reply envelope", "trade.api.GetCreditContractsRsp",
   R"(data { symbol: "a" } data { symbol: "b" } account_id: "x")",
   "0a 03 0a 01 61 0a 03 0a 01 62 8a 06 01 78"},
  {"duplicate property key keeps the later value", "trade.api.GetCreditCashReq",
   R"(properties { key: "k" value: "2" })",
   "2a 06 0a 01 6b 12 01 31 2a 06 0a 01 6b 12 01 32", Wire::Parse},
  {"all-default reply is empty", "trade.api.GetCreditCashRsp", "", ""},
});

// Every path has the form /trade.api.TradeCreditService/Method, and each request and reply type
// named here is declared in the credit schema table above; the stub tests at the end of the file
// compare two of these paths with what the scripted server records.
KQ_SERVICE_FILE({"trade.credit.service.proto",
  {
    {"/trade.api.TradeCreditService/RepayCashDirectly", "trade.api.RepayCashDirectlyReq",
     "trade.api.RepayCashDirectlyRsp"},
    {"/trade.api.TradeCreditService/GetCollateralInstruments", "trade.api.GetCollateralInstrumentsReq",
     "trade.api.GetCollateralInstrumentsRsp"},
    {"/trade.api.TradeCreditService/GetBorrowableInstruments", "trade.api.GetBorrowableInstrumentsReq",
     "trade.api.GetBorrowableInstrumentsRsp"},
    {"/trade.api.TradeCreditService/GetBorrowableInstrumentsPositions",
     "trade.api.GetBorrowableInstrumentsPositionsReq", "trade.api.GetBorrowableInstrumentsPositionsRsp"},
    {"/trade.api.TradeCreditService/GetCreditContracts", "trade.api.GetCreditContractsReq",
     "trade.api.GetCreditContractsRsp"},
    {"/trade.api.TradeCreditService/GetCreditCash", "trade.api.GetCreditCashReq", "trade.api.GetCreditCashRsp"},
  }});
KQ_SERVE(trade::api::TradeCreditService);

// ------------------------------------------------------------------- IPO

KQ_SCHEMA_FILE({"trade.ipo.service.proto", "trade.api", {},
  {
    {"trade.api.GetIPOQuotaReq",
     {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 100, "string"},
      {"properties", 5, "map<string, string>"}, {"rid", 99, "string"}}},
    {"trade.api.GetIPOQuotaRsp",
     {{"quota", 1, "double"}, {"data", 2, "repeated trade.api.GetIPOQuotaRsp.IPOQI"}, {"account_id", 97, "string"},
      {"account_name", 98, "string"}, {"channel_id", 100, "string"}, {"rid", 99, "string"}}},
    {"trade.api.GetIPOQuotaRsp.IPOQI",
     {{"exchange", 1, "string"}, {"quota", 2, "double"}, {"SSE_STAR_quota", 3, "double"}}},
    {"trade.api.GetIPOInstrumentsReq",
     {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 100, "string"},
      {"sec_type", 3, "int32"}, {"properties", 5, "map<string, string>"}, {"rid", 99, "string"}}},
    {"trade.api.GetIPOInstrumentsRsp",
     {{"data", 1, "repeated trade.api.GetIPOInstrumentsRsp.IPOI"}, {"account_id", 97, "string"},
      {"account_name", 98, "string"}, {"channel_id", 100, "string"}, {"rid", 99, "string"}}},
    {"trade.api.GetIPOInstrumentsRsp.IPOI",
     {{"symbol", 1, "string"}, {"price", 2, "double"}, {"min_vol", 3, "int32"}, {"max_vol", 4, "int32"}}},
    {"trade.api.GetIPOMatchNumberReq",
     {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 100, "string"},
      {"start_date", 3, "int32"}, {"end_date", 4, "int32"}, {"properties", 5, "map<string, string>"},
      {"rid", 99, "string"}}},
    {"trade.api.GetIPOMatchNumberRsp",
     {{"data", 1, "repeated trade.api.GetIPOMatchNumberRsp.IMN"}, {"account_id", 97, "string"},
      {"account_name", 98, "string"}, {"channel_id", 100, "string"}, {"rid", 99, "string"}}},
    {"trade.api.GetIPOMatchNumberRsp.IMN",
     {{"order_id", 3, "string"}, {"symbol", 1, "string"}, {"volume", 2, "int32"}, {"match_number", 4, "string"},
      {"order_at", 5, "int32"}, {"match_at", 6, "int32"}}},
    {"trade.api.GetIPOLotInfoReq",
     {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 100, "string"},
      {"start_date", 3, "int32"}, {"end_date", 4, "int32"}, {"properties", 5, "map<string, string>"},
      {"rid", 99, "string"}}},
    {"trade.api.GetIPOLotInfoRsp",
     {{"data", 1, "repeated trade.api.GetIPOLotInfoRsp.ILI"}, {"account_id", 97, "string"},
      {"account_name", 98, "string"}, {"channel_id", 100, "string"}, {"rid", 99, "string"}}},
    {"trade.api.GetIPOLotInfoRsp.ILI",
     {{"symbol", 1, "string"}, {"order_at", 2, "int32"}, {"lot_at", 3, "int32"}, {"lot_volume", 4, "int32"},
      {"give_up_volume", 5, "int32"}, {"price", 6, "double"}, {"amount", 7, "double"}, {"pay_volume", 8, "double"},
      {"pay_amount", 9, "double"}}},
  },
  {}});

// IPO messages keep the credit envelope numbers, with properties at 5 in every request. In a
// match-number row order_id is listed first but is field 3, so it is written after symbol 1 and
// volume 2. In the quota reply the row has length 0x0f: exchange takes 2 + 4 bytes and quota,
// field 2 as a double with tag 11, takes 1 + 8, while SSE_STAR_quota 0 is left out as a default
// value. pay_volume, field 8 as a 64-bit double, gets tag 0x41 = 8 × 8 + 1.
KQ_WIRE_CASES({
  {"match-number row in field-number order", "trade.api.GetIPOMatchNumberRsp.IMN",
   R"(order_id: "o" symbol: "s" volume: 1 match_number: "m" order_at: 2 match_at: 3)",
   "0a 01 73 10 01 1a 01 6f 22 01 6d 28 02 30 03"},
  {"IPO request order: dates, properties, rid, channel", "trade.api.GetIPOMatchNumberReq",
   R"(account_id: "a" account_name: "b" channel_id: "c" start_date: 20240102 end_date: 20240103
      properties { key: "k" value: "v" } rid: "r")",
   "0a 01 61 12 01 62 18 e6 ad d3 09 20 e7 ad d3 09 2a 06 0a 01 6b 12 01 76 9a 06 01 72 a2 06 01 63"},
  {"lot request without dates", "trade.api.GetIPOLotInfoReq", R"(account_id: "a")", "0a 01 61"},
  {"instrument request sec_type", "trade.api.GetIPOInstrumentsReq", "sec_type: 5", "18 05"},
  {"quota reply carrying only the deprecated quota", "trade.api.GetIPOQuotaRsp", "quota: 1.5",
   "09 00 00 00 00 00 00 f8 3f"},
  {"quota reply: quota, rows, then the envelope", "trade.api.GetIPOQuotaRsp",
   R"(quota: 1 data { exchange: "SHSE" quota: 2 SSE_STAR_quota: 0 } rid: "r" channel_id: "c")",
   "09 00 00 00 00 00 00 f0 3f 12 0f 0a 04 53 48 53 45 11 00 00 00 00 00 00 00 40"
   " 9a 06 01 72 a2 06 01 63"},
  {"SSE_STAR_quota is field 3", "trade.api.GetIPOQuotaRsp.IPOQI", "SSE_STAR_quota: -2",
   "19 00 00 00 00 00 00 00 c0"},
  {"lot row: pay_volume is a double", "trade.api.GetIPOLotInfoRsp.ILI", "lot_volume: 3 pay_volume: 0.5",
   "20 03 41 00 00 00 00 00 00 e0 3f"},
});

// All four paths name TradeIPOService; the lot-info path is checked against the server's record in
// the last stub test.
KQ_SERVICE_FILE({"trade.ipo.service.proto",
  {
    {"/trade.api.TradeIPOService/GetIPOQuota", "trade.api.GetIPOQuotaReq", "trade.api.GetIPOQuotaRsp"},
    {"/trade.api.TradeIPOService/GetIPOInstruments", "trade.api.GetIPOInstrumentsReq",
     "trade.api.GetIPOInstrumentsRsp"},
    {"/trade.api.TradeIPOService/GetIPOMatchNumber", "trade.api.GetIPOMatchNumberReq",
     "trade.api.GetIPOMatchNumberRsp"},
    {"/trade.api.TradeIPOService/GetIPOLotInfo", "trade.api.GetIPOLotInfoReq", "trade.api.GetIPOLotInfoRsp"},
  }});
KQ_SERVE(trade::api::TradeIPOService);

// ---------------------------------------------------------------- option

#define KQ_OPTION_ENVELOPE                                                                           \
  {"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 3, "string"},           \
      {"properties", 4, "map<string, string>"}, {"rid", 5, "string"}
// The envelope numbers options from 1 to 5, unlike the 1, 2, 100, 99 of credit and IPO, with
// properties at 4. The result pair fills 6 and 7, so a message that expands it puts its own first
// field at 8 (order_id or data), while requests expand only the envelope and start their own
// fields at 6.
#define KQ_OPTION_RESULT {"error_code", 6, "int32"}, {"error_desc", 7, "string"}

// Both entrust requests carry the same leg fields under different numbers: in the combination
// order the legs start at 7 and volume is 13, while in the split order optcomb_id and volume take
// 6 and 7, optcomb_code 8, and the legs start at 9. OptionCombinable holds two legs of the same
// position type, at 7 and 8, next to camel-case fields 1 to 6.
KQ_SCHEMA_FILE({"trade.option.service.proto", "trade.api", {},
  {
    {"trade.api.OptionCombEntrustReq",
     {KQ_OPTION_ENVELOPE, {"optcomb_code", 6, "string"}, {"first_option_code", 7, "string"},
      {"first_opthold_side", 8, "int32"}, {"first_opthold_covered_flag", 9, "int32"},
      {"second_option_code", 10, "string"}, {"second_opthold_side", 11, "int32"},
      {"second_opthold_covered_flag", 12, "int32"}, {"volume", 13, "int32"}}},
    {"trade.api.OptionCombEntrustRsp", {KQ_OPTION_ENVELOPE, KQ_OPTION_RESULT, {"order_id", 8, "string"}}},
    {"trade.api.OptionSepEntrustReq",
     {KQ_OPTION_ENVELOPE, {"optcomb_id", 6, "string"}, {"volume", 7, "int32"}, {"optcomb_code", 8, "string"},
      {"first_option_code", 9, "string"}, {"first_opthold_side", 10, "int32"},
      {"first_opthold_covered_flag", 11, "int32"}, {"second_option_code", 12, "string"},
      {"second_opthold_side", 13, "int32"}, {"second_opthold_covered_flag", 14, "int32"}}},
    {"trade.api.OptionSepEntrustRsp", {KQ_OPTION_ENVELOPE, KQ_OPTION_RESULT, {"order_id", 8, "string"}}},
    {"trade.api.GetOptionCombinableReq",
     {KQ_OPTION_ENVELOPE, {"comb_code", 6, "string"}, {"exchange", 7, "string"}}},
    {"trade.api.OptionCombinablePosition",
     {{"symbol", 1, "string"},                  {"opthold_side", 2, "int32"},
      {"option_code", 3, "string"},             {"stock_code", 4, "string"},
      {"optcontract_id", 5, "string"},          {"option_name", 6, "string"},
      {"option_type", 7, "string"},             {"current_amount", 8, "int32"},
      {"hold_amount", 9, "int32"},              {"enable_amount", 10, "int32"},
      {"optcomb_used_amount", 11, "int32"},     {"real_open_amount", 12, "int32"},
      {"real_drop_amount", 13, "int32"},        {"entrust_drop_amount", 14, "int32"},
      {"last_price", 15, "double"},             {"opt_last_price", 16, "double"},
      {"opt_cost_price", 17, "double"},         {"exercise_price", 18, "double"},
      {"market_value", 19, "double"},           {"cost_balance", 20, "double"},
      {"income_balance", 21, "double"},         {"exercise_income", 22, "double"},
      {"exercise_profit_ratio", 23, "double"},  {"duty_used_bail", 24, "double"},
      {"real_hold_margin", 25, "double"},       {"static_hold_margin", 26, "double"},
      {"exercise_date", 27, "string"},          {"amount_per_hand", 28, "int32"},
      {"sum_buy_balance", 29, "double"},        {"covered_flag", 30, "int32"},
      {"expire_day", 31, "int32"},              {"opt_hedge_amount", 32, "int32"},
      {"market_profit_float", 33, "double"}}},
    {"trade.api.OptionCombinable",
     {{"optcombCode", 1, "string"}, {"optcombName", 2, "string"}, {"optcombId", 3, "string"},
      {"enableAmount", 4, "int32"}, {"releaseMargin", 5, "double"}, {"frozenMargin", 6, "double"},
      {"first_leg", 7, "trade.api.OptionCombinablePosition"},
      {"second_leg", 8, "trade.api.OptionCombinablePosition"}}},
    {"trade.api.GetOptionCombinableRsp",
     {KQ_OPTION_ENVELOPE, KQ_OPTION_RESULT, {"data", 8, "repeated trade.api.OptionCombinable"}}},
    {"trade.api.OptionCombinPosition",
     {{"optcomb_id", 1, "string"},                  {"optcomb_code", 2, "string"},
      {"optcomb_name", 3, "string"},                {"current_amount", 4, "int32"},
      {"enable_amount", 5, "int32"},                {"real_comb_amount", 6, "int32"},
      {"real_split_amount", 7, "int32"},            {"entrust_split_amount", 8, "int32"},
      {"first_symbol", 9, "string"},                {"first_option_type", 10, "string"},
      {"first_option_name", 11, "string"},          {"first_opthold_side", 12, "int32"},
      {"first_opthold_covered_flag", 13, "int32"},  {"first_opt_amount", 14, "int32"},
      {"second_symbol", 15, "string"},              {"second_option_type", 16, "string"},
      {"second_opthold_side", 17, "int32"},         {"second_opthold_covered_flag", 18, "int32"},
      {"second_option_name", 19, "string"},         {"second_opt_amount", 20, "int32"},
      {"comb_bail_balance", 21, "double"},          {"split_comb_margin", 22, "double"},
      {"comb_auto_split_date", 23, "string"}}},
    {"trade.api.GetOptionCombPositionReq",
     {KQ_OPTION_ENVELOPE, {"comb_code", 6, "string"}, {"comb_id", 7, "string"}}},
    {"trade.api.GetOptionCombPositionRsp",
     {KQ_OPTION_ENVELOPE, KQ_OPTION_RESULT, {"data", 8, "repeated trade.api.OptionCombinPosition"}}},
  },
  {}});

#undef KQ_OPTION_ENVELOPE
#undef KQ_OPTION_RESULT

// With the option envelope, channel_id 3 and rid 5 give 1a and 2a, properties 4 gives 22, and the
// result pair gives 30 and 3a. volume 13 as a varint gives 13 × 8 = 104, or 68;
// second_opthold_covered_flag 14 gives 70. In a leg, covered_flag 30 gives 240, which takes two
// bytes, f0 01. An empty first_leg is still written as 3a 00, since a set sub-message counts as
// present. The duplicate-key case holds two entries for k and keeps only the value 2; it is marked
// Wire::Parse because writing the text form yields a single entry.
KQ_WIRE_CASES({
  {"option channel_id and rid are fields 3 and 5", "trade.api.OptionCombEntrustReq",
   R"(channel_id: "c" rid: "r")", "1a 01 63 2a 01 72"},
  {"combination order volume is field 13", "trade.api.OptionCombEntrustReq",
   R"(first_option_code: "f" volume: 5)", "3a 01 66 68 05"},
  {"split order volume is field 7, legs from 9", "trade.api.OptionSepEntrustReq",
   R"(optcomb_id: "i" volume: 5 first_option_code: "f" second_opthold_covered_flag: 1)",
   "32 01 69 38 05 4a 01 66 70 01"},
  {"option negative int32 in ten bytes", "trade.api.OptionCombEntrustReq", "first_opthold_side: -1",
   "40 ff ff ff ff ff ff ff ff ff 01"},
  {"option reply: properties 4, result pair, data 8 last", "trade.api.GetOptionCombPositionRsp",
   R"(channel_id: "c" properties { key: "k" value: "v" } rid: "r" error_code: 1 error_desc: "e"
      data { optcomb_id: "i" })",
   "1a 01 63 22 06 0a 01 6b 12 01 76 2a 01 72 30 01 3a 01 65 42 03 0a 01 69"},
  {"order reply id is field 8", "trade.api.OptionSepEntrustRsp", R"(account_id: "a" order_id: "o")",
   "0a 01 61 42 01 6f"},
  {"all-default option reply is empty", "trade.api.GetOptionCombinableRsp", "", ""},
  {"an empty leg is still written", "trade.api.OptionCombinable", "first_leg {}", "3a 00"},
  {"camel-case combinable fields and legs", "trade.api.OptionCombinable",
   R"(optcombId: "i" enableAmount: 2 second_leg { symbol: "s" covered_flag: 1 })",
   "1a 01 69 20 02 42 06 0a 01 73 f0 01 01"},
  {"duplicate property key keeps the later value", "trade.api.GetOptionCombPositionReq",
   R"(properties { key: "k" value: "2" })",
   "22 06 0a 01 6b 12 01 31 22 06 0a 01 6b 12 01 32", Wire::Parse},
});

// All four paths name TradeOptionService; OptionSepEntrust is the one the last stub test calls.
KQ_SERVICE_FILE({"trade.option.service.proto",
  {
    {"/trade.api.TradeOptionService/OptionCombEntrust", "trade.api.OptionCombEntrustReq",
     "trade.api.OptionCombEntrustRsp"},
    {"/trade.api.TradeOptionService/OptionSepEntrust", "trade.api.OptionSepEntrustReq",
     "trade.api.OptionSepEntrustRsp"},
    {"/trade.api.TradeOptionService/GetOptionCombinable", "trade.api.GetOptionCombinableReq",
     "trade.api.GetOptionCombinableRsp"},
    {"/trade.api.TradeOptionService/GetOptionCombPosition", "trade.api.GetOptionCombPositionReq",
     "trade.api.GetOptionCombPositionRsp"},
  }});
KQ_SERVE(trade::api::TradeOptionService);

// ------------------------------------------------- generated client stubs

namespace {

// Turns a hex string such as "0a 01 61" into raw bytes, one char per pair of digits, so "f0"
// becomes the byte 0xf0. Spaces are skipped one at a time, so any number of them may stand between
// pairs, but digits must come in pairs, as every call in this file gives them.
std::string bytes(const char* hex) {
  std::string out;
  for (const char* p = hex; *p;) {
    if (*p == ' ') { ++p; continue; }
    // std::string(p, 2) hands stoi exactly the two digits, so it never reads into the following
    // space or pair.
    out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
  return out;
}

// A loopback server that records the path and bytes of each call and answers
// with fixed reply bytes or a fixed failure status, so the stubs can be fed
// replies that no well-behaved generated server would send.
class ScriptedServer : public grpc::CallbackGenericService {
 public:
  // Guards the four fields below, which reactors write on gRPC callback threads and answer sets
  // from the test thread.
  std::mutex mu;
  // path and request hold the method and raw bytes of the most recent call; reply holds the bytes
  // sent back, and is used only while status is OK.
  std::string path, request, reply;
  // Starts out OK; a non-OK value makes each call end with that status and no reply message.
  grpc::Status status;

  // Creates one reactor per incoming call, whatever its method, so this single generic service
  // answers every stub's path; ctx->method() gives the full /package.Service/Method path the
  // client used. The reactor deletes itself in OnDone, so the object made with new here is freed
  // there.
  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* ctx) override {
    struct Call : grpc::ServerGenericBidiReactor {
      ScriptedServer* server;
      grpc::ByteBuffer in, out;
      // Records the path as soon as the call arrives, then asks for the one request message a
      // unary client sends.
      Call(ScriptedServer* s, const std::string& method) : server(s) {
        std::lock_guard<std::mutex> lock(server->mu);
        server->path = method;
        StartRead(&in);
      }
      // Runs once the request has arrived or the read failed; on failure ok is false, no slices
      // are dumped and request ends up empty. Otherwise request becomes the concatenation of the
      // slices, the exact bytes the client serialized.
      void OnReadDone(bool ok) override {
        std::lock_guard<std::mutex> lock(server->mu);
        std::vector<grpc::Slice> slices;
        if (ok) in.Dump(&slices);
        server->request.clear();
        for (const auto& s : slices) server->request.append(reinterpret_cast<const char*>(s.begin()), s.size());
        // A scripted failure ends the call without writing a message, so the client sees only that
        // status.
        if (!server->status.ok()) return Finish(server->status);
        // The reply string becomes a single slice, and the write and the OK finish are issued
        // together whatever the bytes contain, so replies the client cannot parse reach it
        // unchanged.
        grpc::Slice slice(server->reply);
        out = grpc::ByteBuffer(&slice, 1);
        StartWriteAndFinish(&out, grpc::WriteOptions(), grpc::Status::OK);
      }
      // gRPC calls this once the call is fully over, after which nothing touches the reactor
      // again.
      void OnDone() override { delete this; }
    };
    return new Call(this, ctx->method());
  }
};

// Starts a fresh ScriptedServer on a loopback port for each test and connects one channel to it;
// tests call answer before each stub call to set what the server sends back.
class TradeStubs : public ::testing::Test {
 protected:
  void SetUp() override {
    grpc::ServerBuilder builder;
    int port = 0;
    // Port 0 asks the system for a free port; BuildAndStart writes the chosen number into port,
    // which is why the channel is created only after the server has started.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    // The generic service has to be registered before BuildAndStart for the server to route calls
    // to it.
    builder.RegisterCallbackGenericService(&scripted_);
    server_ = builder.BuildAndStart();
    // A failed start leaves server_ null, and the test stops here instead of dialing a port that
    // was never bound.
    ASSERT_NE(server_, nullptr);
    channel_ = grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials());
  }
  void TearDown() override {
    // Shutdown is skipped when SetUp could not start the server.
    if (server_) server_->Shutdown();
  }
  // Sets the reply bytes and status for every following call until the next answer; both are
  // written under mu because reactors read them on gRPC threads.
  void answer(std::string bytes, grpc::Status status = grpc::Status::OK) {
    std::lock_guard<std::mutex> lock(scripted_.mu);
    scripted_.reply = std::move(bytes);
    scripted_.status = std::move(status);
  }
  // Each call gets a fresh ClientContext, since a gRPC context cannot be reused across calls; the
  // ten-second deadline makes a stuck call fail instead of blocking the test.
  std::unique_ptr<grpc::ClientContext> context() {
    auto ctx = std::make_unique<grpc::ClientContext>();
    ctx->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    return ctx;
  }

  // Declared before server_ so it is destroyed after it: members are destroyed in reverse order,
  // so the server goes away before the service it dispatches to.
  ScriptedServer scripted_;
  std::unique_ptr<grpc::Server> server_;
  std::shared_ptr<grpc::Channel> channel_;
};

}  // namespace

// Checks that the generated credit stub sends the request to the right path with the bytes
// SerializeAsString gives, and that repeated rows come back in wire order. The reply has two data
// entries at tag 0a: the first, nine bytes long, holds symbol "a" and a three-byte name at fa 02;
// the second, seven bytes long, holds name "b" before symbol "c".
TEST_F(TradeStubs, CreditStubSendsTheRequestAndReadsRowsInOrder) {
  trade::api::TradeCreditService::Stub stub(channel_);
  trade::api::GetCreditContractsReq req;
  req.set_account_id("acc");
  req.set_position_src(2);
  (*req.mutable_properties())["call.sync"] = "true";
  // Two rows, the second one with name (47) on the wire before symbol (1):
  // the order of fields inside a record carries no meaning.
  answer(bytes("0a 09 0a 01 61 fa 02 03 e4 b8 80  0a 07 fa 02 01 62 0a 01 63"));
  trade::api::GetCreditContractsRsp rsp;
  auto ctx = context();
  grpc::Status st = stub.GetCreditContracts(ctx.get(), req, &rsp);
  ASSERT_TRUE(st.ok()) << st.error_message();
  EXPECT_EQ(scripted_.path, "/trade.api.TradeCreditService/GetCreditContracts");
  // The server stored the raw bytes it read, so they must equal a fresh serialization of req,
  // position_src and the single map entry included.
  EXPECT_EQ(scripted_.request, req.SerializeAsString());
  ASSERT_EQ(rsp.data_size(), 2);
  EXPECT_EQ(rsp.data(0).symbol(), "a");
  EXPECT_EQ(rsp.data(0).name(), "\xe4\xb8\x80");
  EXPECT_EQ(rsp.data(1).symbol(), "c");
  EXPECT_EQ(rsp.data(1).name(), "b");
}

// Sends the same request twice against two replies. In the refused reply, field 2 of length 7
// holds code 5 (08 05) and info "bad" (1a 03 and three bytes), while actual_repay_amount is absent
// and reads as 0. In the repaid reply, tag 09 carries the double 100.5, whose bits
// 0x4059200000000000 appear in little-endian order.
TEST_F(TradeStubs, RepaymentRefusalAndAbsentErrorReadAsTheirCodes) {
  trade::api::TradeCreditService::Stub stub(channel_);
  trade::api::RepayCashDirectlyReq req;
  req.set_amount(100.5);
  struct Case {
    const char* label;
    std::string reply;
    int code;
    const char* info;
    double repaid;
  } cases[] = {
      {"refused", bytes("12 07 08 05 1a 03 62 61 64"), 5, "bad", 0},
      // No error record at all: the default one stands in, code 0.
      {"repaid", bytes("09 00 00 00 00 00 20 59 40"), 0, "", 100.5},
  };
  // answer runs before each call, so each case sees only its own reply.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    answer(c.reply);
    trade::api::RepayCashDirectlyRsp rsp;
    auto ctx = context();
    ASSERT_TRUE(stub.RepayCashDirectly(ctx.get(), req, &rsp).ok());
    EXPECT_EQ(scripted_.path, "/trade.api.TradeCreditService/RepayCashDirectly");
    EXPECT_EQ(rsp.error().code(), c.code);
    EXPECT_EQ(rsp.error().info(), c.info);
    EXPECT_EQ(rsp.actual_repay_amount(), c.repaid);
  }
}

// A reply that does not parse under an OK status ends the call as
// UNIMPLEMENTED; a failure status of the server arrives unchanged.
TEST_F(TradeStubs, UnparsableRepliesAndServerFailuresShowInTheStatus) {
  // Each case pairs the server's reply and status with the code and message the stub must report.
  // In the first case the row is five bytes holding name (fa 02) with two bytes the string field
  // is expected to reject, so the whole reply fails to parse; in the second the row claims five
  // bytes but only two follow. In the third the reply is empty and never sent.
  struct Case {
    const char* label;
    std::string reply;
    grpc::Status server;
    grpc::StatusCode code;
    const char* message;
  } cases[] = {
      {"GBK contract name deep in a row", bytes("0a 05 fa 02 02 d6 d0"), grpc::Status::OK,
       grpc::StatusCode::UNIMPLEMENTED, "No message returned for unary request"},
      {"truncated record", bytes("0a 05 0a 01"), grpc::Status::OK, grpc::StatusCode::UNIMPLEMENTED,
       "No message returned for unary request"},
      {"server failure", "", grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no credit account"),
       grpc::StatusCode::PERMISSION_DENIED, "no credit account"},
  };
  trade::api::TradeCreditService::Stub stub(channel_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    answer(c.reply, c.server);
    // A default request is enough, since only the reply and status differ between cases.
    trade::api::GetCreditContractsReq req;
    trade::api::GetCreditContractsRsp rsp;
    auto ctx = context();
    grpc::Status st = stub.GetCreditContracts(ctx.get(), req, &rsp);
    EXPECT_EQ(st.error_code(), c.code);
    EXPECT_EQ(st.error_message(), c.message);
  }
}

// Builds one stub with NewStub and the other with the Stub constructor, both over the same
// channel, and checks that each reaches its own service path through the one generic server.
TEST_F(TradeStubs, IpoAndOptionStubsCallTheirOwnPaths) {
  {
    auto stub = trade::api::TradeIPOService::NewStub(channel_);
    trade::api::GetIPOLotInfoReq req;
    req.set_start_date(20240102);
    // One row, then an undeclared field 7 that the reply keeps.
    answer(bytes("0a 03 0a 01 73 38 07"));
    trade::api::GetIPOLotInfoRsp rsp;
    auto ctx = context();
    ASSERT_TRUE(stub->GetIPOLotInfo(ctx.get(), req, &rsp).ok());
    EXPECT_EQ(scripted_.path, "/trade.api.TradeIPOService/GetIPOLotInfo");
    EXPECT_EQ(scripted_.request, req.SerializeAsString());
    ASSERT_EQ(rsp.data_size(), 1);
    EXPECT_EQ(rsp.data(0).symbol(), "s");
    // Re-serializing gives back the exact reply bytes: the row at field 1 comes first and the kept
    // unknown varint 38 07, key 7 × 8 = 56, follows it.
    EXPECT_EQ(rsp.SerializeAsString(), bytes("0a 03 0a 01 73 38 07"));
  }
  {
    trade::api::TradeOptionService::Stub stub(channel_);
    trade::api::OptionSepEntrustReq req;
    req.set_rid("r");
    req.set_volume(3);
    // error_code 7, error_desc "x", order_id "o".
    answer(bytes("30 07 3a 01 78 42 01 6f"));
    trade::api::OptionSepEntrustRsp rsp;
    auto ctx = context();
    ASSERT_TRUE(stub.OptionSepEntrust(ctx.get(), req, &rsp).ok());
    EXPECT_EQ(scripted_.path, "/trade.api.TradeOptionService/OptionSepEntrust");
    // rid is field 5 (2a) and volume field 7 (38); they are written in field-number order,
    // whatever order the setters ran in.
    EXPECT_EQ(scripted_.request, bytes("2a 01 72 38 03"));
    EXPECT_EQ(rsp.error_code(), 7);
    EXPECT_EQ(rsp.error_desc(), "x");
    EXPECT_EQ(rsp.order_id(), "o");
  }
}
