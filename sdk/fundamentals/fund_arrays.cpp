// The C++ container functions that return arrays of element records, one
// per row: the call wrapper, the reply's repeated records, the arguments and
// how they fill the request (container_query.h).
#include "fundamentals/container_query.h"
#include "kqfundamentals.h"

// X(function, element record, call wrapper, reply records, (parameters), request filling)
#define KQ_FUND_ARRAY_QUERIES(X)                                                                                \
  X(get_symbol_infos, SymbolInfo, GetSymbolInfos, symbol_infos,                                                \
    (long long sec_type1, long long sec_type2, const char* exchanges, const char* symbols),                    \
    KQ_NUM(sec_type1) KQ_NUM(sec_type2) KQ_LIST(exchanges) KQ_LIST(symbols))                                   \
  X(get_symbols_by_date, SymbolContent, GetSymbols, symbols,                                                   \
    (long long sec_type1, long long sec_type2, const char* exchanges, const char* symbols, bool skip_suspended, \
     bool skip_st, const char* trade_date),                                                                    \
    KQ_NUM(sec_type1) KQ_NUM(sec_type2) KQ_LIST(exchanges) KQ_LIST(symbols) KQ_NUM(skip_suspended)            \
        KQ_NUM(skip_st) KQ_TEXT(trade_date))                                                                   \
  X(get_history_symbol, SymbolContent, GetHistorySymbol, symbols,                                              \
    (const char* symbol, const char* start_date, const char* end_date),                                        \
    KQ_TEXT(symbol) KQ_TEXT(start_date) KQ_TEXT(end_date))                                                     \
  X(get_trading_session, TradingSession, GetTradingSession, trading_sessions, (const char* symbols),           \
    KQ_LIST(symbols))                                                                                          \
  X(get_contract_expire_rest_days, ContractExpireRestDays, GetContractExpireRestDays, contract_expire_rest_days, \
    (const char* symbols, const char* start_date, const char* end_date, bool by_trading_days),                 \
    KQ_LIST(symbols) KQ_TEXT(start_date) KQ_TEXT(end_date) KQ_NUM(by_trading_days))                            \
  X(get_trading_dates_by_year, TradingDateContent, GetTradingDatesByYear, dates,                               \
    (const char* exchange, int start_year, int end_year), KQ_TEXT(exchange) KQ_NUM(start_year) KQ_NUM(end_year)) \
  X(get_open_call_auction, Tick, GetOpenCallAuction, data, (const char* symbols, const char* trade_date),       \
    KQ_LIST(symbols) KQ_TEXT(trade_date))                                                                      \
                                                                                                               \
  X(stk_get_industry_category, StkIndustryCategory, StkGetIndustryCategory, data,                              \
    (const char* source, int level), KQ_TEXT(source) KQ_NUM(level))                                            \
  X(stk_get_industry_constituents, StkIndustryConstituent, StkGetIndustryConstituents, data,                   \
    (const char* industry_code, const char* date), KQ_TEXT(industry_code) KQ_TEXT(date))                       \
  X(stk_get_symbol_industry, StkSymbolIndustry, StkGetSymbolIndustry, data,                                    \
    (const char* symbols, const char* source, int level, const char* date),                                    \
    KQ_LIST(symbols) KQ_TEXT(source) KQ_NUM(level) KQ_TEXT(date))                                              \
  X(stk_get_index_constituents, StkIndexConstituent, StkGetIndexConstituents, data,                            \
    (const char* index, const char* trade_date), KQ_TEXT(index) KQ_TEXT(trade_date))                           \
  X(stk_get_dividend, StkDividend, StkGetDividend, data,                                                       \
    (const char* symbol, const char* start_date, const char* end_date),                                        \
    KQ_TEXT(symbol) KQ_TEXT(start_date) KQ_TEXT(end_date))                                                     \
  X(stk_get_adj_factor, StkAdjFactor, StkGetAdjFactor, data,                                                   \
    (const char* symbol, const char* start_date, const char* end_date, const char* base_date),                 \
    KQ_TEXT(symbol) KQ_TEXT(start_date) KQ_TEXT(end_date) KQ_TEXT(base_date))                                  \
  X(stk_get_sector_category, StkSectorCategory, StkGetSectorCategory, data, (const char* sector_type),         \
    KQ_TEXT(sector_type))                                                                                      \
  X(stk_get_sector_constituents, StkSectorConstituent, StkGetSectorConstituents, data,                         \
    (const char* sector_code), KQ_TEXT(sector_code))                                                           \
  X(stk_get_symbol_sector, StkSymbolSector, StkGetSymbolSector, data,                                          \
    (const char* symbols, const char* sector_type), KQ_LIST(symbols) KQ_TEXT(sector_type))                     \
  X(stk_get_ration, StkRation, StkGetRation, data, (const char* symbol, const char* start_date, const char* end_date), \
    KQ_TEXT(symbol) KQ_TEXT(start_date) KQ_TEXT(end_date))                                                     \
  X(stk_get_shareholder_num, StkShareholderNum, StkGetShareholderNum, data,                                    \
    (const char* symbol, const char* start_date, const char* end_date),                                        \
    KQ_TEXT(symbol) KQ_TEXT(start_date) KQ_TEXT(end_date))                                                     \
  X(stk_get_top_shareholder, StkShareholder, StkGetTopShareholder, data,                                       \
    (const char* symbol, const char* start_date, const char* end_date, bool tradable_holder),                  \
    KQ_TEXT(symbol) KQ_TEXT(start_date) KQ_TEXT(end_date) KQ_NUM(tradable_holder))                             \
  X(stk_get_share_change, StkShareChange, StkGetShareChange, data,                                             \
    (const char* symbol, const char* start_date, const char* end_date),                                        \
    KQ_TEXT(symbol) KQ_TEXT(start_date) KQ_TEXT(end_date))                                                     \
                                                                                                               \
  X(stk_abnor_change_stocks, StkAbnorChangeStocks, StkGetAbnorChangeStocks, data,                              \
    (const char* symbols, const char* change_types, const char* trade_date),                                   \
    KQ_LIST(symbols) KQ_LIST(change_types) KQ_TEXT(trade_date))                                                \
  X(stk_abnor_change_detail, StkAbnorChangeDetail, StkGetAbnorChangeDetail, data,                              \
    (const char* symbols, const char* change_types, const char* trade_date),                                   \
    KQ_LIST(symbols) KQ_LIST(change_types) KQ_TEXT(trade_date))                                                \
  X(stk_quota_shszhk_infos, StkQuotaShszhkInfos, StkGetQuotaShszhkInfos, data,                                 \
    (const char* types, const char* start_date, const char* end_date, int count),                              \
    KQ_LIST(types) KQ_TEXT(start_date) KQ_TEXT(end_date) KQ_POSITIVE(count))                                   \
  X(stk_hk_inst_holding_detail_info, StkHkInstHoldingDetailInfo, StkGetHkInstHoldingDetailInfo, data,          \
    (const char* symbols, const char* trade_date), KQ_LIST(symbols) KQ_TEXT(trade_date))                       \
  X(stk_hk_inst_holding_info, StkHkInstHoldingInfo, StkGetHkInstHoldingInfo, data,                             \
    (const char* symbols, const char* trade_date), KQ_LIST(symbols) KQ_TEXT(trade_date))                       \
  X(stk_active_stock_top10_shszhk_info, StkActiveStockTop10ShszhkInfo, StkGetActiveStockTop10ShszhkInfo, data, \
    (const char* types, const char* trade_date), KQ_LIST(types) KQ_TEXT(trade_date))                           \
  X(stk_get_money_flow, StkMoneyFlowRecord, StkGetMoneyFlow, data, (const char* symbols, const char* trade_date), \
    KQ_TEXT(symbols) KQ_TEXT(trade_date))                                                                      \
  X(stk_get_finance_audit, StkFinanceAuditRecord, StkGetFinanceAudit, data,                                    \
    (const char* symbols, const char* date, const char* rpt_date), KQ_TEXT(symbols) KQ_TEXT(date) KQ_TEXT(rpt_date)) \
  X(stk_get_finance_forecast, StkFinanceForecastRecord, StkGetFinanceForecast, data,                           \
    (const char* symbols, const char* rpt_type, const char* date),                                             \
    KQ_TEXT(symbols) KQ_TEXT(rpt_type) KQ_TEXT(date))                                                          \
                                                                                                               \
  X(fut_get_continuous_contracts, FutContinuousContractsInfo, FutGetContinuousContracts, data,                 \
    (const char* csymbol, const char* start_date, const char* end_date),                                       \
    KQ_TEXT(csymbol) KQ_TEXT(start_date) KQ_TEXT(end_date))                                                    \
  X(fut_get_contract_info, FutContractInfo, FutGetContractInfo, data, (const char* product_codes),             \
    KQ_LIST(product_codes))                                                                                    \
  X(fut_get_transaction_ranking, FutTransactionRanking, FutGetTransactionRanking, data,                        \
    (const char* symbol, const char* trade_date, const char* indicator),                                       \
    KQ_TEXT(symbol) KQ_TEXT(trade_date) KQ_TEXT_OR(indicator, "volume"))                                       \
  X(fut_get_transaction_rankings, FutTransactionRankings, FutGetTransactionRankings, data,                     \
    (const char* symbols, const char* trade_date, const char* indicators),                                     \
    KQ_LIST(symbols) KQ_TEXT(trade_date) KQ_LIST_OR(indicators, "volume"))                                     \
  X(fut_get_warehouse_receipt, FutWarehouseReceiptInfo, FutGetWarehouseReceipt, data,                         \
    (const char* product_code, const char* start_date, const char* end_date),                                  \
    KQ_TEXT(product_code) KQ_TEXT(start_date) KQ_TEXT(end_date))                                               \
                                                                                                               \
  X(fnd_get_adj_factor, FndAdjFactorInfo, FndGetAdjFactor, data,                                               \
    (const char* fund, const char* start_date, const char* end_date, const char* base_date),                   \
    KQ_TEXT(fund) KQ_TEXT(start_date) KQ_TEXT(end_date) KQ_TEXT(base_date))                                    \
  X(fnd_get_dividend, FndDividendInfo, FndGetDividend, data,                                                   \
    (const char* fund, const char* start_date, const char* end_date),                                          \
    KQ_TEXT(fund) KQ_TEXT(start_date) KQ_TEXT(end_date))                                                       \
  X(fnd_get_split, FndSplitInfo, FndGetSplit, data, (const char* fund, const char* start_date, const char* end_date), \
    KQ_TEXT(fund) KQ_TEXT(start_date) KQ_TEXT(end_date))                                                       \
  X(fnd_get_share, FndShareRecord, FndGetShare, data, (const char* fund, const char* start_date, const char* end_date), \
    KQ_TEXT(fund) KQ_TEXT(start_date) KQ_TEXT(end_date))                                                       \
  X(fnd_get_etf_constituents, FndEtfConstituents, FndGetEtfConstituents, data, (const char* etf), KQ_TEXT(etf)) \
  X(fnd_get_stock_portfolio, FndPortfolioStockInfo, FndGetPortfolio, portfolio_stock,                          \
    (const char* fund, int report_type, const char* start_date, const char* end_date),                         \
    KQ_TEXT(fund) KQ_NUM(report_type) KQ_TEXT(start_date) KQ_TEXT(end_date) KQ_CONST(portfolio_type, "stk"))   \
  X(fnd_get_bond_portfolio, FndPortfolioBondInfo, FndGetPortfolio, portfolio_bond,                             \
    (const char* fund, int report_type, const char* start_date, const char* end_date),                         \
    KQ_TEXT(fund) KQ_NUM(report_type) KQ_TEXT(start_date) KQ_TEXT(end_date) KQ_CONST(portfolio_type, "bnd"))   \
  X(fnd_get_fund_portfolio, FndPortfolioFundInfo, FndGetPortfolio, portfolio_fund,                             \
    (const char* fund, int report_type, const char* start_date, const char* end_date),                         \
    KQ_TEXT(fund) KQ_NUM(report_type) KQ_TEXT(start_date) KQ_TEXT(end_date) KQ_CONST(portfolio_type, "fnd"))   \
  X(fnd_get_net_value, FndNetValueInfo, FndGetNetValue, data,                                                  \
    (const char* fund, const char* start_date, const char* end_date),                                          \
    KQ_TEXT(fund) KQ_TEXT(start_date) KQ_TEXT(end_date))                                                       \
                                                                                                               \
  X(bnd_get_conversion_price, BndConversionPrice, BndGetConversionPrice, data, KQ_BOND_PARAMS, KQ_BOND_FILL)   \
  X(bnd_get_call_info, BndCallInfo, BndGetCallInfo, data, KQ_BOND_PARAMS, KQ_BOND_FILL)                        \
  X(bnd_get_put_info, BndPutInfo, BndGetPutInfo, data, KQ_BOND_PARAMS, KQ_BOND_FILL)                           \
  X(bnd_get_amount_change, BndAmountChange, BndGetAmountChange, data, KQ_BOND_PARAMS, KQ_BOND_FILL)            \
  X(bnd_get_analysis, BndAnalysisRecord, BndGetAnalysis, data, KQ_BOND_PARAMS, KQ_BOND_FILL)

