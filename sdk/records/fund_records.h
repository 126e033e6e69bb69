// The element records of the fundamentals and reference-data queries as
// tables: which message each record is filled from, by which converter, and
// member by member how (kqfunddef.h declares the records themselves).
//
// A member list is KQ_FIELDS_<record>(T, D, N), in the record's order:
//   T(m)  the message's string m, cut to fit the member
//   D(m)  the message's Timestamp m as its China-time date (utc2strdate)
//   N(m)  the message's number or flag m, copied
// Every member carries the message field of its own name; what a record
// leaves out of its message is simply not listed.
#pragma once

#include "kqdef.h"

#include "fund.bnd.service.pb.h"
#include "fund.fnd.service.pb.h"
#include "fund.fut.service.pb.h"
#include "fund.stk.service.pb.h"
#include "instrument.service.pb.h"

// ---------------------------------------------------------------------------
// Instruments and trading calendar
// ---------------------------------------------------------------------------

// Not sec_type3, cutime, old_board.
#define KQ_FIELDS_SymbolInfo(T, D, N)                                                                       \
  T(symbol) N(sec_type1) N(sec_type2) N(board) T(exchange) T(sec_id) T(sec_name) T(sec_abbr) N(price_tick) \
  N(trade_n) D(listed_date) D(delisted_date) T(underlying_symbol) T(option_type) N(option_margin_ratio1)    \
  N(option_margin_ratio2) T(call_or_put) D(conversion_start_date) D(update_time) N(sec_type)               \
  T(delisting_begin_date)

// The nested info is converted as a SymbolInfo on its own (see
// copy_msg_to_symbol_content); the other fields of the message are not kept.
#define KQ_FIELDS_SymbolContent(T, D, N)                                                                  \
  D(trade_date) N(is_adjusted) N(is_suspended) N(position) N(settle_price) N(pre_settle) N(pre_close)    \
  N(upper_limit) N(lower_limit) N(turn_rate) N(adj_factor) N(margin_ratio) N(conversion_price)          \
  N(exercise_price) N(multiplier) N(is_st)

// Each of the four members is a date taken from a Timestamp through utc2strdate. A Timestamp that
// is absent from the message has seconds 0, so its member stays an empty string in the record that
// the generated converter zeroed first.
#define KQ_FIELDS_TradingDateContent(T, D, N) D(date) D(trade_date) D(next_trade_date) D(pre_trade_date)

// All three members use T, date and days_to_expire included. The record therefore receives the
// message's strings, cut to fit, rather than a converted date or a number.
#define KQ_FIELDS_ContractExpireRestDays(T, D, N) T(date) T(symbol) T(days_to_expire)

// ---------------------------------------------------------------------------
// Stocks: classification, constituents, corporate actions, shareholders
// ---------------------------------------------------------------------------

#define KQ_FIELDS_StkIndustryCategory(T, D, N) T(industry_code) T(industry_name)
// date_in and date_out both go through D. A constituent whose date_out Timestamp is absent or has
// seconds <= 0 keeps an empty date_out after the memset.
#define KQ_FIELDS_StkIndustryConstituent(T, D, N) \
  T(industry_code) T(industry_name) T(symbol) T(sec_name) D(date_in) D(date_out)
// Each name here must be both a member of the record and an accessor of the message. The generated
// converter expands T(symbol) to copy_text(rec.symbol, msg.symbol()), so a name present on only
// one side stops the converter file from compiling.
#define KQ_FIELDS_StkSymbolIndustry(T, D, N) T(symbol) T(sec_name) T(industry_code) T(industry_name)
// This is the sector counterpart of StkIndustryCategory: two text members, each cut to fit and
// always terminated.
#define KQ_FIELDS_StkSectorCategory(T, D, N) T(sector_code) T(sector_name)
// This is the sector counterpart of StkIndustryConstituent, but it has no entry or exit dates, so
// only the four texts are filled.
#define KQ_FIELDS_StkSectorConstituent(T, D, N) T(sector_code) T(sector_name) T(symbol) T(sec_name)
// This holds the same four texts as StkSectorConstituent, listed in the record's own member order,
// which puts the symbol first.
#define KQ_FIELDS_StkSymbolSector(T, D, N) T(symbol) T(sec_name) T(sector_code) T(sector_name)
// weight and the two market values are plain assignments, rec.m = msg.m(), so any conversion
// between the message's type and the member's type is the ordinary implicit one.
#define KQ_FIELDS_StkIndexConstituent(T, D, N) \
  T(index) T(symbol) N(weight) N(market_value_total) N(market_value_circ) D(trade_date)
