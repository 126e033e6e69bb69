/*
 * kqfunddef.h - element records of the fundamentals and reference-data
 * queries (instruments, trading calendar, stock, futures, fund and bond
 * data). Part of kqdef.h, which includes it; the C++ query functions of
 * kqfundamentals.h return arrays of these records.
 *
 * The conventions of kqdef.h hold. Besides:
 * - each member is named after the field of the platform's message that it
 *   carries;
 * - a member documented as "date" is the calendar day of the message's
 *   timestamp in China time (UTC + 8 h) as "YYYY-MM-DD", empty when the
 *   platform sent no timestamp or one at or before 1970-01-01 00:00 UTC;
 * - every other text member is the platform's text byte for byte (UTF-8),
 *   dates that the platform sends as text included, cut to fit.
 */
#ifndef KQFUNDDEF_H
#define KQFUNDDEF_H

#include "kqdef.h"

/* ------------------------------------------------------------------------
 * Instruments and trading calendar
 * ------------------------------------------------------------------------ */

/* Static information of one instrument. */
typedef struct SymbolInfo {
    char symbol[LEN_SYMBOL];
    long long sec_type1;
    long long sec_type2;
    long long board;
    char exchange[LEN_EXCHANGE];
    char sec_id[LEN_SYMBOL];
    char sec_name[LEN_NAME];
    char sec_abbr[LEN_NAME];
    double price_tick;
    long long trade_n;
    char listed_date[LEN_ISO_DATATIME];           /* date */
    char delisted_date[LEN_ISO_DATATIME];         /* date */
    char underlying_symbol[LEN_SYMBOL];
    char option_type[LEN_TYPE];
    double option_margin_ratio1;
    double option_margin_ratio2;
    char call_or_put[LEN_TYPE];
    char conversion_start_date[LEN_ISO_DATATIME]; /* date */
    char update_time[LEN_ISO_DATATIME];           /* date (the day only) */
    int sec_type;
    char delisting_begin_date[LEN_ISO_DATATIME];  /* the platform's text */
} SymbolInfo;

/* One instrument on one trading day; info is all zero when the platform
 * sent none. */
typedef struct SymbolContent {
    char trade_date[LEN_ISO_DATATIME]; /* date */
    bool is_adjusted;
    bool is_suspended;
    long long position;
    double settle_price;
    double pre_settle;
    double pre_close;
    double upper_limit;
    double lower_limit;
    double turn_rate;
    double adj_factor;
    double margin_ratio;
    double conversion_price;
    double exercise_price;
    long long multiplier;
    SymbolInfo info;
    bool is_st;
} SymbolContent;

/* One calendar day of the trading calendar; every member is a date. */
typedef struct TradingDateContent {
    char date[LEN_ISO_DATATIME];
    char trade_date[LEN_ISO_DATATIME];
    char next_trade_date[LEN_ISO_DATATIME];
    char pre_trade_date[LEN_ISO_DATATIME];
} TradingDateContent;

/* One session: start and end as the platform writes them. */
typedef struct TradingSessionTime {
    char start[LEN_ISO_DATATIME];
    char end[LEN_ISO_DATATIME];
} TradingSessionTime;

/* The trading and auction sessions of one instrument. The *_num members
 * give the number of sessions the platform sent; only the first
 * MAX_TRADING_SESSION_NUM of them are kept in the arrays. */
typedef struct TradingSession {
    char symbol[LEN_SYMBOL];
    char exchange[LEN_EXCHANGE];
    TradingSessionTime time_trading[MAX_TRADING_SESSION_NUM];
    int time_trading_num;
    TradingSessionTime time_auction[MAX_TRADING_SESSION_NUM];
    int time_auction_num;
} TradingSession;

/* Days left to the expiry of a contract (all three the platform's texts). */
typedef struct ContractExpireRestDays {
    char date[LEN_ISO_DATATIME];
    char symbol[LEN_SYMBOL];
    char days_to_expire[LEN_INFO];
} ContractExpireRestDays;

/* ------------------------------------------------------------------------
 * Stocks: classification, constituents, corporate actions, shareholders
 * ------------------------------------------------------------------------ */

typedef struct StkIndustryCategory {
    char industry_code[LEN_NAME];
    char industry_name[LEN_NAME];
} StkIndustryCategory;

