/*
 * kqcsdk.h - the C interface of libkq3-c.
 *
 * Every function returns an int: 0 on success, otherwise an error code
 * whose text kqi_strerror() gives. No exception crosses this interface.
 *
 * A pthread_cancel of a thread inside a kqi_ function acts only where the
 * library unwinds cleanly: in its waits (kqi_run and kqi_poll waiting for
 * an event, the pause between the tries of a remote call, a wait for a
 * live server) or as the function returns. A remote call in flight is
 * finished first (at the latest at its deadline; kqi_stop ends it sooner).
 * The callbacks run with the caller's own cancel state and type.
 */
#ifndef KQCSDK_H
#define KQCSDK_H

#include "kqdef.h"
#include "kqerrors.h"

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
#define KQ_EXTERN_C extern "C"
#else
#define KQ_EXTERN_C
#endif

#define KQ_API KQ_EXTERN_C __attribute__((visibility("default")))
/* The few exports with C++ linkage: their argument types are part of the
 * symbol's name. */
#define KQ_CXX_API __attribute__((visibility("default")))

/* ------------------------------------------------------------------------
 * Events
 * ------------------------------------------------------------------------ */

/* An event callback: the event name ("data.api.Tick", "init", ...), the
 * payload and its size. Callbacks run on the thread that calls kqi_poll or
 * kqi_run (events raised while kqi_init connects run inside kqi_init). The
 * payload is valid only during the call. */
typedef void (*kq_event_callback)(const char* name, const void* data, int size);

/* C-struct events: the payload is the C record of kqdef.h for the event
 * (raw text for text events). NULL unregisters. */
KQ_API void kqi_set_event_callback(kq_event_callback cb);

/* Protobuf events: the payload is the serialized message. Called before the
 * C-struct callback. NULL unregisters. */
KQ_API void kqi_set_event_callback_pb(kq_event_callback cb);

/* Ends kqi_run after the event in progress; callable from any thread and
 * from inside a callback. Returns 0. It also ends, early, the blocking waits
 * that other threads are in when it is called (a stop made before such a
 * call began does not shorten it):
 *   - a remote call waiting for its answer or retrying a failing service
 *     (the attempt in flight is cancelled, no further try is made, an
 *     all-accounts query's other accounts included): 1022,
 *     kqi_get_ext_errormsg "interrupted by kqi_stop";
 *   - kqi_subscribe waiting for a disconnected live-data server: 1202;
 *   - kqi_init waiting for a live-data server: 1200, for the trade server
 *     or for it to accept the trade topics: 1100 (no "td-connected"), for
 *     the subscriptions recorded before it: 1202.
 * Live timers and schedules end with the first kqi_stop after kqi_init
 * started them, for good: no timer or schedule fires after it, neither
 * those registered before nor those registered later (only the first event
 * that kqi_user_timer with start_delay 0 raises itself still comes); events
 * already queued are still delivered. The strategy's status reports to the
 * platform end with them. Nothing starts them again (kqi_init runs once).
 * The live connections, the bus and the callbacks stay: a later kqi_run
 * dispatches their events. A backtest's schedules run on its own clock and
 * are not affected. */
KQ_API int kqi_stop(void);

/* The code with which the run loop ended (0 unless a stop carried one). */
KQ_API int kqi_get_stop_error_code(void);

/* ------------------------------------------------------------------------
 * Start-up and run loop
 * ------------------------------------------------------------------------ */

/* Live mode (kqi_set_mode(1)): discovery, the strategy's accounts, the live
 * connections and the worker's timers, in that order. Events raised while
 * connecting reach the callbacks before it returns. Other modes: nothing.
 * Returns 0 or the first failing step's code; nothing started is undone.
 * 1027 before anything starts when the strategy id or an account id is not
 * valid UTF-8 (they become MQTT topics), or when a setting sent as a request
 * header is not printable ASCII (see the setters). Runs once: after a call
 * that started connections, threads or caches, every later call returns
 * 1030 and changes nothing; a call that failed before that may be repeated. */
KQ_API int kqi_init(void);

/* Dispatches events on the calling thread until kqi_stop. Live mode: returns
 * the stop code; backtest mode: runs the whole backtest here and returns its
 * result; no mode: returns 0 at once. A stop is never lost: one that arrives
 * while the loop is ending ends the next kqi_run. A thread ended inside the
 * loop (pthread_cancel while it waits, pthread_exit in a callback) unwinds
 * through it and leaves the queue usable: the next kqi_run or kqi_poll, on
 * any thread, dispatches what is queued. A live kqi_run after kqi_stop
 * runs without the worker's timers and schedules (see kqi_stop).
 *
 * Backtest mode (kqi_set_mode(2)): kqi_run loads the trading calendar,
 * opens the backtest on the backtest service, replays the history of the
 * subscribed symbols over the configured period under a clock of its own
 * (kqi_now), sends the strategy's orders to the backtest service and
 * returns when the period is over; kqi_stop does not interrupt it. Every
 * callback runs on this thread, in this order:
 *   "init" (C callback first; every other event reaches the protobuf
 *   callback first), then for every replayed record in time order: the
 *   "schedule" events ("date_rule=..,time_rule=..") and end-of-day
 *   settlements ("core.api.Cash", "core.api.Position", 16:00 China time of
 *   every weekday) that are due, the revaluation of the symbol's held
 *   positions ("core.api.Position", "core.api.Cash"), the record
 *   ("data.api.Tick" or "data.api.Bar"), then the events of the orders
 *   placed in its callback ("core.api.Order" pending, new and final,
 *   "core.api.Position", "core.api.Cash", "core.api.ExecRpt"); at the end
 *   "backtest-finished" and "core.api.Indicator" (payload: a
 *   performance.api.Indicator / the Indicator record).
 * Without a strategy id nothing is opened on the backtest service: the
 * history is replayed, orders are still sent, and no "backtest-finished" or
 * indicator is delivered.
 * Returns 0, or KQ_ERR_INVALID_DATE (a period text not "%Y-%m-%d
 * %H:%M:%S", detail in kqi_get_ext_errormsg), KQ_ERR_CALL_FUNDAMENTAL_SERVICE
 * (no trading calendar), KQ_ERR_INIT_BACKTEST (the backtest service refused
 * or was unreachable), KQ_ERR_CALL_BACKTEST_SERVICE (an end of day, an order
 * placement or Finish failed after five tries 1 s apart),
 * KQ_ERR_BACKTEST_READ_CACHE (the cache file became unreadable during its
 * replay), or the history service's code when history cannot be loaded.
 *
 * History a run downloads is recorded into "./kqcache/" (relative to the
 * working directory; one file per subscriptions, period and adjustment, and
 * its ".inf" description) and replayed from there by a later run with the
 * same inputs. A file is used only when it is complete and passes its
 * checks; otherwise the history is loaded again and the file rewritten. */
KQ_API int kqi_run(void);

/* Dispatches one queued event (protobuf callback, then C callback) and
 * returns 0, or -1 when none arrived within one second. An exception thrown
 * by a callback is logged and ends that callback only. */
KQ_API int kqi_poll(void);

