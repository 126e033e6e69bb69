/*
 * kqstrategy.h - the C++ strategy interface: class Strategy, its event
 * callbacks and trading methods, and the C++ free functions for set-up,
 * current prices, history, reference data and universes.
 *
 * A strategy derives from Strategy and overrides the callbacks it needs.
 * Constructing a Strategy makes it the registered strategy (the last one
 * constructed wins) and installs onData as the library's C-struct event
 * callback (kqi_set_event_callback); every event then reaches one virtual
 * callback of the registered object, on the thread inside run() (or inside
 * kqi_init / kqi_poll / kqi_run when the program calls them itself).
 * Destroying the registered strategy unregisters it: later events reach
 * nothing until another Strategy is constructed.
 *
 * A callback should not throw. An exception that escapes one is caught by
 * the dispatcher, logged at ERROR, and the event loop goes on with the next
 * event.
 *
 * Run mode of this interface: separate from the C API's kqi_set_mode. It is
 * set by the three-argument constructor or by Strategy::set_mode (both also
 * call kqi_set_mode) and chooses the source of current_price() and
 * last_tick(): 2 the backtest, 1 live, 0 (never set) as those functions say.
 * Calling kqi_set_mode directly does not change it.
 *
 * Methods other than the constructors act on the process-wide state behind
 * the C API and ignore the object they are called on. Pointer and text
 * arguments of callbacks are valid only during the call. Containers
 * (kqcontainers.h) belong to the caller, who frees them with release(); a
 * failed one carries the code as status() and the failure's extended
 * message as errer_msg().
 * Texts copied into the fixed fields of the C records are cut to fit their
 * field (at a character boundary) and always terminated.
 *
 * No locks: one thread at a time uses this interface (the library's return
 * buffer and the registered strategy are shared).
 * C++ only.
 */
#ifndef KQSTRATEGY_H
#define KQSTRATEGY_H

#ifdef __cplusplus

#include "kqcontainers.h"
#include "kqcsdk.h"
#include "kqdef.h"

/* Backtest settings of the second form of Strategy::set_backtest_config;
 * the values mean what they mean to kqi_set_backtest_config. */
struct BacktestConfig {
    char start_time[LEN_ISO_DATATIME];
    char end_time[LEN_ISO_DATATIME];
    double initial_cash;
    double transaction_ratio;
    double commission_ratio;
    double commission_unit;
    double slippage_ratio;
    double option_float_margin_ratio1;
    double option_float_margin_ratio2;
    int adjust;
    int match_mode;
    int intraday; /* given to kqi_set_backtest_intraday */
    int check_cache;
};

/* One order of Strategy::order_batch. */
struct OrderRequest {
    char symbol[LEN_SYMBOL];
    int side;
    int position_effect;
    int order_type;
    double price;
    long long volume;
    double stop_price;
    int trigger_type;
    int order_business;
};

/* One algo order of Strategy::algo_order_batch. */
struct AlgoOrderRequest {
    char symbol[LEN_SYMBOL];
    int side;
    int position_effect;
    int order_type;
    double price;
    long long volume;
};

/* One smart re-order of Strategy::smart_reorder; the values and their limits
 * are those of kqi_smart_reorder. reorder_id is written on success. */
struct SmartReorderParameter {
    char symbol[LEN_SYMBOL];
    double price;
    int volume;
    int side;
    int order_type;
    int position_effect;
    int repeat_n;
    int max_price_offset;
    int time_out;
    int time_wait;
    char account[LEN_ID];
    int reorder_id;
};

/* Option pre-order checks; side 1 buy, 2 sell; covered 1 a covered sell. */
struct OptionPreorderValidVolumeRequest {
    char symbol[LEN_SYMBOL];
    double price;
    int side;
    int covered;
    char account[LEN_ID];
};

struct OptionPreorderSellMarginRequest {
    char symbol[LEN_SYMBOL];
    char account[LEN_ID];
};

