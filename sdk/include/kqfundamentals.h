/*
 * kqfundamentals.h - fundamentals and reference data for C++ strategies:
 * instruments, the trading calendar, stock, futures, fund and bond data as
 * arrays of the records of kqfunddef.h or as tables of named columns.
 * C++ only; the same queries in protobuf-bytes form are in kqfundapi.h.
 *
 * Every function builds the request from its arguments, makes the call on
 * the caller's thread (blocking it while transient failures are retried, up
 * to 1025 counted attempts 1000 ms apart) and returns a new container that
 * the caller owns and frees with release() (kqcontainers.h). It never
 * throws, and returns NULL only when not even the container could be
 * allocated.
 *
 * - status() is KQ_OK, or the code of the failed call (the codes of
 *   kqfundapi.h: discovery's code, KQ_ERR_NOT_SUPPORT when the platform lists
 *   no address for the service, KQ_ERR_PARSE_NETWORK_MESSAGE when its reply
 *   does not parse, KQ_ERR_CALL_FUNDAMENTAL_SERVICE or the mapped
 *   failure); errer_msg() is then kqi_get_ext_errormsg() as the
 *   failure left it, and the container holds nothing. KQ_ERR_PARSE_MESSAGE
 *   when memory ran out while the records were made.
 * - On success an array holds one record per record of the reply, in the
 *   reply's order (count() 0 for an empty reply).
 *
 * Arguments: a text argument (const char*) may be NULL, which leaves its
 * request field empty; a text goes to the service as written (dates,
 * symbols and codes are the service's to check). A "list" argument is a
 * comma-separated list: each non-empty piece becomes one entry, in order,
 * blanks kept ("a,,b," sends "a" and "b"). Numbers and flags are sent as
 * given (0 and false travel as absent).
 */
#ifndef KQFUNDAMENTALS_H
#define KQFUNDAMENTALS_H

#ifdef __cplusplus

#include "kqcontainers.h"
#include "kqcsdk.h"

/* ------------------------------------------------------------------------
 * Instruments and trading calendar (the instrument service)
 * ------------------------------------------------------------------------ */

/* Static information of instruments by security types, exchanges (list) and
 * symbols (list). */
KQ_CXX_API DataArray<SymbolInfo>* get_symbol_infos(long long sec_type1, long long sec_type2, const char* exchanges,
                                                   const char* symbols);
/* Instruments with their data on trade_date. */
KQ_CXX_API DataArray<SymbolContent>* get_symbols_by_date(long long sec_type1, long long sec_type2,
                                                         const char* exchanges, const char* symbols,
                                                         bool skip_suspended, bool skip_st, const char* trade_date);
/* One instrument's daily data from start_date to end_date. */
KQ_CXX_API DataArray<SymbolContent>* get_history_symbol(const char* symbol, const char* start_date,
                                                        const char* end_date);
/* Trading and auction sessions of symbols (list); no date is sent. */
KQ_CXX_API DataArray<TradingSession>* get_trading_session(const char* symbols);
/* Days left to the expiry of contracts (list) over a date range, in trading
 * days when by_trading_days is set. */
KQ_CXX_API DataArray<ContractExpireRestDays>* get_contract_expire_rest_days(const char* symbols,
                                                                            const char* start_date,
                                                                            const char* end_date,
                                                                            bool by_trading_days);
/* The trading calendar of an exchange from start_year to end_year. Does not
 * touch the cached calendar of the two functions below. */
KQ_CXX_API DataArray<TradingDateContent>* get_trading_dates_by_year(const char* exchange, int start_year,
                                                                    int end_year);
/* The n trading dates before / after date ("YYYY-MM-DD") as "YYYY-MM-DD"
 * texts in calendar order, from the cached calendar (as
 * kqi_get_previous_n_trading_dates, kqfundapi.h; exchange is not used).
 * status() KQ_ERR_INVALID_DATE for a date that is not a date,
 * KQ_ERR_INVALID_PARAMETER for n <= 0. */