typedef struct StkIndustryConstituent {
    char industry_code[LEN_NAME];
    char industry_name[LEN_NAME];
    char symbol[LEN_SYMBOL];
    char sec_name[LEN_NAME];
    char date_in[LEN_ISO_DATATIME];  /* date */
    char date_out[LEN_ISO_DATATIME]; /* date */
} StkIndustryConstituent;

typedef struct StkSymbolIndustry {
    char symbol[LEN_SYMBOL];
    char sec_name[LEN_NAME];
    char industry_code[LEN_NAME];
    char industry_name[LEN_NAME];
} StkSymbolIndustry;

typedef struct StkSectorCategory {
    char sector_code[LEN_SYMBOL];
    char sector_name[LEN_NAME];
} StkSectorCategory;

typedef struct StkSectorConstituent {
    char sector_code[LEN_SYMBOL];
    char sector_name[LEN_NAME];
    char symbol[LEN_SYMBOL];
    char sec_name[LEN_NAME];
} StkSectorConstituent;

typedef struct StkSymbolSector {
    char symbol[LEN_SYMBOL];
    char sec_name[LEN_NAME];
    char sector_code[LEN_SYMBOL];
    char sector_name[LEN_NAME];
} StkSymbolSector;

typedef struct StkIndexConstituent {
    char index[LEN_SYMBOL];
    char symbol[LEN_SYMBOL];
    double weight;
    double market_value_total;
    double market_value_circ;
    char trade_date[LEN_ISO_DATATIME]; /* date */
} StkIndexConstituent;

/* Dividends; note ex_date before equity_reg_date. */
typedef struct StkDividend {
    char symbol[LEN_SYMBOL];
    char scheme_type[LEN_SYMBOL];
    char pub_date[LEN_ISO_DATATIME];        /* date */
    char ex_date[LEN_ISO_DATATIME];         /* date */
    char equity_reg_date[LEN_ISO_DATATIME]; /* date */
    char cash_pay_date[LEN_ISO_DATATIME];   /* date */
    char share_acct_date[LEN_ISO_DATATIME]; /* date */
    char share_lst_date[LEN_ISO_DATATIME];  /* date */
    double cash_af_tax;
    double cash_bf_tax;
    double bonus_ratio;
    double convert_ratio;
    char base_date[LEN_ISO_DATATIME];       /* date */
    double base_share;
    char dvd_target[LEN_LONG_COMMENT];
} StkDividend;

/* Rights issues. */
typedef struct StkRation {
    char symbol[LEN_SYMBOL];
    char pub_date[LEN_ISO_DATATIME];        /* date */
    char equity_reg_date[LEN_ISO_DATATIME]; /* date */
    char ex_date[LEN_ISO_DATATIME];         /* date */
    double ration_ratio;
    double ration_price;
} StkRation;

typedef struct StkAdjFactor {
    char trade_date[LEN_ISO_DATATIME]; /* date */
    double adj_factor_bwd;
    double adj_factor_bwd_acc;
    double adj_factor_fwd;
    double adj_factor_fwd_acc;
} StkAdjFactor;

typedef struct StkShareholderNum {
    char symbol[LEN_SYMBOL];
    char sec_name[LEN_NAME];
    char pub_date[LEN_ISO_DATATIME];    /* date */
    char expiry_date[LEN_ISO_DATATIME]; /* date */
    long long total_share;
    long long total_share_a;
    long long total_share_b;
    long long total_share_h;
    long long other_share;
    long long total_share_pfd;
    long long total_share_mgn;
    long long total_share_no_mgn;
} StkShareholderNum;

/* One of the largest shareholders. */
typedef struct StkShareholder {
    char symbol[LEN_SYMBOL];
    char sec_name[LEN_NAME];
    char pub_date[LEN_ISO_DATATIME];    /* date */
    char expiry_date[LEN_ISO_DATATIME]; /* date */
    char holder_name[LEN_COMMENT];
    int holder_rank;
    char holder_type[LEN_INFO];
    char holder_attr[LEN_INFO];
    char share_type[LEN_INFO];
    double share_num;
    double share_ratio1;
    double share_ratio2;
    double share_pledge;
    double share_freeze;
} StkShareholder;