/* Live mode: builds every live connection, on the calling (strategy's)
 * thread, as the last step of kqi_init: the message bus and the CTP front
 * when configured, one MQTT client per live-data server, the market data
 * subscribed before, and the client of trade events; then queues "init".
 * Blocks until each connection is up (an unreachable server is retried
 * every second, with an "error" event per attempt; the trade connection is
 * up once the server accepted its topics, retried the same way with an
 * "error" 1100 per failed attempt). Returns 0,
 * KQ_ERR_INIT_BUS (the extended message names the step that failed: a
 * libnats.so not loadable beside the library, with its path and the
 * loader's reason, the TLS files, or the last connection attempt),
 * KQ_ERR_CTP_NOT_SUPPORT or KQ_ERR_CTP_LOGIN_TIMEOUT for
 * the CTP front, or KQ_ERR_TOO_MANY_SYMBOLS when the server refused a
 * recorded subscription (see kqi_get_ext_errormsg). */
KQ_API int kqi_connect(void);

/* ------------------------------------------------------------------------
 * Errors and text
 * ------------------------------------------------------------------------ */

/* The text of an SDK error code (UTF-8); an empty text for an unknown code.
 * The pointer stays valid for the life of the process. */
KQ_API const char* kqi_strerror(int code);

/* The explanation of the last failure of the calling thread's calls
 * (server message or local detail), never NULL: UTF-8 (a server's GBK text
 * converted, a byte of no character in its text replaced by U+FFFD), at
 * most 1023 bytes, cut between characters. The token, the API token, the
 * access code, passwords and the credentials of an address are cut out of
 * a server's text, here as in the log.
 * Every thread has its own message: a call clears or sets only its caller's,
 * so read it on the thread that made the failed call, before that thread's
 * next kqi_ call (most clear it at their start). The pointer is the
 * thread's own buffer: valid while the thread lives, its text changed only
 * by that thread's calls.
 * Messages of the library's own threads stay there, with one exception: the
 * reason the library ended the run ("terminal stop." when the platform
 * stopped the strategy; the refused topics when a live-data subscription is
 * refused after a reconnection, kqi_get_stop_error_code 2003) becomes the
 * message of the thread that delivers the "stop" event (kqi_poll, kqi_run),
 * before the callbacks run, or, when the run ends before "stop" is
 * delivered, of the thread whose kqi_run returns. It is handed over once. */
KQ_API const char* kqi_get_ext_errormsg(void);

/* GBK <-> UTF-8. The result lives in one shared 1024-byte buffer that the
 * next call of either function overwrites; longer results are cut to 1023
 * bytes. Characters the target cannot express are dropped. */
KQ_API const char* kqi_gbk2utf(const char* text);
KQ_API const char* kqi_utf2gbk(const char* text);

/* 1 when the text is well-formed GBK / UTF-8, else 0. */
KQ_API int kqi_is_str_gbk(const char* text);
KQ_API int kqi_is_str_utf8(const char* text);

/* ------------------------------------------------------------------------
 * Settings
 * ------------------------------------------------------------------------ */

/* The access code some services require in the "x-code" header (seven
 * characters: two three-digit numbers joined by a comma). The built-in
 * default matches the platform's; change it only when told to. 1027 for
 * NULL, another length, or a byte that is not printable ASCII. */
KQ_API int kqi_set_access_code(const char* code);

/* Credentials, identity and mode. Call these on the strategy's thread before
 * kqi_init; a NULL text leaves the setting unchanged. The texts that are sent
 * as request headers (token, apitoken, the orgcode of kqi_set_serv_addr_v5,
 * the version texts) must be printable ASCII (0x20-0x7E): a value with a
 * control character, CR/LF or a non-ASCII byte makes discovery and every
 * remote call return 1027 before anything is sent. */

/* The user's token; sent as "bearer <token>". NULL changes nothing. Returns 0,
 * or 1027 (the token unchanged) for a byte that is not printable ASCII. */
KQ_API int kqi_set_token(const char* token);
KQ_API void kqi_set_apitoken(const char* token);
KQ_API void kqi_set_strategy_id(const char* strategy_id);
/* 1 live, 2 backtest (any value is stored; other values run nothing). */
KQ_API void kqi_set_mode(int mode);
/* The strategy's accounts as comma-separated ids (empty pieces kept); the
 * platform is then not asked for them. Stored as given; kqi_init refuses ids
 * that are not valid UTF-8 with 1027. */
KQ_API void kqi_set_account_id(const char* account_ids);
/* The token services are called with: the encrypted token when the platform
 * uses one, else the plain token; empty when discovery fails. Library-owned
 * buffer, overwritten by the next call. */
KQ_API const char* kqi_get_encrypted_token(void);

/* Addresses and discovery. */

/* The discovery service, "host:port"; "127.0.0.1:7001" (the platform's
 * terminal on the same machine) when never set. Discovery runs once, on
 * kqi_init in live mode or the first call that needs a service address. A
 * failed discovery is not repeated: every later call that needs it returns
 * the same code. kqi_get_ext_errormsg then names the call, the address it
 * went to and what gRPC or the server said, for example
 * "TermextService::GetEntry 127.0.0.1:7001: UNAVAILABLE: failed to connect
 * to all addresses; ... Connection refused". Credentials before an "@" and
 * a query of the address are never shown there or in the log. */
KQ_API void kqi_set_serv_addr(const char* addr);
/* The user centre of a simulated-trading site; also turns on the
 * simulated-trading-only mode. */
KQ_API void kqi_set_serv_addr_v5(const char* addr, const char* orgcode, const char* site_id);
KQ_API void kqi_set_simtrade_only(void);
/* The discovered address of a service ("ds-history-rpc", ...) into *out, a
 * library-owned text valid until the next call that returns data. Returns 0,
 * KQ_ERR_QUERY_SERVER_ADDR for an unknown name, or the discovery failure;
 * *out unchanged then. */
KQ_API int kqi_get_serv_addr(const char* serv_id, char** out);
/* The organisation code (runs discovery once if needed); empty if unknown. */
KQ_API const char* kqi_get_orgcode(void);
/* 1 when a local data proxy was discovered, else 0. */
KQ_API int kqi_use_dsproxy(void);
/* The longest wait of a retried call, in ms; negative: no bound. */
KQ_API void kqi_set_max_wait_time(int max_wait_time);
/* Reported to the platform; arch and os are kept when NULL or empty. */
KQ_API void kqi_set_version(const char* sdk_version, const char* sdk_lang, const char* sdk_arch,
                            const char* sdk_os);

/* Backtest settings, read when kqi_run starts the backtest. */

/* The period as "%Y-%m-%d %H:%M:%S" (China time; NULL keeps the text set
 * before); the account's initial cash; transaction_ratio (share of an
 * order's volume filled), commission_ratio, commission_unit and
 * slippage_ratio as the backtest service applies them; the option margin
 * ratios; adjust: price adjustment (0 none, as the history service numbers
 * it); match_mode: the price a market order takes, 0 the open of the first
 * bar (or the first tick) after the order, otherwise the close of the bar
 * ending at the order's time or later; check_cache: 0 never replays the
 * local history cache (it is still written). Returns 0. */
KQ_API int kqi_set_backtest_config(const char* start_time, const char* end_time, double initial_cash,
                                   double transaction_ratio, double commission_ratio, double commission_unit,
                                   double slippage_ratio, double option_float_margin_ratio1,
                                   double option_float_margin_ratio2, int adjust, int match_mode, int check_cache);