// Not db_id.
#define KQ_FIELDS_StkDividend(T, D, N)                                                                \
  T(symbol) T(scheme_type) D(pub_date) D(ex_date) D(equity_reg_date) D(cash_pay_date) D(share_acct_date) \
  D(share_lst_date) N(cash_af_tax) N(cash_bf_tax) N(bonus_ratio) N(convert_ratio) D(base_date)           \
  N(base_share) T(dvd_target)
// The three dates go through utc2strdate, while the ratio and the price are copied as numbers.
#define KQ_FIELDS_StkRation(T, D, N) \
  T(symbol) D(pub_date) D(equity_reg_date) D(ex_date) N(ration_ratio) N(ration_price)
// No symbol or other text is listed. The record is filled only from trade_date and the four factor
// fields, and every other byte stays zero from the memset.
#define KQ_FIELDS_StkAdjFactor(T, D, N) \
  D(trade_date) N(adj_factor_bwd) N(adj_factor_bwd_acc) N(adj_factor_fwd) N(adj_factor_fwd_acc)
// Only pub_date and expiry_date are dates. The nine share counts that follow are plain assignments
// from the message.
#define KQ_FIELDS_StkShareholderNum(T, D, N)                                                              \
  T(symbol) T(sec_name) D(pub_date) D(expiry_date) N(total_share) N(total_share_a) N(total_share_b)       \
  N(total_share_h) N(other_share) N(total_share_pfd) N(total_share_mgn) N(total_share_no_mgn)
// holder_rank and the share figures are numbers. holder_type, holder_attr and share_type are
// copied as text, cut to fit their members.
#define KQ_FIELDS_StkShareholder(T, D, N)                                                                 \
  T(symbol) T(sec_name) D(pub_date) D(expiry_date) T(holder_name) N(holder_rank) T(holder_type)           \
  T(holder_attr) T(share_type) N(share_num) N(share_ratio1) N(share_ratio2) N(share_pledge) N(share_freeze)
// Only pub_date, chg_date and the final share_list_date use D. To add a member, it has to be
// declared in the record and generated in the message under the same name before it is listed
// here.
#define KQ_FIELDS_StkShareChange(T, D, N)                                                                 \
  T(symbol) T(company_name) D(pub_date) D(chg_date) T(chg_reason) T(chg_event) N(share_total)             \
  N(share_total_nlf) N(share_prom) N(share_prom_state) N(share_state) N(share_state_lp) N(share_prom_soc) \
  N(share_dc_lp) N(share_os_lp) N(share_prom_other) N(share_rs) N(share_rs_state) N(share_rs_dc_lp)      \
  N(share_rs_state_lp) N(share_rs_soc_lp) N(share_rs_os_lp) N(share_emp_nlf) N(share_pfd_nlf)           \
  N(share_oth_nlf) N(share_circ) N(share_ttl_unl) N(share_a_unl) N(share_b_unl) N(share_h_unl)          \
  N(share_oth_unl) N(share_ttl_ltd) N(share_gen_ltd) N(share_state_ltd) N(share_state_lp_ltd)           \
  N(share_oth_dc_ltd) N(share_nst_dc_lp_ltd) N(share_dc_np_ltd) N(share_forn_ltd) N(share_os_lp_ltd)    \
  N(share_os_np_ltd) N(share_lk_ltd) N(share_gm_ltd) N(share_plc_lp_ltd) N(share_plc_si_ltd)            \
  N(share_plc_lp_gen_ltd) N(share_plc_fnd_ltd) N(share_a_ltd) N(share_b_ltd) N(share_h_ltd)             \
  N(share_oth_ltd) D(share_list_date)

// ---------------------------------------------------------------------------
// Stocks: market activity, cross-border links, audits and forecasts
// ---------------------------------------------------------------------------