KQ_CXX_API DataArray<char[LEN_ISO_DATATIME]>* get_previous_n_trading_dates(const char* exchange, const char* date,
                                                                           int n);
KQ_CXX_API DataArray<char[LEN_ISO_DATATIME]>* get_next_n_trading_dates(const char* exchange, const char* date,
                                                                       int n);
/* Ticks of the opening call auction of symbols (list) on trade_date (the
 * fund-data service). The order-queue blocks of the ticks are freed by
 * release(). */
KQ_CXX_API DataArray<Tick>* get_open_call_auction(const char* symbols, const char* trade_date);

/* ------------------------------------------------------------------------
 * Stocks: classification, constituents, corporate actions, shareholders
 * ------------------------------------------------------------------------ */

KQ_CXX_API DataArray<StkIndustryCategory>* stk_get_industry_category(const char* source, int level);
KQ_CXX_API DataArray<StkIndustryConstituent>* stk_get_industry_constituents(const char* industry_code,
                                                                            const char* date);
/* symbols: list. */
KQ_CXX_API DataArray<StkSymbolIndustry>* stk_get_symbol_industry(const char* symbols, const char* source, int level,
                                                                 const char* date);
KQ_CXX_API DataArray<StkIndexConstituent>* stk_get_index_constituents(const char* index, const char* trade_date);
/* Sends no date_type (use kqi_stk_get_dividend for it). */
KQ_CXX_API DataArray<StkDividend>* stk_get_dividend(const char* symbol, const char* start_date, const char* end_date);
KQ_CXX_API DataArray<StkAdjFactor>* stk_get_adj_factor(const char* symbol, const char* start_date,
                                                       const char* end_date, const char* base_date);
/* The three sector queries send no date. */
KQ_CXX_API DataArray<StkSectorCategory>* stk_get_sector_category(const char* sector_type);
KQ_CXX_API DataArray<StkSectorConstituent>* stk_get_sector_constituents(const char* sector_code);
/* symbols: list. */
KQ_CXX_API DataArray<StkSymbolSector>* stk_get_symbol_sector(const char* symbols, const char* sector_type);
KQ_CXX_API DataArray<StkRation>* stk_get_ration(const char* symbol, const char* start_date, const char* end_date);
KQ_CXX_API DataArray<StkShareholderNum>* stk_get_shareholder_num(const char* symbol, const char* start_date,
                                                                 const char* end_date);
KQ_CXX_API DataArray<StkShareholder>* stk_get_top_shareholder(const char* symbol, const char* start_date,
                                                              const char* end_date, bool tradable_holder);
KQ_CXX_API DataArray<StkShareChange>* stk_get_share_change(const char* symbol, const char* start_date,
                                                           const char* end_date);

/* ------------------------------------------------------------------------
 * Stocks: financial statements, financial and daily indicators as tables
 *
 * One row per record of the reply, in the reply's order; the table stands
 * on its first row. A row's columns are its record's key columns, then one
 * column per item the service sent (whether or not it was asked for in
 * fields); an item named like a key column is dropped, the key column keeps
 * the record's own value. Key columns:
 *   statements (balance, cashflow, income)   symbol, pub_date, rpt_date
 *   financial indicators (prime, deriv)      those three, rpt_type, data_type
 *   daily indicators (valuation, mktvalue,   symbol, trade_date
 *     basic)
 * Dates are "YYYY-MM-DD" in China time (empty when the service sent none),
 * rpt_type and data_type decimal. A failed call gives a table without rows.
 *
 * The range forms ask for one symbol (not split at commas) from start_date
 * to end_date; the _pt forms for symbols (list) at one date. fields: list
 * of the items wanted; rpt_type, data_type: the service's codes.
 * ------------------------------------------------------------------------ */

KQ_CXX_API DataSet* stk_get_fundamentals_balance(const char* symbol, const char* fields, int rpt_type, int data_type,
                                                 const char* start_date, const char* end_date);
KQ_CXX_API DataSet* stk_get_fundamentals_balance_pt(const char* symbols, const char* fields, int rpt_type,
                                                    int data_type, const char* date);