/* Non-zero: the current price of a symbol that is not subscribed, asked
 * before 15:15 China time, is the day's close so far rather than the
 * previous day's close. */
KQ_API void kqi_set_backtest_intraday(int intraday);
/* History loading threads, clamped to 1..32 (default 1): the symbol groups
 * of one span are downloaded in parallel while the previous span is
 * replayed. The pool is made by the first backtest of the process and keeps
 * its size. */
KQ_API void kqi_set_backtest_threadnum(int n);
KQ_API void kqi_set_mode_consistency(bool consistency);

/* Clock and versions. */

/* Seconds since 1970-01-01 UTC; the backtest clock in backtest mode. */
KQ_API long long kqi_now(void);
/* As kqi_now with milliseconds as the fraction. */
KQ_API double kqi_now_plus(void);
/* Library-owned texts. kqi_get_c_version: the library's version ("3.9.3").
 * kqi_get_version: an empty text; nothing sets it (kqi_set_version sets
 * what is reported to the platform, not this). */
KQ_API const char* kqi_get_version(void);
KQ_API const char* kqi_get_c_version(void);

/* ------------------------------------------------------------------------
 * Message bus and CTP market data
 * ------------------------------------------------------------------------ */

/* Enables the message bus (NATS) that kqi_init connects before anything
 * else; stores each non-null text. A URL may carry user and password; they
 * are kept out of the log. The password is never logged. */
KQ_API void kqi_set_bus_info(const char* server_addr, const char* user_name, const char* password);

/* TLS for the bus. in_mode 0: tlsca, tlscert and tlskey are file paths;
 * otherwise PEM texts. Null or empty tlsca changes nothing; the client
 * certificate is used only when tlscert and tlskey are both non-empty.
 * skip_verify turns server verification off (logged as a warning at every
 * connect). */
KQ_API void kqi_set_bus_secure(int in_mode, const char* tlsca, const char* tlscert, const char* tlskey,
                               bool skip_verify);

/* Adds a subject subscribed when the bus connects; null is ignored, and a
 * subject that is not UTF-8 or holds a blank or control character is
 * refused (logged). Subjects added after kqi_init are not subscribed.
 * Incoming messages arrive as "customized_message" events
 * (core.api.CustomizedMessage: msg_type = the subject, msg_body = the
 * data) on the strategy's thread. */
KQ_API void kqi_add_bus_topic(const char* topic);

/* Publishes msg (up to its zero byte) on the subject topic. Returns 0, -1
 * without a bus connection, KQ_ERR_INVALID_PARAMETER for a null argument,
 * a subject with a blank, control character or wildcard, or a subject or
 * msg that is not UTF-8 (a GBK text: convert it with kqi_gbk2utf), or the
 * NATS status.
 * Any thread. */
KQ_API int kqi_send_msg_to_bus(const char* topic, const char* msg);

/* Enables CTP market data: futures ticks (CFFEX, SHFE, INE, DCE, CZCE, CFEX)
 * then come from these fronts (comma-separated; "tcp://" is added where no
 * scheme is given). Stores each non-null text; the password is never
 * logged and is dropped once the front has started. */
KQ_API void kqi_set_ctp_md_info(const char* front_addresses, const char* user_name, const char* password);

/* ------------------------------------------------------------------------
 * Timers and schedules
 * ------------------------------------------------------------------------ */

/* Raises a "timer" event every `interval` ms (payload "<interval>|<unix
 * seconds>"). Each call adds another timer; none can be stopped. Live mode
 * only: ignored in backtest mode. A period below 1 ms counts as 1 ms. */
KQ_API void kqi_set_timer(int interval);

/* Starts a user timer raising "usr_timer" events ("time_id=<id>") every
 * `period` ms, the first after `start_delay` ms (0: one at once). Returns the
 * id (10000 upwards, never reused), KQ_ERR_INVALID_PARAMETER for a period
 * outside 1..43200000 or a delay outside 0..43200000, or 0 in backtest
 * mode. */
KQ_API int kqi_user_timer(int period, int start_delay);

/* Stops a user timer; events already queued are still delivered. An unknown
 * id is ignored. */
KQ_API void kqi_user_timer_stop(int timer_id);

/* Raises a "schedule" event ("date_rule=..,time_rule=..") at time_rule
 * ("H:M:S", local time) by date_rule ("1d"/"daily"; backtest also accepts
 * "1w"/"weekly"/"1m"/"monthly"). Schedule events jump the queue. Returns 0,
 * or KQ_ERR_INVALID_PARAMETER for an invalid rule.
 * Backtest: the time is China time on the backtest clock; a schedule fires
 * only on trading dates; "weekly" fires on the first trading date of the
 * six days from Monday, "monthly" of the 28 days from the 1st (Monday and
 * the 1st as the host's local calendar names them). A schedule goes where
 * the run mode at the time of the call sends it: registered in backtest
 * mode before kqi_run or in the "init" callback, it takes part in the
 * backtest; later ones do not. One registered before kqi_set_mode(2) went
 * to the live worker, which a backtest never starts: it never fires.
 * Live: a schedule fires from kqi_init on (registered before it, it waits
 * for it) until the first kqi_stop; one registered after that never fires. */
KQ_API int kqi_schedule(const char* date_rule, const char* time_rule);

/* ------------------------------------------------------------------------
 * Market-data subscriptions
 * ------------------------------------------------------------------------ */

/* Subscribes market data of comma-separated "EXCHANGE.CODE" symbols at a
 * frequency ("tick", "60s", "1m", "1d", "l2transaction", "Depth", ...);
 * unsubscribe_previous drops every earlier subscription first. Strategy
 * thread. Returns 0, KQ_ERR_TOO_MANY_SYMBOLS when the server refused a
 * topic (see kqi_get_ext_errormsg), KQ_ERR_INVALID_PARAMETER for a null
 * text, a symbol over 31 characters, "+", "#", "/" or a control character
 * in either text, text that is not valid UTF-8 (as MQTT requires: no
 * overlong form, surrogate, C1 control or non-character), or a frequency
 * whose number of seconds does not fit 32 bits ("9223372036854775807m");
 * KQ_ERR_SUBSCRIBE when kqi_stop ended its wait for a disconnected
 * live-data server (nothing is recorded). */
KQ_API int kqi_subscribe(const char* symbols, const char* frequency, bool unsubscribe_previous);

/* Unsubscribes what kqi_subscribe subscribed with the same texts. Strategy
 * thread. Returns 0, or KQ_ERR_INVALID_PARAMETER for texts that
 * kqi_subscribe would refuse. */
KQ_API int kqi_unsubscribe(const char* symbols, const char* frequency);

/* ------------------------------------------------------------------------
 * Market-data queries
 *
 * The protobuf-bytes queries take a serialized request (request_length
 * bytes; a length of 0 is an empty request) and, on 0, set *reply and
 * *reply_length to the serialized reply in the return buffer. The library
 * keeps one return buffer per calling thread: a reply stays valid until the
 * same thread's next call that returns data, and no other thread's call
 * touches it. Copy what you keep; never free it. Each runs on the caller's
 * thread and blocks it while retrying transient failures (up to 1025
 * attempts, 1000 ms apart); kqi_stop from another thread ends the retries
 * with KQ_ERR_TIMEOUT. Codes: KQ_ERR_INVALID_PARAMETER null reply
 * pointers or a negative length, KQ_ERR_PARSE_MESSAGE a request that does
 * not parse, KQ_ERR_NOT_SUPPORT a service without an address (or a server
 * without the method), KQ_ERR_PARSE_NETWORK_MESSAGE a reply of the platform
 * that does not parse (not tried again; the extended message names the
 * method), KQ_ERR_TOO_LARGE a reply over 200 MiB, otherwise the mapped
 * service failure (KQ_ERR_CALL_HISTORY_SERVICE by default).
 * ------------------------------------------------------------------------ */