class KQ_CXX_API Strategy {
public:
    /* kqi_set_token, kqi_set_strategy_id, kqi_set_mode(mode); records mode
     * as this interface's run mode; registers this object. */
    Strategy(const char* token, const char* strategy_id, int mode);
    /* Registers this object; token, strategy id and modes stay as they are. */
    Strategy();
    /* Unregisters this object when it is the registered one. */
    virtual ~Strategy();

    Strategy(const Strategy&) = delete;
    Strategy& operator=(const Strategy&) = delete;

    /* ---- callbacks (the base versions do nothing) ---- */
    /* Live: "init" is queued when kqi_init has connected, behind what
     * arrived while it connected, so the ticks and bars of symbols
     * subscribed before run() can reach on_tick / on_bar before on_init
     * (as can the connection events raised while connecting). Backtest:
     * on_init comes first. */
    virtual void on_init();
    virtual void on_tick(Tick* tick);
    virtual void on_bar(Bar* bar);
    virtual void on_l2transaction(L2Transaction* l2transaction);
    virtual void on_l2order(L2Order* l2order);
    virtual void on_l2order_queue(L2OrderQueue* l2order_queue);
    virtual void on_order_status(Order* order);
    virtual void on_execution_report(ExecRpt* rpt);
    virtual void on_algo_order_status(AlgoOrder* order);
    virtual void on_cash(Cash* cash);
    virtual void on_position(Position* position);
    /* Once per parameter of a runtime-parameter update. */
    virtual void on_parameter(Parameter* param);
    virtual void on_schedule(const char* date_rule, const char* time_rule);
    virtual void on_timer(int timer_id);
    virtual void on_customized_message(const char* msg_type, const char* msg_body);
    /* The final performance indicator of a backtest. */
    virtual void on_backtest_finished(Indicator* indicator);
    virtual void on_account_status(AccountStatus* account_status);
    virtual void on_error(int error_code, const char* error_text);
    virtual void on_stop();
    virtual void on_market_data_connected(const char* text);
    virtual void on_trade_data_connected();
    virtual void on_market_data_disconnected(const char* text);
    virtual void on_trade_data_disconnected();

    /* ---- run and settings ---- */
    /* kqi_init, then (when it returned 0) kqi_run. Live, kqi_init runs
     * once: a second run() returns its 1030 (KQ_ERR_MODE_NOT_SUPPORT) and
     * runs nothing; kqi_run itself may be called again (timers and
     * schedules end with the first stop, see kqi_stop). A backtest may run
     * again. */
    int run();
    int stop();
    void set_strategy_id(const char* strategy_id);
    /* kqi_set_token only: the reported SDK version and language stay. */
    int set_token(const char* token);
    /* kqi_set_mode(mode), and records mode as this interface's run mode. */
    void set_mode(int mode);
    int schedule(const char* date_rule, const char* time_rule);
    /* A new timer id, 0 in backtest mode, or an error code. */
    int timer(int period, int start_delay);
    void timer_stop(int timer_id);
    /* Seconds since 1970 UTC (ms fraction); the playback clock in backtests. */
    double now();
    /* Commission unit 0, option margin float ratios 0.2 and 0.4, match mode 0. */
    int set_backtest_config(const char* start_time, const char* end_time, double initial_cash,
                            double transaction_ratio, double commission_ratio, double slippage_ratio, int adjust,
                            int check_cache);
    /* kqi_set_backtest_intraday(config.intraday), then kqi_set_backtest_config. */
    int set_backtest_config(BacktestConfig& config);
    const char* get_last_error_detail();

    /* ---- subscription, parameters, symbols ---- */
    int subscribe(const char* symbols, const char* frequency, bool unsubscribe_previous = false);
    int unsubscribe(const char* symbols, const char* frequency);
    int add_parameters(Parameter* params, int count);
    int del_parameters(const char* keys);
    int set_parameters(Parameter* params, int count);
    DataArray<Parameter>* get_parameters();
    int set_symbols(const char* symbols);
    /* One element per non-empty symbol of the strategy's list, in order. */
    DataArray<char[LEN_SYMBOL]>* get_symbols();