// Used inside KQ_FUND_ARRAY_QUERIES above. That works because a macro body is only expanded where
// the table is invoked, at the KQ_FUND_ARRAY_QUERIES(KQ_DEFINE_ARRAY_QUERY) line below, so these
// two definitions need only come before that line. The five bond rows pass KQ_BOND_PARAMS to X as
// a single token, so its inner commas cannot split X's six arguments. Only once the arguments are
// matched is it expanded into the parameter list that follows the function's name. The names must
// stay symbol, start_date and end_date, because KQ_BOND_FILL uses them both as the arguments and,
// pasted after set_, as the request fields.
#define KQ_BOND_PARAMS (const char* symbol, const char* start_date, const char* end_date)
// The symbol and each date go into the request only when they are not NULL (KQ_TEXT), so a NULL
// leaves that field unset rather than sending an empty text. For example, bnd_get_put_info(s,
// NULL, e) with s and e non-NULL sets symbol and end_date and leaves start_date unset. This
// expands into the body of the fill lambda. There it reaches the enclosing function's parameters
// through the lambda's by-reference capture, and the request through the lambda's own parameter,
// req. Renaming either side makes the expansion fail to compile.
#define KQ_BOND_FILL KQ_TEXT(symbol) KQ_TEXT(start_date) KQ_TEXT(end_date)