/* History ticks over a time range: history.api.GetHistoryTicksReq ->
 * data.api.Ticks. */
KQ_API int kqi_history_ticks_pb(const void* request, int request_length, void** reply, int* reply_length);
/* History bars over a time range: history.api.GetHistoryBarsReq ->
 * data.api.Bars. */
KQ_API int kqi_history_bars_pb(const void* request, int request_length, void** reply, int* reply_length);
/* The last n ticks before a time: history.api.GetHistoryTicksNReq ->
 * data.api.Ticks. */
KQ_API int kqi_history_ticks_n_pb(const void* request, int request_length, void** reply, int* reply_length);
/* The last n bars before a time: history.api.GetHistoryBarsNReq ->
 * data.api.Bars. */
KQ_API int kqi_history_bars_n_pb(const void* request, int request_length, void** reply, int* reply_length);
/* Level-2 ticks: history.api.GetHistoryL2TicksReq -> data.api.Ticks. */
KQ_API int kqi_history_ticks_l2_pb(const void* request, int request_length, void** reply, int* reply_length);
/* Level-2 bars: history.api.GetHistoryL2BarsReq -> data.api.Bars. */
KQ_API int kqi_history_bars_l2_pb(const void* request, int request_length, void** reply, int* reply_length);
/* Level-2 trades: history.api.GetHistoryL2TransactionsReq ->
 * data.api.L2Transactions. */
KQ_API int kqi_history_transaction_l2_pb(const void* request, int request_length, void** reply, int* reply_length);
/* Level-2 orders: history.api.GetHistoryL2OrdersReq -> data.api.L2Orders. */
KQ_API int kqi_history_order_l2_pb(const void* request, int request_length, void** reply, int* reply_length);
/* Level-2 order queues: history.api.GetHistoryL2OrderQueuesReq ->
 * data.api.L2OrderQueues. */
KQ_API int kqi_history_order_queue_l2_pb(const void* request, int request_length, void** reply, int* reply_length);

/* Current ticks of comma-separated symbols as serialized data.api.Ticks;
 * symbols and fields must not be NULL ("" for none). In backtest mode the
 * answer is at the backtest clock: per symbol one tick holding only symbol,
 * price and time (the last replayed price, else the last bar or tick of the
 * symbol's subscription before the clock, else the last daily close),
 * symbols without any price left out. */
KQ_API int kqi_current_pb(const char* symbols, bool include_call_auction, const char* fields, void** reply,
                          int* reply_length);
/* Current ticks from the history service, in every run mode:
 * history.api.GetCurrentTicksReq -> data.api.Ticks. */
KQ_API int kqi_current_pb_v2(const void* request, int request_length, void** reply, int* reply_length);
/* Current ticks as *count Tick records in the return buffer (valid until the
 * next query). Their order-queue blocks belong to the caller: release them
 * with free_order_queue_in_ticks before the buffer is reused.
 * KQ_ERR_PARSE_MESSAGE when, outside a backtest, symbols is not UTF-8
 * (nothing is sent), KQ_ERR_PARSE_NETWORK_MESSAGE when the reply does not
 * parse, KQ_ERR_TOO_LARGE when the records would exceed 200 MiB. */
KQ_API int kqi_current(const char* symbols, bool include_call_auction, Tick** ticks, int* count);
/* Releases the order-queue blocks of `count` consecutive Ticks filled by the
 * library (kqi_current) and clears their pointers; harmless when called
 * twice. Nothing for a count of 0 or less. */
KQ_API void free_order_queue_in_ticks(void* ticks, int count);
/* The last tick the library has seen of each symbol (live mode: the live
 * tick cache, fetching what it lacks; backtest: the last replayed tick, else
 * for a tick subscription the last tick before the clock, else a tick with
 * only the symbol): history.api.GetCurrentTicksReq -> data.api.Ticks.
 * KQ_ERR_MODE_NOT_SUPPORT in any other mode. */
KQ_API int kqi_last_tick_pb(const void* request, int request_length, void** reply, int* reply_length);
/* Latest traded prices: separate.api.LatestPriceReq ->
 * separate.api.LatestPriceRsp (backtest: the price at the backtest clock). */
KQ_API int kqi_current_price_pb(const void* request, int request_length, void** reply, int* reply_length);

/* ------------------------------------------------------------------------
 * Trading accounts
 * ------------------------------------------------------------------------ */

/* The strategy's accounts as a serialized core.api.Accounts in the return
 * buffer (valid until the next call that returns data). Backtest: one
 * account named after the strategy id. Returns 0 or an error code (that of
 * the account resolution when the accounts cannot be resolved). */
KQ_API int kqi_get_account_info_pb(void** reply, int* reply_len);

/* Serialized tradegw.api.GetAccountStatusesReq (no ids: every account) in;
 * serialized core.api.AccountStatuses out, states 3 (logged in) or 5. */
KQ_API int kqi_get_account_status_pb(const void* request, int request_len, void** reply, int* reply_len);

/* As kqi_get_account_info_pb, as Account records in the return buffer:
 * *rows points to *count records, valid until the next call returning data. */
KQ_API int kqi_get_account_info(Account** rows, int* count);

/* Statuses of the comma-separated accounts (NULL or empty: all) as
 * AccountStatus records (state 3 logged in, 5 not) in the return buffer. */
KQ_API int kqi_get_account_status(const char* account_ids, AccountStatus** rows, int* count);

#ifdef __cplusplus
/* C++ linkage. Serialized strategy.api.GetAccountsReq in (its strategy id is
 * replaced by the configured one), serialized strategy.api.GetAccountsRsp
 * out; backtest: the strategy id as the one account. */
KQ_CXX_API int kqi_get_accounts_pb(const void* request, int request_len, void** reply, int* reply_len);
/* C++ linkage. Serialized tradegw.api.GetAccountConnectionsReq in,
 * serialized core.api.AccountConnections out (backtest: none; simulated
 * trading only: the requested ids as accounts, without a call). */
KQ_CXX_API int kqi_get_account_connections_pb(const void* request, int request_len, void** reply, int* reply_len);
#endif

