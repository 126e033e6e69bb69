// The remote methods of the fundamentals and reference-data queries as rows.
// Every row gives a message-level call wrapper (namespace kq) and a
// protobuf-bytes C function, both expanded by the call frame of rpc/call.h;
// adding a method is adding a row.
//
// X(service, method, wrapper, wrapper label, bytes export)
//   wrapper label  names the wrapper's calls in the wait and error log lines:
//                  the method's name, except for the futures, fund and bond
//                  services, whose wrappers log under their own name
//   bytes export   always logs under the method's name
// Every call of these services defaults to 1017 (their service rows).
#pragma once

#include "fund.bnd.service.grpc.pb.h"
#include "fund.fnd.service.grpc.pb.h"
#include "fund.fut.service.grpc.pb.h"
#include "fund.general.service.grpc.pb.h"
#include "fund.stk.service.grpc.pb.h"
#include "instrument.service.grpc.pb.h"

namespace kq {
using InstrumentService = instrument::api::InstrumentService;
using FundGeneralService = data::fund::api::FundGeneralService;
using FundStkService = data::fund::api::FundStkService;
using FundFutService = data::fund::api::FundFutService;
using FundFndService = data::fund::api::FundFndService;
using FundBndService = data::fund::api::FundBndService;
}  // namespace kq

// Rows for six InstrumentService methods and GetOpenCallAuction, which belongs to
// FundGeneralService; the service column, not the group, decides which stub the wrapper calls.
// Here the wrapper, its label and the method share one name, so the wrapper and the bytes export
// log alike. Each row both declares the wrapper (fund_queries.h) and defines it
// (fund_queries.cpp). So every wrapper name must be unique in kq, and a method missing from the
// service's generated Stub fails to compile. GetTradingDatesByYear is also the call the
// trading-date cache loads through. GetSymbols serves get_symbols_by_date and is exported in C as
// kqi_get_symbols_v2.
#define KQ_INSTRUMENT_METHODS(X)                                                                             \
  X(InstrumentService, GetSymbolInfos, GetSymbolInfos, "GetSymbolInfos", kqi_get_symbol_infos)              \
  X(InstrumentService, GetSymbols, GetSymbols, "GetSymbols", kqi_get_symbols_v2)                            \
  X(InstrumentService, GetHistorySymbol, GetHistorySymbol, "GetHistorySymbol", kqi_get_history_symbol)      \
  X(InstrumentService, GetTradingSession, GetTradingSession, "GetTradingSession", kqi_get_trading_session)  \
  X(InstrumentService, GetContractExpireRestDays, GetContractExpireRestDays, "GetContractExpireRestDays",   \
    kqi_get_contract_expire_rest_days)                                                                       \
  X(InstrumentService, GetTradingDatesByYear, GetTradingDatesByYear, "GetTradingDatesByYear",               \
    kqi_get_trading_dates_by_year)                                                                           \
  X(FundGeneralService, GetOpenCallAuction, GetOpenCallAuction, "GetOpenCallAuction", kqi_get_open_call_auction)

// Classification, constituents, corporate actions and shareholders.
#define KQ_STK_REFERENCE_METHODS(X)                                                                          \
  X(FundStkService, GetIndustryCategory, StkGetIndustryCategory, "GetIndustryCategory",                     \
    kqi_stk_get_industry_category)                                                                           \
  X(FundStkService, GetIndustryConstituents, StkGetIndustryConstituents, "GetIndustryConstituents",         \
    kqi_stk_get_industry_constituents)                                                                       \
  X(FundStkService, GetSymbolIndustry, StkGetSymbolIndustry, "GetSymbolIndustry", kqi_stk_get_symbol_industry) \
  X(FundStkService, GetSectorCategory, StkGetSectorCategory, "GetSectorCategory", kqi_stk_get_sector_category) \
  X(FundStkService, GetSectorConstituents, StkGetSectorConstituents, "GetSectorConstituents",               \
    kqi_stk_get_sector_constituents)                                                                         \
  X(FundStkService, GetSymbolSector, StkGetSymbolSector, "GetSymbolSector", kqi_stk_get_symbol_sector)      \
  X(FundStkService, GetIndexConstituents, StkGetIndexConstituents, "GetIndexConstituents",                  \
    kqi_stk_get_index_constituents)                                                                          \
  X(FundStkService, GetIndexHistoryConstituents, StkGetIndexHistoryConstituents, "GetIndexHistoryConstituents", \
    kqi_stk_get_index_history_constituents)                                                                  \
  X(FundStkService, GetDividend, StkGetDividend, "GetDividend", kqi_stk_get_dividend)                       \
  X(FundStkService, GetRation, StkGetRation, "GetRation", stk_get_ration)                                   \
  X(FundStkService, GetAdjFactor, StkGetAdjFactor, "GetAdjFactor", kqi_stk_get_adj_factor)                  \
  X(FundStkService, GetShareholderNum, StkGetShareholderNum, "GetShareholderNum", kqi_stk_get_shareholder_num) \
  X(FundStkService, GetTopShareholder, StkGetTopShareholder, "GetTopShareholder", kqi_stk_get_top_shareholder) \
  X(FundStkService, GetShareChange, StkGetShareChange, "GetShareChange", kqi_stk_get_share_change)