#define KQ_FIELDS_StkAbnorChangeStocks(T, D, N)                                                          \
  T(symbol) D(trade_date) T(change_type) T(change_type_name) D(abnor_start_date) D(abnor_end_date)      \
  N(close) N(cum_volume) N(cum_amount) N(prc_change_rate) N(avg_turn_rate) N(stat_value)
// stat_days is copied as text, while side and rank are copied as numbers.
#define KQ_FIELDS_StkAbnorChangeDetail(T, D, N) \
  T(symbol) T(change_type) D(trade_date) N(side) T(sales_dept) N(buy_amount) N(sell_amount) N(rank) T(stat_days)
// type is copied as text. The quota, balance, volume and exchange-rate fields are plain numeric
// assignments.
#define KQ_FIELDS_StkQuotaShszhkInfos(T, D, N)                                                          \
  T(type) D(trade_date) N(daily_quota) N(day_balance) N(day_used) N(day_used_rate) N(day_buy_amount)    \
  N(day_buy_volume) N(day_sell_amount) N(day_sell_volume) N(day_net_amount) N(settle_exrate_buy)        \
  N(settle_exrate_sell)
// This is the per-participant holding. StkHkInstHoldingInfo below carries the cumulative figures
// for the same symbol and date.
#define KQ_FIELDS_StkHkInstHoldingDetailInfo(T, D, N) \
  T(symbol) D(trade_date) T(sec_name) T(participant_name) N(share_holding) N(shares_rate)
// This carries the cumulative holding and rate. Apart from the shared texts and date it has no
// member in common with the detail record above.
#define KQ_FIELDS_StkHkInstHoldingInfo(T, D, N) \
  T(symbol) D(trade_date) T(sec_name) N(cum_share_holding) N(cum_shares_rate)
// currency is listed last as text. rank and cum_number_of_times are copied as numbers like the
// amounts.
#define KQ_FIELDS_StkActiveStockTop10ShszhkInfo(T, D, N)                                                \
  T(symbol) D(trade_date) N(rank) T(type) T(sec_name) N(close) N(price_range) N(buy_amount)             \
  N(sell_amount) N(total_amount) N(stock_total_amount) N(transaction_rate) N(market_value_total)        \
  N(cum_number_of_times) T(currency)
// trade_date is T here, not D. The member receives the message's trade_date string, cut to fit,
// instead of a utc2strdate date from a Timestamp.
#define KQ_FIELDS_StkMoneyFlowRecord(T, D, N)                                                           \
  T(symbol) T(trade_date) N(main_in) N(main_out) N(main_net_in) N(main_net_in_rate) N(super_in)         \
  N(super_out) N(super_net_in) N(super_net_in_rate) N(large_in) N(large_out) N(large_net_in)            \
  N(large_net_in_rate) N(mid_in) N(mid_out) N(mid_net_in) N(mid_net_in_rate) N(small_in) N(small_out)  \
  N(small_net_in) N(small_net_in_rate)
// Every member is T, the pub, report and audit dates included. Long texts such as
// audit_opinion_text are cut to the size of their member and always terminated.
#define KQ_FIELDS_StkFinanceAuditRecord(T, D, N)                                                        \
  T(symbol) T(pub_date) T(first_pub_date) T(rpt_date) T(audit_date) T(acct_standard) T(acct_agency)     \
  T(cpa) T(audit_opinion) T(audit_opinion_code) T(audit_no) T(audit_opinion_text)
// The date fields are T, so they keep the message's text. is_change is a flag copied by
// assignment, and the amounts and percentages are numbers.
#define KQ_FIELDS_StkFinanceForecastRecord(T, D, N)                                                     \
  T(symbol) T(pub_date) T(begin_date) T(end_date) T(rpt_type) T(fcst_type) T(fcst_field)                \
  N(fcst_amount_max) N(fcst_amount_min) N(amount_ly) N(increase_pct_max) N(increase_pct_min)            \
  T(fcst_content) T(ann_fcst_amount_unit) N(ann_fcst_amount_max) N(ann_fcst_amount_min)                 \
  N(ann_amount_ly) N(ann_increase_max) N(ann_increase_min) N(is_change) T(change_reason)

// ---------------------------------------------------------------------------
// Futures
// ---------------------------------------------------------------------------