KQ_CXX_API DataSet* stk_get_fundamentals_cashflow(const char* symbol, const char* fields, int rpt_type, int data_type,
                                                  const char* start_date, const char* end_date);
KQ_CXX_API DataSet* stk_get_fundamentals_cashflow_pt(const char* symbols, const char* fields, int rpt_type,
                                                     int data_type, const char* date);
KQ_CXX_API DataSet* stk_get_fundamentals_income(const char* symbol, const char* fields, int rpt_type, int data_type,
                                                const char* start_date, const char* end_date);
KQ_CXX_API DataSet* stk_get_fundamentals_income_pt(const char* symbols, const char* fields, int rpt_type,
                                                   int data_type, const char* date);
KQ_CXX_API DataSet* stk_get_finance_prime(const char* symbol, const char* fields, int rpt_type, int data_type,
                                          const char* start_date, const char* end_date);
KQ_CXX_API DataSet* stk_get_finance_prime_pt(const char* symbols, const char* fields, int rpt_type, int data_type,
                                             const char* date);
KQ_CXX_API DataSet* stk_get_finance_deriv(const char* symbol, const char* fields, int rpt_type, int data_type,
                                          const char* start_date, const char* end_date);
KQ_CXX_API DataSet* stk_get_finance_deriv_pt(const char* symbols, const char* fields, int rpt_type, int data_type,
                                             const char* date);
KQ_CXX_API DataSet* stk_get_daily_valuation(const char* symbol, const char* fields, const char* start_date,
                                            const char* end_date);
KQ_CXX_API DataSet* stk_get_daily_valuation_pt(const char* symbols, const char* fields, const char* trade_date);
KQ_CXX_API DataSet* stk_get_daily_mktvalue(const char* symbol, const char* fields, const char* start_date,
                                           const char* end_date);
KQ_CXX_API DataSet* stk_get_daily_mktvalue_pt(const char* symbols, const char* fields, const char* trade_date);
KQ_CXX_API DataSet* stk_get_daily_basic(const char* symbol, const char* fields, const char* start_date,
                                        const char* end_date);
KQ_CXX_API DataSet* stk_get_daily_basic_pt(const char* symbols, const char* fields, const char* trade_date);

/* ------------------------------------------------------------------------
 * Stocks: market activity, cross-border links, audits and forecasts
 * ------------------------------------------------------------------------ */

/* symbols, change_types: lists; no fields are sent. */
KQ_CXX_API DataArray<StkAbnorChangeStocks>* stk_abnor_change_stocks(const char* symbols, const char* change_types,
                                                                    const char* trade_date);
KQ_CXX_API DataArray<StkAbnorChangeDetail>* stk_abnor_change_detail(const char* symbols, const char* change_types,
                                                                    const char* trade_date);
/* types: list; count is sent when above 0. */
KQ_CXX_API DataArray<StkQuotaShszhkInfos>* stk_quota_shszhk_infos(const char* types, const char* start_date,
                                                                  const char* end_date, int count);
/* symbols: list. */
KQ_CXX_API DataArray<StkHkInstHoldingDetailInfo>* stk_hk_inst_holding_detail_info(const char* symbols,
                                                                                  const char* trade_date);
KQ_CXX_API DataArray<StkHkInstHoldingInfo>* stk_hk_inst_holding_info(const char* symbols, const char* trade_date);
/* types: list. */
KQ_CXX_API DataArray<StkActiveStockTop10ShszhkInfo>* stk_active_stock_top10_shszhk_info(const char* types,
                                                                                        const char* trade_date);
/* The three below send symbols as one text, commas included. */
KQ_CXX_API DataArray<StkMoneyFlowRecord>* stk_get_money_flow(const char* symbols, const char* trade_date);
KQ_CXX_API DataArray<StkFinanceAuditRecord>* stk_get_finance_audit(const char* symbols, const char* date,
                                                                   const char* rpt_date);
