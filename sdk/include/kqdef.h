/*
 * kqdef.h - C records exchanged by the C and C++ interfaces of libkq3-c.
 *
 * Every record is a fixed-size struct of char arrays and plain numbers.
 * The layout is an ABI shared with C, C++ and Python users: members are
 * never reordered and their sizes never change (sizes and offsets are
 * pinned by compile-time checks inside the library).
 *
 * Conventions shared by every record:
 * - a char array of N bytes holds a NUL-terminated text of at most N - 1
 *   bytes; a longer text from the platform is cut to fit;
 * - market-data times (Tick, Bar, level-2 records, LatestPrice) are double
 *   seconds since the Unix epoch (UTC); trading-record times are long long
 *   whole seconds; credit and IPO dates are the service's own integers;
 * - a record filled by the library is zeroed first, so a field the platform
 *   did not send reads 0 or "".
 */
#ifndef KQDEF_H
#define KQDEF_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* ------------------------------------------------------------------------
 * Lengths
 * ------------------------------------------------------------------------ */

/* Constant ints. C gets enumerators (usable as array bounds at file scope),
 * C++ gets typed constants (usable in arithmetic without enum conversions). */
#ifdef __cplusplus
#define KQ_DEF_LENGTH(name, value) static const int name = value;
#else
#define KQ_DEF_LENGTH(name, value) enum { name = value };
#endif

KQ_DEF_LENGTH(LEN_ID, 64)
KQ_DEF_LENGTH(LEN_NAME, 64)
KQ_DEF_LENGTH(LEN_SYMBOL, 32)
KQ_DEF_LENGTH(LEN_INFO, 128)
KQ_DEF_LENGTH(LEN_EXCHANGE, 8)
KQ_DEF_LENGTH(LEN_ISO_DATATIME, 36)
KQ_DEF_LENGTH(LEN_FREQUENCY, 8)
KQ_DEF_LENGTH(DEPTH_OF_QUOTE, 10)
KQ_DEF_LENGTH(LEN_PARAM, 256)
KQ_DEF_LENGTH(LEN_COMMENT, 256)
KQ_DEF_LENGTH(LEN_LONG_COMMENT, 1024)
KQ_DEF_LENGTH(LEN_MAX_ORDER_QUEUE, 50)
KQ_DEF_LENGTH(LEN_TYPE, 8)
KQ_DEF_LENGTH(LEN_LONG_TYPE, 32)
KQ_DEF_LENGTH(LEN_TIME_LIST, 128)
KQ_DEF_LENGTH(LEN_TEXT, 65536)
KQ_DEF_LENGTH(MAX_TRADING_SESSION_NUM, 5)

#undef KQ_DEF_LENGTH

/* ------------------------------------------------------------------------
 * Market data
 * ------------------------------------------------------------------------ */

/* The order queue behind one side of one quote level. Allocated by the
 * library and owned by the Tick that points to it: a Tick handed to an event
 * callback is released by the library after the callback returns; a Tick
 * inside a DataArray is released by release(). Never free a block yourself
 * (the blocks of one Tick share one allocation). Only the first
 * min(volume_count, LEN_MAX_ORDER_QUEUE) entries of queue_volumes are
 * meaningful; volume_count is the full count the platform sent. */
typedef struct OrderQueueBlock {
    int total_orders;
    int volume_count;
    int queue_volumes[LEN_MAX_ORDER_QUEUE];
} OrderQueueBlock;

/* One quote level; bid_q / ask_q are NULL when the platform sent no queue
 * volumes for that side. */
typedef struct TickQuote {
    float bid_p;
    long long bid_v;
    float ask_p;
    long long ask_v;
    OrderQueueBlock* bid_q;
    OrderQueueBlock* ask_q;
} TickQuote;

/* One level-1 snapshot with ten quote levels, best level first. */
typedef struct Tick {
    char symbol[LEN_SYMBOL];
    double created_at;
    float price;
    float open;
    float high;
    float low;
    double cum_volume;
    double cum_amount;
    long long cum_position;
    double last_amount;
    int last_volume;
    double iopv;
    int trade_type;
    TickQuote quotes[DEPTH_OF_QUOTE];
    int flag; /* 0 regular session, 1 after-hours trading */
} Tick;