#define KQ_FIELDS_FutContinuousContractsInfo(T, D, N) T(symbol) D(trade_date)
// multiplier is the only N member. price_tick, minimum_margin, last_trade_date and the other
// descriptive fields are copied as text.
#define KQ_FIELDS_FutContractInfo(T, D, N)                                                              \
  T(product_name) T(product_code) T(underlying_symbol) N(multiplier) T(trade_unit) T(price_unit)        \
  T(price_tick) T(delivery_month) T(trade_time) T(price_range) T(minimum_margin) T(last_trade_date)     \
  T(delivery_date) T(delivery_method) T(exchange_name) T(exchange)
// ranking_change_is_null is copied as a plain flag like the other N members. No date member is
// filled from anything but trade_date.
#define KQ_FIELDS_FutTransactionRanking(T, D, N)                                                        \
  T(symbol) D(trade_date) T(member_name) N(indicator_number) N(indicator_change) N(ranking)             \
  N(ranking_change) N(ranking_change_is_null)
// This reuses the whole FutTransactionRanking list and appends indicator. Any change to that list
// therefore also applies here, and both records and both messages must carry every member it
// names.
#define KQ_FIELDS_FutTransactionRankings(T, D, N) KQ_FIELDS_FutTransactionRanking(T, D, N) T(indicator)
// trade_date is the only date. warrant_unit and warehouse are texts, and the inventory and
// capacity figures with their changes are numbers.
#define KQ_FIELDS_FutWarehouseReceiptInfo(T, D, N)                                                      \
  D(trade_date) T(exchange) T(exchange_name) T(product_code) T(product_name) N(on_warrant)              \
  T(warrant_unit) T(warehouse) N(future_inventory) N(future_inventory_change) N(warehouse_capacity)     \
  N(warehouse_capacity_change) N(inventory_subtotal) N(inventory_subtotal_change) N(effective_forecast) \
  N(premium)

// ---------------------------------------------------------------------------
// Funds
// ---------------------------------------------------------------------------

#define KQ_FIELDS_FndAdjFactorInfo(T, D, N) D(trade_date) N(adj_factor_bwd_acc) N(adj_factor_fwd)
// Not db_id.
#define KQ_FIELDS_FndDividendInfo(T, D, N)                                                              \
  T(fund) D(pub_date) T(event_progress) N(dvd_ratio) D(dvd_base_date) D(rt_reg_date) D(ex_act_date)     \
  D(ex_dvd_date) D(pay_dvd_date) D(trans_dvd_date) D(reinvest_cfm_date) D(ri_shr_arr_date)              \
  D(ri_shr_rdm_date) N(earn_distr) N(cash_pay) N(base_unit_nv) T(dvd_target)
// Not db_id.
#define KQ_FIELDS_FndSplitInfo(T, D, N)                                                                 \
  T(fund) D(pub_date) T(split_type) N(split_ratio) D(base_date) D(ex_date) D(share_change_reg_date)     \
  D(nv_split_pub_date) D(rt_reg_date) D(ex_date_close)
// trade_date and pub_date are T, so they stay the message's strings. share is the only number.
#define KQ_FIELDS_FndShareRecord(T, D, N) T(fund) T(trade_date) T(pub_date) N(share)
// cash_subs_type is copied as text. amount, cash_subs_sum and cash_premium_rate are numbers.
#define KQ_FIELDS_FndEtfConstituents(T, D, N) \
  T(etf) T(etf_name) D(trade_date) T(symbol) N(amount) T(cash_subs_type) N(cash_subs_sum) N(cash_premium_rate)
// This list is the base of PortfolioFundInfo, which is identical to it, and of PortfolioStockInfo,
// which extends it. Editing it changes all three converters.
#define KQ_FIELDS_FndPortfolioBondInfo(T, D, N) \
  T(fund) T(fund_name) D(pub_date) D(period_end) T(symbol) T(sec_name) N(hold_share) N(hold_value) N(nv_rate)
// The list is identical to the bond one. The fund record and message must therefore carry every
// member that PortfolioBondInfo lists.
#define KQ_FIELDS_FndPortfolioFundInfo(T, D, N) KQ_FIELDS_FndPortfolioBondInfo(T, D, N)
// This is the bond list followed by two share-rate numbers. The two rates come last because the
// list follows the record's member order.
#define KQ_FIELDS_FndPortfolioStockInfo(T, D, N) \
  KQ_FIELDS_FndPortfolioBondInfo(T, D, N) N(ttl_share_rate) N(circ_share_rate)