/* A change of the share capital. */
typedef struct StkShareChange {
    char symbol[LEN_SYMBOL];
    char company_name[LEN_COMMENT];
    char pub_date[LEN_ISO_DATATIME]; /* date */
    char chg_date[LEN_ISO_DATATIME]; /* date */
    char chg_reason[LEN_COMMENT];
    char chg_event[LEN_COMMENT];
    double share_total;
    double share_total_nlf;
    double share_prom;
    double share_prom_state;
    double share_state;
    double share_state_lp;
    double share_prom_soc;
    double share_dc_lp;
    double share_os_lp;
    double share_prom_other;
    double share_rs;
    double share_rs_state;
    double share_rs_dc_lp;
    double share_rs_state_lp;
    double share_rs_soc_lp;
    double share_rs_os_lp;
    double share_emp_nlf;
    double share_pfd_nlf;
    double share_oth_nlf;
    double share_circ;
    double share_ttl_unl;
    double share_a_unl;
    double share_b_unl;
    double share_h_unl;
    double share_oth_unl;
    double share_ttl_ltd;
    double share_gen_ltd;
    double share_state_ltd;
    double share_state_lp_ltd;
    double share_oth_dc_ltd;
    double share_nst_dc_lp_ltd;
    double share_dc_np_ltd;
    double share_forn_ltd;
    double share_os_lp_ltd;
    double share_os_np_ltd;
    double share_lk_ltd;
    double share_gm_ltd;
    double share_plc_lp_ltd;
    double share_plc_si_ltd;
    double share_plc_lp_gen_ltd;
    double share_plc_fnd_ltd;
    double share_a_ltd;
    double share_b_ltd;
    double share_h_ltd;
    double share_oth_ltd;
    char share_list_date[LEN_ISO_DATATIME]; /* date */
} StkShareChange;

/* ------------------------------------------------------------------------
 * Stocks: market activity, cross-border links, audits and forecasts
 * ------------------------------------------------------------------------ */

/* A stock with an unusual price move. */
typedef struct StkAbnorChangeStocks {
    char symbol[LEN_SYMBOL];
    char trade_date[LEN_ISO_DATATIME];       /* date */
    char change_type[LEN_TYPE];
    char change_type_name[LEN_COMMENT];
    char abnor_start_date[LEN_ISO_DATATIME]; /* date */
    char abnor_end_date[LEN_ISO_DATATIME];   /* date */
    double close;
    int cum_volume;
    double cum_amount;
    double prc_change_rate;
    double avg_turn_rate;
    double stat_value;
} StkAbnorChangeStocks;

/* A securities branch that traded a stock with an unusual move. */
typedef struct StkAbnorChangeDetail {
    char symbol[LEN_SYMBOL];
    char change_type[LEN_INFO];
    char trade_date[LEN_ISO_DATATIME]; /* date */
    int side;
    char sales_dept[LEN_COMMENT];
    double buy_amount;
    double sell_amount;
    int rank;
    char stat_days[LEN_INFO];
} StkAbnorChangeDetail;

/* The daily quota of a cross-border link. */
typedef struct StkQuotaShszhkInfos {
    char type[LEN_INFO];
    char trade_date[LEN_ISO_DATATIME]; /* date */
    double daily_quota;
    double day_balance;
    double day_used;
    double day_used_rate;
    double day_buy_amount;
    double day_buy_volume;
    double day_sell_amount;
    double day_sell_volume;
    double day_net_amount;
    double settle_exrate_buy;
    double settle_exrate_sell;
} StkQuotaShszhkInfos;

/* A Hong Kong participant's holding through the links. */
typedef struct StkHkInstHoldingDetailInfo {
    char symbol[LEN_SYMBOL];
    char trade_date[LEN_ISO_DATATIME]; /* date */
    char sec_name[LEN_NAME];
    char participant_name[LEN_INFO];
    int share_holding;
    double shares_rate;
} StkHkInstHoldingDetailInfo;

/* The total holding of Hong Kong institutions through the links. */
typedef struct StkHkInstHoldingInfo {
    char symbol[LEN_SYMBOL];
    char trade_date[LEN_ISO_DATATIME]; /* date */
    char sec_name[LEN_NAME];
    int cum_share_holding;
    double cum_shares_rate;
} StkHkInstHoldingInfo;