    /* ---- orders: the placed order, or one with status 8 (rejected) whose
     * ord_rej_reason_detail says why; when the platform's reply did not
     * parse, the order may still have been booked, and the reason says so:
     * query the orders before placing again. A NULL account: the only
     * one. ---- */
    Order order_volume(const char* symbol, int volume, int side, int order_type, int position_effect, double price = 0,
                       const char* account = nullptr);
    Order order_value(const char* symbol, double value, int side, int order_type, int position_effect,
                      double price = 0, const char* account = nullptr);
    Order order_percent(const char* symbol, double percent, int side, int order_type, int position_effect,
                        double price = 0, const char* account = nullptr);
    Order order_target_volume(const char* symbol, int volume, int position_side, int order_type, double price = 0,
                              const char* account = nullptr);
    Order order_target_value(const char* symbol, double value, int position_side, int order_type, double price = 0,
                             const char* account = nullptr);
    Order order_target_percent(const char* symbol, double percent, int position_side, int order_type,
                               double price = 0, const char* account = nullptr);
    Order place_order(const char* symbol, int volume, int side, int order_type, int position_effect, double price,
                      int order_duration, int order_qualifier, double stop_price, int order_business,
                      const char* account = nullptr);
    /* After-hours limit order; position effect 1 for side 1, 2 for side 2. */
    Order order_after_hour(const char* symbol, int volume, int side, double price, const char* account = nullptr);
    Order place_order(OrderRequest& request, const char* account = nullptr);
    /* status() the placement's code; errer_msg() its extended message.
     * requests NULL with count above 0: status 1027, nothing sent. */
    DataArray<Order>* order_batch(OrderRequest* requests, int count, const char* account = nullptr);
    int order_cancel(const char* cl_ord_id, const char* account = nullptr);
    int order_cancel_all();
    DataArray<Order>* order_close_all();

    /* ---- algo orders ---- */
    AlgoOrder algo_order(const char* symbol, int volume, int position_effect, int side, int order_type, double price,
                         const char* algo_provider, const char* algo_name, const char* algo_param,
                         const char* account = nullptr);
    /* errer_msg() always holds the extended message (usually empty).
     * requests NULL with count above 0: status 1027, nothing sent. */
    DataArray<AlgoOrder>* algo_order_batch(AlgoOrderRequest* requests, int count, const char* algo_provider,
                                           const char* algo_name, const char* algo_param,
                                           const char* account = nullptr);
    int algo_order_cancel(const char* algo_provider, const char* cl_ord_id, const char* account = nullptr);
    /* algo_status: 1 resume, 2 pause, 3 pause and cancel the child orders. */
    int algo_order_pause(const char* algo_provider, const char* cl_ord_id, int algo_status,
                         const char* account = nullptr);

    /* 0 with parameter.reorder_id set to the new re-order, or the code of
     * kqi_smart_reorder (reorder_id untouched). */
    int smart_reorder(SmartReorderParameter& parameter);
    int smart_reorder_cancel(int reorder_id);

    /* ---- queries ---- */
    DataArray<Account>* get_accounts();
    /* KQ_ERR_INVALID_ACCOUNT_ID (1020) when no status came back; `status`
     * is written only on 0. */
    int get_account_status(const char* account, AccountStatus& status);
    DataArray<AccountStatus>* get_all_account_status();
    DataArray<Order>* get_orders(const char* account = nullptr);
    DataArray<Order>* get_unfinished_orders(const char* account = nullptr);
    DataArray<ExecRpt>* get_execution_reports(const char* account = nullptr);
    DataArray<Cash>* get_cash(const char* account = nullptr);
    DataArray<Position>* get_position(const char* account = nullptr);
    DataArray<AlgoOrder>* get_algo_orders(const char* account = nullptr);
    DataArray<Order>* get_algo_child_orders(const char* cl_ord_id, const char* account = nullptr);
    /* On 0 `reply` is the broker's answer, terminated, in the library's
     * return buffer until the next call that returns data. */
    int raw_func(const char* account, const char* func_id, const char* func_args, char*& reply);