// Statements, financial indicators and daily indicators.
#define KQ_STK_TABLE_METHODS(X)                                                                              \
  X(FundStkService, GetFundamentalsBalance, StkGetFundamentalsBalance, "GetFundamentalsBalance",            \
    kqi_stk_get_fundamentals_balance)                                                                        \
  X(FundStkService, GetFundamentalsBalancePt, StkGetFundamentalsBalancePt, "GetFundamentalsBalancePt",      \
    kqi_stk_get_fundamentals_balance_pt)                                                                     \
  X(FundStkService, GetFundamentalsCashflow, StkGetFundamentalsCashflow, "GetFundamentalsCashflow",         \
    kqi_stk_get_fundamentals_cashflow)                                                                       \
  X(FundStkService, GetFundamentalsCashflowPt, StkGetFundamentalsCashflowPt, "GetFundamentalsCashflowPt",   \
    kqi_stk_get_fundamentals_cashflow_pt)                                                                    \
  X(FundStkService, GetFundamentalsIncome, StkGetFundamentalsIncome, "GetFundamentalsIncome",               \
    kqi_stk_get_fundamentals_income)                                                                         \
  X(FundStkService, GetFundamentalsIncomePt, StkGetFundamentalsIncomePt, "GetFundamentalsIncomePt",         \
    kqi_stk_get_fundamentals_income_pt)                                                                      \
  X(FundStkService, GetFinancePrime, StkGetFinancePrime, "GetFinancePrime", kqi_stk_get_finance_prime)      \
  X(FundStkService, GetFinancePrimePt, StkGetFinancePrimePt, "GetFinancePrimePt", kqi_stk_get_finance_prime_pt) \
  X(FundStkService, GetFinanceDeriv, StkGetFinanceDeriv, "GetFinanceDeriv", kqi_stk_get_finance_deriv)      \
  X(FundStkService, GetFinanceDerivPt, StkGetFinanceDerivPt, "GetFinanceDerivPt", kqi_stk_get_finance_deriv_pt) \
  X(FundStkService, GetDailyValuation, StkGetDailyValuation, "GetDailyValuation", kqi_stk_get_daily_valuation) \
  X(FundStkService, GetDailyValuationPt, StkGetDailyValuationPt, "GetDailyValuationPt",                     \
    kqi_stk_get_daily_valuation_pt)                                                                          \
  X(FundStkService, GetDailyMktvalue, StkGetDailyMktvalue, "GetDailyMktvalue", kqi_stk_get_daily_mktvalue)  \
  X(FundStkService, GetDailyMktvaluePt, StkGetDailyMktvaluePt, "GetDailyMktvaluePt",                        \
    kqi_stk_get_daily_mktvalue_pt)                                                                           \
  X(FundStkService, GetDailyBasic, StkGetDailyBasic, "GetDailyBasic", kqi_stk_get_daily_basic)              \
  X(FundStkService, GetDailyBasicPt, StkGetDailyBasicPt, "GetDailyBasicPt", kqi_stk_get_daily_basic_pt)

// Market activity, cross-border links, audits and forecasts.
#define KQ_STK_ACTIVITY_METHODS(X)                                                                           \
  X(FundStkService, GetAbnorChangeStocks, StkGetAbnorChangeStocks, "GetAbnorChangeStocks",                  \
    kqi_stk_abnor_change_stocks)                                                                             \
  X(FundStkService, GetAbnorChangeDetail, StkGetAbnorChangeDetail, "GetAbnorChangeDetail",                  \
    kqi_stk_abnor_change_detail)                                                                             \
  X(FundStkService, GetQuotaShszhkInfos, StkGetQuotaShszhkInfos, "GetQuotaShszhkInfos", kqi_stk_quota_shszhk_infos) \
  X(FundStkService, GetHkInstHoldingDetailInfo, StkGetHkInstHoldingDetailInfo, "GetHkInstHoldingDetailInfo", \
    kqi_stk_hk_inst_holding_detail_info)                                                                     \
  X(FundStkService, GetHkInstHoldingInfo, StkGetHkInstHoldingInfo, "GetHkInstHoldingInfo",                  \
    kqi_stk_hk_inst_holding_info)                                                                            \
  X(FundStkService, GetActiveStockTop10ShszhkInfo, StkGetActiveStockTop10ShszhkInfo,                        \
    "GetActiveStockTop10ShszhkInfo", kqi_stk_active_stock_top10_shszhk_info)                                \
  X(FundStkService, GetMoneyFlow, StkGetMoneyFlow, "GetMoneyFlow", kqi_stk_get_money_flow)                  \
  X(FundStkService, GetFinanceAudit, StkGetFinanceAudit, "GetFinanceAudit", kqi_stk_get_finance_audit)      \
  X(FundStkService, GetFinanceForecast, StkGetFinanceForecast, "GetFinanceForecast", kqi_stk_get_finance_forecast)