/* One of the ten most active stocks of the links. */
typedef struct StkActiveStockTop10ShszhkInfo {
    char symbol[LEN_SYMBOL];
    char trade_date[LEN_ISO_DATATIME]; /* date */
    int rank;
    char type[LEN_INFO];
    char sec_name[LEN_NAME];
    double close;
    double price_range;
    double buy_amount;
    double sell_amount;
    double total_amount;
    double stock_total_amount;
    double transaction_rate;
    double market_value_total;
    int cum_number_of_times;
    char currency[LEN_TYPE];
} StkActiveStockTop10ShszhkInfo;

/* Money flows by order size: inflow, outflow, net inflow and its rate of
 * the main, super-large, large, medium and small orders. */
typedef struct StkMoneyFlowRecord {
    char symbol[LEN_SYMBOL];
    char trade_date[LEN_ISO_DATATIME]; /* the platform's text */
    double main_in;
    double main_out;
    double main_net_in;
    double main_net_in_rate;
    double super_in;
    double super_out;
    double super_net_in;
    double super_net_in_rate;
    double large_in;
    double large_out;
    double large_net_in;
    double large_net_in_rate;
    double mid_in;
    double mid_out;
    double mid_net_in;
    double mid_net_in_rate;
    double small_in;
    double small_out;
    double small_net_in;
    double small_net_in_rate;
} StkMoneyFlowRecord;

/* An audit opinion (every member the platform's text); audit_no comes
 * before the long audit_opinion_text. */
typedef struct StkFinanceAuditRecord {
    char symbol[LEN_SYMBOL];
    char pub_date[LEN_ISO_DATATIME];
    char first_pub_date[LEN_ISO_DATATIME];
    char rpt_date[LEN_ISO_DATATIME];
    char audit_date[LEN_ISO_DATATIME];
    char acct_standard[LEN_INFO];
    char acct_agency[LEN_INFO];
    char cpa[LEN_INFO];
    char audit_opinion[LEN_INFO];
    char audit_opinion_code[LEN_INFO];
    char audit_no[LEN_INFO];
    char audit_opinion_text[LEN_TEXT];
} StkFinanceAuditRecord;

/* An earnings forecast (dates are the platform's texts). */
typedef struct StkFinanceForecastRecord {
    char symbol[LEN_SYMBOL];
    char pub_date[LEN_ISO_DATATIME];
    char begin_date[LEN_ISO_DATATIME];
    char end_date[LEN_ISO_DATATIME];
    char rpt_type[LEN_TYPE];
    char fcst_type[LEN_TYPE];
    char fcst_field[LEN_INFO];
    double fcst_amount_max;
    double fcst_amount_min;
    double amount_ly;
    double increase_pct_max;
    double increase_pct_min;
    char fcst_content[LEN_TEXT];
    char ann_fcst_amount_unit[LEN_TYPE];
    double ann_fcst_amount_max;
    double ann_fcst_amount_min;
    double ann_amount_ly;
    double ann_increase_max;
    double ann_increase_min;
    bool is_change;
    char change_reason[LEN_TEXT];
} StkFinanceForecastRecord;

/* ------------------------------------------------------------------------
 * Futures
 * ------------------------------------------------------------------------ */

/* The contract a continuous contract maps to on one trading day. */
typedef struct FutContinuousContractsInfo {
    char symbol[LEN_SYMBOL];
    char trade_date[LEN_ISO_DATATIME]; /* date */
} FutContinuousContractsInfo;

/* The contract terms of a futures product (texts as the platform writes
 * them, dates included). */
typedef struct FutContractInfo {
    char product_name[LEN_NAME];
    char product_code[LEN_TYPE];
    char underlying_symbol[LEN_SYMBOL];
    int multiplier;
    char trade_unit[LEN_INFO];
    char price_unit[LEN_INFO];
    char price_tick[LEN_INFO];
    char delivery_month[LEN_INFO];
    char trade_time[LEN_INFO];
    char price_range[LEN_INFO];
    char minimum_margin[LEN_INFO];
    char last_trade_date[LEN_COMMENT];
    char delivery_date[LEN_INFO];
    char delivery_method[LEN_INFO];
    char exchange_name[LEN_INFO];
    char exchange[LEN_SYMBOL];
} FutContractInfo;

