// Bond, fund, futures and options data schemas of the fund-data package.
#include <gtest/gtest.h>

#include "fund.bnd.service.grpc.pb.h"
#include "fund.fnd.service.grpc.pb.h"
#include "fund.fut.service.grpc.pb.h"
#include "fund.opt.service.grpc.pb.h"
#include "fund.opt.service.pb.h"
#include "schema_tables.h"

namespace {
// Type name given to every Timestamp-valued field in the bond, fund and futures tables, kept in
// one place so each entry spells it identically. Such fields travel as nested messages. A
// NetValueInfo trade_date of 1704038400 seconds encodes as 12 06 08 80 a0 c6 ac 06: 0x12 is
// 2<<3|2, field 2 with the length-delimited wire type, 06 is the length, and 08 opens the inner
// seconds field (field 1, varint). A present but empty Timestamp still writes 12 00, which keeps a
// zero date apart from an unset one.
constexpr const char* kTs = "google.protobuf.Timestamp";
}  // namespace

// ---------------------------------------------------------------- bonds
KQ_SCHEMA_FILE({"fund.bnd.service.proto", "data.fund.api", {"google/protobuf/timestamp.proto", "gogo.proto"},
  {
    {"data.fund.api.GetConversionPriceReq",
     {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}, {"date_type", 4, "string"}}},
    {"data.fund.api.ConversionPrice",
     {{"pub_date", 1, kTs}, {"effective_date", 2, kTs}, {"execution_date", 3, kTs},
      {"conversion_price", 4, "double"}, {"conversion_rate", 5, "double"}, {"conversion_volume", 6, "double"},
      {"conversion_amount_total", 7, "double"}, {"bond_float_amount_remain", 8, "double"},
      {"event_type", 9, "string"}, {"change_reason", 10, "string"}}},
    {"data.fund.api.GetConversionPriceRsp", {{"data", 1, "repeated data.fund.api.ConversionPrice"}}},
    {"data.fund.api.GetCallInfoReq",
     {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}, {"date_type", 4, "string"}}},
    {"data.fund.api.CallInfo",
     {{"pub_date", 1, kTs}, {"call_date", 2, kTs}, {"record_date", 3, kTs}, {"cash_date", 4, kTs},
      {"call_type", 5, "string"}, {"call_reason", 6, "string"}, {"call_price", 7, "double"},
      {"call_amount", 8, "double"}, {"interest_included", 9, "bool"}}},
    {"data.fund.api.GetCallInfoRsp", {{"data", 1, "repeated data.fund.api.CallInfo"}}},
    {"data.fund.api.GetPutInfoReq",
     {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}, {"date_type", 4, "string"}}},
    {"data.fund.api.PutInfo",
     {{"pub_date", 1, kTs}, {"put_start_date", 2, kTs}, {"put_end_date", 3, kTs}, {"cash_date", 4, kTs},
      {"put_reason", 5, "string"}, {"put_price", 6, "double"}, {"put_amount", 7, "double"},
      {"interest_included", 8, "bool"}}},
    {"data.fund.api.GetPutInfoRsp", {{"data", 1, "repeated data.fund.api.PutInfo"}}},
    {"data.fund.api.GetAmountChangeReq",
     {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}, {"date_type", 4, "string"},
      {"change_type", 5, "int32"}}},
    {"data.fund.api.AmountChange",
     {{"pub_date", 1, kTs}, {"change_type", 2, "string"}, {"change_date", 3, kTs},
      {"change_amount", 4, "double"}, {"remain_amount", 5, "double"}}},
    {"data.fund.api.GetAmountChangeRsp", {{"data", 1, "repeated data.fund.api.AmountChange"}}},
    {"data.fund.api.GetAnalysisReq", {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"data.fund.api.BondAnalysisRecord",
     {{"symbol", 1, "string"}, {"trade_date", 2, "string"}, {"cnv_value", 3, "double"},
      {"cnv_premium", 4, "double"}, {"cnv_premium_rate", 5, "double"}, {"arbitrage", 6, "double"},
      {"cur_yield", 7, "double"}, {"pure_value_cb", 8, "double"}, {"pure_value_csi", 9, "double"},
      {"pure_premium", 10, "double"}, {"pure_premium_rate", 11, "double"}, {"floor_premium_rate", 12, "double"},
      {"cnv_dil_rate", 13, "double"}, {"circ_dil_rate", 14, "double"}}},
    {"data.fund.api.GetAnalysisRsp", {{"data", 1, "repeated data.fund.api.BondAnalysisRecord"}}},
  },
  {}});