// Futures rows. On the service, GetContinuousContracts and GetWarehouseReceipt carry no Fut prefix
// while the other three do, and the method column must match the generated Stub exactly. The
// wrapper and its label always begin with FutGet, so the two forms of one call log under different
// names. The wrapper FutGetContinuousContracts logs as "FutGetContinuousContracts", while
// kqi_fut_get_continuous_contracts logs as "GetContinuousContracts". FutGetTransactionRanking and
// FutGetTransactionRankings are separate methods. In fund_arrays.cpp the first takes one symbol
// and one indicator, and the second takes comma lists of both.
#define KQ_FUT_METHODS(X)                                                                                    \
  X(FundFutService, GetContinuousContracts, FutGetContinuousContracts, "FutGetContinuousContracts",         \
    kqi_fut_get_continuous_contracts)                                                                        \
  X(FundFutService, FutGetContractInfo, FutGetContractInfo, "FutGetContractInfo", kqi_fut_get_contract_info) \
  X(FundFutService, FutGetTransactionRanking, FutGetTransactionRanking, "FutGetTransactionRanking",         \
    kqi_fut_get_transaction_ranking)                                                                         \
  X(FundFutService, FutGetTransactionRankings, FutGetTransactionRankings, "FutGetTransactionRankings",      \
    kqi_fut_get_transaction_rankings)                                                                        \
  X(FundFutService, GetWarehouseReceipt, FutGetWarehouseReceipt, "FutGetWarehouseReceipt",                  \
    kqi_fut_get_warehouse_receipt)

// Fund rows. FndGetAdjFactor and FndGetDividend carry the prefix on the service itself and the
// other five do not. So kqi_fnd_get_split logs as "GetSplit" while the wrapper FndGetSplit logs as
// "FndGetSplit". GetPortfolio is one method with one wrapper for three kinds of holdings.
// fund_arrays.cpp calls FndGetPortfolio from three functions that set portfolio_type to stk, bnd
// or fnd and each read a different repeated field of the same reply. GetEtfConstituents is
// exported in C as kqi_fnd_get_etf_components, while its container function is
// fnd_get_etf_constituents.
#define KQ_FND_METHODS(X)                                                                                    \
  X(FundFndService, FndGetAdjFactor, FndGetAdjFactor, "FndGetAdjFactor", kqi_fnd_get_adj_factor)            \
  X(FundFndService, FndGetDividend, FndGetDividend, "FndGetDividend", kqi_fnd_get_dividend)                 \
  X(FundFndService, GetSplit, FndGetSplit, "FndGetSplit", kqi_fnd_get_split)                                \
  X(FundFndService, GetShare, FndGetShare, "FndGetShare", kqi_fnd_get_share)                                \
  X(FundFndService, GetEtfConstituents, FndGetEtfConstituents, "FndGetEtfConstituents", kqi_fnd_get_etf_components) \
  X(FundFndService, GetPortfolio, FndGetPortfolio, "FndGetPortfolio", kqi_fnd_get_portfolio)                \
  X(FundFndService, GetNetValue, FndGetNetValue, "FndGetNetValue", kqi_fnd_get_net_value)

// Bond rows. Every method here is named without the Bnd prefix and every wrapper with it, and each
// wrapper logs under its own name. So BndGetCallInfo's wait and error lines say "BndGetCallInfo",
// while kqi_bnd_get_call_info's say "GetCallInfo". In fund_arrays.cpp all five take the same
// arguments and fill the request the same way (KQ_BOND_PARAMS, KQ_BOND_FILL). A new bond method of
// that shape needs one row here and one row in KQ_FUND_ARRAY_QUERIES, whose wrapper column must
// repeat the wrapper name given here.
#define KQ_BND_METHODS(X)                                                                                    \
  X(FundBndService, GetConversionPrice, BndGetConversionPrice, "BndGetConversionPrice",                     \
    kqi_bnd_get_conversion_price)                                                                            \
  X(FundBndService, GetCallInfo, BndGetCallInfo, "BndGetCallInfo", kqi_bnd_get_call_info)                   \
  X(FundBndService, GetPutInfo, BndGetPutInfo, "BndGetPutInfo", kqi_bnd_get_put_info)                       \
  X(FundBndService, GetAmountChange, BndGetAmountChange, "BndGetAmountChange", kqi_bnd_get_amount_change)    \
  X(FundBndService, GetAnalysis, BndGetAnalysis, "BndGetAnalysis", kqi_bnd_get_analysis)

// All 63 remote methods of the area.
#define KQ_FUND_METHODS(X) \
  KQ_INSTRUMENT_METHODS(X) \
  KQ_STK_REFERENCE_METHODS(X) \
  KQ_STK_TABLE_METHODS(X)  \
  KQ_STK_ACTIVITY_METHODS(X) \
  KQ_FUT_METHODS(X)        \
  KQ_FND_METHODS(X)        \
  KQ_BND_METHODS(X)