    /* ---- credit ---- */
    Order credit_buying_on_margin(int position_src, const char* symbol, int volume, double price,
                                  int order_type = 1, int order_duration = 0, int order_qualifier = 0,
                                  const char* account = nullptr);
    Order credit_short_selling(int position_src, const char* symbol, int volume, double price, int order_type = 1,
                               int order_duration = 0, int order_qualifier = 0, const char* account = nullptr);
    Order credit_repay_share_by_buying_share(int position_src, const char* symbol, int volume, double price,
                                             int order_type = 1, int order_duration = 0, int order_qualifier = 0,
                                             const char* account = nullptr);
    Order credit_repay_cash_by_selling_share(int position_src, const char* symbol, int volume, double price,
                                             int order_type = 1, int order_duration = 0, int order_qualifier = 0,
                                             const char* account = nullptr);
    Order credit_buying_on_collateral(const char* symbol, int volume, double price, int order_type = 1,
                                      int order_duration = 0, int order_qualifier = 0,
                                      const char* account = nullptr);
    Order credit_selling_on_collateral(const char* symbol, int volume, double price, int order_type = 1,
                                       int order_duration = 0, int order_qualifier = 0,
                                       const char* account = nullptr);
    Order credit_repay_share_directly(int position_src, const char* symbol, int volume,
                                      const char* account = nullptr);
    Order credit_collateral_in(const char* symbol, int volume, const char* account = nullptr);
    Order credit_collateral_out(const char* symbol, int volume, const char* account = nullptr);
    /* The three "_on_debt" forms send a non-empty debt number as the order's
     * debtsno and as its property "debtsno"; a failure returns the request
     * as an order with status 8. */
    Order credit_repay_share_by_buying_share_on_debt(int position_src, const char* symbol, int volume, double price,
                                                     const char* debtsno, int order_type = 1,
                                                     int order_duration = 0, int order_qualifier = 0,
                                                     const char* account = nullptr);
    /* Also sends repay_type and the property "bond_fee_only". */
    Order credit_repay_cash_by_selling_share_on_debt(int position_src, const char* symbol, int volume, double price,
                                                     const char* debtsno, int repay_type, int order_type = 1,
                                                     int order_duration = 0, int order_qualifier = 0,
                                                     const char* account = nullptr);
    Order credit_repay_share_directly_on_debt(int position_src, const char* symbol, int volume, const char* debtsno,
                                              const char* account = nullptr);
    /* kqi_repay_cash_directly with no debt number and repay type 0. */
    int credit_repay_cash_directly(int position_src, double amount, const char* account = nullptr,
                                   double* actual_repay_amount = nullptr, char* error_msg = nullptr,
                                   int error_msg_len = 0);
    int credit_repay_cash_directly_ex(int position_src, double amount, const char* debtsno, int repay_type,
                                      const char* account = nullptr, double* actual_repay_amount = nullptr,
                                      char* error_msg = nullptr, int error_msg_len = 0);
    DataArray<CollateralInstrument>* credit_get_collateral_instruments(const char* account = nullptr);
    DataArray<BorrowableInstrument>* credit_get_borrowable_instruments(int position_src,
                                                                       const char* account = nullptr);
    DataArray<BorrowableInstrumentPosition>* credit_get_borrowable_instruments_positions(
        int position_src, const char* account = nullptr);
    DataArray<CreditContract>* credit_get_contracts(int position_src, const char* account = nullptr);
    int credit_get_cash(CreditCash& cash, const char* account = nullptr);
    /* The raw function `func_id` with "{}": one row per object of the JSON
     * array it answers; status KQ_ERR_PARSE_NETWORK_MESSAGE for another
     * answer. */
    DataSet* credit_get_report(const char* func_id, const char* account = nullptr);