// fund is text and trade_date a date. The three net values are plain numeric copies.
#define KQ_FIELDS_FndNetValueInfo(T, D, N) T(fund) D(trade_date) N(unit_nv) N(unit_nv_accu) N(unit_nv_adj)

// ---------------------------------------------------------------------------
// Convertible bonds
// ---------------------------------------------------------------------------

#define KQ_FIELDS_BndConversionPrice(T, D, N)                                                          \
  D(pub_date) D(effective_date) D(execution_date) N(conversion_price) N(conversion_rate)               \
  N(conversion_volume) N(conversion_amount_total) N(bond_float_amount_remain) T(event_type)            \
  T(change_reason)
// No symbol is listed. Four dates, two texts and three numbers make up the record, with
// interest_included copied by assignment.
#define KQ_FIELDS_BndCallInfo(T, D, N)                                                                 \
  D(pub_date) D(call_date) D(record_date) D(cash_date) T(call_type) T(call_reason) N(call_price)       \
  N(call_amount) N(interest_included)
// This is the put counterpart of BndCallInfo, with a start and an end date in place of call_date
// and record_date.
#define KQ_FIELDS_BndPutInfo(T, D, N)                                                                  \
  D(pub_date) D(put_start_date) D(put_end_date) D(cash_date) T(put_reason) N(put_price) N(put_amount)  \
  N(interest_included)
// change_type sits between the two dates in the record's order. Both amounts are copied as
// numbers.
#define KQ_FIELDS_BndAmountChange(T, D, N) \
  D(pub_date) T(change_type) D(change_date) N(change_amount) N(remain_amount)
// trade_date is T, like StkMoneyFlowRecord, so it keeps the message's text. All the valuation,
// premium and dilution fields are numbers.
#define KQ_FIELDS_BndAnalysisRecord(T, D, N)                                                           \
  T(symbol) T(trade_date) N(cnv_value) N(cnv_premium) N(cnv_premium_rate) N(arbitrage) N(cur_yield)    \
  N(pure_value_cb) N(pure_value_csi) N(pure_premium) N(pure_premium_rate) N(floor_premium_rate)        \
  N(cnv_dil_rate) N(circ_dil_rate)

// ---------------------------------------------------------------------------
// Which message fills which record, and the converter that does it. The
// records whose member list says everything (all but SymbolContent and
// TradingSession, converted by hand) are expanded from here.
// X(record, message, converter)
// ---------------------------------------------------------------------------