/* One quote level of the backtest's compact tick (no order queues). */
typedef struct BackTestQuote {
    float bid_p;
    long long bid_v;
    float ask_p;
    long long ask_v;
} BackTestQuote;

/* The backtest engine's compact tick: five levels, no queues, no flag. */
typedef struct BackTestTick {
    char symbol[LEN_SYMBOL];
    double created_at;
    float price;
    float open;
    float high;
    float low;
    double cum_volume;
    double cum_amount;
    long long cum_position;
    double last_amount;
    int last_volume;
    double iopv;
    int trade_type;
    BackTestQuote quotes[5];
} BackTestTick;

/* One bar; bob and eob are whole seconds. */
typedef struct Bar {
    char symbol[LEN_SYMBOL];
    double bob;
    double eob;
    float open;
    float close;
    float high;
    float low;
    double volume;
    double amount;
    float pre_close;
    long long position;
    char frequency[LEN_FREQUENCY];
} Bar;

/* One level-2 trade. side and exec_type are one-letter codes, 0 when the
 * platform sent none. */
typedef struct L2Transaction {
    char symbol[LEN_SYMBOL];
    double created_at;
    float price;
    long long volume;
    char side;
    char exec_type;
    long long exec_index;
    long long ask_order_index;
    long long bid_order_index;
} L2Transaction;

/* One level-2 order. */
typedef struct L2Order {
    char symbol[LEN_SYMBOL];
    double created_at;
    float price;
    long long volume;
    char side;
    char order_type;
    long long order_index;
} L2Order;

/* One level-2 order queue: the first LEN_MAX_ORDER_QUEUE volumes, the rest
 * of the array 0. */
typedef struct L2OrderQueue {
    char symbol[LEN_SYMBOL];
    double created_at;
    float price;
    long long volume;
    char side;
    int queue_orders;
    int queue_volumes[LEN_MAX_ORDER_QUEUE];
} L2OrderQueue;

typedef struct LatestPrice {
    char symbol[LEN_SYMBOL];
    double created_at;
    float last_price;
} LatestPrice;

/* ------------------------------------------------------------------------
 * Reference data
 * ------------------------------------------------------------------------ */

/* One futures or options variety. option_type is a one-letter code. */
typedef struct VarietyInfo {
    char variety_name[LEN_NAME];
    int sec_type;
    int sec_type_ext;
    char exchange[LEN_EXCHANGE];
    char quote_unit[8];
    double price_tick;
    double multiplier;
    int trade_n;
    char option_type;
} VarietyInfo;

/* Trading hours of one variety as "start-end,start-end," lists. A list
 * that does not fit is cut after its last whole section. */
typedef struct TradingTimes {
    char variety_name[LEN_NAME];
    char sections[LEN_TIME_LIST];
    char auctions[LEN_TIME_LIST];
} TradingTimes;

/* ------------------------------------------------------------------------
 * Trading
 * ------------------------------------------------------------------------ */

typedef struct Order {
    char strategy_id[LEN_ID];
    char account_id[LEN_ID];
    char account_name[LEN_NAME];
    char cl_ord_id[LEN_ID];
    char order_id[LEN_ID];
    char ex_ord_id[LEN_ID];
    char algo_order_id[LEN_ID];
    int order_business;
    char symbol[LEN_SYMBOL];
    int side;
    int position_effect;
    int position_side;
    int order_type;
    int order_duration;
    int order_qualifier;
    int order_src;
    int position_src;
    char debtsno[LEN_ID];
    int repay_type;
    int status;
    int ord_rej_reason;
    char ord_rej_reason_detail[LEN_INFO];
    double price;
    double stop_price;
    int trigger_type;
    int order_style;
    long long volume;
    double value;
    double percent;
    long long target_volume;
    double target_value;
    double target_percent;
    long long filled_volume;
    double filled_vwap;
    double filled_amount;
    double filled_commission;
    long long created_at;
    long long updated_at;
    char origin_product[LEN_NAME];
    char origin_module[LEN_NAME];
} Order;