/* ------------------------------------------------------------------------
 * Trading
 *
 * Orders, queries and the broker-side services of the strategy's trading
 * accounts. Common rules of this section:
 * - Run mode: in live mode (1) every call goes to the platform's trading
 *   services; in backtest mode (2) placement, close-all, the order, cash,
 *   position and execution-report queries and the entrustable-volume query
 *   are answered by the backtest (KQ_ERR_MODE_NOT_SUPPORT when no backtest
 *   engine is built in), and the other functions say what they do there.
 * - Accounts: the strategy's accounts are resolved on first use (or given
 *   by kqi_set_account_id). A call that names no account and needs one uses
 *   the strategy's only account, and fails with KQ_ERR_INVALID_ACCOUNT_ID
 *   when it has none or several ("single-account default"). A query that
 *   names no account runs for every account in the platform's order and
 *   joins the answers ("all accounts"), unless its entry says otherwise.
 * - Bytes forms (_pb): the request is a serialized message (request_len
 *   bytes; 0 is an empty request); on 0, *reply / *reply_len hold the
 *   serialized reply in the calling thread's return buffer, valid until
 *   the same thread's next call that returns data. Record forms hand back
 *   *count records at *rows in the same buffer. Never free them; copy what
 *   you keep. Outputs are written only on success.
 * - Codes: KQ_ERR_INVALID_PARAMETER for NULL outputs, a negative length or
 *   an invalid argument, before anything is sent: a text argument or record
 *   text that is not valid UTF-8 (no request can carry it), a number that
 *   is not finite (NaN, infinity) in a price, amount or volume of any form
 *   of a trading request (orders, algo orders, smart re-orders, the
 *   repayment amount, the entrustable-volume price, option volumes), or a
 *   negative volume or amount (an order's volume, value, percent and
 *   targets; the repayment amount; option volumes); the extended message
 *   names the field, and the check is the same in every run mode. Prices
 *   of 0 or less, quote volumes, lots, price bands and the like are the
 *   platform's to judge;
 *   KQ_ERR_PARSE_MESSAGE for a request that does not parse (text that is
 *   not UTF-8 included); KQ_ERR_PARSE_NETWORK_MESSAGE when the platform's
 *   reply does not parse, never tried again: the extended message names the
 *   method and, for a placement, cancellation, close-all or algo order
 *   and for a broker call that acts (a raw function, a cash repayment, an
 *   option entrust), says the platform may have acted on it (query before
 *   placing again); KQ_ERR_QUERY_SERVER_ADDR when discovery failed; the mapped
 *   failure of the service otherwise (KQ_ERR_TIMEOUT, KQ_ERR_INVALID_TOKEN,
 *   KQ_ERR_TOO_MANY_REQUESTS, ...; by default KQ_ERR_CALL_TRADE_SERVICE,
 *   KQ_ERR_CALL_STRATEGY_SERVICE for logs, KQ_ERR_CALL_RTCONFIG_SERVICE for
 *   parameters and symbols). kqi_get_ext_errormsg explains what the server
 *   or the library said.
 * - Thread: every function runs on the caller's thread and blocks for one
 *   remote call of at most 60 seconds per try (tries as stated); none calls
 *   back. Order states and fills arrive later as "core.api.Order" and
 *   "core.api.ExecRpt" events.
 * ------------------------------------------------------------------------ */

/* --- Terminal information ------------------------------------------------ */

/* Registers terminal information sent with every order and trading request:
 * "key=value|key=value". Keys are lower-cased and get the prefix "mfp."
 * unless they contain it; items without exactly one key and one value are
 * ignored, and so are items that are not valid UTF-8 (no request could
 * carry them; a WARN line says so); NULL or "" changes nothing. Pairs
 * accumulate over calls (the first of one key wins). Call it once before trading. Every request also
 * carries "origin_product" = "TALVERN" and "origin_module" = "API" unless
 * it sets them itself. */
KQ_API void kqi_set_mfp(const char* mfp);

/* --- Placement and cancellation ------------------------------------------ */

/* Places order_count orders (records; their properties, timestamps and
 * trigger type are not carried) as one core.api.Orders with is_combined.
 * Each order gets the strategy id and the single-account default; a
 * market-making quote (order_business 6) with order_auto_fill completes
 * its missing side; a normal order with a trigger type is sent as a
 * conditional order (18). On 0, *rows / *count: the accepted orders.
 * KQ_ERR_MODE_NOT_SUPPORT before a run mode is set. Backtest: the
 * simulated placement. */
KQ_API int kqi_place_order(Order* orders, int order_count, int is_combined, Order** rows, int* count);
/* As kqi_place_order: core.api.Orders -> core.api.Orders (the accepted). */
KQ_API int kqi_place_order_pb(const void* request, int request_len, void** reply, int* reply_len);
/* Cancels the orders (strategy id and single-account default applied).
 * Backtest: nothing, 0. */
KQ_API int kqi_cancel_orders(Order* orders, int order_count);
/* As kqi_cancel_orders: core.api.Orders. */
KQ_API int kqi_cancel_orders_pb(const void* request, int request_len);
/* Cancels every open order of the comma-separated accounts (NULL or "":
 * every account of the strategy). Backtest: nothing, 0. */
KQ_API int kqi_cancel_all_orders(const char* account_ids);
/* As kqi_cancel_all_orders: trade.api.CancelAllOrdersReq (no account_ids:
 * all). Does not clear the extended error message when it starts. */
KQ_API int kqi_cancel_all_orders_pb(const void* request, int request_len);
/* Closes every position of the comma-separated accounts (NULL or "": every
 * account; KQ_ERR_INVALID_ACCOUNT_ID when the strategy has none). *rows /
 * *count: the closing orders. Backtest: closes the simulated positions. */
KQ_API int kqi_close_all_positions(const char* account_ids, Order** rows, int* count);
/* As kqi_close_all_positions: trade.api.CloseAllPositionsReq ->
 * core.api.Orders. */
KQ_API int kqi_close_all_positions_pb(const void* request, int request_len, void** reply, int* reply_len);

/* --- Orders, cash, positions and execution reports ----------------------- */

/* The bytes forms apply the all-accounts rule when the request names no
 * account, and make up to 5 tries one right after the other (a failed
 * account fails the try; the next starts again from the first account).
 * Backtest: the simulated book's answer, selected as the service selects:
 * by account (id, name), symbols and client order ids (orders), symbol and
 * side (positions), client order id and exec_type (execution reports); an
 * empty field or 0 selects all. Unfinished orders are those not filled,
 * canceled, rejected or expired.
 *   kqi_get_orders_pb             trade.api.GetOrdersReq -> core.api.Orders
 *     (a simulated-trading-only process gets all the day's orders of each
 *     account, whatever symbols were asked for)
 *   kqi_get_unfinished_orders_pb  trade.api.GetUnfinishedOrdersReq -> core.api.Orders
 *   kqi_get_cash_pb               trade.api.GetCashReq -> core.api.Cashes
 *   kqi_get_positions_pb          trade.api.GetPositionsReq -> core.api.Positions
 *   kqi_get_execution_reports_pb  trade.api.GetExecrptsReq -> core.api.ExecRpts */
KQ_API int kqi_get_orders_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_unfinished_orders_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_cash_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_positions_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_execution_reports_pb(const void* request, int request_len, void** reply, int* reply_len);

/* The same queries as records. account_id NULL or "": all accounts; symbols
 * and cl_ord_ids are comma lists (empty items skipped; NULL: none). */
KQ_API int kqi_get_orders(const char* account_id, const char* symbols, const char* cl_ord_ids, Order** rows,
                          int* count);
KQ_API int kqi_get_unfinished_orders(const char* account_id, Order** rows, int* count);
KQ_API int kqi_get_cash(const char* account_id, Cash** rows, int* count);
KQ_API int kqi_get_positions(const char* account_id, const char* symbol, int side, Position** rows, int* count);
KQ_API int kqi_get_execution_reports(const char* account_id, const char* cl_ord_id, int exec_type, ExecRpt** rows,
                                     int* count);