#define KQ_FUND_LISTED_RECORDS(X)                                                                          \
  X(SymbolInfo, instrument::api::SymbolInfo, copy_msg_to_symbol_info)                                     \
  X(TradingDateContent, instrument::api::TradingDate, copy_msg_to_trading_date_content)                   \
  X(ContractExpireRestDays, instrument::api::ContractExpireRestDays, copy_msg_to_contract_expire_rest_days) \
  X(StkIndustryCategory, data::fund::api::IndustryCategory, copy_msg_to_industry_category)                \
  X(StkIndustryConstituent, data::fund::api::IndustryConstituent, copy_msg_to_industry_constituent)       \
  X(StkSymbolIndustry, data::fund::api::SymbolIndustry, copy_msg_to_symbol_industry)                      \
  X(StkSectorCategory, data::fund::api::SectorCategory, copy_msg_to_sector_category)                      \
  X(StkSectorConstituent, data::fund::api::SectorConstituent, copy_msg_to_sector_constituent)             \
  X(StkSymbolSector, data::fund::api::SymbolSector, copy_msg_to_symbol_sector)                            \
  X(StkIndexConstituent, data::fund::api::IndexConstituent, copy_msg_to_index_constituent)                \
  X(StkDividend, data::fund::api::StockDividend, copy_msg_to_stock_dividend)                              \
  X(StkRation, data::fund::api::StockRation, copy_msg_to_stock_ration)                                    \
  X(StkAdjFactor, data::fund::api::AdjFactor, copy_msg_to_stk_adjfactor)                                  \
  X(StkShareholderNum, data::fund::api::ShareholderNum, copy_msg_to_shareholder_num)                      \
  X(StkShareholder, data::fund::api::Shareholder, copy_msg_to_shareholder)                                \
  X(StkShareChange, data::fund::api::ShareChange, copy_msg_to_share_change)                               \
  X(StkAbnorChangeStocks, data::fund::api::AbnorChangeStocks, copy_msg_to_abnor_change_stocks)            \
  X(StkAbnorChangeDetail, data::fund::api::AbnorChangeDetail, copy_msg_to_abnor_change_detail)            \
  X(StkQuotaShszhkInfos, data::fund::api::QuotaShszhkInfos, copy_msg_to_quota_shszhk_infos)               \
  X(StkHkInstHoldingDetailInfo, data::fund::api::HkInstHoldingDetailInfo, copy_msg_to_hk_inst_holding_detail_info) \
  X(StkHkInstHoldingInfo, data::fund::api::HkInstHoldingInfo, copy_msg_to_hk_inst_holding_info)           \
  X(StkActiveStockTop10ShszhkInfo, data::fund::api::ActiveStockTop10ShszhkInfo,                          \
    copy_msg_to_active_stock_top10_shszhk_info)                                                          \
  X(StkMoneyFlowRecord, data::fund::api::MoneyFlowRecord, copy_msg_to_money_flow_record)                  \
  X(StkFinanceAuditRecord, data::fund::api::FinanceAuditRecord, copy_msg_to_finance_audit_record)         \
  X(StkFinanceForecastRecord, data::fund::api::FinanceForecastRecord, copy_msg_to_finance_forecast_record) \
  X(FutContinuousContractsInfo, data::fund::api::ContinuousContractsInfo, copy_msg_to_continuous_contracts_info) \
  X(FutContractInfo, data::fund::api::FutContractInfo, copy_msg_to_fut_contract_info)                     \
  X(FutTransactionRanking, data::fund::api::FutTransactionRanking, copy_msg_to_fut_transaction_ranking)   \
  X(FutTransactionRankings, data::fund::api::FutTransactionRankings, copy_msg_to_fut_transaction_rankings) \
  X(FutWarehouseReceiptInfo, data::fund::api::WarehouseReceiptInfo, copy_msg_to_warehouse_receipt_info)   \
  X(FndAdjFactorInfo, data::fund::api::FndAdjFactorInfo, copy_msg_to_fnd_adjfactor_info)                  \
  X(FndDividendInfo, data::fund::api::FndDividendInfo, copy_msg_to_fnd_dividend_info)                     \
  X(FndSplitInfo, data::fund::api::SplitInfo, copy_msg_to_split_info)                                     \
  X(FndShareRecord, data::fund::api::FundShareRecord, copy_msg_to_fund_share_record)                      \
  X(FndEtfConstituents, data::fund::api::EtfConstituents, copy_msg_to_etf_constituents)                   \
  X(FndPortfolioStockInfo, data::fund::api::PortfolioStockInfo, copy_msg_to_portfolio_stock_info)         \
  X(FndPortfolioBondInfo, data::fund::api::PortfolioBondInfo, copy_msg_to_portfolio_bond_info)            \
  X(FndPortfolioFundInfo, data::fund::api::PortfolioFundInfo, copy_msg_to_portfolio_fund_info)            \
  X(FndNetValueInfo, data::fund::api::NetValueInfo, copy_msg_to_net_value_info)                           \
  X(BndConversionPrice, data::fund::api::ConversionPrice, copy_msg_to_conversion_price)                   \
  X(BndCallInfo, data::fund::api::CallInfo, copy_msg_to_call_info)                                        \
  X(BndPutInfo, data::fund::api::PutInfo, copy_msg_to_put_info)                                           \
  X(BndAmountChange, data::fund::api::AmountChange, copy_msg_to_amount_change)                            \
  X(BndAnalysisRecord, data::fund::api::BondAnalysisRecord, copy_msg_to_bond_analysis_record)

// Every element record of the area: the listed ones and the two converted
// by hand.
#define KQ_FUND_RECORDS(X)                                                                \
  KQ_FUND_LISTED_RECORDS(X)                                                               \
  X(SymbolContent, instrument::api::Symbol, copy_msg_to_symbol_content)                   \
  X(TradingSession, instrument::api::TradingSession, copy_msg_to_trading_session)
