/*
 * kqfundapi.h - fundamentals and reference data: the C functions of
 * libkq3-c for instruments and the trading calendar, and for stock, futures,
 * fund and bond data. Part of kqcsdk.h, which includes it.
 *
 * Every function here has the protobuf-bytes form of the market-data
 * queries (kqcsdk.h): it takes a serialized request (request_length bytes;
 * a length of 0 is an empty request, every field at its default) and, on
 * KQ_OK, sets *reply and *reply_length to the serialized reply in the
 * calling thread's return buffer, valid until that thread's next call that
 * returns data. Copy what you keep; never free it. On any other code
 * neither *reply nor *reply_length is written.
 *
 * Each runs on the caller's thread and blocks it while it retries transient
 * failures (up to 1025 counted attempts, 1000 ms apart; a server's
 * "retry-after" wait is honoured and not counted). Any thread may call;
 * each thread has its own return buffer and extended error message.
 *
 * Codes, in the order they are checked:
 *   KQ_ERR_INVALID_PARAMETER  reply or reply_length is NULL, request_length
 *                             is negative, or request is NULL with a length
 *   discovery's code          service discovery failed (kqi_get_ext_errormsg
 *                             as discovery left it)
 *   KQ_ERR_NOT_SUPPORT        the platform lists no address for the service
 *                             (extended message cleared); also a server that
 *                             does not implement the method
 *   KQ_ERR_PARSE_MESSAGE      the request does not parse as its type (no call
 *                             is made)
 *   KQ_ERR_PARSE_NETWORK_MESSAGE  the platform's reply does not parse as its
 *                             type (not tried again; the extended message
 *                             names the method)
 *   KQ_ERR_TOO_LARGE          the reply exceeds the 16 MiB receive limit or
 *                             the 200 MiB return buffer
 *   other codes               the mapped failure of the call (KQ_ERR_TIMEOUT,
 *                             KQ_ERR_INVALID_PARAMETER, KQ_ERR_INVALID_TOKEN,
 *                             KQ_ERR_NO_DATA_PERMISSION,
 *                             KQ_ERR_FLOW_CONTROL, ...); a failure without a
 *                             code of its own gives
 *                             KQ_ERR_CALL_FUNDAMENTAL_SERVICE (1017)
 *
 * Services: the instrument functions (kqi_get_symbol_infos to
 * kqi_get_trading_dates_by_year, and the two N-day functions) reach the
 * platform's instrument service; all others its fund-data service
 * ("ds-fund-rpc"). An empty address of one leaves the other working.
 *
 * Each line names the request and the reply message (packages
 * instrument.api and data.fund.api).
 */
#ifndef KQFUNDAPI_H
#define KQFUNDAPI_H

#include "kqcsdk.h"

/* ------------------------------------------------------------------------
 * Instruments and trading calendar
 * ------------------------------------------------------------------------ */

/* Static instrument information by security type, exchange and symbol:
 * instrument.api.GetSymbolInfosReq -> instrument.api.GetSymbolInfosResp. */
KQ_API int kqi_get_symbol_infos(const void* request, int request_length, void** reply, int* reply_length);
/* Instruments with their data on one trading date:
 * instrument.api.GetSymbolsReq -> instrument.api.GetSymbolsResp. */
KQ_API int kqi_get_symbols_v2(const void* request, int request_length, void** reply, int* reply_length);
/* One instrument's daily data over a date range:
 * instrument.api.GetHistorySymbolReq -> instrument.api.GetHistorySymbolResp. */
KQ_API int kqi_get_history_symbol(const void* request, int request_length, void** reply, int* reply_length);
/* Trading and auction sessions of instruments:
 * instrument.api.GetTradingSessionReq -> instrument.api.GetTradingSessionResp. */
KQ_API int kqi_get_trading_session(const void* request, int request_length, void** reply, int* reply_length);
/* Days left to contract expiry:
 * instrument.api.GetContractExpireRestDaysReq ->
 * instrument.api.GetContractExpireRestDaysResp. */
KQ_API int kqi_get_contract_expire_rest_days(const void* request, int request_length, void** reply,
                                             int* reply_length);
/* The trading calendar of an exchange for a range of years:
 * instrument.api.GetTradingDatesByYearReq ->
 * instrument.api.GetTradingDatesByYearResp. Neither reads nor fills the
 * cached calendar of the two functions below. */
KQ_API int kqi_get_trading_dates_by_year(const void* request, int request_length, void** reply,
                                         int* reply_length);