// Pairs each bond method's full path, "/package.Service/Method", with request and reply names that
// the schema table above declares. Every bond reply wraps its records in a repeated data field
// numbered 1, so a reply with no records serializes to zero bytes, as the first wire case expects.
// Proto3 scalars equal to their default are not written: a CallInfo with interest_included false
// and call_price 0 encodes to nothing, and so does a GetAmountChangeReq whose int32 change_type is
// 0.
KQ_SERVICE_FILE({"fund.bnd.service.proto",
  {
    {"/data.fund.api.FundBndService/GetConversionPrice", "data.fund.api.GetConversionPriceReq", "data.fund.api.GetConversionPriceRsp"},
    {"/data.fund.api.FundBndService/GetCallInfo", "data.fund.api.GetCallInfoReq", "data.fund.api.GetCallInfoRsp"},
    {"/data.fund.api.FundBndService/GetPutInfo", "data.fund.api.GetPutInfoReq", "data.fund.api.GetPutInfoRsp"},
    {"/data.fund.api.FundBndService/GetAmountChange", "data.fund.api.GetAmountChangeReq", "data.fund.api.GetAmountChangeRsp"},
    {"/data.fund.api.FundBndService/GetAnalysis", "data.fund.api.GetAnalysisReq", "data.fund.api.GetAnalysisRsp"},
  }});
// Generated service class behind the bond paths above. The namespace data::fund::api is protoc's
// C++ mapping of the package data.fund.api, and FundBndService matches the service segment of each
// listed path.
KQ_SERVE(data::fund::api::FundBndService);