typedef struct ExecRpt {
    char strategy_id[LEN_ID];
    char account_id[LEN_ID];
    char account_name[LEN_NAME];
    char cl_ord_id[LEN_ID];
    char order_id[LEN_ID];
    char exec_id[LEN_ID];
    char symbol[LEN_SYMBOL];
    int position_effect;
    int side;
    int ord_rej_reason;
    char ord_rej_reason_detail[LEN_INFO];
    int exec_type;
    double price;
    long long volume;
    double amount;
    double commission;
    double cost;
    long long created_at;
    int order_business;
} ExecRpt;

typedef struct Cash {
    char account_id[LEN_ID];
    char account_name[LEN_NAME];
    int currency;
    double nav;
    double pnl;
    double fpnl;
    double fpnl_diluted;
    double frozen;
    double order_frozen;
    double available;
    double balance;
    double market_value;
    double market_value_long;
    double market_value_short;
    double used_bail;
    double enable_bail;
    double cum_inout;
    double cum_trade;
    double cum_pnl;
    double cum_commission;
    double last_trade;
    double last_pnl;
    double last_commission;
    double last_inout;
    int change_reason;
    char change_event_id[LEN_ID]; /* not filled by the library */
    long long created_at;
    long long updated_at;
} Cash;

typedef struct Position {
    char account_id[LEN_ID];
    char account_name[LEN_NAME];
    char symbol[LEN_SYMBOL];
    int side;
    long long volume;
    long long volume_today;
    double vwap;
    double vwap_diluted;
    double vwap_open;
    double amount;
    double price;
    double fpnl;
    double fpnl_diluted;
    double fpnl_open;
    double cost;
    long long order_frozen;
    long long order_frozen_today;
    long long available;
    long long available_today;
    long long available_now;
    long long credit_position_sellable_volume; /* the position's "credit_position_sellable_volume"
                                                   property as a decimal integer, 64 bits; 0 when absent */
    double market_value;
    double last_price;
    long long last_volume;
    long long last_inout;
    int change_reason;
    char change_event_id[LEN_ID]; /* not filled by the library */
    int has_dividend;
    long long created_at;
    long long updated_at;
} Position;

typedef struct Account {
    char account_id[LEN_ID];
    char account_name[LEN_NAME];
    char title[LEN_NAME];
    char intro[LEN_INFO];
    char comment[LEN_INFO];
} Account;

/* state: 0 unknown, 1 connecting, 2 connected, 3 logged in,
 * 4 disconnecting, 5 disconnected, 6 error. */
typedef struct AccountStatus {
    char account_id[LEN_ID];
    char account_name[LEN_NAME];
    int state;
    int error_code;
    char error_info[LEN_INFO];
} AccountStatus;

/* algo_param is the text form of the algorithm's parameters:
 * "key&value|key&value". */
typedef struct AlgoOrder {
    char strategy_id[LEN_ID];
    char account_id[LEN_ID];
    char account_name[LEN_NAME];
    char cl_ord_id[LEN_ID];
    char order_id[LEN_ID];
    char ex_ord_id[LEN_ID];
    int order_business;
    char symbol[LEN_SYMBOL];
    int side;
    int position_effect;
    int position_side;
    int order_type;
    int order_duration;
    int order_qualifier;
    int order_src;
    int position_src;
    int status;
    int ord_rej_reason;
    char ord_rej_reason_detail[LEN_INFO];
    double price;
    double stop_price;
    int order_style;
    long long volume;
    double value;
    double percent;
    long long target_volume;
    double target_value;
    double target_percent;
    long long filled_volume;
    double filled_vwap;
    double filled_amount;
    double filled_commission;
    char algo_provider[LEN_NAME]; /* sent with an order, never read back */
    char algo_name[LEN_NAME];
    char algo_param[LEN_PARAM];
    int algo_status;
    char algo_comment[LEN_COMMENT];
    long long created_at;
    long long updated_at;
    char origin_product[LEN_NAME];
    char origin_module[LEN_NAME];
} AlgoOrder;

/* One runtime parameter of a strategy. */
typedef struct Parameter {
    char key[LEN_ID];
    double value;
    double min;
    double max;
    char name[LEN_NAME];
    char intro[LEN_INFO];
    char group[LEN_NAME];
    bool readonly;
} Parameter;