/* The n trading dates before a date, oldest first:
 * instrument.api.GetTradingDatesPrevNReq -> instrument.api.GetTradingDatesPrevNResp.
 *
 * Answered from the process's cached trading calendar (the "SHSE" calendar
 * from 1990 to the year after the year it was loaded in), loaded by the
 * first call that finds it empty through one call of the instrument
 * service's GetTradingDatesByYear and never refreshed. `exchange` is not
 * used; `date` is "YYYY-MM-DD"; `n` counts as its low 32 bits. The date
 * itself is never in the result; a date after the last cached date gives the
 * last n cached trading dates, one before the first gives none. Each result
 * date comes as a timestamp of the local midnight of that day (nanos 0).
 *
 * The request is not checked to parse: whatever fields were read are used.
 * Codes: those of the family above for the address check and the loading
 * of the calendar; KQ_ERR_INVALID_DATE for a date that is not "YYYY-MM-DD"
 * (extended message "日期不符合[yyyy-mm-dd]格式规范"); then
 * KQ_ERR_INVALID_PARAMETER for n <= 0 ("[n] 应该大于0"). */
KQ_API int kqi_get_previous_n_trading_dates(const void* request, int request_length, void** reply,
                                            int* reply_length);
/* The n trading dates after a date, in calendar order:
 * instrument.api.GetTradingDatesNextNReq -> instrument.api.GetTradingDatesNextNResp.
 * As kqi_get_previous_n_trading_dates; a date after the last cached date
 * gives none. */
KQ_API int kqi_get_next_n_trading_dates(const void* request, int request_length, void** reply,
                                        int* reply_length);

/* Ticks of the opening call auction (fund-data service):
 * data.fund.api.GetOpenCallAuctionReq -> data.fund.api.GetOpenCallAuctionRsp. */
KQ_API int kqi_get_open_call_auction(const void* request, int request_length, void** reply, int* reply_length);

/* ------------------------------------------------------------------------
 * Stocks: classification, constituents, corporate actions, shareholders
 * (each X: data.fund.api.XReq -> data.fund.api.XRsp)
 * ------------------------------------------------------------------------ */

/* The industries of a classification source: GetIndustryCategory. */
KQ_API int kqi_stk_get_industry_category(const void* request, int request_length, void** reply,
                                         int* reply_length);
/* The stocks of an industry: GetIndustryConstituents. */
KQ_API int kqi_stk_get_industry_constituents(const void* request, int request_length, void** reply,
                                             int* reply_length);
/* The industries of stocks: GetSymbolIndustry. */
KQ_API int kqi_stk_get_symbol_industry(const void* request, int request_length, void** reply, int* reply_length);
/* The sectors of a sector type: GetSectorCategory. */
KQ_API int kqi_stk_get_sector_category(const void* request, int request_length, void** reply, int* reply_length);
/* The stocks of a sector: GetSectorConstituents. */
KQ_API int kqi_stk_get_sector_constituents(const void* request, int request_length, void** reply,
                                           int* reply_length);
/* The sectors of stocks: GetSymbolSector. */
KQ_API int kqi_stk_get_symbol_sector(const void* request, int request_length, void** reply, int* reply_length);
/* The constituents of an index on one day: GetIndexConstituents. */
KQ_API int kqi_stk_get_index_constituents(const void* request, int request_length, void** reply,
                                          int* reply_length);
/* The constituents of an index over a period: GetIndexHistoryConstituents. */
KQ_API int kqi_stk_get_index_history_constituents(const void* request, int request_length, void** reply,
                                                  int* reply_length);
/* Dividends: GetDividend (StockDividend records). */
KQ_API int kqi_stk_get_dividend(const void* request, int request_length, void** reply, int* reply_length);
/* Rights issues: GetRation (StockRation records). Exported under this name,
 * without the kqi_ prefix; C++ also has a container function of the same
 * name (kqfundamentals.h). */
KQ_API int stk_get_ration(const void* request, int request_length, void** reply, int* reply_length);
/* Price adjustment factors: GetAdjFactor. */
KQ_API int kqi_stk_get_adj_factor(const void* request, int request_length, void** reply, int* reply_length);
/* Shareholder counts: GetShareholderNum. */
KQ_API int kqi_stk_get_shareholder_num(const void* request, int request_length, void** reply, int* reply_length);
/* The largest shareholders: GetTopShareholder. */
KQ_API int kqi_stk_get_top_shareholder(const void* request, int request_length, void** reply, int* reply_length);
/* Changes of the share capital: GetShareChange. */
KQ_API int kqi_stk_get_share_change(const void* request, int request_length, void** reply, int* reply_length);