// Defines one global C++ function per row. #function turns the function's own name into the label
// that array_query hands to guarded_container, which logs any exception under it. Passing
// &::kq::wrapper as a plain function pointer lets array_query deduce the request and reply types
// from the wrapper's signature, so only the element type is written out. The records column is
// pasted in as the accessor's name: symbol_infos gives rsp.symbol_infos(). The trailing -> const
// auto& makes that lambda return a reference to the reply's repeated field; a plain auto return
// type would copy the whole field.
#define KQ_DEFINE_ARRAY_QUERY(function, element, wrapper, records, params, fill)                   \
  DataArray<::element>* function params {                                                         \
    return ::kq::array_query<::element>(                                                          \
        #function, &::kq::wrapper, [&](auto& req) { fill },                                       \
        [](const auto& rsp) -> const auto& { return rsp.records(); });                            \
  }
// Expands every row into its function, 48 in all. Some rows share a call wrapper or a record type.
// get_symbols_by_date calls GetSymbols, and it and get_history_symbol both fill SymbolContent
// records. The three fnd_get_*_portfolio functions all call FndGetPortfolio; they differ only in
// the constant portfolio_type sent (stk, bnd or fnd) and in which reply field they read
// (portfolio_stock, portfolio_bond or portfolio_fund). stk_get_money_flow, stk_get_finance_audit
// and stk_get_finance_forecast send symbols whole with KQ_TEXT rather than splitting it.
// fut_get_transaction_rankings sends the single indicator volume only when indicators is NULL; an
// empty text splits into no pieces, so its list goes out empty.
KQ_FUND_ARRAY_QUERIES(KQ_DEFINE_ARRAY_QUERY)
#undef KQ_DEFINE_ARRAY_QUERY