    /* ---- IPO ---- */
    Order ipo_buy(const char* symbol, int volume, double price, const char* account = nullptr);
    DataArray<IPOQI>* ipo_get_quota(const char* account = nullptr);
    DataArray<IPOInstruments>* ipo_get_instruments(int sec_type, const char* account = nullptr);
    DataArray<IPOMatchNumber>* ipo_get_match_number(const char* start_date, const char* end_date,
                                                    const char* account = nullptr);
    DataArray<IPOLotInfo>* ipo_get_lot_info(const char* start_date, const char* end_date,
                                            const char* account = nullptr);

    /* ---- funds (price arguments of the ETF forms are not sent) ---- */
    Order fund_etf_buy(const char* symbol, int volume, double price, const char* account = nullptr);
    Order fund_etf_redemption(const char* symbol, int volume, double price, const char* account = nullptr);
    Order fund_subscribing(const char* symbol, int volume, const char* account = nullptr);
    Order fund_buy(const char* symbol, int volume, const char* account = nullptr);
    Order fund_redemption(const char* symbol, int volume, const char* account = nullptr);

    /* ---- bonds ---- */
    Order bond_reverse_repurchase_agreement(const char* symbol, int volume, double price, int order_type = 1,
                                            int order_duration = 0, int order_qualifier = 0,
                                            const char* account = nullptr);
    Order bond_convertible_call(const char* symbol, int volume, double price, const char* account = nullptr);
    Order bond_convertible_put(const char* symbol, int volume, double price, const char* account = nullptr);
    Order bond_convertible_put_cancel(const char* symbol, int volume, const char* account = nullptr);

    /* ---- options ---- */
    Order option_covered_open(const char* symbol, int volume, int order_type, double price,
                              const char* account = nullptr);
    Order option_covered_close(const char* symbol, int volume, int order_type, double price,
                               const char* account = nullptr);
    Order option_exercise(const char* symbol, int volume, const char* account = nullptr);
    /* On 0 writes the largest volume that may be entrusted / the margin per
     * unit of a sell; the output is untouched on failure. */
    int option_preorder_valid_volume(OptionPreorderValidVolumeRequest& request, int& volume);
    int option_preorder_sell_margin(OptionPreorderSellMarginRequest& request, double& margin);
};

/* The C-struct event callback that Strategy's constructors install: calls
 * the registered strategy's callback for the event; nothing without one. */
KQ_CXX_API void onData(const char* name, void* data, int len);

/* ------------------------------------------------------------------------
 * Set-up
 * ------------------------------------------------------------------------ */

/* "3.9.3", valid while the library is loaded. */
KQ_CXX_API const char* get_version();
/* Reports this version and the language "c++" to the platform from now on,
 * then kqi_set_token. */
KQ_CXX_API int set_token(const char* token);
KQ_CXX_API void set_serv_addr(const char* addr);
KQ_CXX_API void set_serv_addr_v5(const char* addr, const char* orgcode, const char* site_id);
KQ_CXX_API void set_backtest_threadnum(int n);
KQ_CXX_API void set_ctp_md_info(const char* front_addresses, const char* user_name, const char* password);
KQ_CXX_API void set_bus_info(const char* server_addr, const char* user_name, const char* password);
KQ_CXX_API void set_bus_secure(int in_mode, const char* tlsca, const char* tlscert, const char* tlskey,
                               bool skip_verify);
KQ_CXX_API void add_bus_topic(const char* topic);
KQ_CXX_API int send_msg_to_bus(const char* topic, const char* msg);
KQ_CXX_API void set_mode_consistency(bool consistency);
KQ_CXX_API void set_mfp(const char* mfp);
KQ_CXX_API void set_simtrade_only();
KQ_CXX_API void set_account_id(const char* account_ids);
/* Pointers into one shared 1024-byte buffer: copy before the next call. */
KQ_CXX_API const char* gbk2utf(const char* text);
KQ_CXX_API const char* utf2gbk(const char* text);

/* ------------------------------------------------------------------------
 * Current prices and last ticks (symbols: comma-separated)
 * ------------------------------------------------------------------------ */