/* ------------------------------------------------------------------------
 * Stocks: financial statements, financial and daily indicators
 * (each X: data.fund.api.XReq -> data.fund.api.XRsp). The *_pt forms ask for
 * several symbols at one date, the others for one symbol over a range.
 * ------------------------------------------------------------------------ */

/* Balance sheets: GetFundamentalsBalance / GetFundamentalsBalancePt. */
KQ_API int kqi_stk_get_fundamentals_balance(const void* request, int request_length, void** reply,
                                            int* reply_length);
KQ_API int kqi_stk_get_fundamentals_balance_pt(const void* request, int request_length, void** reply,
                                               int* reply_length);
/* Cash-flow statements: GetFundamentalsCashflow / GetFundamentalsCashflowPt. */
KQ_API int kqi_stk_get_fundamentals_cashflow(const void* request, int request_length, void** reply,
                                             int* reply_length);
KQ_API int kqi_stk_get_fundamentals_cashflow_pt(const void* request, int request_length, void** reply,
                                                int* reply_length);
/* Income statements: GetFundamentalsIncome / GetFundamentalsIncomePt. */
KQ_API int kqi_stk_get_fundamentals_income(const void* request, int request_length, void** reply,
                                           int* reply_length);
KQ_API int kqi_stk_get_fundamentals_income_pt(const void* request, int request_length, void** reply,
                                              int* reply_length);
/* Prime financial indicators: GetFinancePrime / GetFinancePrimePt. */
KQ_API int kqi_stk_get_finance_prime(const void* request, int request_length, void** reply, int* reply_length);
KQ_API int kqi_stk_get_finance_prime_pt(const void* request, int request_length, void** reply,
                                        int* reply_length);
/* Derived financial indicators: GetFinanceDeriv / GetFinanceDerivPt. */
KQ_API int kqi_stk_get_finance_deriv(const void* request, int request_length, void** reply, int* reply_length);
KQ_API int kqi_stk_get_finance_deriv_pt(const void* request, int request_length, void** reply,
                                        int* reply_length);
/* Daily valuation indicators: GetDailyValuation / GetDailyValuationPt. */
KQ_API int kqi_stk_get_daily_valuation(const void* request, int request_length, void** reply, int* reply_length);
KQ_API int kqi_stk_get_daily_valuation_pt(const void* request, int request_length, void** reply,
                                          int* reply_length);
/* Daily market values: GetDailyMktvalue / GetDailyMktvaluePt. */
KQ_API int kqi_stk_get_daily_mktvalue(const void* request, int request_length, void** reply, int* reply_length);
KQ_API int kqi_stk_get_daily_mktvalue_pt(const void* request, int request_length, void** reply,
                                         int* reply_length);
/* Basic daily indicators: GetDailyBasic / GetDailyBasicPt. */
KQ_API int kqi_stk_get_daily_basic(const void* request, int request_length, void** reply, int* reply_length);
KQ_API int kqi_stk_get_daily_basic_pt(const void* request, int request_length, void** reply, int* reply_length);

/* ------------------------------------------------------------------------
 * Stocks: market activity, cross-border links, audits and forecasts
 * (each X: data.fund.api.XReq -> data.fund.api.XRsp)
 * ------------------------------------------------------------------------ */

/* Stocks with unusual price moves: GetAbnorChangeStocks. */
KQ_API int kqi_stk_abnor_change_stocks(const void* request, int request_length, void** reply, int* reply_length);
/* The branches that traded them: GetAbnorChangeDetail. */
KQ_API int kqi_stk_abnor_change_detail(const void* request, int request_length, void** reply, int* reply_length);
/* Daily quotas of the cross-border links: GetQuotaShszhkInfos. */
KQ_API int kqi_stk_quota_shszhk_infos(const void* request, int request_length, void** reply, int* reply_length);
/* Hong Kong participants' holdings: GetHkInstHoldingDetailInfo. */
KQ_API int kqi_stk_hk_inst_holding_detail_info(const void* request, int request_length, void** reply,
                                               int* reply_length);
/* Hong Kong institutions' total holdings: GetHkInstHoldingInfo. */
KQ_API int kqi_stk_hk_inst_holding_info(const void* request, int request_length, void** reply,
                                        int* reply_length);
/* The ten most active stocks of the links: GetActiveStockTop10ShszhkInfo. */
KQ_API int kqi_stk_active_stock_top10_shszhk_info(const void* request, int request_length, void** reply,
                                                  int* reply_length);