/* The rank of an exchange member by one indicator of one contract. */
typedef struct FutTransactionRanking {
    char symbol[LEN_SYMBOL];
    char trade_date[LEN_ISO_DATATIME]; /* date */
    char member_name[LEN_NAME];
    int indicator_number;
    int indicator_change;
    int ranking;
    int ranking_change;
    bool ranking_change_is_null; /* the platform has no rank change */
} FutTransactionRanking;

/* As FutTransactionRanking, for several contracts and indicators. */
typedef struct FutTransactionRankings {
    char symbol[LEN_SYMBOL];
    char trade_date[LEN_ISO_DATATIME]; /* date */
    char member_name[LEN_NAME];
    int indicator_number;
    int indicator_change;
    int ranking;
    int ranking_change;
    bool ranking_change_is_null;
    char indicator[LEN_NAME];
} FutTransactionRankings;

/* Daily warehouse-receipt figures of a product. */
typedef struct FutWarehouseReceiptInfo {
    char trade_date[LEN_ISO_DATATIME]; /* date */
    char exchange[LEN_SYMBOL];
    char exchange_name[LEN_NAME];
    char product_code[LEN_SYMBOL];
    char product_name[LEN_NAME];
    int on_warrant;
    char warrant_unit[LEN_TYPE];
    char warehouse[LEN_NAME];
    int future_inventory;
    int future_inventory_change;
    int warehouse_capacity;
    int warehouse_capacity_change;
    int inventory_subtotal;
    int inventory_subtotal_change;
    int effective_forecast;
    int premium;
} FutWarehouseReceiptInfo;

/* ------------------------------------------------------------------------
 * Funds
 * ------------------------------------------------------------------------ */

typedef struct FndAdjFactorInfo {
    char trade_date[LEN_ISO_DATATIME]; /* date */
    double adj_factor_bwd_acc;
    double adj_factor_fwd;
} FndAdjFactorInfo;

typedef struct FndDividendInfo {
    char fund[LEN_SYMBOL];
    char pub_date[LEN_ISO_DATATIME];          /* date */
    char event_progress[LEN_COMMENT];
    double dvd_ratio;
    char dvd_base_date[LEN_ISO_DATATIME];     /* date */
    char rt_reg_date[LEN_ISO_DATATIME];       /* date */
    char ex_act_date[LEN_ISO_DATATIME];       /* date */
    char ex_dvd_date[LEN_ISO_DATATIME];       /* date */
    char pay_dvd_date[LEN_ISO_DATATIME];      /* date */
    char trans_dvd_date[LEN_ISO_DATATIME];    /* date */
    char reinvest_cfm_date[LEN_ISO_DATATIME]; /* date */
    char ri_shr_arr_date[LEN_ISO_DATATIME];   /* date */
    char ri_shr_rdm_date[LEN_ISO_DATATIME];   /* date */
    double earn_distr;
    double cash_pay;
    double base_unit_nv;
    char dvd_target[LEN_INFO];
} FndDividendInfo;

typedef struct FndSplitInfo {
    char fund[LEN_SYMBOL];
    char pub_date[LEN_ISO_DATATIME];              /* date */
    char split_type[LEN_INFO];
    double split_ratio;
    char base_date[LEN_ISO_DATATIME];             /* date */
    char ex_date[LEN_ISO_DATATIME];               /* date */
    char share_change_reg_date[LEN_ISO_DATATIME]; /* date */
    char nv_split_pub_date[LEN_ISO_DATATIME];     /* date */
    char rt_reg_date[LEN_ISO_DATATIME];           /* date */
    char ex_date_close[LEN_ISO_DATATIME];         /* date */
} FndSplitInfo;

/* Outstanding shares (dates are the platform's texts). */
typedef struct FndShareRecord {
    char fund[LEN_SYMBOL];
    char trade_date[LEN_ISO_DATATIME];
    char pub_date[LEN_ISO_DATATIME];
    double share;
} FndShareRecord;

typedef struct FndEtfConstituents {
    char etf[LEN_SYMBOL];
    char etf_name[LEN_NAME];
    char trade_date[LEN_ISO_DATATIME]; /* date */
    char symbol[LEN_SYMBOL];
    double amount;
    char cash_subs_type[LEN_TYPE];
    double cash_subs_sum;
    double cash_premium_rate;
} FndEtfConstituents;