// ---------------------------------------------------------------- funds
KQ_SCHEMA_FILE({"fund.fnd.service.proto", "data.fund.api", {"google/protobuf/timestamp.proto", "gogo.proto"},
  {
    {"data.fund.api.GetEtfConstituentsReq", {{"etf", 1, "string"}}},
    {"data.fund.api.EtfConstituents",
     {{"etf", 1, "string"}, {"etf_name", 2, "string"}, {"trade_date", 3, kTs}, {"symbol", 4, "string"},
      {"amount", 5, "double"}, {"cash_subs_type", 6, "string"}, {"cash_subs_sum", 7, "double"},
      {"cash_premium_rate", 8, "double"}}},
    {"data.fund.api.GetEtfConstituentsRsp", {{"data", 1, "repeated data.fund.api.EtfConstituents"}}},
    {"data.fund.api.GetPortfolioReq",
     {{"fund", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}, {"report_type", 4, "int32"},
      {"portfolio_type", 5, "string"}}},
    {"data.fund.api.PortfolioStockInfo",
     {{"fund", 1, "string"}, {"fund_name", 2, "string"}, {"pub_date", 3, kTs}, {"period_end", 4, kTs},
      {"symbol", 5, "string"}, {"sec_name", 6, "string"}, {"hold_share", 7, "double"}, {"hold_value", 8, "double"},
      {"nv_rate", 9, "double"}, {"ttl_share_rate", 10, "double"}, {"circ_share_rate", 11, "double"}}},
    {"data.fund.api.PortfolioBondInfo",
     {{"fund", 1, "string"}, {"fund_name", 2, "string"}, {"pub_date", 3, kTs}, {"period_end", 4, kTs},
      {"symbol", 5, "string"}, {"sec_name", 6, "string"}, {"hold_share", 7, "double"}, {"hold_value", 8, "double"},
      {"nv_rate", 9, "double"}}},
    {"data.fund.api.PortfolioFundInfo",
     {{"fund", 1, "string"}, {"fund_name", 2, "string"}, {"pub_date", 3, kTs}, {"period_end", 4, kTs},
      {"symbol", 5, "string"}, {"sec_name", 6, "string"}, {"hold_share", 7, "double"}, {"hold_value", 8, "double"},
      {"nv_rate", 9, "double"}}},
    {"data.fund.api.GetPortfolioRsp",
     {{"portfolio_stock", 5, "repeated data.fund.api.PortfolioStockInfo"},
      {"portfolio_bond", 6, "repeated data.fund.api.PortfolioBondInfo"},
      {"portfolio_fund", 7, "repeated data.fund.api.PortfolioFundInfo"}}},
    {"data.fund.api.GetNetValueReq", {{"fund", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"data.fund.api.NetValueInfo",
     {{"fund", 1, "string"}, {"trade_date", 2, kTs}, {"unit_nv", 3, "double"}, {"unit_nv_accu", 4, "double"},
      {"unit_nv_adj", 5, "double"}}},
    {"data.fund.api.GetNetValueRsp", {{"data", 1, "repeated data.fund.api.NetValueInfo"}}},
    {"data.fund.api.FndGetAdjFactorReq",
     {{"fund", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}, {"base_date", 4, "string"}}},
    {"data.fund.api.FndAdjFactorInfo",
     {{"trade_date", 1, kTs}, {"adj_factor_bwd_acc", 2, "double"}, {"adj_factor_fwd", 3, "double"}}},
    {"data.fund.api.FndGetAdjFactorRsp", {{"data", 1, "repeated data.fund.api.FndAdjFactorInfo"}}},
    {"data.fund.api.FndGetDividendReq",
     {{"fund", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}, {"date_type", 4, "string"}}},
    {"data.fund.api.FndDividendInfo",
     {{"fund", 1, "string"}, {"pub_date", 2, kTs}, {"event_progress", 3, "string"}, {"dvd_ratio", 4, "double"},
      {"dvd_base_date", 5, kTs}, {"rt_reg_date", 6, kTs}, {"ex_act_date", 7, kTs}, {"ex_dvd_date", 8, kTs},
      {"pay_dvd_date", 9, kTs}, {"trans_dvd_date", 10, kTs}, {"reinvest_cfm_date", 11, kTs},
      {"ri_shr_arr_date", 12, kTs}, {"ri_shr_rdm_date", 13, kTs}, {"earn_distr", 14, "double"},
      {"cash_pay", 15, "double"}, {"base_unit_nv", 16, "double"}, {"db_id", 17, "int64"},
      {"dvd_target", 18, "string"}}},
    {"data.fund.api.FndGetDividendRsp", {{"data", 1, "repeated data.fund.api.FndDividendInfo"}}},
    {"data.fund.api.GetSplitReq",
     {{"fund", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}, {"date_type", 4, "string"}}},
    {"data.fund.api.SplitInfo",
     {{"fund", 1, "string"}, {"pub_date", 2, kTs}, {"split_type", 3, "string"}, {"split_ratio", 4, "double"},
      {"base_date", 5, kTs}, {"ex_date", 6, kTs}, {"share_change_reg_date", 7, kTs},
      {"nv_split_pub_date", 8, kTs}, {"rt_reg_date", 9, kTs}, {"ex_date_close", 10, kTs},
      {"db_id", 11, "int64"}}},
    {"data.fund.api.GetSplitRsp", {{"data", 1, "repeated data.fund.api.SplitInfo"}}},
    {"data.fund.api.GetShareReq", {{"fund", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"data.fund.api.FundShareRecord",
     {{"fund", 1, "string"}, {"trade_date", 2, "string"}, {"pub_date", 3, "string"}, {"share", 4, "double"}}},
    {"data.fund.api.GetShareRsp", {{"data", 1, "repeated data.fund.api.FundShareRecord"}}},
  },
  {}});

// Fund methods, each paired with messages from the table above. GetPortfolioRsp numbers its three
// lists 5, 6 and 7 rather than from 1. A reply holding one bond with symbol "x" therefore starts
// with tag 0x32 (6<<3|2), then length 03, then 2a 01 78 for symbol as field 5 of
// PortfolioBondInfo. FndDividendInfo fields past 15 need two-byte tags. The double base_unit_nv at
// 16 gives 16<<3|1 = 129, written 81 01. db_id at 17 gives 88 01, and dvd_target at 18 gives 92
// 01.
KQ_SERVICE_FILE({"fund.fnd.service.proto",
  {
    {"/data.fund.api.FundFndService/GetEtfConstituents", "data.fund.api.GetEtfConstituentsReq", "data.fund.api.GetEtfConstituentsRsp"},
    {"/data.fund.api.FundFndService/GetPortfolio", "data.fund.api.GetPortfolioReq", "data.fund.api.GetPortfolioRsp"},
    {"/data.fund.api.FundFndService/GetNetValue", "data.fund.api.GetNetValueReq", "data.fund.api.GetNetValueRsp"},
    {"/data.fund.api.FundFndService/FndGetAdjFactor", "data.fund.api.FndGetAdjFactorReq", "data.fund.api.FndGetAdjFactorRsp"},
    {"/data.fund.api.FundFndService/FndGetDividend", "data.fund.api.FndGetDividendReq", "data.fund.api.FndGetDividendRsp"},
    {"/data.fund.api.FundFndService/GetSplit", "data.fund.api.GetSplitReq", "data.fund.api.GetSplitRsp"},
    {"/data.fund.api.FundFndService/GetShare", "data.fund.api.GetShareReq", "data.fund.api.GetShareRsp"},
  }});
// Generated fund service class. FundShareRecord keeps trade_date as a string while NetValueInfo
// uses a Timestamp. Field 2 therefore carries ten characters of text after 12 0a in one of them
// and a nested message in the other, so their bytes cannot be swapped.
KQ_SERVE(data::fund::api::FundFndService);

// ---------------------------------------------------------------- futures
KQ_SCHEMA_FILE({"fund.fut.service.proto", "data.fund.api", {"google/protobuf/timestamp.proto", "gogo.proto"},
  {
    {"data.fund.api.GetContinuousContractsReq",
     {{"csymbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"data.fund.api.ContinuousContractsInfo", {{"symbol", 1, "string"}, {"trade_date", 2, kTs}}},
    {"data.fund.api.GetContinuousContractsRsp", {{"data", 1, "repeated data.fund.api.ContinuousContractsInfo"}}},
    {"data.fund.api.FutGetContractInfoReq", {{"product_codes", 1, "repeated string"}}},
    {"data.fund.api.FutContractInfo",
     {{"product_name", 1, "string"}, {"product_code", 2, "string"}, {"underlying_symbol", 3, "string"},
      {"multiplier", 4, "int32"}, {"trade_unit", 5, "string"}, {"price_unit", 6, "string"},
      {"price_tick", 7, "string"}, {"delivery_month", 8, "string"}, {"trade_time", 9, "string"},
      {"price_range", 10, "string"}, {"minimum_margin", 11, "string"}, {"last_trade_date", 12, "string"},
      {"delivery_date", 13, "string"}, {"delivery_method", 14, "string"}, {"exchange_name", 15, "string"},
      {"exchange", 16, "string"}}},
    {"data.fund.api.FutGetContractInfoRsp", {{"data", 1, "repeated data.fund.api.FutContractInfo"}}},
    {"data.fund.api.FutGetTransactionRankingReq",
     {{"symbol", 1, "string"}, {"trade_date", 2, "string"}, {"indicator", 3, "string"}}},
    {"data.fund.api.FutTransactionRanking",
     {{"symbol", 1, "string"}, {"trade_date", 2, kTs}, {"member_name", 3, "string"},
      {"indicator_number", 4, "int32"}, {"indicator_change", 5, "int32"}, {"ranking", 6, "int32"},
      {"ranking_change", 7, "int32"}, {"ranking_change_is_null", 8, "bool"}}},
    {"data.fund.api.FutGetTransactionRankingRsp", {{"data", 1, "repeated data.fund.api.FutTransactionRanking"}}},
    {"data.fund.api.FutGetTransactionRankingsReq",
     {{"symbols", 1, "repeated string"}, {"trade_date", 2, "string"}, {"indicators", 3, "repeated string"}}},
    {"data.fund.api.FutTransactionRankings",
     {{"symbol", 1, "string"}, {"trade_date", 2, kTs}, {"member_name", 3, "string"},
      {"indicator_number", 4, "int32"}, {"indicator_change", 5, "int32"}, {"ranking", 6, "int32"},
      {"ranking_change", 7, "int32"}, {"ranking_change_is_null", 8, "bool"}, {"indicator", 9, "string"}}},
    {"data.fund.api.FutGetTransactionRankingsRsp", {{"data", 1, "repeated data.fund.api.FutTransactionRankings"}}},
    {"data.fund.api.GetWarehouseReceiptReq",
     {{"product_code", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"data.fund.api.WarehouseReceiptInfo",
     {{"trade_date", 1, kTs}, {"exchange", 2, "string"}, {"exchange_name", 3, "string"},
      {"product_code", 4, "string"}, {"product_name", 5, "string"}, {"on_warrant", 6, "int32"},
      {"warrant_unit", 7, "string"}, {"warehouse", 8, "string"}, {"future_inventory", 9, "int32"},
      {"future_inventory_change", 10, "int32"}, {"warehouse_capacity", 11, "int32"},
      {"warehouse_capacity_change", 12, "int32"}, {"inventory_subtotal", 13, "int32"},
      {"inventory_subtotal_change", 14, "int32"}, {"effective_forecast", 15, "int32"}, {"premium", 16, "int32"}}},
    {"data.fund.api.GetWarehouseReceiptRsp", {{"data", 1, "repeated data.fund.api.WarehouseReceiptInfo"}}},
  },
  {}});

// Futures methods. FutGetTransactionRankingsReq takes repeated symbols and indicators where the
// singular request takes one of each. Its row adds indicator as field 9. Because a proto3 int32 of
// 0 is not written, a ranking_change of 0 looks the same as one never set. ranking_change_is_null
// in field 8 tells them apart: a row with only that flag true encodes as 40 01, that is 8<<3|0 and
// then true. FutContractInfo's exchange sits at field 16, so a one-character value starts with the
// two-byte tag 82 01.
KQ_SERVICE_FILE({"fund.fut.service.proto",
  {
    {"/data.fund.api.FundFutService/GetContinuousContracts", "data.fund.api.GetContinuousContractsReq", "data.fund.api.GetContinuousContractsRsp"},
    {"/data.fund.api.FundFutService/FutGetContractInfo", "data.fund.api.FutGetContractInfoReq", "data.fund.api.FutGetContractInfoRsp"},
    {"/data.fund.api.FundFutService/FutGetTransactionRanking", "data.fund.api.FutGetTransactionRankingReq", "data.fund.api.FutGetTransactionRankingRsp"},
    {"/data.fund.api.FundFutService/FutGetTransactionRankings", "data.fund.api.FutGetTransactionRankingsReq", "data.fund.api.FutGetTransactionRankingsRsp"},
    {"/data.fund.api.FundFutService/GetWarehouseReceipt", "data.fund.api.GetWarehouseReceiptReq", "data.fund.api.GetWarehouseReceiptRsp"},
  }});
// Generated futures service class. Negative values occur in the int32 change columns, such as
// indicator_change and the warehouse *_change fields. A negative int32 is sign-extended to 64 bits
// before varint encoding, so -1 takes ten bytes after its tag: nine ff and a final 01.
// WarehouseReceiptInfo's premium at field 16 with varint 1 encodes as 80 01 01.
KQ_SERVE(data::fund::api::FundFutService);

// ---------------------------------------------------------------- options
KQ_SCHEMA_FILE({"fund.opt.service.proto", "data.fund.api", {},
  {
    {"data.fund.api.GetSymbolsByInAtOutReq",
     {{"underlying_symbol", 1, "string"}, {"call_or_put", 2, "string"}, {"execute_month", 3, "int32"},
      {"in_at_out", 4, "int32"}, {"trade_date", 5, "string"}, {"s", 6, "double"}, {"s_type", 7, "string"},
      {"adjust_flag", 8, "string"}}},
    {"data.fund.api.GetSymbolsByInAtOutRsp", {{"data", 1, "repeated string"}}},
    {"data.fund.api.GetSymbolsByExchangeReq",
     {{"exchanges", 1, "repeated string"}, {"call_or_put", 2, "string"}, {"trade_date", 3, "string"},
      {"adjust_flag", 4, "string"}}},
    {"data.fund.api.GetSymbolsByExchangeRsp", {{"data", 1, "repeated string"}}},
    {"data.fund.api.GetDelistedDatesReq",
     {{"underlying_symbol", 1, "string"}, {"execute_month", 2, "int32"}, {"trade_date", 3, "string"}}},
    {"data.fund.api.GetDelistedDatesRsp", {{"data", 1, "repeated string"}}},
    {"data.fund.api.GetExercisePricesReq",
     {{"underlying_symbol", 1, "string"}, {"execute_month", 2, "string"}, {"trade_date", 3, "string"},
      {"adjust_flag", 4, "string"}}},
    {"data.fund.api.GetExercisePricesRsp", {{"data", 1, "repeated string"}}},
    {"data.fund.api.GetContractInfoReq", {{"underlying_symbol", 1, "string"}}},
    {"data.fund.api.ContractInfo",
     {{"product_code", 1, "string"}, {"underlying", 2, "string"}, {"multiplier", 3, "int32"},
      {"trade_unit", 4, "string"}, {"price_unit", 5, "string"}, {"price_tick", 6, "double"},
      {"delivery_month", 7, "string"}, {"trade_time", 8, "string"}, {"price_range", 9, "string"},
      {"option_type", 10, "string"}, {"exercise_price_rule", 11, "string"}, {"last_trade_date", 12, "string"},
      {"delivery_method", 13, "string"}, {"exchange_name", 14, "string"}, {"exchange", 15, "string"}}},
    {"data.fund.api.GetContractInfoRsp", {{"data", 1, "repeated data.fund.api.ContractInfo"}}},
    {"data.fund.api.GetTransactionRankingReq",
     {{"underlying_symbol", 1, "string"}, {"call_or_put", 2, "string"}, {"execute_month", 3, "int32"},
      {"trade_date", 4, "string"}, {"indicator", 5, "string"}}},
    {"data.fund.api.TransactionRankingInfo",
     {{"call_or_put", 1, "string"}, {"trade_date", 2, "string"}, {"member_name", 3, "string"},
      {"indicator_number", 4, "int32"}, {"indicator_change", 5, "int32"}, {"ranking", 6, "int32"},
      {"ranking_change", 7, "int32"}}},
    {"data.fund.api.GetTransactionRankingRsp", {{"data", 1, "repeated data.fund.api.TransactionRankingInfo"}}},
    {"data.fund.api.GetRiskValueRep", {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"data.fund.api.RiskValueInfo",
     {{"trade_date", 1, "string"}, {"delta", 2, "double"}, {"theta", 3, "double"}, {"gamma", 4, "double"},
      {"vega", 5, "double"}, {"rho", 6, "double"}, {"iv", 7, "double"}}},
    {"data.fund.api.GetRiskValueRsp", {{"data", 1, "repeated data.fund.api.RiskValueInfo"}}},
  },
  {}});

// Options methods. This schema lists no imports and none of its fields use kTs, so every date here
// is a string. GetRiskValue's request is GetRiskValueRep, the name its table entry declares.
// execute_month is field 2 in both GetDelistedDatesReq and GetExercisePricesReq, but an int32 in
// the first and a string in the second. The test below checks what each request makes of the
// other's bytes.
KQ_SERVICE_FILE({"fund.opt.service.proto",
  {
    {"/data.fund.api.FundOptService/GetSymbolsByInAtOut", "data.fund.api.GetSymbolsByInAtOutReq", "data.fund.api.GetSymbolsByInAtOutRsp"},
    {"/data.fund.api.FundOptService/GetSymbolsByExchange", "data.fund.api.GetSymbolsByExchangeReq", "data.fund.api.GetSymbolsByExchangeRsp"},
    {"/data.fund.api.FundOptService/GetDelistedDates", "data.fund.api.GetDelistedDatesReq", "data.fund.api.GetDelistedDatesRsp"},
    {"/data.fund.api.FundOptService/GetExercisePrices", "data.fund.api.GetExercisePricesReq", "data.fund.api.GetExercisePricesRsp"},
    {"/data.fund.api.FundOptService/GetContractInfo", "data.fund.api.GetContractInfoReq", "data.fund.api.GetContractInfoRsp"},
    {"/data.fund.api.FundOptService/GetTransactionRanking", "data.fund.api.GetTransactionRankingReq", "data.fund.api.GetTransactionRankingRsp"},
    {"/data.fund.api.FundOptService/GetRiskValue", "data.fund.api.GetRiskValueRep", "data.fund.api.GetRiskValueRsp"},
  }});
// Generated options service class. In GetSymbolsByInAtOutReq the double s is field 6 with the
// 64-bit wire type, giving tag 6<<3|1 = 0x31. Proto3 leaves s out when it is zero, but a NaN is
// not equal to zero, so it is written as 31 and eight value bytes. Repeated strings keep empty
// elements: data "" then "x" encodes as 0a 00 0a 01 78.
KQ_SERVE(data::fund::api::FundOptService);

// ---------------------------------------------------------------- wire examples
KQ_WIRE_CASES({
  // Bonds: empty replies, all-default records and a zero request code send nothing.
  {"bond reply without records", "data.fund.api.GetConversionPriceRsp", "", ""},
  {"bond record of defaults", "data.fund.api.CallInfo", "interest_included: false call_price: 0", ""},
  {"amount-change code 0 is not sent", "data.fund.api.GetAmountChangeReq", "change_type: 0", ""},

  // Funds.
  {"portfolio with bond holdings only", "data.fund.api.GetPortfolioRsp",
   "portfolio_bond { symbol: \"x\" }", "32 03 2a 01 78"},
  {"dividend fields 16 to 18 take two-byte tags", "data.fund.api.FndDividendInfo",
   "base_unit_nv: 1 db_id: 1 dvd_target: \"x\"",
   "81 01 00 00 00 00 00 00 f0 3f 88 01 01 92 01 01 78"},
  {"net-value date travels as a Timestamp in field 2", "data.fund.api.NetValueInfo",
   "trade_date { seconds: 1704038400 }", "12 06 08 80 a0 c6 ac 06"},
  {"fund-share date travels as text in field 2", "data.fund.api.FundShareRecord",
   "trade_date: \"2024-01-01\"", "12 0a 32 30 32 34 2d 30 31 2d 30 31"},
  {"present Timestamp of 0 seconds is written", "data.fund.api.NetValueInfo", "trade_date {}", "12 00"},
  {"dividend record of defaults", "data.fund.api.FndDividendInfo", "db_id: 0 dvd_target: \"\"", ""},
  {"fund reply without records", "data.fund.api.GetPortfolioRsp", "", ""},
  {"request with only fund set", "data.fund.api.GetPortfolioReq",
   "fund: \"510300.SH\"", "0a 09 35 31 30 33 30 30 2e 53 48"},

  // Futures.
  {"futures reply without rows", "data.fund.api.GetWarehouseReceiptRsp", "", ""},
  {"futures request with nothing set", "data.fund.api.FutGetTransactionRankingsReq", "", ""},
  {"negative changes are ten-byte varints", "data.fund.api.FutTransactionRanking",
   "indicator_change: -1 ranking_change: -2",
   "28 ff ff ff ff ff ff ff ff ff 01 38 fe ff ff ff ff ff ff ff ff 01"},
  {"rank change marked empty stays distinct from 0", "data.fund.api.FutTransactionRanking",
   "ranking_change: 0 ranking_change_is_null: true", "40 01"},
  {"rankings row keeps its indicator in field 9", "data.fund.api.FutTransactionRankings",
   "ranking_change_is_null: true indicator: \"volume\"", "40 01 4a 06 76 6f 6c 75 6d 65"},
  {"negative warehouse changes", "data.fund.api.WarehouseReceiptInfo",
   "future_inventory_change: -1 warehouse_capacity_change: -1 inventory_subtotal_change: -1",
   "50 ff ff ff ff ff ff ff ff ff 01 60 ff ff ff ff ff ff ff ff ff 01 70 ff ff ff ff ff ff ff ff ff 01"},
  {"contract exchange in field 16", "data.fund.api.FutContractInfo", "exchange: \"x\"", "82 01 01 78"},
  {"warehouse premium in field 16", "data.fund.api.WarehouseReceiptInfo", "premium: 1", "80 01 01"},

  // Options.
  {"delisted dates: execute_month is a varint", "data.fund.api.GetDelistedDatesReq", "execute_month: 5", "10 05"},
  {"exercise prices: execute_month is text", "data.fund.api.GetExercisePricesReq", "execute_month: \"5\"", "12 01 35"},
  {"zero month, moneyness and s are not sent", "data.fund.api.GetSymbolsByInAtOutReq",
   "execute_month: 0 in_at_out: 0 s: 0", ""},
  {"NaN s is sent", "data.fund.api.GetSymbolsByInAtOutReq", "s: nan", "31 00 00 00 00 00 00 f8 7f"},
  {"options reply without data", "data.fund.api.GetRiskValueRsp", "", ""},
  {"empty strings of a list are sent", "data.fund.api.GetSymbolsByExchangeRsp",
   "data: \"\" data: \"x\"", "0a 00 0a 01 78"},
});

namespace {

// execute_month is a varint in one request and text in its neighbour: bytes
// meant for the one must not fill the field of the other, and must survive.
TEST(FundOptSchema, ExecuteMonthOfTheWrongWireTypeStaysUnknown) {
  // The text form of execute_month, "5", in field 2 should encode as 12 01 35: tag 2<<3|2 for
  // length-delimited, length 1, then the single character.
  data::fund::api::GetExercisePricesReq text_month;
  // GetExercisePricesReq declares execute_month as a string, so this setter takes text.
  text_month.set_execute_month("5");
  // These bytes feed both the parse and the round-trip comparison below.
  const std::string text_bytes = text_month.SerializeAsString();
  // Asserting the exact bytes stops the test if the encoding differs, since every later check
  // assumes a length-delimited field 2. The explicit length follows the pattern of the other byte
  // strings here.
  ASSERT_EQ(text_bytes, std::string("\x12\x01\x35", 3));

  // GetDelistedDatesReq declares field 2 as an int32, which expects the varint wire type, so the
  // length-delimited field 2 above does not fit it.
  data::fund::api::GetDelistedDatesReq as_number;
  // Parsing still succeeds. Under standard protobuf rules a field whose wire type does not match
  // its declaration is kept as an unknown field, not treated as an error.
  ASSERT_TRUE(as_number.ParseFromString(text_bytes));
  // execute_month therefore keeps its default of 0 instead of taking the 5.
  EXPECT_EQ(as_number.execute_month(), 0);
  // Re-serializing writes the kept unknown field back as it came, so nothing is lost when this
  // message is passed along.
  EXPECT_EQ(as_number.SerializeAsString(), text_bytes);

  // The reverse direction: the same field number 2, but now encoded as a number.
  data::fund::api::GetDelistedDatesReq number_month;
  // As an int32, 5 is a one-byte varint.
  number_month.set_execute_month(5);
  // Expected encoding is 10 05: tag 2<<3|0 for a varint, then the value.
  const std::string number_bytes = number_month.SerializeAsString();
  // Asserted exactly so the parse below is known to see a varint in field 2.
  ASSERT_EQ(number_bytes, std::string("\x10\x05", 2));

  // GetExercisePricesReq wants field 2 length-delimited, so the varint is again a mismatch.
  data::fund::api::GetExercisePricesReq as_text;
  // The parse succeeds and the varint is kept as an unknown field.
  ASSERT_TRUE(as_text.ParseFromString(number_bytes));
  // The string field stays empty; the number 5 does not become the text "5".
  EXPECT_EQ(as_text.execute_month(), "");
  // The unknown varint is written back unchanged.
  EXPECT_EQ(as_text.SerializeAsString(), number_bytes);
}

}  // namespace