KQ_CXX_API DataArray<StkFinanceForecastRecord>* stk_get_finance_forecast(const char* symbols, const char* rpt_type,
                                                                         const char* date);

/* ------------------------------------------------------------------------
 * Futures
 * ------------------------------------------------------------------------ */

KQ_CXX_API DataArray<FutContinuousContractsInfo>* fut_get_continuous_contracts(const char* csymbol,
                                                                               const char* start_date,
                                                                               const char* end_date);
/* product_codes: list. */
KQ_CXX_API DataArray<FutContractInfo>* fut_get_contract_info(const char* product_codes);
/* indicator NULL sends "volume" (an empty text sends none). */
KQ_CXX_API DataArray<FutTransactionRanking>* fut_get_transaction_ranking(const char* symbol, const char* trade_date,
                                                                         const char* indicator);
/* symbols, indicators: lists; indicators NULL sends the one indicator
 * "volume". */
KQ_CXX_API DataArray<FutTransactionRankings>* fut_get_transaction_rankings(const char* symbols,
                                                                           const char* trade_date,
                                                                           const char* indicators);
KQ_CXX_API DataArray<FutWarehouseReceiptInfo>* fut_get_warehouse_receipt(const char* product_code,
                                                                         const char* start_date,
                                                                         const char* end_date);

/* ------------------------------------------------------------------------
 * Funds
 * ------------------------------------------------------------------------ */

KQ_CXX_API DataArray<FndAdjFactorInfo>* fnd_get_adj_factor(const char* fund, const char* start_date,
                                                           const char* end_date, const char* base_date);
/* fnd_get_dividend and fnd_get_split send no date_type. */
KQ_CXX_API DataArray<FndDividendInfo>* fnd_get_dividend(const char* fund, const char* start_date,
                                                        const char* end_date);
KQ_CXX_API DataArray<FndSplitInfo>* fnd_get_split(const char* fund, const char* start_date, const char* end_date);
KQ_CXX_API DataArray<FndShareRecord>* fnd_get_share(const char* fund, const char* start_date, const char* end_date);
KQ_CXX_API DataArray<FndEtfConstituents>* fnd_get_etf_constituents(const char* etf);
/* A fund's holdings of stocks ("stk"), bonds ("bnd") and funds ("fnd"):
 * each makes its own call and reads its own list of the reply. */
KQ_CXX_API DataArray<FndPortfolioStockInfo>* fnd_get_stock_portfolio(const char* fund, int report_type,
                                                                     const char* start_date, const char* end_date);
KQ_CXX_API DataArray<FndPortfolioBondInfo>* fnd_get_bond_portfolio(const char* fund, int report_type,
                                                                   const char* start_date, const char* end_date);
KQ_CXX_API DataArray<FndPortfolioFundInfo>* fnd_get_fund_portfolio(const char* fund, int report_type,
                                                                   const char* start_date, const char* end_date);
KQ_CXX_API DataArray<FndNetValueInfo>* fnd_get_net_value(const char* fund, const char* start_date,
                                                         const char* end_date);

/* ------------------------------------------------------------------------
 * Convertible bonds (no date_type is sent; the amount changes send no
 * change_type either)
 * ------------------------------------------------------------------------ */

KQ_CXX_API DataArray<BndConversionPrice>* bnd_get_conversion_price(const char* symbol, const char* start_date,
                                                                   const char* end_date);
KQ_CXX_API DataArray<BndCallInfo>* bnd_get_call_info(const char* symbol, const char* start_date, const char* end_date);
KQ_CXX_API DataArray<BndPutInfo>* bnd_get_put_info(const char* symbol, const char* start_date, const char* end_date);
KQ_CXX_API DataArray<BndAmountChange>* bnd_get_amount_change(const char* symbol, const char* start_date,
                                                             const char* end_date);
KQ_CXX_API DataArray<BndAnalysisRecord>* bnd_get_analysis(const char* symbol, const char* start_date,
                                                          const char* end_date);

#endif /* __cplusplus */

#endif /* KQFUNDAMENTALS_H */