/* Money flows: GetMoneyFlow. */
KQ_API int kqi_stk_get_money_flow(const void* request, int request_length, void** reply, int* reply_length);
/* Audit opinions: GetFinanceAudit. */
KQ_API int kqi_stk_get_finance_audit(const void* request, int request_length, void** reply, int* reply_length);
/* Earnings forecasts: GetFinanceForecast. */
KQ_API int kqi_stk_get_finance_forecast(const void* request, int request_length, void** reply,
                                        int* reply_length);

/* ------------------------------------------------------------------------
 * Futures (each data.fund.api.<request> -> the matching reply)
 * ------------------------------------------------------------------------ */

/* The contracts a continuous contract maps to, day by day:
 * GetContinuousContractsReq -> GetContinuousContractsRsp. */
KQ_API int kqi_fut_get_continuous_contracts(const void* request, int request_length, void** reply,
                                            int* reply_length);
/* Contract terms of futures products: FutGetContractInfoReq -> FutGetContractInfoRsp. */
KQ_API int kqi_fut_get_contract_info(const void* request, int request_length, void** reply, int* reply_length);
/* Member rankings of one contract by one indicator:
 * FutGetTransactionRankingReq -> FutGetTransactionRankingRsp. */
KQ_API int kqi_fut_get_transaction_ranking(const void* request, int request_length, void** reply,
                                           int* reply_length);
/* Member rankings of several contracts and indicators:
 * FutGetTransactionRankingsReq -> FutGetTransactionRankingsRsp. */
KQ_API int kqi_fut_get_transaction_rankings(const void* request, int request_length, void** reply,
                                            int* reply_length);
/* Warehouse receipts of a product:
 * GetWarehouseReceiptReq -> GetWarehouseReceiptRsp. */
KQ_API int kqi_fut_get_warehouse_receipt(const void* request, int request_length, void** reply,
                                         int* reply_length);

/* ------------------------------------------------------------------------
 * Funds (each data.fund.api.<request> -> the matching reply)
 * ------------------------------------------------------------------------ */

/* Net-value adjustment factors: FndGetAdjFactorReq -> FndGetAdjFactorRsp. */
KQ_API int kqi_fnd_get_adj_factor(const void* request, int request_length, void** reply, int* reply_length);
/* Dividends: FndGetDividendReq -> FndGetDividendRsp. */
KQ_API int kqi_fnd_get_dividend(const void* request, int request_length, void** reply, int* reply_length);
/* Share splits: GetSplitReq -> GetSplitRsp. */
KQ_API int kqi_fnd_get_split(const void* request, int request_length, void** reply, int* reply_length);
/* Outstanding shares: GetShareReq -> GetShareRsp. */
KQ_API int kqi_fnd_get_share(const void* request, int request_length, void** reply, int* reply_length);
/* ETF constituents: GetEtfConstituentsReq -> GetEtfConstituentsRsp. */
KQ_API int kqi_fnd_get_etf_components(const void* request, int request_length, void** reply, int* reply_length);
/* Holdings of stocks, bonds and funds, as the request's portfolio_type
 * asks: GetPortfolioReq -> GetPortfolioRsp (all three lists). */
KQ_API int kqi_fnd_get_portfolio(const void* request, int request_length, void** reply, int* reply_length);
/* Daily net values: GetNetValueReq -> GetNetValueRsp. */
KQ_API int kqi_fnd_get_net_value(const void* request, int request_length, void** reply, int* reply_length);

/* ------------------------------------------------------------------------
 * Convertible bonds (each data.fund.api.<request> -> the matching reply)
 * ------------------------------------------------------------------------ */

/* Conversion-price history: GetConversionPriceReq -> GetConversionPriceRsp. */
KQ_API int kqi_bnd_get_conversion_price(const void* request, int request_length, void** reply,
                                        int* reply_length);
/* Call (early redemption) events: GetCallInfoReq -> GetCallInfoRsp. */
KQ_API int kqi_bnd_get_call_info(const void* request, int request_length, void** reply, int* reply_length);
/* Put (holder resale) events: GetPutInfoReq -> GetPutInfoRsp. */
KQ_API int kqi_bnd_get_put_info(const void* request, int request_length, void** reply, int* reply_length);
/* Changes of the outstanding amount: GetAmountChangeReq -> GetAmountChangeRsp. */
KQ_API int kqi_bnd_get_amount_change(const void* request, int request_length, void** reply, int* reply_length);
/* Daily analysis values: GetAnalysisReq -> GetAnalysisRsp. */
KQ_API int kqi_bnd_get_analysis(const void* request, int request_length, void** reply, int* reply_length);

#endif /* KQFUNDAPI_H */