typedef struct FndPortfolioStockInfo {
    char fund[LEN_SYMBOL];
    char fund_name[LEN_NAME];
    char pub_date[LEN_ISO_DATATIME];   /* date */
    char period_end[LEN_ISO_DATATIME]; /* date */
    char symbol[LEN_SYMBOL];
    char sec_name[LEN_NAME];
    double hold_share;
    double hold_value;
    double nv_rate;
    double ttl_share_rate;
    double circ_share_rate;
} FndPortfolioStockInfo;

typedef struct FndPortfolioBondInfo {
    char fund[LEN_SYMBOL];
    char fund_name[LEN_NAME];
    char pub_date[LEN_ISO_DATATIME];   /* date */
    char period_end[LEN_ISO_DATATIME]; /* date */
    char symbol[LEN_SYMBOL];
    char sec_name[LEN_NAME];
    double hold_share;
    double hold_value;
    double nv_rate;
} FndPortfolioBondInfo;

typedef struct FndPortfolioFundInfo {
    char fund[LEN_SYMBOL];
    char fund_name[LEN_NAME];
    char pub_date[LEN_ISO_DATATIME];   /* date */
    char period_end[LEN_ISO_DATATIME]; /* date */
    char symbol[LEN_SYMBOL];
    char sec_name[LEN_NAME];
    double hold_share;
    double hold_value;
    double nv_rate;
} FndPortfolioFundInfo;

typedef struct FndNetValueInfo {
    char fund[LEN_SYMBOL];
    char trade_date[LEN_ISO_DATATIME]; /* date */
    double unit_nv;
    double unit_nv_accu;
    double unit_nv_adj;
} FndNetValueInfo;

/* ------------------------------------------------------------------------
 * Convertible bonds
 * ------------------------------------------------------------------------ */

typedef struct BndConversionPrice {
    char pub_date[LEN_ISO_DATATIME];       /* date */
    char effective_date[LEN_ISO_DATATIME]; /* date */
    char execution_date[LEN_ISO_DATATIME]; /* date */
    double conversion_price;
    double conversion_rate;
    double conversion_volume;
    double conversion_amount_total;
    double bond_float_amount_remain;
    char event_type[LEN_INFO];
    char change_reason[LEN_COMMENT];
} BndConversionPrice;

/* An early redemption (call) event. */
typedef struct BndCallInfo {
    char pub_date[LEN_ISO_DATATIME];    /* date */
    char call_date[LEN_ISO_DATATIME];   /* date */
    char record_date[LEN_ISO_DATATIME]; /* date */
    char cash_date[LEN_ISO_DATATIME];   /* date */
    char call_type[LEN_INFO];
    char call_reason[LEN_INFO];
    double call_price;
    double call_amount;
    bool interest_included;
} BndCallInfo;

/* A holder resale (put) event. */
typedef struct BndPutInfo {
    char pub_date[LEN_ISO_DATATIME];       /* date */
    char put_start_date[LEN_ISO_DATATIME]; /* date */
    char put_end_date[LEN_ISO_DATATIME];   /* date */
    char cash_date[LEN_ISO_DATATIME];      /* date */
    char put_reason[LEN_INFO];
    double put_price;
    double put_amount;
    bool interest_included;
} BndPutInfo;

typedef struct BndAmountChange {
    char pub_date[LEN_ISO_DATATIME];    /* date */
    char change_type[LEN_INFO];
    char change_date[LEN_ISO_DATATIME]; /* date */
    double change_amount;
    double remain_amount;
} BndAmountChange;

/* Daily analysis values (trade_date is the platform's text). */
typedef struct BndAnalysisRecord {
    char symbol[LEN_SYMBOL];
    char trade_date[LEN_ISO_DATATIME];
    double cnv_value;
    double cnv_premium;
    double cnv_premium_rate;
    double arbitrage;
    double cur_yield;
    double pure_value_cb;
    double pure_value_csi;
    double pure_premium;
    double pure_premium_rate;
    double floor_premium_rate;
    double cnv_dil_rate;
    double circ_dil_rate;
} BndAnalysisRecord;

#endif /* KQFUNDDEF_H */
