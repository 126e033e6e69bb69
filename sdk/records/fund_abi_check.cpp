// The layout of the fundamentals and reference-data records (kqfunddef.h),
// pinned as abi_check.cpp pins the other records: a change of size,
// alignment or member offset breaks every program built against an older
// header.
#include <cstddef>

#include "kqdef.h"

#if defined(__LP64__)

// Size and alignment are pinned separately. A record embedded in another, or placed in an array,
// starts at a multiple of its alignment, so an unchanged size with a new alignment still shifts
// what follows. The message stringizes the type, so a failed build names the record, as in
// "SymbolInfo changed size".
#define KQ_SIZE(type, size, align)                                     \
  static_assert(sizeof(type) == (size), #type " changed size");        \
  static_assert(alignof(type) == (align), #type " changed alignment")
// One offset per use, computed by offsetof. Only the members listed are checked. A longer last
// member is caught by the size check, since no offset follows it.
#define KQ_AT(type, member, offset) \
  static_assert(offsetof(type, member) == (offset), #type "::" #member " moved")

// Alignment 8 means at least one member needs 8-byte alignment. The distance between two
// consecutive offsets is that member plus any padding. symbol has 32 bytes before sec_type1, and
// listed_date (240) and delisted_date (276) are 36 bytes apart.
KQ_SIZE(SymbolInfo, 488, 8);
KQ_AT(SymbolInfo, symbol, 0);
KQ_AT(SymbolInfo, sec_type1, 32);
KQ_AT(SymbolInfo, sec_type2, 40);
KQ_AT(SymbolInfo, board, 48);
KQ_AT(SymbolInfo, exchange, 56);
KQ_AT(SymbolInfo, sec_id, 64);
KQ_AT(SymbolInfo, sec_name, 96);
KQ_AT(SymbolInfo, sec_abbr, 160);
KQ_AT(SymbolInfo, price_tick, 224);
KQ_AT(SymbolInfo, trade_n, 232);
KQ_AT(SymbolInfo, listed_date, 240);
// delisted_date to underlying_symbol (312), conversion_start_date (376) to update_time (412), and
// update_time to sec_type (448) are each 36 bytes. The same 36-byte spacing recurs between the
// date members of most records below.
KQ_AT(SymbolInfo, delisted_date, 276);
KQ_AT(SymbolInfo, underlying_symbol, 312);
KQ_AT(SymbolInfo, option_type, 344);
KQ_AT(SymbolInfo, option_margin_ratio1, 352);
KQ_AT(SymbolInfo, option_margin_ratio2, 360);
KQ_AT(SymbolInfo, call_or_put, 368);
KQ_AT(SymbolInfo, conversion_start_date, 376);
KQ_AT(SymbolInfo, update_time, 412);
KQ_AT(SymbolInfo, sec_type, 448);
// delisting_begin_date at 452 leaves 36 bytes before the 488-byte end.
KQ_AT(SymbolInfo, delisting_begin_date, 452);

// trade_date takes the first 36 bytes, and is_adjusted and is_suspended sit at 36 and 37. position
// then starts at 40, the next multiple of 8 after 37. From 40 to 136, every listed member is 8
// bytes after the previous one.
KQ_SIZE(SymbolContent, 632, 8);
KQ_AT(SymbolContent, trade_date, 0);
KQ_AT(SymbolContent, is_adjusted, 36);
KQ_AT(SymbolContent, is_suspended, 37);
KQ_AT(SymbolContent, position, 40);
KQ_AT(SymbolContent, settle_price, 48);
KQ_AT(SymbolContent, pre_settle, 56);
KQ_AT(SymbolContent, pre_close, 64);
KQ_AT(SymbolContent, upper_limit, 72);
KQ_AT(SymbolContent, lower_limit, 80);
KQ_AT(SymbolContent, turn_rate, 88);
KQ_AT(SymbolContent, adj_factor, 96);
KQ_AT(SymbolContent, margin_ratio, 104);
KQ_AT(SymbolContent, conversion_price, 112);
KQ_AT(SymbolContent, exercise_price, 120);
KQ_AT(SymbolContent, multiplier, 128);
KQ_AT(SymbolContent, info, 136);
// info spans 136 to 624, which is 488 bytes, the same as SymbolInfo's pinned size. is_st at 624
// leaves 8 bytes, with any trailing padding, up to 632.
KQ_AT(SymbolContent, is_st, 624);

// With alignment 1 there can be no padding, so each gap is exactly a member: four 36-byte members
// fill 144 bytes.
KQ_SIZE(TradingDateContent, 144, 1);
KQ_AT(TradingDateContent, date, 0);
KQ_AT(TradingDateContent, trade_date, 36);
KQ_AT(TradingDateContent, next_trade_date, 72);
KQ_AT(TradingDateContent, pre_trade_date, 108);

// Alignment 1 again, so start and end are exactly 36 bytes each, giving 72.
KQ_SIZE(TradingSessionTime, 72, 1);
KQ_AT(TradingSessionTime, start, 0);
KQ_AT(TradingSessionTime, end, 36);

// time_trading spans 40 to 399 and time_auction spans 404 to 763. Each is 360 bytes, five times
// TradingSessionTime's 72. The two count members take the 4 bytes after each span.
KQ_SIZE(TradingSession, 768, 4);
KQ_AT(TradingSession, symbol, 0);
KQ_AT(TradingSession, exchange, 32);
KQ_AT(TradingSession, time_trading, 40);
KQ_AT(TradingSession, time_trading_num, 400);
KQ_AT(TradingSession, time_auction, 404);
KQ_AT(TradingSession, time_auction_num, 764);

// Alignment 1 makes the gaps exact: date is 36 bytes, symbol 32, and days_to_expire the remaining
// 128.
KQ_SIZE(ContractExpireRestDays, 196, 1);
KQ_AT(ContractExpireRestDays, date, 0);
KQ_AT(ContractExpireRestDays, symbol, 36);
KQ_AT(ContractExpireRestDays, days_to_expire, 68);

// This record and the next two have alignment 1, so their gaps are exact member sizes. Here the
// two members are 64 bytes each. In StkIndustryConstituent the sizes run 64, 64, 32, 64, 36 and
// 36. StkSymbolIndustry's run 32, 64, 64 and 64.
KQ_SIZE(StkIndustryCategory, 128, 1);
KQ_AT(StkIndustryCategory, industry_code, 0);
KQ_AT(StkIndustryCategory, industry_name, 64);

KQ_SIZE(StkIndustryConstituent, 296, 1);
KQ_AT(StkIndustryConstituent, industry_code, 0);
KQ_AT(StkIndustryConstituent, industry_name, 64);
KQ_AT(StkIndustryConstituent, symbol, 128);
KQ_AT(StkIndustryConstituent, sec_name, 160);
KQ_AT(StkIndustryConstituent, date_in, 224);
KQ_AT(StkIndustryConstituent, date_out, 260);

KQ_SIZE(StkSymbolIndustry, 224, 1);
KQ_AT(StkSymbolIndustry, symbol, 0);
KQ_AT(StkSymbolIndustry, sec_name, 32);
KQ_AT(StkSymbolIndustry, industry_code, 96);
KQ_AT(StkSymbolIndustry, industry_name, 160);

// Alignment 1: sector_code is 32 bytes and sector_name 64. The two records after it repeat these
// with symbol (32) and sec_name (64) in different orders, each totalling 192.
KQ_SIZE(StkSectorCategory, 96, 1);
KQ_AT(StkSectorCategory, sector_code, 0);
KQ_AT(StkSectorCategory, sector_name, 32);

KQ_SIZE(StkSectorConstituent, 192, 1);
KQ_AT(StkSectorConstituent, sector_code, 0);
KQ_AT(StkSectorConstituent, sector_name, 32);
KQ_AT(StkSectorConstituent, symbol, 96);
KQ_AT(StkSectorConstituent, sec_name, 128);

KQ_SIZE(StkSymbolSector, 192, 1);
KQ_AT(StkSymbolSector, symbol, 0);
KQ_AT(StkSymbolSector, sec_name, 32);
KQ_AT(StkSymbolSector, sector_code, 96);
KQ_AT(StkSymbolSector, sector_name, 128);

// index and symbol take 32 bytes each. weight to trade_date are 8-byte steps, and trade_date at 88
// leaves 40 bytes to the 128 end.
KQ_SIZE(StkIndexConstituent, 128, 8);
KQ_AT(StkIndexConstituent, index, 0);
KQ_AT(StkIndexConstituent, symbol, 32);
KQ_AT(StkIndexConstituent, weight, 64);
KQ_AT(StkIndexConstituent, market_value_total, 72);
KQ_AT(StkIndexConstituent, market_value_circ, 80);
KQ_AT(StkIndexConstituent, trade_date, 88);

// The six members from pub_date (64) to share_lst_date (244) are 36 bytes apart, up to cash_af_tax
// at 280. dvd_target at 360 has 1024 bytes to the 1384 end.
KQ_SIZE(StkDividend, 1384, 8);
KQ_AT(StkDividend, symbol, 0);
KQ_AT(StkDividend, scheme_type, 32);
KQ_AT(StkDividend, pub_date, 64);
KQ_AT(StkDividend, ex_date, 100);
KQ_AT(StkDividend, equity_reg_date, 136);
KQ_AT(StkDividend, cash_pay_date, 172);
KQ_AT(StkDividend, share_acct_date, 208);
KQ_AT(StkDividend, share_lst_date, 244);
KQ_AT(StkDividend, cash_af_tax, 280);
KQ_AT(StkDividend, cash_bf_tax, 288);
KQ_AT(StkDividend, bonus_ratio, 296);
KQ_AT(StkDividend, convert_ratio, 304);
KQ_AT(StkDividend, base_date, 312);
KQ_AT(StkDividend, base_share, 352);
KQ_AT(StkDividend, dvd_target, 360);

// ex_date at 104 is 40 bytes before ration_ratio. A 36-byte member ending at 140 would need
// padding to 144, the next multiple of 8. The two ratios take the last 16 bytes.
KQ_SIZE(StkRation, 160, 8);
KQ_AT(StkRation, symbol, 0);
KQ_AT(StkRation, pub_date, 32);
KQ_AT(StkRation, equity_reg_date, 68);
KQ_AT(StkRation, ex_date, 104);
KQ_AT(StkRation, ration_ratio, 144);
KQ_AT(StkRation, ration_price, 152);

// trade_date spans 40 bytes, followed by four 8-byte factors ending at 72.
KQ_SIZE(StkAdjFactor, 72, 8);
KQ_AT(StkAdjFactor, trade_date, 0);
KQ_AT(StkAdjFactor, adj_factor_bwd, 40);
KQ_AT(StkAdjFactor, adj_factor_bwd_acc, 48);
KQ_AT(StkAdjFactor, adj_factor_fwd, 56);
KQ_AT(StkAdjFactor, adj_factor_fwd_acc, 64);

// After the two texts and two 36-byte dates, eight members at 8-byte steps run from 168 to the 232
// end.
KQ_SIZE(StkShareholderNum, 232, 8);
KQ_AT(StkShareholderNum, symbol, 0);
KQ_AT(StkShareholderNum, sec_name, 32);
KQ_AT(StkShareholderNum, pub_date, 96);
KQ_AT(StkShareholderNum, expiry_date, 132);
KQ_AT(StkShareholderNum, total_share, 168);
KQ_AT(StkShareholderNum, total_share_a, 176);
KQ_AT(StkShareholderNum, total_share_b, 184);
KQ_AT(StkShareholderNum, total_share_h, 192);
KQ_AT(StkShareholderNum, other_share, 200);
KQ_AT(StkShareholderNum, total_share_pfd, 208);
KQ_AT(StkShareholderNum, total_share_mgn, 216);
KQ_AT(StkShareholderNum, total_share_no_mgn, 224);

// holder_name spans 256 bytes (168 to 423) and holder_rank 4 bytes. holder_type and holder_attr
// are 128 bytes each, and share_type is 132. Five 8-byte steps from share_num end the record at
// 856.
KQ_SIZE(StkShareholder, 856, 8);
KQ_AT(StkShareholder, symbol, 0);
KQ_AT(StkShareholder, sec_name, 32);
KQ_AT(StkShareholder, pub_date, 96);
KQ_AT(StkShareholder, expiry_date, 132);
KQ_AT(StkShareholder, holder_name, 168);
KQ_AT(StkShareholder, holder_rank, 424);
KQ_AT(StkShareholder, holder_type, 428);
KQ_AT(StkShareholder, holder_attr, 556);
KQ_AT(StkShareholder, share_type, 684);
KQ_AT(StkShareholder, share_num, 816);
KQ_AT(StkShareholder, share_ratio1, 824);
KQ_AT(StkShareholder, share_ratio2, 832);
KQ_AT(StkShareholder, share_pledge, 840);
KQ_AT(StkShareholder, share_freeze, 848);

// company_name, chg_reason and chg_event are 256 bytes apart. From share_total (872) through
// share_oth_ltd (1224), each member is 8 bytes after the previous. A member inserted among them
// moves every later offset, so the first failing check marks the insertion point.
KQ_SIZE(StkShareChange, 1272, 8);
KQ_AT(StkShareChange, symbol, 0);
KQ_AT(StkShareChange, company_name, 32);
KQ_AT(StkShareChange, pub_date, 288);
KQ_AT(StkShareChange, chg_date, 324);
KQ_AT(StkShareChange, chg_reason, 360);
KQ_AT(StkShareChange, chg_event, 616);
KQ_AT(StkShareChange, share_total, 872);
KQ_AT(StkShareChange, share_total_nlf, 880);
KQ_AT(StkShareChange, share_prom, 888);
KQ_AT(StkShareChange, share_prom_state, 896);
KQ_AT(StkShareChange, share_state, 904);
KQ_AT(StkShareChange, share_state_lp, 912);
KQ_AT(StkShareChange, share_prom_soc, 920);
KQ_AT(StkShareChange, share_dc_lp, 928);
KQ_AT(StkShareChange, share_os_lp, 936);
KQ_AT(StkShareChange, share_prom_other, 944);
KQ_AT(StkShareChange, share_rs, 952);
KQ_AT(StkShareChange, share_rs_state, 960);
KQ_AT(StkShareChange, share_rs_dc_lp, 968);
KQ_AT(StkShareChange, share_rs_state_lp, 976);
KQ_AT(StkShareChange, share_rs_soc_lp, 984);
KQ_AT(StkShareChange, share_rs_os_lp, 992);
KQ_AT(StkShareChange, share_emp_nlf, 1000);
KQ_AT(StkShareChange, share_pfd_nlf, 1008);
KQ_AT(StkShareChange, share_oth_nlf, 1016);
KQ_AT(StkShareChange, share_circ, 1024);
KQ_AT(StkShareChange, share_ttl_unl, 1032);
KQ_AT(StkShareChange, share_a_unl, 1040);
KQ_AT(StkShareChange, share_b_unl, 1048);
KQ_AT(StkShareChange, share_h_unl, 1056);
KQ_AT(StkShareChange, share_oth_unl, 1064);
KQ_AT(StkShareChange, share_ttl_ltd, 1072);
KQ_AT(StkShareChange, share_gen_ltd, 1080);
KQ_AT(StkShareChange, share_state_ltd, 1088);
KQ_AT(StkShareChange, share_state_lp_ltd, 1096);
KQ_AT(StkShareChange, share_oth_dc_ltd, 1104);
KQ_AT(StkShareChange, share_nst_dc_lp_ltd, 1112);
KQ_AT(StkShareChange, share_dc_np_ltd, 1120);
KQ_AT(StkShareChange, share_forn_ltd, 1128);
KQ_AT(StkShareChange, share_os_lp_ltd, 1136);
KQ_AT(StkShareChange, share_os_np_ltd, 1144);
KQ_AT(StkShareChange, share_lk_ltd, 1152);
KQ_AT(StkShareChange, share_gm_ltd, 1160);
KQ_AT(StkShareChange, share_plc_lp_ltd, 1168);
KQ_AT(StkShareChange, share_plc_si_ltd, 1176);
KQ_AT(StkShareChange, share_plc_lp_gen_ltd, 1184);
KQ_AT(StkShareChange, share_plc_fnd_ltd, 1192);
KQ_AT(StkShareChange, share_a_ltd, 1200);
KQ_AT(StkShareChange, share_b_ltd, 1208);
KQ_AT(StkShareChange, share_h_ltd, 1216);
KQ_AT(StkShareChange, share_oth_ltd, 1224);
// share_list_date at 1232 leaves 40 bytes to the 1272 end.
KQ_AT(StkShareChange, share_list_date, 1232);

// change_type has 8 bytes before change_type_name, which spans 256 bytes. The two abnor dates are
// 36 and 40 bytes apart. From close (408) on, the steps are 8 bytes each.
KQ_SIZE(StkAbnorChangeStocks, 456, 8);
KQ_AT(StkAbnorChangeStocks, symbol, 0);
KQ_AT(StkAbnorChangeStocks, trade_date, 32);
KQ_AT(StkAbnorChangeStocks, change_type, 68);
KQ_AT(StkAbnorChangeStocks, change_type_name, 76);
KQ_AT(StkAbnorChangeStocks, abnor_start_date, 332);
KQ_AT(StkAbnorChangeStocks, abnor_end_date, 368);
KQ_AT(StkAbnorChangeStocks, close, 408);
KQ_AT(StkAbnorChangeStocks, cum_volume, 416);
KQ_AT(StkAbnorChangeStocks, cum_amount, 424);
KQ_AT(StkAbnorChangeStocks, prc_change_rate, 432);
KQ_AT(StkAbnorChangeStocks, avg_turn_rate, 440);
KQ_AT(StkAbnorChangeStocks, stat_value, 448);

// change_type spans 128 bytes, side 4 and sales_dept 256. rank and stat_days are 4 bytes apart,
// and stat_days leaves 132 bytes to the 608 end.
KQ_SIZE(StkAbnorChangeDetail, 608, 8);
KQ_AT(StkAbnorChangeDetail, symbol, 0);
KQ_AT(StkAbnorChangeDetail, change_type, 32);
KQ_AT(StkAbnorChangeDetail, trade_date, 160);
KQ_AT(StkAbnorChangeDetail, side, 196);
KQ_AT(StkAbnorChangeDetail, sales_dept, 200);
KQ_AT(StkAbnorChangeDetail, buy_amount, 456);
KQ_AT(StkAbnorChangeDetail, sell_amount, 464);
KQ_AT(StkAbnorChangeDetail, rank, 472);
KQ_AT(StkAbnorChangeDetail, stat_days, 476);

// type takes 128 bytes and trade_date 40. Eleven members 8 bytes apart then run from 168 to 256.
KQ_SIZE(StkQuotaShszhkInfos, 256, 8);
KQ_AT(StkQuotaShszhkInfos, type, 0);
KQ_AT(StkQuotaShszhkInfos, trade_date, 128);
KQ_AT(StkQuotaShszhkInfos, daily_quota, 168);
KQ_AT(StkQuotaShszhkInfos, day_balance, 176);
KQ_AT(StkQuotaShszhkInfos, day_used, 184);
KQ_AT(StkQuotaShszhkInfos, day_used_rate, 192);
KQ_AT(StkQuotaShszhkInfos, day_buy_amount, 200);
KQ_AT(StkQuotaShszhkInfos, day_buy_volume, 208);
KQ_AT(StkQuotaShszhkInfos, day_sell_amount, 216);
KQ_AT(StkQuotaShszhkInfos, day_sell_volume, 224);
KQ_AT(StkQuotaShszhkInfos, day_net_amount, 232);
KQ_AT(StkQuotaShszhkInfos, settle_exrate_buy, 240);
KQ_AT(StkQuotaShszhkInfos, settle_exrate_sell, 248);

// sec_name spans 64 bytes and participant_name 128. share_holding at 260 has 4 bytes, and
// shares_rate takes the last 8.
KQ_SIZE(StkHkInstHoldingDetailInfo, 272, 8);
KQ_AT(StkHkInstHoldingDetailInfo, symbol, 0);
KQ_AT(StkHkInstHoldingDetailInfo, trade_date, 32);
KQ_AT(StkHkInstHoldingDetailInfo, sec_name, 68);
KQ_AT(StkHkInstHoldingDetailInfo, participant_name, 132);
KQ_AT(StkHkInstHoldingDetailInfo, share_holding, 260);
KQ_AT(StkHkInstHoldingDetailInfo, shares_rate, 264);

// It follows StkHkInstHoldingDetailInfo's first three offsets, then a 4-byte cum_share_holding and
// an 8-byte cum_shares_rate from 136.
KQ_SIZE(StkHkInstHoldingInfo, 144, 8);
KQ_AT(StkHkInstHoldingInfo, symbol, 0);
KQ_AT(StkHkInstHoldingInfo, trade_date, 32);
KQ_AT(StkHkInstHoldingInfo, sec_name, 68);
KQ_AT(StkHkInstHoldingInfo, cum_share_holding, 132);
KQ_AT(StkHkInstHoldingInfo, cum_shares_rate, 136);

// rank spans 4 bytes, type 128 and sec_name 64. Eight 8-byte members follow from 264.
// cum_number_of_times is 4 bytes, and currency at 332 leaves 12 bytes to 344.
KQ_SIZE(StkActiveStockTop10ShszhkInfo, 344, 8);
KQ_AT(StkActiveStockTop10ShszhkInfo, symbol, 0);
KQ_AT(StkActiveStockTop10ShszhkInfo, trade_date, 32);
KQ_AT(StkActiveStockTop10ShszhkInfo, rank, 68);
KQ_AT(StkActiveStockTop10ShszhkInfo, type, 72);
KQ_AT(StkActiveStockTop10ShszhkInfo, sec_name, 200);
KQ_AT(StkActiveStockTop10ShszhkInfo, close, 264);
KQ_AT(StkActiveStockTop10ShszhkInfo, price_range, 272);
KQ_AT(StkActiveStockTop10ShszhkInfo, buy_amount, 280);
KQ_AT(StkActiveStockTop10ShszhkInfo, sell_amount, 288);
KQ_AT(StkActiveStockTop10ShszhkInfo, total_amount, 296);
KQ_AT(StkActiveStockTop10ShszhkInfo, stock_total_amount, 304);
KQ_AT(StkActiveStockTop10ShszhkInfo, transaction_rate, 312);
KQ_AT(StkActiveStockTop10ShszhkInfo, market_value_total, 320);
KQ_AT(StkActiveStockTop10ShszhkInfo, cum_number_of_times, 328);
KQ_AT(StkActiveStockTop10ShszhkInfo, currency, 332);

// trade_date spans 40 bytes (32 to 71). The twenty flow members after it are each 8 bytes apart,
// ending at 232.
KQ_SIZE(StkMoneyFlowRecord, 232, 8);
KQ_AT(StkMoneyFlowRecord, symbol, 0);
KQ_AT(StkMoneyFlowRecord, trade_date, 32);
KQ_AT(StkMoneyFlowRecord, main_in, 72);
KQ_AT(StkMoneyFlowRecord, main_out, 80);
KQ_AT(StkMoneyFlowRecord, main_net_in, 88);
KQ_AT(StkMoneyFlowRecord, main_net_in_rate, 96);
KQ_AT(StkMoneyFlowRecord, super_in, 104);
KQ_AT(StkMoneyFlowRecord, super_out, 112);
KQ_AT(StkMoneyFlowRecord, super_net_in, 120);
KQ_AT(StkMoneyFlowRecord, super_net_in_rate, 128);
KQ_AT(StkMoneyFlowRecord, large_in, 136);
KQ_AT(StkMoneyFlowRecord, large_out, 144);
KQ_AT(StkMoneyFlowRecord, large_net_in, 152);
KQ_AT(StkMoneyFlowRecord, large_net_in_rate, 160);
KQ_AT(StkMoneyFlowRecord, mid_in, 168);
KQ_AT(StkMoneyFlowRecord, mid_out, 176);
KQ_AT(StkMoneyFlowRecord, mid_net_in, 184);
KQ_AT(StkMoneyFlowRecord, mid_net_in_rate, 192);
KQ_AT(StkMoneyFlowRecord, small_in, 200);
KQ_AT(StkMoneyFlowRecord, small_out, 208);
KQ_AT(StkMoneyFlowRecord, small_net_in, 216);
KQ_AT(StkMoneyFlowRecord, small_net_in_rate, 224);

// Alignment 1 makes every gap exact. The six texts from acct_standard to audit_no are 128 bytes
// each, and audit_opinion_text fills exactly the last 65536 bytes, 944 to 66480.
KQ_SIZE(StkFinanceAuditRecord, 66480, 1);
KQ_AT(StkFinanceAuditRecord, symbol, 0);
KQ_AT(StkFinanceAuditRecord, pub_date, 32);
KQ_AT(StkFinanceAuditRecord, first_pub_date, 68);
KQ_AT(StkFinanceAuditRecord, rpt_date, 104);
KQ_AT(StkFinanceAuditRecord, audit_date, 140);
KQ_AT(StkFinanceAuditRecord, acct_standard, 176);
KQ_AT(StkFinanceAuditRecord, acct_agency, 304);
KQ_AT(StkFinanceAuditRecord, cpa, 432);
KQ_AT(StkFinanceAuditRecord, audit_opinion, 560);
KQ_AT(StkFinanceAuditRecord, audit_opinion_code, 688);
KQ_AT(StkFinanceAuditRecord, audit_no, 816);
KQ_AT(StkFinanceAuditRecord, audit_opinion_text, 944);

// fcst_content spans 65536 bytes (328 to 65863). is_change is the single byte at 65912.
// change_reason runs to the end, where the size 131456 is a multiple of the alignment 8.
KQ_SIZE(StkFinanceForecastRecord, 131456, 8);
KQ_AT(StkFinanceForecastRecord, symbol, 0);
KQ_AT(StkFinanceForecastRecord, pub_date, 32);
KQ_AT(StkFinanceForecastRecord, begin_date, 68);
KQ_AT(StkFinanceForecastRecord, end_date, 104);
KQ_AT(StkFinanceForecastRecord, rpt_type, 140);
KQ_AT(StkFinanceForecastRecord, fcst_type, 148);
KQ_AT(StkFinanceForecastRecord, fcst_field, 156);
KQ_AT(StkFinanceForecastRecord, fcst_amount_max, 288);
KQ_AT(StkFinanceForecastRecord, fcst_amount_min, 296);
KQ_AT(StkFinanceForecastRecord, amount_ly, 304);
KQ_AT(StkFinanceForecastRecord, increase_pct_max, 312);
KQ_AT(StkFinanceForecastRecord, increase_pct_min, 320);
KQ_AT(StkFinanceForecastRecord, fcst_content, 328);
KQ_AT(StkFinanceForecastRecord, ann_fcst_amount_unit, 65864);
KQ_AT(StkFinanceForecastRecord, ann_fcst_amount_max, 65872);
KQ_AT(StkFinanceForecastRecord, ann_fcst_amount_min, 65880);
KQ_AT(StkFinanceForecastRecord, ann_amount_ly, 65888);
KQ_AT(StkFinanceForecastRecord, ann_increase_max, 65896);
KQ_AT(StkFinanceForecastRecord, ann_increase_min, 65904);
KQ_AT(StkFinanceForecastRecord, is_change, 65912);
KQ_AT(StkFinanceForecastRecord, change_reason, 65913);

// Alignment 1, so it is exactly a 32-byte symbol and a 36-byte trade_date.
KQ_SIZE(FutContinuousContractsInfo, 68, 1);
KQ_AT(FutContinuousContractsInfo, symbol, 0);
KQ_AT(FutContinuousContractsInfo, trade_date, 32);

// After product_name (64), product_code (8), underlying_symbol (32) and multiplier (4), the texts
// step by 128 bytes. last_trade_date spans 256 bytes, and exchange takes the final 32 bytes to
// 1676.
KQ_SIZE(FutContractInfo, 1676, 4);
KQ_AT(FutContractInfo, product_name, 0);
KQ_AT(FutContractInfo, product_code, 64);
KQ_AT(FutContractInfo, underlying_symbol, 72);
KQ_AT(FutContractInfo, multiplier, 104);
KQ_AT(FutContractInfo, trade_unit, 108);
KQ_AT(FutContractInfo, price_unit, 236);
KQ_AT(FutContractInfo, price_tick, 364);
KQ_AT(FutContractInfo, delivery_month, 492);
KQ_AT(FutContractInfo, trade_time, 620);
KQ_AT(FutContractInfo, price_range, 748);
KQ_AT(FutContractInfo, minimum_margin, 876);
KQ_AT(FutContractInfo, last_trade_date, 1004);
KQ_AT(FutContractInfo, delivery_date, 1260);
KQ_AT(FutContractInfo, delivery_method, 1388);
KQ_AT(FutContractInfo, exchange_name, 1516);
KQ_AT(FutContractInfo, exchange, 1644);

KQ_SIZE(FutTransactionRanking, 152, 4);
KQ_AT(FutTransactionRanking, symbol, 0);
KQ_AT(FutTransactionRanking, trade_date, 32);
KQ_AT(FutTransactionRanking, member_name, 68);
KQ_AT(FutTransactionRanking, indicator_number, 132);
KQ_AT(FutTransactionRanking, indicator_change, 136);
KQ_AT(FutTransactionRanking, ranking, 140);
KQ_AT(FutTransactionRanking, ranking_change, 144);
KQ_AT(FutTransactionRanking, ranking_change_is_null, 148);

// Its offsets up to ranking_change_is_null equal FutTransactionRanking's, so the two must change
// together. indicator at 149 leaves 67 bytes to 216.
KQ_SIZE(FutTransactionRankings, 216, 4);
KQ_AT(FutTransactionRankings, symbol, 0);
KQ_AT(FutTransactionRankings, trade_date, 32);
KQ_AT(FutTransactionRankings, member_name, 68);
KQ_AT(FutTransactionRankings, indicator_number, 132);
KQ_AT(FutTransactionRankings, indicator_change, 136);
KQ_AT(FutTransactionRankings, ranking, 140);
KQ_AT(FutTransactionRankings, ranking_change, 144);
KQ_AT(FutTransactionRankings, ranking_change_is_null, 148);
KQ_AT(FutTransactionRankings, indicator, 149);

// warrant_unit has 8 bytes before warehouse, which spans 64. From 304, ten members step by 4 bytes
// to the 336 end.
KQ_SIZE(FutWarehouseReceiptInfo, 336, 4);
KQ_AT(FutWarehouseReceiptInfo, trade_date, 0);
KQ_AT(FutWarehouseReceiptInfo, exchange, 36);
KQ_AT(FutWarehouseReceiptInfo, exchange_name, 68);
KQ_AT(FutWarehouseReceiptInfo, product_code, 132);
KQ_AT(FutWarehouseReceiptInfo, product_name, 164);
KQ_AT(FutWarehouseReceiptInfo, on_warrant, 228);
KQ_AT(FutWarehouseReceiptInfo, warrant_unit, 232);
KQ_AT(FutWarehouseReceiptInfo, warehouse, 240);
KQ_AT(FutWarehouseReceiptInfo, future_inventory, 304);
KQ_AT(FutWarehouseReceiptInfo, future_inventory_change, 308);
KQ_AT(FutWarehouseReceiptInfo, warehouse_capacity, 312);
KQ_AT(FutWarehouseReceiptInfo, warehouse_capacity_change, 316);
KQ_AT(FutWarehouseReceiptInfo, inventory_subtotal, 320);
KQ_AT(FutWarehouseReceiptInfo, inventory_subtotal_change, 324);
KQ_AT(FutWarehouseReceiptInfo, effective_forecast, 328);
KQ_AT(FutWarehouseReceiptInfo, premium, 332);

KQ_SIZE(FndAdjFactorInfo, 56, 8);
KQ_AT(FndAdjFactorInfo, trade_date, 0);
KQ_AT(FndAdjFactorInfo, adj_factor_bwd_acc, 40);
KQ_AT(FndAdjFactorInfo, adj_factor_fwd, 48);

// event_progress spans 260 bytes (68 to 327). The dates from dvd_base_date (336) to
// ri_shr_rdm_date (624) are 36 bytes apart. dvd_target at 688 leaves 128 bytes to 816.
KQ_SIZE(FndDividendInfo, 816, 8);
KQ_AT(FndDividendInfo, fund, 0);
KQ_AT(FndDividendInfo, pub_date, 32);
KQ_AT(FndDividendInfo, event_progress, 68);
KQ_AT(FndDividendInfo, dvd_ratio, 328);
KQ_AT(FndDividendInfo, dvd_base_date, 336);
KQ_AT(FndDividendInfo, rt_reg_date, 372);
KQ_AT(FndDividendInfo, ex_act_date, 408);
KQ_AT(FndDividendInfo, ex_dvd_date, 444);
KQ_AT(FndDividendInfo, pay_dvd_date, 480);
KQ_AT(FndDividendInfo, trans_dvd_date, 516);
KQ_AT(FndDividendInfo, reinvest_cfm_date, 552);
KQ_AT(FndDividendInfo, ri_shr_arr_date, 588);
KQ_AT(FndDividendInfo, ri_shr_rdm_date, 624);
KQ_AT(FndDividendInfo, earn_distr, 664);
KQ_AT(FndDividendInfo, cash_pay, 672);
KQ_AT(FndDividendInfo, base_unit_nv, 680);
KQ_AT(FndDividendInfo, dvd_target, 688);

KQ_SIZE(FndSplitInfo, 424, 8);
KQ_AT(FndSplitInfo, fund, 0);
KQ_AT(FndSplitInfo, pub_date, 32);
KQ_AT(FndSplitInfo, split_type, 68);
KQ_AT(FndSplitInfo, split_ratio, 200);
KQ_AT(FndSplitInfo, base_date, 208);
KQ_AT(FndSplitInfo, ex_date, 244);
KQ_AT(FndSplitInfo, share_change_reg_date, 280);
KQ_AT(FndSplitInfo, nv_split_pub_date, 316);
KQ_AT(FndSplitInfo, rt_reg_date, 352);
KQ_AT(FndSplitInfo, ex_date_close, 388);

KQ_SIZE(FndShareRecord, 112, 8);
KQ_AT(FndShareRecord, fund, 0);
KQ_AT(FndShareRecord, trade_date, 32);
KQ_AT(FndShareRecord, pub_date, 68);
KQ_AT(FndShareRecord, share, 104);

KQ_SIZE(FndEtfConstituents, 200, 8);
KQ_AT(FndEtfConstituents, etf, 0);
KQ_AT(FndEtfConstituents, etf_name, 32);
KQ_AT(FndEtfConstituents, trade_date, 96);
KQ_AT(FndEtfConstituents, symbol, 132);
KQ_AT(FndEtfConstituents, amount, 168);
KQ_AT(FndEtfConstituents, cash_subs_type, 176);
KQ_AT(FndEtfConstituents, cash_subs_sum, 184);
KQ_AT(FndEtfConstituents, cash_premium_rate, 192);

// The bond and fund portfolio records below repeat these offsets up to nv_rate. This one adds two
// 8-byte rates after it, so it is 16 bytes longer.
KQ_SIZE(FndPortfolioStockInfo, 304, 8);
KQ_AT(FndPortfolioStockInfo, fund, 0);
KQ_AT(FndPortfolioStockInfo, fund_name, 32);
KQ_AT(FndPortfolioStockInfo, pub_date, 96);
KQ_AT(FndPortfolioStockInfo, period_end, 132);
KQ_AT(FndPortfolioStockInfo, symbol, 168);
KQ_AT(FndPortfolioStockInfo, sec_name, 200);
KQ_AT(FndPortfolioStockInfo, hold_share, 264);
KQ_AT(FndPortfolioStockInfo, hold_value, 272);
KQ_AT(FndPortfolioStockInfo, nv_rate, 280);
KQ_AT(FndPortfolioStockInfo, ttl_share_rate, 288);
KQ_AT(FndPortfolioStockInfo, circ_share_rate, 296);

KQ_SIZE(FndPortfolioBondInfo, 288, 8);
KQ_AT(FndPortfolioBondInfo, fund, 0);
KQ_AT(FndPortfolioBondInfo, fund_name, 32);
KQ_AT(FndPortfolioBondInfo, pub_date, 96);
KQ_AT(FndPortfolioBondInfo, period_end, 132);
KQ_AT(FndPortfolioBondInfo, symbol, 168);
KQ_AT(FndPortfolioBondInfo, sec_name, 200);
KQ_AT(FndPortfolioBondInfo, hold_share, 264);
KQ_AT(FndPortfolioBondInfo, hold_value, 272);
KQ_AT(FndPortfolioBondInfo, nv_rate, 280);

KQ_SIZE(FndPortfolioFundInfo, 288, 8);
KQ_AT(FndPortfolioFundInfo, fund, 0);
KQ_AT(FndPortfolioFundInfo, fund_name, 32);
KQ_AT(FndPortfolioFundInfo, pub_date, 96);
KQ_AT(FndPortfolioFundInfo, period_end, 132);
KQ_AT(FndPortfolioFundInfo, symbol, 168);
KQ_AT(FndPortfolioFundInfo, sec_name, 200);
KQ_AT(FndPortfolioFundInfo, hold_share, 264);
KQ_AT(FndPortfolioFundInfo, hold_value, 272);
KQ_AT(FndPortfolioFundInfo, nv_rate, 280);

KQ_SIZE(FndNetValueInfo, 96, 8);
KQ_AT(FndNetValueInfo, fund, 0);
KQ_AT(FndNetValueInfo, trade_date, 32);
KQ_AT(FndNetValueInfo, unit_nv, 72);
KQ_AT(FndNetValueInfo, unit_nv_accu, 80);
KQ_AT(FndNetValueInfo, unit_nv_adj, 88);

// Unlike the records above, it starts with three 36-byte-spaced dates and no symbol. event_type
// spans 128 bytes and change_reason the last 256 up to 536.
KQ_SIZE(BndConversionPrice, 536, 8);
KQ_AT(BndConversionPrice, pub_date, 0);
KQ_AT(BndConversionPrice, effective_date, 36);
KQ_AT(BndConversionPrice, execution_date, 72);
KQ_AT(BndConversionPrice, conversion_price, 112);
KQ_AT(BndConversionPrice, conversion_rate, 120);
KQ_AT(BndConversionPrice, conversion_volume, 128);
KQ_AT(BndConversionPrice, conversion_amount_total, 136);
KQ_AT(BndConversionPrice, bond_float_amount_remain, 144);
KQ_AT(BndConversionPrice, event_type, 152);
KQ_AT(BndConversionPrice, change_reason, 280);

// Four dates 36 bytes apart come first, then call_type and call_reason at 128 bytes each, then
// three 8-byte steps to 424.
KQ_SIZE(BndCallInfo, 424, 8);
KQ_AT(BndCallInfo, pub_date, 0);
KQ_AT(BndCallInfo, call_date, 36);
KQ_AT(BndCallInfo, record_date, 72);
KQ_AT(BndCallInfo, cash_date, 108);
KQ_AT(BndCallInfo, call_type, 144);
KQ_AT(BndCallInfo, call_reason, 272);
KQ_AT(BndCallInfo, call_price, 400);
KQ_AT(BndCallInfo, call_amount, 408);
KQ_AT(BndCallInfo, interest_included, 416);

// The same pattern with three dates before cash_date, then a 128-byte put_reason and 8-byte steps
// to 296.
KQ_SIZE(BndPutInfo, 296, 8);
KQ_AT(BndPutInfo, pub_date, 0);
KQ_AT(BndPutInfo, put_start_date, 36);
KQ_AT(BndPutInfo, put_end_date, 72);
KQ_AT(BndPutInfo, cash_date, 108);
KQ_AT(BndPutInfo, put_reason, 144);
KQ_AT(BndPutInfo, put_price, 272);
KQ_AT(BndPutInfo, put_amount, 280);
KQ_AT(BndPutInfo, interest_included, 288);

KQ_SIZE(BndAmountChange, 216, 8);
KQ_AT(BndAmountChange, pub_date, 0);
KQ_AT(BndAmountChange, change_type, 36);
KQ_AT(BndAmountChange, change_date, 164);
KQ_AT(BndAmountChange, change_amount, 200);
KQ_AT(BndAmountChange, remain_amount, 208);

// trade_date spans 40 bytes. Twelve members follow, each 8 bytes after the previous, ending at
// 168.
KQ_SIZE(BndAnalysisRecord, 168, 8);
KQ_AT(BndAnalysisRecord, symbol, 0);
KQ_AT(BndAnalysisRecord, trade_date, 32);
KQ_AT(BndAnalysisRecord, cnv_value, 72);
KQ_AT(BndAnalysisRecord, cnv_premium, 80);
KQ_AT(BndAnalysisRecord, cnv_premium_rate, 88);
KQ_AT(BndAnalysisRecord, arbitrage, 96);
KQ_AT(BndAnalysisRecord, cur_yield, 104);
KQ_AT(BndAnalysisRecord, pure_value_cb, 112);
KQ_AT(BndAnalysisRecord, pure_value_csi, 120);
KQ_AT(BndAnalysisRecord, pure_premium, 128);
KQ_AT(BndAnalysisRecord, pure_premium_rate, 136);
KQ_AT(BndAnalysisRecord, floor_premium_rate, 144);
KQ_AT(BndAnalysisRecord, cnv_dil_rate, 152);
KQ_AT(BndAnalysisRecord, circ_dil_rate, 160);

#undef KQ_SIZE
#undef KQ_AT

#endif  // __LP64__