/* Backtest performance of one account. */
typedef struct Indicator {
    char account_id[LEN_ID];
    double pnl_ratio;
    double pnl_ratio_annual;
    double sharp_ratio;
    double max_drawdown;
    double risk_ratio;
    int open_count;
    int close_count;
    int win_count;
    int lose_count;
    double win_ratio;
    long long created_at;
    long long updated_at;
} Indicator;

/* ------------------------------------------------------------------------
 * Margin trading (credit) and new-share subscription (IPO)
 * ------------------------------------------------------------------------ */

typedef struct CollateralInstrument {
    char symbol[LEN_SYMBOL];
    char name[LEN_NAME];
    double pledge_rate;
} CollateralInstrument;

typedef struct BorrowableInstrument {
    char symbol[LEN_SYMBOL];
    char name[LEN_NAME];
    double margin_rate_for_cash;
    double margin_rate_for_security;
} BorrowableInstrument;

typedef struct BorrowableInstrumentPosition {
    char symbol[LEN_SYMBOL];
    char name[LEN_NAME];
    double balance;
    double available;
} BorrowableInstrumentPosition;

/* creditdirect and lifestatus are one-letter codes. */
typedef struct CreditContract {
    char symbol[LEN_SYMBOL];
    char name[LEN_NAME];
    int orderdate;
    char ordersno[LEN_ID];
    char creditdirect;
    double orderqty;
    double matchqty;
    double orderamt;
    double orderfrzamt;
    double matchamt;
    double clearamt;
    char lifestatus;
    int enddate;
    int oldenddate;
    double creditrepay;
    double creditrepayunfrz;
    double fundremain;
    double stkrepay;
    double stkrepayunfrz;
    double stkremain;
    double stkremainvalue;
    double fee;
    double overduefee;
    double fee_repay;
    double punifee;
    double punifee_repay;
    double rights;
    double overduerights;
    double rights_repay;
    double lastprice;
    double profitcost;
    int sysdate;
    char sno[LEN_ID];
    int lastdate;
    int closedate;
    double punidebts;
    double punidebts_repay;
    double punidebtsunfrz;
    double punifeeunfrz;
    double punirights;
    double punirights_repay;
    double punirightsunfrz;
    double feeunfrz;
    double overduefeeunfrz;
    double rightsqty;
    double overduerightsqty;
} CreditContract;

/* creditstatus is a one-letter code. */
typedef struct CreditCash {
    double fundintrrate;
    double stkintrrate;
    double punishintrrate;
    char creditstatus;
    double marginrates;
    double realrate;
    double asset;
    double liability;
    double marginavl;
    double fundbal;
    double fundavl;
    double dsaleamtbal;
    double guaranteeout;
    double gagemktavl;
    double fdealavl;
    double ffee;
    double ftotaldebts;
    double dealfmktavl;
    double dfee;
    double dtotaldebts;
    double fcreditbal;
    double fcreditavl;
    double fcreditfrz;
    double dcreditbal;
    double dcreditavl;
    double dcreditfrz;
    double rights;
    double serviceuncomerqrights;
    double rightsqty;
    double serviceuncomerqrightsqty;
    double acreditbal;
    double acreditavl;
    double acashcapital;
    double astkmktvalue;
    double withdrawable;
    double netcapital;
    double fcreditpnl;
    double dcreditpnl;
    double fcreditmarginoccupied;
    double dcreditmarginoccupied;
    double collateralbuyableamt;
    double repayableamt;
    double dcreditcashavl;
} CreditCash;

typedef struct IPOQI {
    char exchange[LEN_EXCHANGE];
    double quota;
    double SSE_STAR_quota;
} IPOQI;

typedef struct IPOInstruments {
    char symbol[LEN_SYMBOL];
    double price;
    int min_vol;
    int max_vol;
} IPOInstruments;

typedef struct IPOMatchNumber {
    char order_id[LEN_ID];
    char symbol[LEN_SYMBOL];
    int volume;
    char match_number[LEN_ID];
    int order_at;
    int match_at;
} IPOMatchNumber;

typedef struct IPOLotInfo {
    char symbol[LEN_SYMBOL];
    int order_at;
    int lot_at;
    int lot_volume;
    int give_up_volume;
    double price;
    double amount;
    double pay_volume;
    double pay_amount;
} IPOLotInfo;

/* The element records of the fundamentals and reference-data queries. */
#include "kqfunddef.h"

#endif /* KQDEF_H */