/* kqi_current; on failure errer_msg() is its extended message. */
KQ_CXX_API DataArray<Tick>* current(const char* symbols, bool include_call_auction = false);
/* Run mode 2 (of this interface): the backtest's prices; otherwise the
 * live latest-price service. */
KQ_CXX_API DataArray<LatestPrice>* current_price(const char* symbols);
/* Run mode 2: the backtest's last replayed ticks; 1: the live tick cache;
 * otherwise KQ_ERR_MODE_NOT_SUPPORT (1030) without a call. */
KQ_CXX_API DataArray<Tick>* last_tick(const char* symbols, bool include_call_auction = false);
KQ_CXX_API DataArray<LatestPrice>* _cxx_current_price(const char* symbols);
KQ_CXX_API DataArray<LatestPrice>* _cxx_backtest_current_price(const char* symbols);
KQ_CXX_API DataArray<Tick>* _cxx_last_tick(const char* symbols, bool include_call_auction);
KQ_CXX_API DataArray<Tick>* _cxx_backtest_last_tick(const char* symbols, bool include_call_auction);

/* ------------------------------------------------------------------------
 * History. Required texts (symbols, times, frequency) must not be NULL;
 * the others may be. A failure: status() the code, errer_msg() its message.
 * ------------------------------------------------------------------------ */

KQ_CXX_API DataArray<Tick>* history_ticks(const char* symbols, const char* start_time, const char* end_time,
                                          int adjust = 0, const char* adjust_end_time = nullptr,
                                          bool skip_suspended = true, const char* fill_missing = nullptr);
KQ_CXX_API DataArray<Bar>* history_bars(const char* symbols, const char* frequency, const char* start_time,
                                        const char* end_time, int adjust = 0, const char* adjust_end_time = nullptr,
                                        bool skip_suspended = true, const char* fill_missing = nullptr);
KQ_CXX_API DataArray<Tick>* history_ticks_n(const char* symbol, int count, const char* end_time = nullptr,
                                            int adjust = 0, const char* adjust_end_time = nullptr,
                                            bool skip_suspended = true, const char* fill_missing = nullptr);
KQ_CXX_API DataArray<Bar>* history_bars_n(const char* symbol, const char* frequency, int count,
                                          const char* end_time = nullptr, int adjust = 0,
                                          const char* adjust_end_time = nullptr, bool skip_suspended = true,
                                          const char* fill_missing = nullptr);
KQ_CXX_API DataArray<Tick>* history_l2ticks(const char* symbols, const char* start_time, const char* end_time,
                                            int adjust = 0, const char* adjust_end_time = nullptr,
                                            bool skip_suspended = true, const char* fill_missing = nullptr);
KQ_CXX_API DataArray<Bar>* history_l2bars(const char* symbols, const char* frequency, const char* start_time,
                                          const char* end_time, int adjust = 0,
                                          const char* adjust_end_time = nullptr, bool skip_suspended = true,
                                          const char* fill_missing = nullptr);
KQ_CXX_API DataArray<L2Transaction>* history_l2transactions(const char* symbols, const char* start_time,
                                                            const char* end_time);
KQ_CXX_API DataArray<L2Order>* history_l2orders(const char* symbols, const char* start_time, const char* end_time);
KQ_CXX_API DataArray<L2OrderQueue>* history_l2orders_queue(const char* symbols, const char* start_time,
                                                           const char* end_time);

/* ------------------------------------------------------------------------
 * Fundamentals and reference data. Every text may be NULL (field left
 * empty). A failure: status() the code (KQ_ERR_PARSE_NETWORK_MESSAGE for a
 * reply that does not parse), errer_msg() its extended message.
 * ------------------------------------------------------------------------ */

KQ_CXX_API DataSet* get_fundamentals(const char* table, const char* symbols, const char* start_date,
                                     const char* end_date, const char* fields, const char* filter = nullptr,
                                     const char* order_by = nullptr, int limit = 1000);
KQ_CXX_API DataSet* get_fundamentals_n(const char* table, const char* symbols, const char* end_date,
                                       const char* fields, int count, const char* filter = nullptr,
                                       const char* order_by = nullptr);
