// Stock data schema of the fund-data package: messages, example bytes and
// the FundStkService methods.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <string>
#include <vector>

#include "fund.stk.service.grpc.pb.h"
#include "fund.stk.service.pb.h"
#include "schema_tables.h"

namespace {
// The table format wants message types written with their full names. This shorthand therefore
// holds google.protobuf.Timestamp in full, and every date field given as kTs is checked as that
// message type, not as text.
constexpr const char* kTs = "google.protobuf.Timestamp";
// This is the value type of the data field in the statement, finance and daily records. Each of
// the eight records that uses it gets one generated map-entry nested type, which the first test
// below counts.
constexpr const char* kMap = "map<string, string>";
}  // namespace

// complete keeps its default of true, so fund.stk.service.proto must declare exactly these
// messages and no others. The order of the entries, across the comment-separated groups as well,
// is the declaration order, and the first test below compares it with the descriptor. Several
// messages list fields out of number order: IndexConstituent has trade_date (4) last,
// AbnorChangeDetail has change_type (9) second, and QuotaShszhkInfos lists 19 before 17 and 18 and
// skips 7 to 9 and 14 to 16. GetMoneyFlowReq, GetFinanceAuditReq and GetFinanceForecastReq take
// symbols as a single string, not a repeated one.
KQ_SCHEMA_FILE({"fund.stk.service.proto", "data.fund.api", {"google/protobuf/timestamp.proto"},
  {
    // ------------------------------------------------ industry, sector, index
    {"data.fund.api.GetIndustryCategoryReq", {{"source", 1, "string"}, {"level", 2, "int32"}}},
    {"data.fund.api.IndustryCategory", {{"industry_code", 1, "string"}, {"industry_name", 2, "string"}}},
    {"data.fund.api.GetIndustryCategoryRsp", {{"data", 1, "repeated data.fund.api.IndustryCategory"}}},
    {"data.fund.api.GetIndustryConstituentsReq", {{"industry_code", 1, "string"}, {"date", 2, "string"}}},
    {"data.fund.api.IndustryConstituent",
     {{"industry_code", 1, "string"}, {"industry_name", 2, "string"}, {"symbol", 3, "string"},
      {"sec_name", 4, "string"}, {"date_in", 5, kTs}, {"date_out", 6, kTs}}},
    {"data.fund.api.GetIndustryConstituentsRsp", {{"data", 1, "repeated data.fund.api.IndustryConstituent"}}},
    {"data.fund.api.GetSymbolIndustryReq",
     {{"symbols", 1, "repeated string"}, {"source", 2, "string"}, {"level", 3, "int32"}, {"date", 4, "string"}}},
    {"data.fund.api.SymbolIndustry",
     {{"symbol", 1, "string"}, {"sec_name", 2, "string"}, {"industry_code", 3, "string"},
      {"industry_name", 4, "string"}}},
    {"data.fund.api.GetSymbolIndustryRsp", {{"data", 1, "repeated data.fund.api.SymbolIndustry"}}},
    {"data.fund.api.GetSectorCategoryReq", {{"sector_type", 1, "string"}, {"date", 2, "string"}}},
    {"data.fund.api.SectorCategory", {{"sector_code", 1, "string"}, {"sector_name", 2, "string"}}},
    {"data.fund.api.GetSectorCategoryRsp", {{"data", 1, "repeated data.fund.api.SectorCategory"}}},
    {"data.fund.api.GetSectorConstituentsReq", {{"sector_code", 1, "string"}, {"date", 2, "string"}}},
    {"data.fund.api.SectorConstituent",
     {{"sector_code", 1, "string"}, {"sector_name", 2, "string"}, {"symbol", 3, "string"},
      {"sec_name", 4, "string"}}},
    {"data.fund.api.GetSectorConstituentsRsp", {{"data", 1, "repeated data.fund.api.SectorConstituent"}}},
    {"data.fund.api.GetSymbolSectorReq",
     {{"symbols", 1, "repeated string"}, {"sector_type", 2, "string"}, {"date", 3, "string"}}},
    {"data.fund.api.SymbolSector",
     {{"symbol", 1, "string"}, {"sec_name", 2, "string"}, {"sector_code", 3, "string"},
      {"sector_name", 4, "string"}}},
    {"data.fund.api.GetSymbolSectorRsp", {{"data", 1, "repeated data.fund.api.SymbolSector"}}},
    {"data.fund.api.GetIndexConstituentsReq", {{"index", 1, "string"}, {"trade_date", 2, "string"}}},
    {"data.fund.api.IndexConstituent",
     {{"index", 1, "string"}, {"symbol", 2, "string"}, {"weight", 3, "double"},
      {"market_value_total", 5, "double"}, {"market_value_circ", 6, "double"}, {"trade_date", 4, kTs}}},
    {"data.fund.api.GetIndexConstituentsRsp", {{"data", 1, "repeated data.fund.api.IndexConstituent"}}},
    {"data.fund.api.GetIndexHistoryConstituentsReq",
     {{"index", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"data.fund.api.IndexHistoryConstituent",
     {{"index", 1, "string"}, {"trade_date", 2, kTs}, {"symbol", 3, "string"}, {"weight", 4, "double"}}},
    {"data.fund.api.GetIndexHistoryConstituentsRsp",
     {{"data", 1, "repeated data.fund.api.IndexHistoryConstituent"}}},

    // ------------------------------------------------ corporate actions, shareholders
    {"data.fund.api.GetDividendReq",
     {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}, {"date_type", 4, "string"}}},
    {"data.fund.api.StockDividend",
     {{"symbol", 1, "string"}, {"scheme_type", 2, "string"}, {"pub_date", 3, kTs}, {"equity_reg_date", 4, kTs},
      {"ex_date", 5, kTs}, {"cash_pay_date", 6, kTs}, {"share_acct_date", 7, kTs}, {"share_lst_date", 8, kTs},
      {"cash_af_tax", 9, "double"}, {"cash_bf_tax", 10, "double"}, {"bonus_ratio", 11, "double"},
      {"convert_ratio", 12, "double"}, {"base_date", 13, kTs}, {"base_share", 14, "double"},
      {"db_id", 15, "int64"}, {"dvd_target", 16, "string"}}},
    {"data.fund.api.GetDividendRsp", {{"data", 1, "repeated data.fund.api.StockDividend"}}},
    {"data.fund.api.GetRationReq", {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"data.fund.api.StockRation",
     {{"symbol", 1, "string"}, {"pub_date", 2, kTs}, {"equity_reg_date", 3, kTs}, {"ex_date", 4, kTs},
      {"ration_ratio", 5, "double"}, {"ration_price", 6, "double"}}},
    {"data.fund.api.GetRationRsp", {{"data", 1, "repeated data.fund.api.StockRation"}}},
    {"data.fund.api.GetAdjFactorReq",
     {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}, {"base_date", 4, "string"}}},
    {"data.fund.api.AdjFactor",
     {{"trade_date", 1, kTs}, {"adj_factor_bwd", 2, "double"}, {"adj_factor_bwd_acc", 3, "double"},
      {"adj_factor_fwd", 4, "double"}, {"adj_factor_fwd_acc", 5, "double"}}},
    {"data.fund.api.GetAdjFactorRsp", {{"data", 1, "repeated data.fund.api.AdjFactor"}}},
    {"data.fund.api.GetShareholderNumReq",
     {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"data.fund.api.ShareholderNum",
     {{"symbol", 1, "string"}, {"sec_name", 2, "string"}, {"pub_date", 3, kTs}, {"expiry_date", 4, kTs},
      {"total_share", 5, "int64"}, {"total_share_a", 6, "int64"}, {"total_share_b", 7, "int64"},
      {"total_share_h", 8, "int64"}, {"other_share", 9, "int64"}, {"total_share_pfd", 10, "int64"},
      {"total_share_mgn", 11, "int64"}, {"total_share_no_mgn", 12, "int64"}}},
    {"data.fund.api.GetShareholderNumRsp", {{"data", 1, "repeated data.fund.api.ShareholderNum"}}},
    {"data.fund.api.GetTopShareholderReq",
     {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"},
      {"tradable_holder", 4, "bool"}}},
    {"data.fund.api.Shareholder",
     {{"symbol", 1, "string"}, {"sec_name", 2, "string"}, {"pub_date", 3, kTs}, {"expiry_date", 4, kTs},
      {"holder_name", 5, "string"}, {"holder_rank", 6, "int32"}, {"holder_type", 7, "string"},
      {"holder_attr", 8, "string"}, {"share_type", 9, "string"}, {"share_num", 10, "double"},
      {"share_ratio1", 11, "double"}, {"share_ratio2", 12, "double"}, {"share_pledge", 13, "double"},
      {"share_freeze", 14, "double"}}},
    {"data.fund.api.GetTopShareholderRsp", {{"data", 1, "repeated data.fund.api.Shareholder"}}},
    {"data.fund.api.GetShareChangeReq",
     {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"}}},
    {"data.fund.api.ShareChange",
     {{"symbol", 1, "string"}, {"company_name", 2, "string"}, {"pub_date", 3, kTs}, {"chg_date", 4, kTs},
      {"chg_reason", 5, "string"}, {"chg_event", 6, "string"}, {"share_total", 7, "double"},
      {"share_total_nlf", 8, "double"}, {"share_prom", 9, "double"}, {"share_prom_state", 10, "double"},
      {"share_state", 11, "double"}, {"share_state_lp", 12, "double"}, {"share_prom_soc", 13, "double"},
      {"share_dc_lp", 14, "double"}, {"share_os_lp", 15, "double"}, {"share_prom_other", 16, "double"},
      {"share_rs", 17, "double"}, {"share_rs_state", 18, "double"}, {"share_rs_dc_lp", 19, "double"},
      {"share_rs_state_lp", 20, "double"}, {"share_rs_soc_lp", 21, "double"}, {"share_rs_os_lp", 22, "double"},
      {"share_emp_nlf", 23, "double"}, {"share_pfd_nlf", 24, "double"}, {"share_oth_nlf", 25, "double"},
      {"share_circ", 26, "double"}, {"share_ttl_unl", 27, "double"}, {"share_a_unl", 28, "double"},
      {"share_b_unl", 29, "double"}, {"share_h_unl", 30, "double"}, {"share_oth_unl", 31, "double"},
      {"share_ttl_ltd", 32, "double"}, {"share_gen_ltd", 33, "double"}, {"share_state_ltd", 34, "double"},
      {"share_state_lp_ltd", 35, "double"}, {"share_oth_dc_ltd", 36, "double"},
      {"share_nst_dc_lp_ltd", 37, "double"}, {"share_dc_np_ltd", 38, "double"}, {"share_forn_ltd", 39, "double"},
      {"share_os_lp_ltd", 40, "double"}, {"share_os_np_ltd", 41, "double"}, {"share_lk_ltd", 42, "double"},
      {"share_gm_ltd", 43, "double"}, {"share_plc_lp_ltd", 44, "double"}, {"share_plc_si_ltd", 45, "double"},
      {"share_plc_lp_gen_ltd", 46, "double"}, {"share_plc_fnd_ltd", 47, "double"}, {"share_a_ltd", 48, "double"},
      {"share_b_ltd", 49, "double"}, {"share_h_ltd", 50, "double"}, {"share_oth_ltd", 51, "double"},
      {"share_list_date", 52, kTs}}},
    {"data.fund.api.GetShareChangeRsp", {{"data", 1, "repeated data.fund.api.ShareChange"}}},

    // ------------------------------------------------ statements: symbol/date range, cross-section
    {"data.fund.api.GetFundamentalsBalanceReq",
     {{"symbol", 1, "string"}, {"rpt_type", 2, "int32"}, {"data_type", 3, "int32"}, {"start_date", 4, "string"},
      {"end_date", 5, "string"}, {"fields", 6, "repeated string"}}},
    {"data.fund.api.FundamentalsBalance",
     {{"symbol", 1, "string"}, {"pub_date", 2, kTs}, {"rpt_date", 3, kTs}, {"data", 4, kMap}}},
    {"data.fund.api.GetFundamentalsBalanceRsp", {{"data", 1, "repeated data.fund.api.FundamentalsBalance"}}},
    {"data.fund.api.GetFundamentalsBalancePtReq",
     {{"symbols", 1, "repeated string"}, {"rpt_type", 2, "int32"}, {"data_type", 3, "int32"},
      {"date", 4, "string"}, {"fields", 5, "repeated string"}}},
    {"data.fund.api.GetFundamentalsBalancePtRsp", {{"data", 1, "repeated data.fund.api.FundamentalsBalance"}}},
    {"data.fund.api.GetFundamentalsCashflowReq",
     {{"symbol", 1, "string"}, {"rpt_type", 2, "int32"}, {"data_type", 3, "int32"}, {"start_date", 4, "string"},
      {"end_date", 5, "string"}, {"fields", 6, "repeated string"}}},
    {"data.fund.api.FundamentalsCashflow",
     {{"symbol", 1, "string"}, {"pub_date", 2, kTs}, {"rpt_date", 3, kTs}, {"data", 4, kMap}}},
    {"data.fund.api.GetFundamentalsCashflowRsp", {{"data", 1, "repeated data.fund.api.FundamentalsCashflow"}}},
    {"data.fund.api.GetFundamentalsCashflowPtReq",
     {{"symbols", 1, "repeated string"}, {"rpt_type", 2, "int32"}, {"data_type", 3, "int32"},
      {"date", 4, "string"}, {"fields", 5, "repeated string"}}},
    {"data.fund.api.GetFundamentalsCashflowPtRsp", {{"data", 1, "repeated data.fund.api.FundamentalsCashflow"}}},
    {"data.fund.api.GetFundamentalsIncomeReq",
     {{"symbol", 1, "string"}, {"rpt_type", 2, "int32"}, {"data_type", 3, "int32"}, {"start_date", 4, "string"},
      {"end_date", 5, "string"}, {"fields", 6, "repeated string"}}},
    {"data.fund.api.FundamentalsIncome",
     {{"symbol", 1, "string"}, {"pub_date", 2, kTs}, {"rpt_date", 3, kTs}, {"data", 4, kMap}}},
    {"data.fund.api.GetFundamentalsIncomeRsp", {{"data", 1, "repeated data.fund.api.FundamentalsIncome"}}},
    {"data.fund.api.GetFundamentalsIncomePtReq",
     {{"symbols", 1, "repeated string"}, {"rpt_type", 2, "int32"}, {"data_type", 3, "int32"},
      {"date", 4, "string"}, {"fields", 5, "repeated string"}}},
    {"data.fund.api.GetFundamentalsIncomePtRsp", {{"data", 1, "repeated data.fund.api.FundamentalsIncome"}}},

    // ------------------------------------------------ finance figures
    {"data.fund.api.GetFinancePrimeReq",
     {{"symbol", 1, "string"}, {"rpt_type", 2, "int32"}, {"data_type", 3, "int32"}, {"start_date", 4, "string"},
      {"end_date", 5, "string"}, {"fields", 6, "repeated string"}}},
    {"data.fund.api.FinancePrime",
     {{"symbol", 1, "string"}, {"pub_date", 2, kTs}, {"rpt_date", 3, kTs}, {"rpt_type", 4, "int32"},
      {"data_type", 5, "int32"}, {"data", 6, kMap}}},
    {"data.fund.api.GetFinancePrimeRsp", {{"data", 1, "repeated data.fund.api.FinancePrime"}}},
    {"data.fund.api.GetFinancePrimePtReq",
     {{"symbols", 1, "repeated string"}, {"rpt_type", 2, "int32"}, {"data_type", 3, "int32"},
      {"date", 4, "string"}, {"fields", 5, "repeated string"}}},
    {"data.fund.api.GetFinancePrimePtRsp", {{"data", 1, "repeated data.fund.api.FinancePrime"}}},
    {"data.fund.api.GetFinanceDerivReq",
     {{"symbol", 1, "string"}, {"rpt_type", 2, "int32"}, {"data_type", 3, "int32"}, {"start_date", 4, "string"},
      {"end_date", 5, "string"}, {"fields", 6, "repeated string"}}},
    {"data.fund.api.FinanceDeriv",
     {{"symbol", 1, "string"}, {"pub_date", 2, kTs}, {"rpt_date", 3, kTs}, {"rpt_type", 4, "int32"},
      {"data_type", 5, "int32"}, {"data", 6, kMap}}},
    {"data.fund.api.GetFinanceDerivRsp", {{"data", 1, "repeated data.fund.api.FinanceDeriv"}}},
    {"data.fund.api.GetFinanceDerivPtReq",
     {{"symbols", 1, "repeated string"}, {"rpt_type", 2, "int32"}, {"data_type", 3, "int32"},
      {"date", 4, "string"}, {"fields", 5, "repeated string"}}},
    {"data.fund.api.GetFinanceDerivPtRsp", {{"data", 1, "repeated data.fund.api.FinanceDeriv"}}},

    // ------------------------------------------------ daily indicators
    {"data.fund.api.GetDailyValuationReq",
     {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"},
      {"fields", 4, "repeated string"}}},
    {"data.fund.api.DailyValuation", {{"symbol", 1, "string"}, {"trade_date", 2, kTs}, {"data", 3, kMap}}},
    {"data.fund.api.GetDailyValuationRsp", {{"data", 1, "repeated data.fund.api.DailyValuation"}}},
    {"data.fund.api.GetDailyValuationPtReq",
     {{"symbols", 1, "repeated string"}, {"trade_date", 2, "string"}, {"fields", 3, "repeated string"}}},
    {"data.fund.api.GetDailyValuationPtRsp", {{"data", 1, "repeated data.fund.api.DailyValuation"}}},
    {"data.fund.api.GetDailyMktvalueReq",
     {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"},
      {"fields", 4, "repeated string"}}},
    {"data.fund.api.DailyMktvalue", {{"symbol", 1, "string"}, {"trade_date", 2, kTs}, {"data", 3, kMap}}},
    {"data.fund.api.GetDailyMktvalueRsp", {{"data", 1, "repeated data.fund.api.DailyMktvalue"}}},
    {"data.fund.api.GetDailyMktvaluePtReq",
     {{"symbols", 1, "repeated string"}, {"trade_date", 2, "string"}, {"fields", 3, "repeated string"}}},
    {"data.fund.api.GetDailyMktvaluePtRsp", {{"data", 1, "repeated data.fund.api.DailyMktvalue"}}},
    {"data.fund.api.GetDailyBasicReq",
     {{"symbol", 1, "string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"},
      {"fields", 4, "repeated string"}}},
    {"data.fund.api.DailyBasic", {{"symbol", 1, "string"}, {"trade_date", 2, kTs}, {"data", 3, kMap}}},
    {"data.fund.api.GetDailyBasicRsp", {{"data", 1, "repeated data.fund.api.DailyBasic"}}},
    {"data.fund.api.GetDailyBasicPtReq",
     {{"symbols", 1, "repeated string"}, {"trade_date", 2, "string"}, {"fields", 3, "repeated string"}}},
    {"data.fund.api.GetDailyBasicPtRsp", {{"data", 1, "repeated data.fund.api.DailyBasic"}}},

    // ------------------------------------------------ market activity, cross-border links
    {"data.fund.api.AbnorChangeStocks",
     {{"symbol", 1, "string"}, {"trade_date", 2, kTs}, {"change_type", 3, "string"},
      {"change_type_name", 4, "string"}, {"abnor_start_date", 5, kTs}, {"abnor_end_date", 6, kTs},
      {"close", 7, "double"}, {"cum_volume", 8, "int32"}, {"cum_amount", 9, "double"},
      {"prc_change_rate", 10, "double"}, {"avg_turn_rate", 11, "double"}, {"stat_value", 12, "double"}}},
    {"data.fund.api.GetAbnorChangeStocksReq",
     {{"symbols", 1, "repeated string"}, {"change_types", 2, "repeated string"}, {"trade_date", 3, "string"},
      {"fields", 4, "repeated string"}}},
    {"data.fund.api.GetAbnorChangeStocksRsp", {{"data", 1, "repeated data.fund.api.AbnorChangeStocks"}}},
    {"data.fund.api.AbnorChangeDetail",
     {{"symbol", 1, "string"}, {"change_type", 9, "string"}, {"trade_date", 2, kTs}, {"side", 3, "int32"},
      {"sales_dept", 4, "string"}, {"buy_amount", 5, "double"}, {"sell_amount", 6, "double"},
      {"rank", 7, "int32"}, {"stat_days", 8, "string"}}},
    {"data.fund.api.GetAbnorChangeDetailReq",
     {{"symbols", 1, "repeated string"}, {"change_types", 2, "repeated string"}, {"trade_date", 3, "string"},
      {"fields", 4, "repeated string"}}},
    {"data.fund.api.GetAbnorChangeDetailRsp", {{"data", 1, "repeated data.fund.api.AbnorChangeDetail"}}},
    {"data.fund.api.QuotaShszhkInfos",
     {{"type", 1, "string"}, {"trade_date", 2, kTs}, {"daily_quota", 3, "double"}, {"day_balance", 4, "double"},
      {"day_used", 5, "double"}, {"day_used_rate", 6, "double"}, {"day_buy_amount", 10, "double"},
      {"day_buy_volume", 11, "double"}, {"day_sell_amount", 12, "double"}, {"day_sell_volume", 13, "double"},
      {"day_net_amount", 19, "double"}, {"settle_exrate_buy", 17, "double"}, {"settle_exrate_sell", 18, "double"}}},
    {"data.fund.api.GetQuotaShszhkInfosReq",
     {{"types", 1, "repeated string"}, {"start_date", 2, "string"}, {"end_date", 3, "string"},
      {"count", 4, "int32"}}},
    {"data.fund.api.GetQuotaShszhkInfosRsp", {{"data", 1, "repeated data.fund.api.QuotaShszhkInfos"}}},
    {"data.fund.api.HkInstHoldingDetailInfo",
     {{"symbol", 1, "string"}, {"trade_date", 2, kTs}, {"sec_name", 3, "string"},
      {"participant_name", 4, "string"}, {"share_holding", 5, "int32"}, {"shares_rate", 6, "double"}}},
    {"data.fund.api.GetHkInstHoldingDetailInfoReq",
     {{"symbols", 1, "repeated string"}, {"trade_date", 2, "string"}}},
    {"data.fund.api.GetHkInstHoldingDetailInfoRsp",
     {{"data", 1, "repeated data.fund.api.HkInstHoldingDetailInfo"}}},
    {"data.fund.api.HkInstHoldingInfo",
     {{"symbol", 1, "string"}, {"trade_date", 2, kTs}, {"sec_name", 3, "string"},
      {"cum_share_holding", 4, "int32"}, {"cum_shares_rate", 5, "double"}}},
    {"data.fund.api.GetHkInstHoldingInfoReq", {{"symbols", 1, "repeated string"}, {"trade_date", 2, "string"}}},
    {"data.fund.api.GetHkInstHoldingInfoRsp", {{"data", 1, "repeated data.fund.api.HkInstHoldingInfo"}}},
    {"data.fund.api.ActiveStockTop10ShszhkInfo",
     {{"symbol", 1, "string"}, {"trade_date", 2, kTs}, {"rank", 3, "int32"}, {"type", 4, "string"},
      {"sec_name", 5, "string"}, {"close", 6, "double"}, {"price_range", 7, "double"},
      {"buy_amount", 8, "double"}, {"sell_amount", 9, "double"}, {"total_amount", 10, "double"},
      {"stock_total_amount", 11, "double"}, {"transaction_rate", 12, "double"},
      {"market_value_total", 13, "double"}, {"cum_number_of_times", 14, "int32"}, {"currency", 15, "string"}}},
    {"data.fund.api.GetActiveStockTop10ShszhkInfoReq",
     {{"types", 1, "repeated string"}, {"trade_date", 2, "string"}}},
    {"data.fund.api.GetActiveStockTop10ShszhkInfoRsp",
     {{"data", 1, "repeated data.fund.api.ActiveStockTop10ShszhkInfo"}}},

    // ------------------------------------------------ money flow, audits, forecasts
    {"data.fund.api.GetMoneyFlowReq", {{"symbols", 1, "string"}, {"trade_date", 2, "string"}}},
    {"data.fund.api.MoneyFlowRecord",
     {{"symbol", 1, "string"}, {"trade_date", 2, "string"}, {"main_in", 3, "double"}, {"main_out", 4, "double"},
      {"main_net_in", 5, "double"}, {"main_net_in_rate", 6, "double"}, {"super_in", 7, "double"},
      {"super_out", 8, "double"}, {"super_net_in", 9, "double"}, {"super_net_in_rate", 10, "double"},
      {"large_in", 11, "double"}, {"large_out", 12, "double"}, {"large_net_in", 13, "double"},
      {"large_net_in_rate", 14, "double"}, {"mid_in", 15, "double"}, {"mid_out", 16, "double"},
      {"mid_net_in", 17, "double"}, {"mid_net_in_rate", 18, "double"}, {"small_in", 19, "double"},
      {"small_out", 20, "double"}, {"small_net_in", 21, "double"}, {"small_net_in_rate", 22, "double"}}},
    {"data.fund.api.GetMoneyFlowRsp", {{"data", 1, "repeated data.fund.api.MoneyFlowRecord"}}},
    {"data.fund.api.GetFinanceAuditReq", {{"symbols", 1, "string"}, {"date", 2, "string"}, {"rpt_date", 3, "string"}}},
    {"data.fund.api.FinanceAuditRecord",
     {{"symbol", 1, "string"}, {"pub_date", 2, "string"}, {"first_pub_date", 3, "string"},
      {"rpt_date", 4, "string"}, {"audit_date", 5, "string"}, {"acct_standard", 6, "string"},
      {"acct_agency", 7, "string"}, {"cpa", 8, "string"}, {"audit_opinion", 9, "string"},
      {"audit_opinion_code", 10, "string"}, {"audit_opinion_text", 11, "string"}, {"audit_no", 12, "string"}}},
    {"data.fund.api.GetFinanceAuditRsp", {{"data", 1, "repeated data.fund.api.FinanceAuditRecord"}}},
    {"data.fund.api.GetFinanceForecastReq",
     {{"symbols", 1, "string"}, {"rpt_type", 2, "string"}, {"date", 3, "string"}}},
    {"data.fund.api.FinanceForecastRecord",
     {{"symbol", 1, "string"}, {"pub_date", 2, "string"}, {"begin_date", 3, "string"}, {"end_date", 4, "string"},
      {"rpt_type", 5, "string"}, {"fcst_type", 6, "string"}, {"fcst_field", 7, "string"},
      {"fcst_amount_max", 8, "double"}, {"fcst_amount_min", 9, "double"}, {"amount_ly", 10, "double"},
      {"increase_pct_max", 11, "double"}, {"increase_pct_min", 12, "double"}, {"fcst_content", 13, "string"},
      {"ann_fcst_amount_unit", 14, "string"}, {"ann_fcst_amount_max", 15, "double"},
      {"ann_fcst_amount_min", 16, "double"}, {"ann_amount_ly", 17, "double"}, {"ann_increase_max", 18, "double"},
      {"ann_increase_min", 19, "double"}, {"is_change", 20, "bool"}, {"change_reason", 21, "string"}}},
    {"data.fund.api.GetFinanceForecastRsp", {{"data", 1, "repeated data.fund.api.FinanceForecastRecord"}}},
  },
  {}});

// STK_METHOD builds one method row from a bare name by stringizing it and joining literals. For
// example, STK_METHOD(GetDividend) gives {"/data.fund.api.FundStkService/GetDividend",
// "data.fund.api.GetDividendReq", "data.fund.api.GetDividendRsp"}. Both streaming flags keep their
// default of false. It therefore fits only unary methods whose request and reply follow the
// NameReq and NameRsp pattern. Any other method needs a row written out in full.
#define STK_METHOD(name) \
  {"/data.fund.api.FundStkService/" #name, "data.fund.api." #name "Req", "data.fund.api." #name "Rsp"}

// These 39 rows stand in the order the methods are declared in FundStkService, with each Pt
// variant right after its range variant. The first test below compares this order with the
// descriptor and asserts the count of 39. A new method therefore goes in at its declared place,
// and that count has to change with it.
KQ_SERVICE_FILE({"fund.stk.service.proto",
  {
    STK_METHOD(GetIndustryCategory),
    STK_METHOD(GetIndustryConstituents),
    STK_METHOD(GetSymbolIndustry),
    STK_METHOD(GetSectorCategory),
    STK_METHOD(GetSectorConstituents),
    STK_METHOD(GetSymbolSector),
    STK_METHOD(GetIndexConstituents),
    STK_METHOD(GetIndexHistoryConstituents),
    STK_METHOD(GetDividend),
    STK_METHOD(GetRation),
    STK_METHOD(GetAdjFactor),
    STK_METHOD(GetShareholderNum),
    STK_METHOD(GetTopShareholder),
    STK_METHOD(GetShareChange),
    STK_METHOD(GetFundamentalsBalance),
    STK_METHOD(GetFundamentalsBalancePt),
    STK_METHOD(GetFundamentalsCashflow),
    STK_METHOD(GetFundamentalsCashflowPt),
    STK_METHOD(GetFundamentalsIncome),
    STK_METHOD(GetFundamentalsIncomePt),
    STK_METHOD(GetFinancePrime),
    STK_METHOD(GetFinancePrimePt),
    STK_METHOD(GetFinanceDeriv),
    STK_METHOD(GetFinanceDerivPt),
    STK_METHOD(GetDailyValuation),
    STK_METHOD(GetDailyValuationPt),
    STK_METHOD(GetDailyMktvalue),
    STK_METHOD(GetDailyMktvaluePt),
    STK_METHOD(GetDailyBasic),
    STK_METHOD(GetDailyBasicPt),
    STK_METHOD(GetAbnorChangeStocks),
    STK_METHOD(GetAbnorChangeDetail),
    STK_METHOD(GetQuotaShszhkInfos),
    STK_METHOD(GetHkInstHoldingDetailInfo),
    STK_METHOD(GetHkInstHoldingInfo),
    STK_METHOD(GetActiveStockTop10ShszhkInfo),
    STK_METHOD(GetMoneyFlow),
    STK_METHOD(GetFinanceAudit),
    STK_METHOD(GetFinanceForecast),
  }});
// The factory builds the generated data::fund::api::FundStkService::Service with no handler
// overridden. It is stored under its full name, data.fund.api.FundStkService, the service segment
// of every STK_METHOD path.
KQ_SERVE(data::fund::api::FundStkService);

#undef STK_METHOD

// ---------------------------------------------------------------- wire examples
// Doubles: 1 = 00 00 00 00 00 00 f0 3f, 2 = ... 00 40, 3 = ... 08 40.
KQ_WIRE_CASES({
  // Classification. trade_date (4) is declared last in IndexConstituent but
  // travels between weight and the market values.
  {"index constituent writes its fields in number order", "data.fund.api.IndexConstituent",
   "index: \"x\" symbol: \"y\" weight: 1 market_value_total: 2 market_value_circ: 3 trade_date { seconds: 1 }",
   "0a 01 78 12 01 79 19 00 00 00 00 00 00 f0 3f 22 02 08 01 "
   "29 00 00 00 00 00 00 00 40 31 00 00 00 00 00 00 08 40"},
  {"history constituent numbers trade_date 2", "data.fund.api.IndexHistoryConstituent",
   "index: \"x\" trade_date { seconds: 1 } symbol: \"y\" weight: 1",
   "0a 01 78 12 02 08 01 1a 01 79 21 00 00 00 00 00 00 f0 3f"},
  {"industry entry and exit dates when set", "data.fund.api.IndustryConstituent",
   "date_in { seconds: 1 } date_out {}", "2a 02 08 01 32 00"},
  {"industry record without dates", "data.fund.api.IndustryConstituent", "symbol: \"x\"", "1a 01 78"},
  {"level 0 is not sent", "data.fund.api.GetIndustryCategoryReq", "level: 0", ""},
  {"negative level of the category request", "data.fund.api.GetIndustryCategoryReq", "level: -1",
   "10 ff ff ff ff ff ff ff ff ff 01"},
  {"negative level of the symbol request", "data.fund.api.GetSymbolIndustryReq", "level: -1",
   "18 ff ff ff ff ff ff ff ff ff 01"},
  {"empty symbols are sent in list order", "data.fund.api.GetSymbolSectorReq",
   "symbols: \"\" symbols: \"x\"", "0a 00 0a 01 78"},
  {"weight 0 is not sent", "data.fund.api.IndexConstituent", "weight: 0", ""},
  // protobuf 3.21 writes a double holding -0.0 (its test is on the bits).
  {"negative zero weight is sent", "data.fund.api.IndexConstituent", "weight: -0",
   "19 00 00 00 00 00 00 00 80"},
  {"classification reply without records", "data.fund.api.GetIndexConstituentsRsp", "", ""},

  // Corporate actions and shareholders.
  {"share_prom_other is the first two-byte tag", "data.fund.api.ShareChange", "share_prom_other: 1",
   "81 01 00 00 00 00 00 00 f0 3f"},
  {"share_list_date follows the last share count", "data.fund.api.ShareChange",
   "share_list_date { seconds: 1 } share_oth_ltd: 1",
   "99 03 00 00 00 00 00 00 f0 3f a2 03 02 08 01"},
  {"share change of zero counts sends texts and dates", "data.fund.api.ShareChange",
   "symbol: \"x\" pub_date {} share_total: 0 share_h_ltd: 0", "0a 01 78 1a 00"},
  {"tradable_holder false is not sent", "data.fund.api.GetTopShareholderReq", "tradable_holder: false", ""},
  {"tradable_holder true", "data.fund.api.GetTopShareholderReq", "tradable_holder: true", "20 01"},
  {"dividend date_type in field 4", "data.fund.api.GetDividendReq", "date_type: \"x\"", "22 01 78"},
  {"dividend base_date is a Timestamp", "data.fund.api.StockDividend", "base_date { seconds: 1 }",
   "6a 02 08 01"},
  {"adjustment base_date is text", "data.fund.api.GetAdjFactorReq", "base_date: \"x\"", "22 01 78"},
  {"shareholder counts are varints", "data.fund.api.ShareholderNum", "total_share: 1 total_share_no_mgn: 2",
   "28 01 60 02"},

  // Statements and finance figures.
  {"range request with only symbol", "data.fund.api.GetFundamentalsBalanceReq",
   "symbol: \"x\" rpt_type: 0 data_type: 0", "0a 01 78"},
  {"cross-section keeps an empty middle symbol", "data.fund.api.GetFundamentalsCashflowPtReq",
   "symbols: \"a\" symbols: \"\" symbols: \"b\"", "0a 01 61 0a 00 0a 01 62"},
  {"range request fields go to 6", "data.fund.api.GetFundamentalsIncomeReq",
   "fields: \"a\" fields: \"b\"", "32 01 61 32 01 62"},
  {"cross-section fields go to 5", "data.fund.api.GetFundamentalsIncomePtReq",
   "fields: \"a\" fields: \"b\"", "2a 01 61 2a 01 62"},
  {"negative rpt_type of a range request", "data.fund.api.GetFundamentalsBalanceReq", "rpt_type: -1",
   "10 ff ff ff ff ff ff ff ff ff 01"},
  {"statement record without pub_date", "data.fund.api.FundamentalsBalance", "rpt_date { seconds: 1 }",
   "1a 02 08 01"},
  {"statement map pair of empty key and value", "data.fund.api.FundamentalsBalance",
   "data { key: \"\" value: \"\" }", "22 04 0a 00 12 00"},
  {"statement map pair with an empty value", "data.fund.api.FundamentalsCashflow",
   "data { key: \"k\" value: \"\" }", "22 05 0a 01 6b 12 00"},
  {"statement map pairs in key order", "data.fund.api.FundamentalsIncome",
   "data { key: \"b\" value: \"2\" } data { key: \"a\" value: \"1\" }",
   "22 06 0a 01 61 12 01 31 22 06 0a 01 62 12 01 32"},
  {"later pair of a repeated key wins", "data.fund.api.FundamentalsBalance",
   "data { key: \"k\" value: \"2\" }", "22 06 0a 01 6b 12 01 31 22 06 0a 01 6b 12 01 32", kqtest::Wire::Parse},
  {"finance record codes and map", "data.fund.api.FinancePrime",
   "symbol: \"x\" rpt_type: 1 data_type: 2 data { key: \"k\" value: \"v\" }",
   "0a 01 78 20 01 28 02 32 06 0a 01 6b 12 01 76"},
  {"finance codes 0 are not sent", "data.fund.api.FinanceDeriv", "rpt_type: 0 data_type: 0", ""},
  {"negative rpt_type of a finance record", "data.fund.api.FinancePrime", "rpt_type: -1",
   "20 ff ff ff ff ff ff ff ff ff 01"},
  {"finance map pair of empty key and value", "data.fund.api.FinanceDeriv",
   "data { key: \"\" value: \"\" }", "32 04 0a 00 12 00"},
  {"entry with only a key reads an empty value", "data.fund.api.FinancePrime",
   "data { key: \"k\" value: \"\" }", "32 03 0a 01 6b", kqtest::Wire::Parse},
  {"finance cross-section fields go to 5", "data.fund.api.GetFinanceDerivPtReq", "fields: \"a\"", "2a 01 61"},
  {"finance range fields go to 6", "data.fund.api.GetFinancePrimeReq", "fields: \"a\"", "32 01 61"},
  {"statement reply without records", "data.fund.api.GetFundamentalsBalancePtRsp", "", ""},

  // Daily indicators.
  {"daily request fields go to 4", "data.fund.api.GetDailyValuationReq", "symbol: \"x\" fields: \"a\"",
   "0a 01 78 22 01 61"},
  {"daily cross-section", "data.fund.api.GetDailyMktvaluePtReq",
   "symbols: \"x\" trade_date: \"d\" fields: \"a\"", "0a 01 78 12 01 64 1a 01 61"},
  {"daily record", "data.fund.api.DailyBasic",
   "symbol: \"x\" trade_date { seconds: 1 } data { key: \"k\" value: \"v\" }",
   "0a 01 78 12 02 08 01 1a 06 0a 01 6b 12 01 76"},
  {"daily map pair of empty key and value", "data.fund.api.DailyValuation",
   "data { key: \"\" value: \"\" }", "1a 04 0a 00 12 00"},
  {"daily entry with only a key", "data.fund.api.DailyMktvalue",
   "data { key: \"k\" value: \"\" }", "1a 03 0a 01 6b", kqtest::Wire::Parse},
  {"daily later pair wins", "data.fund.api.DailyBasic",
   "data { key: \"k\" value: \"2\" }", "1a 06 0a 01 6b 12 01 31 1a 06 0a 01 6b 12 01 32", kqtest::Wire::Parse},
  {"daily reply without records", "data.fund.api.GetDailyBasicPtRsp", "", ""},

  // Market activity and cross-border links.
  {"detail change_type travels last", "data.fund.api.AbnorChangeDetail",
   "symbol: \"x\" change_type: \"c\" stat_days: \"s\"", "0a 01 78 42 01 73 4a 01 63"},
  {"detail change_type read at any place", "data.fund.api.AbnorChangeDetail",
   "symbol: \"x\" change_type: \"c\" stat_days: \"s\"", "4a 01 63 0a 01 78 42 01 73", kqtest::Wire::Parse},
  {"quota numbers 17 to 19 take two-byte tags", "data.fund.api.QuotaShszhkInfos",
   "day_net_amount: 1 settle_exrate_buy: 2 settle_exrate_sell: 3",
   "89 01 00 00 00 00 00 00 00 40 91 01 00 00 00 00 00 00 08 40 99 01 00 00 00 00 00 00 f0 3f"},
  {"quota jumps from 6 to 10", "data.fund.api.QuotaShszhkInfos", "day_used_rate: 1 day_buy_amount: 2",
   "31 00 00 00 00 00 00 f0 3f 51 00 00 00 00 00 00 00 40"},
  {"negative cum_volume", "data.fund.api.AbnorChangeStocks", "cum_volume: -1",
   "40 ff ff ff ff ff ff ff ff ff 01"},
  {"abnormal period dates when set", "data.fund.api.AbnorChangeStocks",
   "abnor_start_date { seconds: 1 } abnor_end_date {}", "2a 02 08 01 32 00"},
  {"negative share_holding", "data.fund.api.HkInstHoldingDetailInfo", "share_holding: -1",
   "28 ff ff ff ff ff ff ff ff ff 01"},
  {"negative cum_share_holding", "data.fund.api.HkInstHoldingInfo", "cum_share_holding: -1",
   "20 ff ff ff ff ff ff ff ff ff 01"},
  {"quota count 0 is not sent", "data.fund.api.GetQuotaShszhkInfosReq", "types: \"x\" count: 0", "0a 01 78"},
  {"quota count", "data.fund.api.GetQuotaShszhkInfosReq", "count: 5", "20 05"},
  {"active stock currency in field 15", "data.fund.api.ActiveStockTop10ShszhkInfo",
   "cum_number_of_times: 1 currency: \"x\"", "70 01 7a 01 78"},
  {"market activity reply without records", "data.fund.api.GetAbnorChangeDetailRsp", "", ""},

  // Money flow, audits and forecasts.
  {"money-flow symbols is one text", "data.fund.api.GetMoneyFlowReq", "symbols: \"a,b\"", "0a 03 61 2c 62"},
  {"money-flow request of nothing", "data.fund.api.GetMoneyFlowReq", "", ""},
  {"money-flow record of zero amounts", "data.fund.api.MoneyFlowRecord",
   "symbol: \"x\" trade_date: \"d\" main_in: 0 small_net_in_rate: 0", "0a 01 78 12 01 64"},
  {"money-flow last rate takes a two-byte tag", "data.fund.api.MoneyFlowRecord", "small_net_in_rate: 1",
   "b1 01 00 00 00 00 00 00 f0 3f"},
  {"audit record dates are text", "data.fund.api.FinanceAuditRecord",
   "rpt_date: \"d\" audit_no: \"n\"", "22 01 64 62 01 6e"},
  {"forecast rpt_type is text", "data.fund.api.GetFinanceForecastReq", "rpt_type: \"t\"", "12 01 74"},
  {"is_change false is not sent", "data.fund.api.FinanceForecastRecord", "is_change: false", ""},
  {"is_change and change_reason", "data.fund.api.FinanceForecastRecord",
   "is_change: true change_reason: \"r\"", "a0 01 01 aa 01 01 72"},
  {"forecast reply without records", "data.fund.api.GetFinanceForecastRsp", "", ""},
});

namespace {

namespace pb = google::protobuf;
namespace api = data::fund::api;

// This finds the table registered for fund.stk.service.proto by scanning expected_files(). The
// stored const char* is turned into std::string first, because comparing two raw pointers would
// compare addresses, not text. If the same file name were registered twice, the first match is
// returned and the later one is ignored.
const kqtest::ExpectedFile* stock_file_table() {
  // The returned pointer points into the vector held by expected_files(). It stays valid only
  // while nothing more is appended to that vector, since growing the vector can move its elements.
  for (const auto& s : kqtest::expected_files())
    if (std::string(s.file) == "fund.stk.service.proto") return &s;
  // Null means the KQ_SCHEMA_FILE above never registered. The test turns that into a fatal failure
  // instead of dereferencing the pointer.
  return nullptr;
}

// This is the same lookup over expected_service_files(), matched by file name as std::string. It
// returns the first matching entry, or null when none was registered.
const kqtest::ExpectedServiceFile* stock_service_table() {
  for (const auto& s : kqtest::expected_service_files())
    if (std::string(s.file) == "fund.stk.service.proto") return &s;
  // Null here means the KQ_SERVICE_FILE for fund.stk.service.proto did not register. The caller
  // asserts against that before reading methods.
  return nullptr;
}

// This counts a message descriptor together with every type nested in it, at any depth. For
// FundamentalsBalance, whose map field gives one generated entry type, the result is 2. For
// IndustryCategory, which has no nested types, it is 1.
int count_messages(const pb::Descriptor* d) {
  // The count starts at 1 so that d itself is counted even when it has no nested types.
  int n = 1;
  // Map entries declare no nested types of their own, so for this file the recursion goes only one
  // level below a top-level message.
  for (int i = 0; i < d->nested_type_count(); ++i) n += count_messages(d->nested_type(i));
  return n;
}

// The stub's virtual methods and the descriptor follow declaration order, so
// the messages and methods must stand exactly in the order of the tables
// above, not merely all be there.
TEST(FundStkSchema, MessagesAndMethodsStandInTableOrder) {
  // This looks up the file in the generated pool by the name it was compiled under. The generated
  // fund.stk.service code included above is linked into this test. If the lookup still returned
  // null, ASSERT_NE would stop the test before the first dereference.
  const auto* file = pb::DescriptorPool::generated_pool()->FindFileByName("fund.stk.service.proto");
  ASSERT_NE(file, nullptr);
  // Asserting here means table->messages below is never read through a null pointer.
  const auto* table = stock_file_table();
  ASSERT_NE(table, nullptr);

  // listed holds the table's full names in table order, and declared holds the descriptor's names
  // in declaration order. Both are vectors of std::string, so the comparison below is by content,
  // not by pointer.
  std::vector<std::string> listed, declared;
  for (const auto& m : table->messages) listed.push_back(m.full_name);
  // all counts every top-level message plus every type nested in it, map entries included, by way
  // of count_messages.
  int all = 0;
  // Only top-level messages go into declared. Nested types, which here are the map entries, appear
  // only in the count, in line with the table, which leaves map entries out.
  for (int i = 0; i < file->message_type_count(); ++i) {
    declared.push_back(file->message_type(i)->full_name());
    all += count_messages(file->message_type(i));
  }
  // Vector equality needs the same length and the same name at each position. A message that is
  // moved, dropped, added or renamed fails here, not only one that is missing.
  EXPECT_EQ(declared, listed);
  // This fixed number fails even when the descriptor and the table change together, which the
  // comparison above alone would not notice.
  EXPECT_EQ(file->message_type_count(), 109);
  // The eight are the data maps of FundamentalsBalance, FundamentalsCashflow, FundamentalsIncome,
  // FinancePrime, FinanceDeriv, DailyValuation, DailyMktvalue and DailyBasic, each adding one
  // entry type: 109 + 8 = 117.
  EXPECT_EQ(all, 117);  // with the eight map entries of the data maps

  // This assertion keeps service(0) in range. A second service declared in the file would fail
  // here, because the method table lists FundStkService only.
  ASSERT_EQ(file->service_count(), 1);
  const auto* svc = file->service(0);
  // This checks that the one service carries the same full name as the path prefix used by
  // STK_METHOD.
  EXPECT_EQ(svc->full_name(), "data.fund.api.FundStkService");
  // This is the registered method table. The assertion stops the test if KQ_SERVICE_FILE did not
  // run, so methods->methods is never read through null.
  const auto* methods = stock_service_table();
  ASSERT_NE(methods, nullptr);
  // want takes the table's paths in row order. got rebuilds each path from the descriptor in the
  // form "/" + service full name + "/" + method name. Method 0, for example, gives
  // "/data.fund.api.FundStkService/GetIndustryCategory", the same form STK_METHOD produces.
  std::vector<std::string> want, got;
  for (const auto& row : methods->methods) want.push_back(row.path);
  for (int i = 0; i < svc->method_count(); ++i) got.push_back("/" + svc->full_name() + "/" + svc->method(i)->name());
  // Only paths and their order are compared here. Request and reply names and the streaming flags
  // of the rows are not read by this test.
  EXPECT_EQ(got, want);
  // The fixed count of 39 catches a method that was added or removed in both the service and the
  // table at the same time.
  EXPECT_EQ(svc->method_count(), 39);
}

// Number 4 is the map in a statement record and a varint in a finance
// record: bytes of the one read as the other lose nothing, they only stay
// as unknown fields and are written back unchanged.
TEST(FundStkSchema, StatementAndFinanceRecordsCarryEachOthersFieldsThrough) {
  // The statement record sets symbol, field 1 as a string, and one pair in data, field 4 as a
  // map<string, string>, which is written length-delimited.
  api::FundamentalsBalance statement;
  statement.set_symbol("600000.SH");
  (*statement.mutable_data())["k"] = "v";
  // When serialized, the bytes hold field 1 and then field 4, in number order.
  const std::string statement_bytes = statement.SerializeAsString();

  // FinancePrime declares field 1 as a string too, but it declares field 4 as the int32 rpt_type,
  // which is read as a varint. Protobuf keeps a field whose wire type differs from its declaration
  // among the unknown fields instead of failing the parse.
  api::FinancePrime as_finance;
  // The parse has to succeed: a wire-type mismatch on a known number is not a parse error.
  ASSERT_TRUE(as_finance.ParseFromString(statement_bytes));
  // symbol carries over because field 1 has the same type in both messages.
  EXPECT_EQ(as_finance.symbol(), "600000.SH");
  // FinancePrime's own data map is field 6, and no field 6 is present in these bytes, so the map
  // stays empty.
  EXPECT_TRUE(as_finance.data().empty());
  // rpt_type keeps its default of 0, because the length-delimited field 4 was set aside as unknown
  // instead of being read into it.
  EXPECT_EQ(as_finance.rpt_type(), 0);
  // Serializing writes the known symbol (1) first and then the unknown field 4 as it was received.
  // This matches the original number order, so the bytes come out identical.
  EXPECT_EQ(as_finance.SerializeAsString(), statement_bytes);

  // This is the opposite direction. FinanceDeriv puts rpt_type 3 as a varint in field 4 and the
  // map in field 6.
  api::FinanceDeriv finance;
  finance.set_rpt_type(3);
  (*finance.mutable_data())["k"] = "v";
  // These bytes hold field 4 and then field 6, each written because it differs from its default.
  const std::string finance_bytes = finance.SerializeAsString();

  // FundamentalsIncome expects field 4 to be its length-delimited map, so the varint found there
  // becomes unknown. It declares no field 6 at all, so the map pair is kept as unknown too.
  api::FundamentalsIncome as_statement;
  ASSERT_TRUE(as_statement.ParseFromString(finance_bytes));
  // The map stays empty, because the only bytes under number 4 had the wrong wire type for it.
  EXPECT_TRUE(as_statement.data().empty());
  // No known field is set, so the output consists only of the unknown fields in the order they
  // were received, field 4 and then field 6, which equals the input bytes.
  EXPECT_EQ(as_statement.SerializeAsString(), finance_bytes);
}

}  // namespace