/* Cash and positions of one account (the single-account default when the
 * request names none), without the order properties, up to 5 tries with a
 * 1-second pause after each failure. Backtest: the simulated book, the
 * extended error message left as it was.
 *   trade.api.GetCashReq -> core.api.Cashes
 *   trade.api.GetPositionsReq -> core.api.Positions */
KQ_API int kqi_get_cash_pb_v2(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_positions_pb_v2(const void* request, int request_len, void** reply, int* reply_len);

/* The orders whose algo_order_id equals algo_id (as the Order record holds
 * it), of one account or, with account_id NULL or "", of every account;
 * none gives *count 0. The bytes form gives them as core.api.Orders with
 * what the record carries. */
KQ_API int kqi_get_child_orders(const char* account_id, const char* algo_id, Order** rows, int* count);
KQ_API int kqi_get_child_orders_pb(const char* account_id, const char* algo_id, void** reply, int* reply_len);

/* --- Algo orders --------------------------------------------------------- */

/* Places a basket of algo orders: each gets the strategy id, the
 * single-account default and, unless its parameters hold one, a "price"
 * parameter from its price ("%f"). A basket that repeats a symbol is
 * refused with KQ_ERR_INVALID_PARAMETER and an extended message naming the
 * repetitions. *rows / *count: the accepted algo orders. Backtest: the
 * orders come back as given, nothing is sent. */
KQ_API int kqi_place_algo_orders(AlgoOrder* orders, int order_count, AlgoOrder** rows, int* count);
/* core.api.AlgoOrders -> core.api.AlgoOrders. */
KQ_API int kqi_place_algo_orders_pb(const void* request, int request_len, void** reply, int* reply_len);
/* As kqi_place_algo_orders_pb, with the basket's algorithm: algo_name (not
 * NULL) replaces every order's; algo_params ("key&value|key&value", not
 * NULL) adds to every order's parameters (a key present keeps its value). */
KQ_API int kqi_algo_order_batch_pb(const void* request, int request_len, const char* algo_name,
                                   const char* algo_params, void** reply, int* reply_len);
/* Cancels algo orders. Backtest: nothing, 0. */
KQ_API int kqi_cancel_algo_orders(AlgoOrder* orders, int order_count);
KQ_API int kqi_cancel_algo_orders_pb(const void* request, int request_len);
/* Pauses or resumes algo orders, as each one's algo_status says (1 resume,
 * 2 pause, 3 pause and cancel the child orders). Backtest: nothing, 0. */
KQ_API int kqi_pause_algo_orders(AlgoOrder* orders, int order_count);
KQ_API int kqi_pause_algo_orders_pb(const void* request, int request_len);
/* The algo orders of one account (single-account default) with the given
 * comma lists of symbols and client order ids. Backtest: none. The bytes
 * form: trade.api.GetAlgoOrdersReq -> core.api.AlgoOrders. */
KQ_API int kqi_get_algo_orders(const char* account_id, const char* symbols, const char* cl_ord_ids,
                               AlgoOrder** rows, int* count);
KQ_API int kqi_get_algo_orders_pb(const void* request, int request_len, void** reply, int* reply_len);

/* --- Strategy logs ------------------------------------------------------- */

/* Writes one log line to the platform. msg must not be NULL
 * (KQ_ERR_INVALID_PARAMETER); level NULL or "": "info"; source NULL: "";
 * owner_id NULL or "": the strategy id; created_at: seconds since
 * 1970-01-01 UTC, 0 or less for now. Backtest: nothing, 0. */
KQ_API int kqi_log(const char* msg, const char* level, const char* source, const char* owner_id,
                   long long created_at);
/* core.api.Logs, sent as given. Backtest: nothing, 0. */
KQ_API int kqi_log_pb(const void* request, int request_len);

/* --- Runtime parameters and symbol list ---------------------------------- */

/* Parameters and the symbol list belong to the strategy: every request's
 * owner_id is the strategy id, whatever the caller set. Backtest: nothing
 * is sent (queries answer empty). These functions do not clear the
 * extended error message when they start: a success leaves an earlier
 * explanation in place. Add, delete: one try; set, get: up to 5 tries, one
 * right after the other. Parameter changes made on the platform arrive as
 * "runtime-config" events. */
KQ_API int kqi_add_parameters(Parameter* parameters, int parameters_count);
/* rtconf.api.Parameters. */
KQ_API int kqi_add_parameters_pb(const void* request, int request_len);
KQ_API int kqi_set_parameters(Parameter* parameters, int parameters_count);
/* rtconf.api.Parameters. */
KQ_API int kqi_set_parameters_pb(const void* request, int request_len);
/* Deletes the parameters of the comma-separated keys (NULL: the request
 * names no key). */
KQ_API int kqi_del_parameters(const char* keys);
/* rtconf.api.DelParametersReq. */
KQ_API int kqi_del_parameters_pb(const void* request, int request_len);
/* The strategy's parameters as records (none in a simulated-trading-only
 * process). */
KQ_API int kqi_get_parameters(Parameter** rows, int* count);
/* rtconf.api.GetParametersReq -> rtconf.api.Parameters. */
KQ_API int kqi_get_parameters_pb(const void* request, int request_len, void** reply, int* reply_len);
/* Replaces the strategy's symbol list by the comma-separated symbols. */
KQ_API int kqi_set_symbols(const char* symbols);
/* rtconf.api.Symbols. */
KQ_API int kqi_set_symbols_pb(const void* request, int request_len);
/* The symbol list as one NUL-terminated text in the return buffer, every
 * symbol followed by "," ("" when empty). */
KQ_API int kqi_get_symbols(char** symbols);
/* rtconf.api.GetSymbolsReq -> rtconf.api.Symbols. */
KQ_API int kqi_get_symbols_pb(const void* request, int request_len, void** reply, int* reply_len);

/* --- Instrument pools ---------------------------------------------------- */

/* Named symbol lists kept by the platform, the same in every run mode. The
 * by-name functions find the first pool with exactly that name (byte-wise).
 *   kqi_get_instrument_pools_pb         GetInstrumentPoolsReq -> GetInstrumentPoolsRsp
 *   kqi_get_instrument_pool_by_name_pb  GetInstrumentPoolByIdReq, pool_id = the name
 *                                       -> InstrumentPool (what the service answers
 *                                       for an empty id when no pool has the name)
 *   kqi_set_instrument_pool_symbols_pb  SetInstrumentPoolSymbolsReq, pool_id = the name:
 *                                       replaces the pool's symbols, or creates it
 *   kqi_del_instrument_pool_by_name_pb  DelInstrumentPoolReq, pool_ids = names (names
 *                                       without a pool are skipped; none: 0, no call)
 * (messages of package instrument_pool.api). The discovery code is returned
 * as it is. */
KQ_API int kqi_get_instrument_pools_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_instrument_pool_by_name_pb(const void* request, int request_len, void** reply,
                                              int* reply_len);
KQ_API int kqi_set_instrument_pool_symbols_pb(const void* request, int request_len);
KQ_API int kqi_del_instrument_pool_by_name_pb(const void* request, int request_len);

/* --- Broker-side services ------------------------------------------------ */

/* The raw broker function, margin trading, IPO, the entrustable volume and
 * options share one frame: the single-account default, a fresh request id
 * (rid, a UUID that replaces the caller's), and one try. Unless stated the
 * request also carries "call.sync" = "true" and "call.timeout" = "30s" (a
 * value the caller set stays). Replies come back as the broker sent them:
 * their own error fields are for the caller to read. */

/* Calls broker function func_id with the text func_args on the account.
 * On 0, *result / *result_len: the decompressed answer (not terminated) in
 * the return buffer. A broker refusal returns the broker's own error code.
 * KQ_ERR_PARSE_MESSAGE when the answer is not a whole zlib stream or
 * exceeds 20,971,520 bytes (20 MiB); nothing is written then. */
KQ_API int kqi_raw_func(const char* account_id, const char* func_id, const char* func_args, char** result,
                        int* result_len);
/* trade.api.RawFuncReq -> trade.api.RawFuncRsp, data still compressed. */
KQ_API int kqi_raw_func_pb(const void* request, int request_len, void** reply, int* reply_len);

/* Margin trading. Repays debt in cash; debtsno (not NULL) names the debt
 * and is also sent as property "debtsno"; repay_type is also sent as
 * property "bond_fee_only". On 0, *actual_repay_amount (when not NULL): the
 * amount repaid. A broker refusal returns the broker's code and copies its
 * message into error_msg (when not NULL and error_msg_len > 0), cut to
 * error_msg_len - 1 bytes and terminated. */
KQ_API int kqi_repay_cash_directly(const char* account_id, double amount, int position_src, const char* debtsno,
                                   int repay_type, double* actual_repay_amount, char* error_msg,
                                   int error_msg_len);
KQ_API int kqi_get_collateral_instruments(const char* account_id, CollateralInstrument** rows, int* count);
KQ_API int kqi_get_borrowable_instruments(int position_src, const char* account_id, BorrowableInstrument** rows,
                                          int* count);
KQ_API int kqi_get_borrowable_instruments_positions(int position_src, const char* account_id,
                                                    BorrowableInstrumentPosition** rows, int* count);
KQ_API int kqi_get_credit_contracts(int position_src, const char* account_id, CreditContract** rows, int* count);
/* Fills the caller's record. */
KQ_API int kqi_get_credit_cash(const char* account_id, CreditCash* cash);
/* trade.api.<Rpc>Req -> trade.api.<Rpc>Rsp of RepayCashDirectly,
 * GetCollateralInstruments, GetBorrowableInstruments,
 * GetBorrowableInstrumentsPositions, GetCreditContracts, GetCreditCash. */
KQ_API int kqi_repay_cash_directly_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_collateral_instruments_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_borrowable_instruments_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_borrowable_instruments_positions_pb(const void* request, int request_len, void** reply,
                                                       int* reply_len);
KQ_API int kqi_get_credit_contracts_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_credit_cash_pb(const void* request, int request_len, void** reply, int* reply_len);

/* IPO. Dates are "year-month-day" texts, sent as YYYYMMDD (NULL or "":
 * unset). kqi_get_ipo_quota gives one record per exchange. */
KQ_API int kqi_get_ipo_quota(const char* account_id, IPOQI** rows, int* count);
KQ_API int kqi_get_ipo_instruments(const char* account_id, int sec_type, IPOInstruments** rows, int* count);
KQ_API int kqi_get_ipo_match_number(const char* start_date, const char* end_date, const char* account_id,
                                    IPOMatchNumber** rows, int* count);
KQ_API int kqi_get_ipo_lot_info(const char* start_date, const char* end_date, const char* account_id,
                                IPOLotInfo** rows, int* count);
/* trade.api.<Rpc>Req -> trade.api.<Rpc>Rsp of GetIPOQuota,
 * GetIPOInstruments, GetIPOMatchNumber, GetIPOLotInfo. */
KQ_API int kqi_get_ipo_quota_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_ipo_instruments_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_ipo_match_number_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_ipo_lot_info_pb(const void* request, int request_len, void** reply, int* reply_len);

/* How much of a symbol the account could order at a price:
 * trade.api.GetEntrustableVolumeBySymbolReq -> ...Rsp, without the call
 * properties. Backtest: the backtest service's answer. */
KQ_API int kqi_get_entrustable_volume_by_symbol_pb(const void* request, int request_len, void** reply,
                                                   int* reply_len);

/* Options: combine, split, combinable and combined positions, without the
 * call properties: trade.api.<Rpc>Req -> trade.api.<Rpc>Rsp of
 * OptionCombEntrust, OptionSepEntrust, GetOptionCombinable,
 * GetOptionCombPosition. A broker refusal is in the reply's error_code and
 * error_desc (the call returns 0). Backtest: an empty reply (length 0),
 * nothing sent. */
KQ_API int kqi_option_comb_entrust_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_option_sep_entrust_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_option_combinable_pb(const void* request, int request_len, void** reply, int* reply_len);
KQ_API int kqi_get_option_comb_position_pb(const void* request, int request_len, void** reply, int* reply_len);

/* --- Smart re-order ------------------------------------------------------ */

/* Works a limit order for the strategy: places `volume` at `price`; every
 * time_wait seconds a child that has not filled completely is cancelled and
 * what is left is placed again at the best quote (the ask for buy-to-open
 * and sell-to-close, the bid otherwise), but only while that quote lies
 * less than max_price_offset price ticks beyond `price`. Stock remainders
 * are placed in whole lots of 100. The task ends when the order is filled,
 * a child is rejected or not accepted, after repeat_n re-placements, after
 * time_out seconds, on kqi_smart_reorder_cancel, or on kqi_stop (its
 * working child is cancelled). order_type is not used: every child is a
 * limit order. account NULL or "": the strategy's only account
 * (KQ_ERR_INVALID_ACCOUNT_ID when it has none or several). The symbol's
 * ticks are subscribed when they are not yet.
 * Result: the reorder id (1000001 or more); KQ_ERR_INVALID_PARAMETER for
 * an empty or unusable symbol or account (more than 127 bytes, control
 * characters, not UTF-8), |price| not above 0.000001, volume not positive,
 * side or position_effect other than 1 and 2, repeat_n or time_out outside
 * 1..14400, max_price_offset 0 (negative values are allowed), time_wait
 * outside 1..time_out-1, a price that is not finite (nothing subscribed;
 * the extended message names the first parameter out of its bounds);
 * the code of the terminal's instrument list while the task manager cannot
 * get it (it asks again on every call until it has it: no task is accepted
 * that could not end by its limits); -1 when the first order was not
 * accepted (kqi_get_ext_errormsg gives what the placement answered: an
 * order answered with an error may still have been booked). What is placed
 * again is what every child's fill together leaves, fills reported after
 * their order's final status included; a working child that such a fill
 * makes too large is cancelled. The task ends with an "error" event
 * ("code|text: ...") naming the child order that may still be working
 * when a cancel it must make as it ends (lifetime, repeat_n,
 * kqi_smart_reorder_cancel, kqi_stop) fails twice, or naming the
 * re-placement when one is not accepted; and when its children filled more
 * than `volume` (a fill reported late), an "error" event says by how much
 * ("over-filled: <filled> filled of <volume>"). Backtest: places one order
 * of the given type and returns its placement code, or 1000001 when it
 * succeeded. */
KQ_API int kqi_smart_reorder(const char* symbol, double price, int volume, int side, int order_type,
                             int position_effect, int repeat_n, int max_price_offset, int time_out, int time_wait,
                             const char* account);
/* Asks the task to cancel its child and end at its next step: 0, or -1 when
 * no such task runs. Backtest: 0. */
KQ_API int kqi_smart_reorder_cancel(int reorder_id);

#ifdef __cplusplus
/* C++ linkage. Instrument pools by id (messages of instrument_pool.api):
 * GetInstrumentPoolByIdReq -> InstrumentPool; DelInstrumentPoolReq. */
KQ_CXX_API int kqi_get_instrument_pool_by_id_pb(const void* request, int request_len, void** reply,
                                                int* reply_len);
KQ_CXX_API int kqi_del_instrument_pool_by_id_pb(const void* request, int request_len);
#endif

/* ------------------------------------------------------------------------
 * Fundamentals and reference queries
 *
 * Protobuf-bytes queries of the fundamentals service, with the contract of
 * the market-data queries above (return buffer, blocking,
 * KQ_ERR_INVALID_PARAMETER, KQ_ERR_PARSE_MESSAGE, KQ_ERR_NOT_SUPPORT,
 * KQ_ERR_PARSE_NETWORK_MESSAGE, KQ_ERR_TOO_LARGE); a failed call defaults to
 * KQ_ERR_CALL_FUNDAMENTAL_SERVICE. The same in every run mode.
 * ------------------------------------------------------------------------ */

/* Instruments with their daily data.
 * fundamental.api.GetInstrumentsReq -> data.api.Instruments. */
KQ_API int kqi_get_instruments(const void* request, int request_length, void** reply, int* reply_length);
/* A fundamentals table over a date range.
 * fundamental.api.GetFundamentalsReq -> fundamental.api.GetFundamentalsRsp. */
KQ_API int kqi_get_fundamentals(const void* request, int request_length, void** reply, int* reply_length);
/* The last n rows of a fundamentals table.
 * fundamental.api.GetFundamentalsNReq -> fundamental.api.GetFundamentalsRsp. */
KQ_API int kqi_get_fundamentals_n(const void* request, int request_length, void** reply, int* reply_length);
/* Static instrument information.
 * fundamental.api.GetInstrumentInfosReq -> data.api.InstrumentInfos. */
KQ_API int kqi_get_instrumentInfos(const void* request, int request_length, void** reply, int* reply_length);
/* Instrument information by fuzzy match.
 * fundamental.api.GetFuzzyMatchInstrumentInfosReq -> data.api.InstrumentInfos. */
KQ_API int kqi_get_fuzzy_match_instrumentInfos(const void* request, int request_length, void** reply, int* reply_length);
/* Instruments as of past dates.
 * fundamental.api.GetHistoryInstrumentsReq -> data.api.Instruments. */
KQ_API int kqi_get_history_instruments(const void* request, int request_length, void** reply, int* reply_length);
/* Index constituents and weights.
 * fundamental.api.GetConstituentsReq -> data.api.Constituents. */
KQ_API int kqi_get_constituents(const void* request, int request_length, void** reply, int* reply_length);
/* Members of a sector.
 * fundamental.api.GetSectorReq -> fundamental.api.GetSectorRsp. */
KQ_API int kqi_get_sector(const void* request, int request_length, void** reply, int* reply_length);
/* Members of an industry.
 * fundamental.api.GetIndustryReq -> fundamental.api.GetIndustryRsp. */
KQ_API int kqi_get_industry(const void* request, int request_length, void** reply, int* reply_length);
/* Members of a concept.
 * fundamental.api.GetConceptReq -> fundamental.api.GetConceptRsp. */
KQ_API int kqi_get_concept(const void* request, int request_length, void** reply, int* reply_length);
/* Trading dates of a range.
 * fundamental.api.GetTradingDatesReq -> fundamental.api.GetTradingDatesRsp. */
KQ_API int kqi_get_trading_dates(const void* request, int request_length, void** reply, int* reply_length);
/* The trading date before a date.
 * fundamental.api.GetPreviousTradingDateReq -> fundamental.api.GetPreviousTradingDateRsp. */
KQ_API int kqi_get_previous_trading_date(const void* request, int request_length, void** reply, int* reply_length);
/* The trading date after a date.
 * fundamental.api.GetNextTradingDateReq -> fundamental.api.GetNextTradingDateRsp. */
KQ_API int kqi_get_next_trading_date(const void* request, int request_length, void** reply, int* reply_length);
/* Dividends over a range.
 * fundamental.api.GetDividendsReq -> data.api.Dividends. */
KQ_API int kqi_get_dividends(const void* request, int request_length, void** reply, int* reply_length);
/* A snapshot of dividends.
 * fundamental.api.GetDividendsSnapshotReq -> data.api.Dividends. */
KQ_API int kqi_get_dividends_snapshot(const void* request, int request_length, void** reply, int* reply_length);
/* The contracts behind a continuous symbol.
 * fundamental.api.GetContinuousContractsReq -> data.api.ContinuousContracts. */
KQ_API int kqi_get_continuous_contracts(const void* request, int request_length, void** reply, int* reply_length);
/* Variety information.
 * fundamental.api.GetVarietyInfosReq -> data.api.VarietyInfos. */
KQ_API int kqi_get_varietyinfos(const void* request, int request_length, void** reply, int* reply_length);
/* Trading-time sections (RPC GetTradingTimes).
 * fundamental.api.GetTradingTimesReq -> fundamental.api.GetTradingTimesRsp. */
KQ_API int kqi_get_trading_time(const void* request, int request_length, void** reply, int* reply_length);
/* Extended trading times.
 * fundamental.api.GetTradingTimesExtReq -> fundamental.api.GetTradingTimesExtRsp. */
KQ_API int kqi_get_trading_times_ext(const void* request, int request_length, void** reply, int* reply_length);
/* Option symbols of an exchange.
 * fundamental.api.GetOptionSymbolsByExchangeReq -> fundamental.api.GetOptionSymbolsByExchangeRsp. */
KQ_API int kqi_option_get_symbols_by_exchange(const void* request, int request_length, void** reply, int* reply_length);
/* Option symbols by moneyness.
 * fundamental.api.GetOptionSymbolsByInAtOutReq -> fundamental.api.GetOptionSymbolsByInAtOutRsp. */
KQ_API int kqi_option_get_symbols_by_in_at_out(const void* request, int request_length, void** reply, int* reply_length);
/* Option delisting dates.
 * fundamental.api.GetOptionDelistedDatesReq -> fundamental.api.GetOptionDelistedDatesRsp. */
KQ_API int kqi_option_get_delisted_dates(const void* request, int request_length, void** reply, int* reply_length);
/* Option exercise prices.
 * fundamental.api.GetOptionExercisePricesReq -> fundamental.api.GetOptionExercisePricesRsp. */
KQ_API int kqi_option_get_exercise_prices(const void* request, int request_length, void** reply, int* reply_length);
/* Convertible-bond call information.
 * fundamental.api.GetConvertibleBondCallInfoReq -> fundamental.api.GetConvertibleBondCallInfoRsp. */
KQ_API int kqi_get_convertible_bond_call_info(const void* request, int request_length, void** reply, int* reply_length);

/* Fundamentals and reference data: instruments, the trading calendar,
 * stock, futures, fund and bond data. */
#include "kqfundapi.h"

#endif /* KQCSDK_H */