KQ_CXX_API DataSet* _get_instruments(const char* symbols, const char* exchanges, const char* sec_types,
                                     const char* names, bool skip_suspended, bool skip_st, const char* fields);
KQ_CXX_API DataSet* get_instruments(const char* exchanges = nullptr, const char* sec_types = nullptr,
                                    const char* fields = nullptr);
KQ_CXX_API DataSet* get_history_instruments(const char* symbols, const char* start_date, const char* end_date,
                                            const char* fields = nullptr);
KQ_CXX_API DataSet* get_instrumentinfos(const char* symbols = nullptr, const char* exchanges = nullptr,
                                        const char* sec_types = nullptr, const char* names = nullptr,
                                        const char* fields = nullptr);
/* The date is sent as both start and end date. */
KQ_CXX_API DataSet* get_constituents(const char* index, const char* date = nullptr);
KQ_CXX_API DataSet* get_dividend(const char* symbol, const char* start_date, const char* end_date);
KQ_CXX_API DataSet* get_continuous_contracts(const char* csymbol, const char* start_date, const char* end_date);
KQ_CXX_API DataArray<char[LEN_SYMBOL]>* get_industry(const char* code);
KQ_CXX_API DataArray<char[LEN_SYMBOL]>* get_concept(const char* code);
KQ_CXX_API DataArray<char[LEN_ISO_DATATIME]>* get_trading_dates(const char* exchange, const char* start_date,
                                                                const char* end_date);
/* On 0 writes "%Y-%m-%d %H:%M:%S" (China time) into `output`, which must
 * hold 20 bytes (LEN_ISO_DATATIME is enough); untouched on failure. */
KQ_CXX_API int get_previous_trading_date(const char* exchange, const char* date, char* output);
KQ_CXX_API int get_next_trading_date(const char* exchange, const char* date, char* output);
/* Direct calls: up to five attempts without pause. names: comma list. */
KQ_CXX_API DataArray<VarietyInfo>* get_varietyinfos(const char* variety_names);
KQ_CXX_API DataArray<TradingTimes>* get_trading_time(const char* variety_names);
KQ_CXX_API DataArray<char[LEN_SYMBOL]>* option_get_symbols_by_exchange(const char* exchange = nullptr,
                                                                       const char* trade_date = nullptr,
                                                                       const char* call_or_put = nullptr);
/* in_at_out INT_MAX sends none; price is sent when above 0. */
KQ_CXX_API DataArray<char[LEN_SYMBOL]>* option_get_symbols_by_in_at_out(const char* underlying_symbol,
                                                                        const char* trade_time, int execute_month,
                                                                        const char* call_or_put, int in_at_out,
                                                                        const char* price_type, double price);
KQ_CXX_API DataArray<char[LEN_ISO_DATATIME]>* option_get_delisted_dates(const char* underlying_symbol,
                                                                        const char* trade_date,
                                                                        int execute_month);
KQ_CXX_API DataArray<double>* option_get_exercise_prices(const char* underlying_symbol, const char* trade_date,
                                                         int execute_month, const char* adjust_flag = nullptr);

/* ------------------------------------------------------------------------
 * Universes: the account's named instrument pools
 * ------------------------------------------------------------------------ */

/* Replaces the symbols (comma list) of the pool of that name, or creates it. */
KQ_CXX_API int universe_set(const char* name, const char* symbols);
/* 0 also when no pool has the name. */
KQ_CXX_API int universe_delete(const char* name);
/* status() the failure code when the pools cannot be read or the reply does
 * not parse (KQ_ERR_PARSE_NETWORK_MESSAGE), errer_msg() its extended
 * message. A symbol or name longer than its element is cut to fit. */
KQ_CXX_API DataArray<char[LEN_SYMBOL]>* universe_get_symbols(const char* name);
KQ_CXX_API DataArray<char[LEN_NAME]>* universe_get_names();

#endif /* __cplusplus */

#endif /* KQSTRATEGY_H */
