// The module functions of cbridge, in the order the module binds them.
//
//   F(name, c_function, wrapped, "params")          bridged from the C signature (bridge.h)
//   O(name, c_function, wrapped, "params", "order") the same, converting in C order: the i-th C
//                                                    argument takes parameter order[i]
//   S(name, body, wrapped, "params")                a body of its own
//   P(name, c_function, wrapped, "params")          its C function is not in libkq3-c yet; the
//                                                    row turns into F when it lands
//
// `wrapped` (W or N) says whether the name is bound through adapt_to_python3,
// which lets it take ASCII `str` where it takes bytes. Parameter names are
// the keywords callers may use. A few rows call a local adapter (cbridge_*)
// where the Python parameters differ from the C ones.
#pragma once

// Each row expands through the caller's macros. Here module.cpp checks the F and O rows at compile
// time, turns F, O and S rows into module functions and drops P rows entirely. The "order" column
// works like this: with "021" for py_kqi_current, C argument 0 takes symbols, C argument 1 takes
// include_call_auction and C argument 2 takes fields. An order string holds one digit per
// parameter, so it reaches parameters 0 to 9 only. Long parameter lists are split into adjacent
// literals that the compiler joins, so the trailing comma inside the first literal keeps the two
// names apart.
#define CBRIDGE_FUNCTIONS(F, O, S, P)                                                                     \
  F(py_kqi_set_mode_consistency, cbridge_set_mode_consistency, W, "mode")                                 \
  O(py_kqi_current, kqi_current_pb, W, "symbols,fields,include_call_auction", "021")                      \
  F(py_kqi_current_price, kqi_current_price_pb, W, "req")                                                 \
  F(py_kqi_get_serv_addr, kqi_get_serv_addr, W, "serv_id")                                                \
  F(py_kqi_set_bus_info, kqi_set_bus_info, W, "server_addr,user_name,password")                           \
  F(py_kqi_set_bus_secure, kqi_set_bus_secure, W, "in_mode,tlsca,tlscert,tlskey,skip_verify")             \
  F(py_kqi_add_bus_topic, kqi_add_bus_topic, W, "topic")                                                  \
  F(py_kqi_send_msg_to_bus, kqi_send_msg_to_bus, W, "topic,msg")                                          \
  S(py_kqi_set_data_callback, set_data_callback, N, "pythonf")                                            \
  F(py_kqi_schedule, kqi_schedule, W, "date_rule,time_rule")                                              \
  F(py_kqi_set_backtest_config, kqi_set_backtest_config, W,                                               \
    "start_time,end_time,initial_cash,transaction_ratio,commission_ratio,commission_unit,slippage_ratio,"  \
    "option_float_margin_ratio1,option_float_margin_ratio2,adjust,match_mode,check_cache")                \
  F(py_kqi_place_order, kqi_place_order_pb, W, "req")                                                     \
  F(py_kqi_set_backtest_intraday, kqi_set_backtest_intraday, W, "req")                                    \
  F(py_kqi_last_tick, kqi_last_tick_pb, W, "req")                                                         \
  F(py_kqi_get_unfinished_orders, kqi_get_unfinished_orders_pb, W, "req")                                 \
  F(py_kqi_get_orders, kqi_get_orders_pb, W, "req")                                                       \
  F(py_kqi_cancel_all_orders, kqi_cancel_all_orders_pb, W, "req")                                         \
  F(py_kqi_close_all_positions, kqi_close_all_positions_pb, W, "req")                                     \
  F(py_kqi_get_execution_reports, kqi_get_execution_reports_pb, W, "req")                                 \
  F(py_kqi_get_cash, kqi_get_cash_pb, W, "req")                                                           \
  F(py_kqi_get_positions, kqi_get_positions_pb, W, "req")                                                 \
  F(py_kqi_cancel_order, kqi_cancel_orders_pb, W, "req")                                                  \
  F(py_kqi_set_strategy_id, kqi_set_strategy_id, W, "strategy_id")                                        \
  F(py_kqi_subscribe, cbridge_subscribe, W, "symbols,frequency,unsubscribe_previous")                     \
  F(py_kqi_set_token, kqi_set_token, W, "token")                                                          \
  F(py_kqi_get_encrypted_token, kqi_get_encrypted_token, W, "")                                           \
  F(py_kqi_get_orgcode, kqi_get_orgcode, W, "")                                                           \
  F(py_kqi_set_mfp, kqi_set_mfp, W, "mfp")                                                                \
  F(py_kqi_set_apitoken, kqi_set_apitoken, W, "token")                                                    \
  F(py_kqi_unsubscribe, kqi_unsubscribe, W, "symbols,frequency")                                          \
  F(py_kqi_set_serv_addr, kqi_set_serv_addr, W, "addr")                                                   \
  F(py_kqi_set_ctp_md_info, kqi_set_ctp_md_info, W, "front_addresses,user_name,password")                 \
  F(py_kqi_get_accounts, kqi_get_account_info_pb, N, "")                                                  \
  F(py_kqi_get_account_status, kqi_get_account_status_pb, W, "req")                                       \
  F(py_kqi_raw_func, kqi_raw_func_pb, W, "req")                                                           \
  F(py_kqi_repay_cash_directly_pb, kqi_repay_cash_directly_pb, W, "req")                                  \
  F(py_kqi_get_collateral_instruments_pb, kqi_get_collateral_instruments_pb, W, "req")                    \
  F(py_kqi_get_borrowable_instruments_pb, kqi_get_borrowable_instruments_pb, W, "req")                    \
  F(py_kqi_get_borrowable_instruments_positions_pb, kqi_get_borrowable_instruments_positions_pb, W, "req") \
  F(py_kqi_get_credit_contracts_pb, kqi_get_credit_contracts_pb, W, "req")                                \
  F(py_kqi_get_credit_cash_pb, kqi_get_credit_cash_pb, W, "req")                                          \
  F(py_kqi_get_ipo_quota_pb, kqi_get_ipo_quota_pb, W, "req")                                              \
  F(py_kqi_get_ipo_instruments_pb, kqi_get_ipo_instruments_pb, W, "req")                                  \
  F(py_kqi_get_ipo_match_number_pb, kqi_get_ipo_match_number_pb, W, "req")                                \
  F(py_kqi_get_ipo_lot_info_pb, kqi_get_ipo_lot_info_pb, W, "req")                                        \
  F(py_kqi_get_parameters, kqi_get_parameters_pb, N, "req")                                               \
  F(py_kqi_add_parameters, kqi_add_parameters_pb, N, "req")                                               \
  F(py_kqi_set_parameters, kqi_set_parameters_pb, N, "req")                                               \
  F(py_kqi_log, kqi_log_pb, N, "req")                                                                     \
  F(py_kqi_strerror, kqi_strerror, N, "errorno")                                                          \
  F(py_kqi_get_ext_errormsg, kqi_get_ext_errormsg, N, "")                                                 \
  F(py_kqi_run, kqi_run, N, "")                                                                           \
  F(py_kqi_stop, kqi_stop, N, "")                                                                         \
  F(py_kqi_set_timer, kqi_set_timer, N, "interval")                                                       \
  F(py_kqi_set_version, cbridge_set_version, W, "sdk_version,sdk_lang")                                   \
  F(py_kqi_history_ticks_l2, kqi_history_ticks_l2_pb, W, "req")                                           \
  F(py_kqi_history_bars_l2, kqi_history_bars_l2_pb, W, "req")                                             \
  F(py_kqi_history_transaction_l2, kqi_history_transaction_l2_pb, W, "req")                               \
  F(py_kqi_place_algo_orders, kqi_place_algo_orders_pb, W, "req")                                         \
  F(py_kqi_algo_order_batch, kqi_algo_order_batch_pb, W, "req,algo_name,algo_params")                     \
  F(py_kqi_cancel_algo_orders, kqi_cancel_algo_orders_pb, W, "req")                                       \
  F(py_kqi_pause_algo_orders, kqi_pause_algo_orders_pb, W, "req")                                         \
  F(py_kqi_get_algo_orders, kqi_get_algo_orders_pb, W, "req")                                             \
  F(py_kqi_get_child_orders, kqi_get_child_orders_pb, W, "account_id,algo_id")                            \
  F(py_kqi_history_order_l2, kqi_history_order_l2_pb, W, "req")                                           \
  F(py_kqi_history_order_queue_l2, kqi_history_order_queue_l2_pb, W, "req")                               \
  F(py_kqi_get_entrustable_volume_by_symbol_pb, kqi_get_entrustable_volume_by_symbol_pb, W, "req")        \
  F(py_kqi_smart_reorder, kqi_smart_reorder, W,                                                           \
    "symbol,price,volume,side,order_type,position_effect,repeat_n,max_price_offset,time_out,time_wait,"   \
    "account")                                                                                            \
  F(py_kqi_smart_reorder_cancel, kqi_smart_reorder_cancel, W, "reorder_id")                               \
  F(py_kqi_user_timer, kqi_user_timer, W, "period,start_delay")                                           \
  F(py_kqi_user_timer_stop, kqi_user_timer_stop, W, "timer_id")                                           \
  F(py_kqi_set_serv_addr_v5, kqi_set_serv_addr_v5, N, "addr,orgcode,site_id")                             \
  F(py_kqi_set_account_id, kqi_set_account_id, N, "account_ids")                                          \
  F(py_kqi_set_simtrade_only, kqi_set_simtrade_only, N, "")                                               \
  F(py_kqi_get_symbol_infos, kqi_get_symbol_infos, N, "req")                                              \
  F(py_kqi_get_symbols_v2, kqi_get_symbols_v2, N, "req")                                                  \
  F(py_kqi_get_history_symbol, kqi_get_history_symbol, N, "req")                                          \
  F(py_kqi_get_trading_session, kqi_get_trading_session, N, "req")                                        \
  F(py_kqi_get_contract_expire_rest_days, kqi_get_contract_expire_rest_days, N, "req")                    \
  F(py_kqi_stk_get_industry_category, kqi_stk_get_industry_category, N, "req")                            \
  F(py_kqi_stk_get_industry_constituents, kqi_stk_get_industry_constituents, N, "req")                    \
  F(py_kqi_stk_get_symbol_industry, kqi_stk_get_symbol_industry, N, "req")                                \
  F(py_kqi_stk_get_sector_category, kqi_stk_get_sector_category, N, "req")                                \
  F(py_kqi_stk_get_sector_constituents, kqi_stk_get_sector_constituents, N, "req")                        \
  F(py_kqi_stk_get_symbol_sector, kqi_stk_get_symbol_sector, N, "req")                                    \
  F(py_kqi_stk_get_index_constituents, kqi_stk_get_index_constituents, N, "req")                          \
  F(py_kqi_stk_get_index_history_constituents, kqi_stk_get_index_history_constituents, N, "req")          \
  F(py_kqi_stk_get_dividend, kqi_stk_get_dividend, N, "req")                                              \
  F(py_stk_get_ration, stk_get_ration, N, "req")                                                          \
  F(py_kqi_stk_get_adj_factor, kqi_stk_get_adj_factor, N, "req")                                          \
  F(py_kqi_stk_get_shareholder_num, kqi_stk_get_shareholder_num, N, "req")                                \
  F(py_kqi_stk_get_top_shareholder, kqi_stk_get_top_shareholder, N, "req")                                \
  F(py_kqi_stk_get_share_change, kqi_stk_get_share_change, N, "req")                                      \
  F(py_kqi_stk_get_fundamentals_balance, kqi_stk_get_fundamentals_balance, N, "req")                      \
  F(py_kqi_stk_get_fundamentals_balance_pt, kqi_stk_get_fundamentals_balance_pt, N, "req")                \
  F(py_kqi_stk_get_fundamentals_cashflow, kqi_stk_get_fundamentals_cashflow, N, "req")                    \
  F(py_kqi_stk_get_fundamentals_cashflow_pt, kqi_stk_get_fundamentals_cashflow_pt, N, "req")              \
  F(py_kqi_stk_get_fundamentals_income, kqi_stk_get_fundamentals_income, N, "req")                        \
  F(py_kqi_stk_get_fundamentals_income_pt, kqi_stk_get_fundamentals_income_pt, N, "req")                  \
  F(py_kqi_stk_get_finance_prime, kqi_stk_get_finance_prime, N, "req")                                    \
  F(py_kqi_stk_get_finance_prime_pt, kqi_stk_get_finance_prime_pt, N, "req")                              \
  F(py_kqi_stk_get_finance_deriv, kqi_stk_get_finance_deriv, N, "req")                                    \
  F(py_kqi_stk_get_finance_deriv_pt, kqi_stk_get_finance_deriv_pt, N, "req")                              \
  F(py_kqi_stk_get_daily_valuation, kqi_stk_get_daily_valuation, N, "req")                                \
  F(py_kqi_stk_get_daily_valuation_pt, kqi_stk_get_daily_valuation_pt, N, "req")                          \
  F(py_kqi_stk_get_daily_mktvalue, kqi_stk_get_daily_mktvalue, N, "req")                                  \
  F(py_kqi_stk_get_daily_mktvalue_pt, kqi_stk_get_daily_mktvalue_pt, N, "req")                            \
  F(py_kqi_stk_get_daily_basic, kqi_stk_get_daily_basic, N, "req")                                        \
  F(py_kqi_stk_get_daily_basic_pt, kqi_stk_get_daily_basic_pt, N, "req")                                  \
  F(py_kqi_fut_get_continuous_contracts, kqi_fut_get_continuous_contracts, N, "req")                      \
  F(py_kqi_fut_get_contract_info, kqi_fut_get_contract_info, N, "req")                                    \
  F(py_kqi_fut_get_transaction_ranking, kqi_fut_get_transaction_ranking, N, "req")                        \
  F(py_kqi_fut_get_transaction_rankings, kqi_fut_get_transaction_rankings, N, "req")                      \
  F(py_kqi_fut_get_warehouse_receipt, kqi_fut_get_warehouse_receipt, N, "req")                            \
  F(py_kqi_fnd_get_etf_constituents, kqi_fnd_get_etf_components, N, "req")                                \
  F(py_kqi_fnd_get_portfolio, kqi_fnd_get_portfolio, N, "req")                                            \
  F(py_kqi_fnd_get_net_value, kqi_fnd_get_net_value, N, "req")                                            \
  F(py_kqi_fnd_get_adj_factor, kqi_fnd_get_adj_factor, N, "req")                                          \
  F(py_kqi_fnd_get_dividend, kqi_fnd_get_dividend, N, "req")                                              \
  F(py_kqi_fnd_get_split, kqi_fnd_get_split, N, "req")                                                    \
  F(py_kqi_bnd_get_conversion_price, kqi_bnd_get_conversion_price, N, "req")                              \
  F(py_kqi_bnd_get_call_info, kqi_bnd_get_call_info, N, "req")                                            \
  F(py_kqi_bnd_get_put_info, kqi_bnd_get_put_info, N, "req")                                              \
  F(py_kqi_bnd_get_amount_change, kqi_bnd_get_amount_change, N, "req")                                    \
  F(py_get_trading_dates_by_year, kqi_get_trading_dates_by_year, N, "req")                                \
  F(py_kqi_option_comb_entrust_pb, kqi_option_comb_entrust_pb, N, "req")                                  \
  F(py_kqi_option_sep_entrust_pb, kqi_option_sep_entrust_pb, N, "req")                                    \
  F(py_kqi_get_option_combinable_pb, kqi_get_option_combinable_pb, N, "req")                              \
  F(py_kqi_get_option_comb_position_pb, kqi_get_option_comb_position_pb, N, "req")                        \
  F(py_kqi_get_fundamentals, kqi_get_fundamentals, N, "req")                                              \
  F(py_kqi_get_fundamentals_n, kqi_get_fundamentals_n, N, "req")                                          \
  F(py_kqi_get_instrumentInfos, kqi_get_instrumentInfos, N, "req")                                        \
  F(py_kqi_get_fuzzy_match_instrumentInfos, kqi_get_fuzzy_match_instrumentInfos, N, "req")                \
  F(py_kqi_get_history_instruments, kqi_get_history_instruments, N, "req")                                \
  F(py_kqi_get_constituents, kqi_get_constituents, N, "req")                                              \
  F(py_kqi_get_sector, kqi_get_sector, N, "req")                                                          \
  F(py_kqi_get_industry, kqi_get_industry, N, "req")                                                      \
  F(py_kqi_get_concept, kqi_get_concept, N, "req")                                                        \
  F(py_kqi_get_trading_dates, kqi_get_trading_dates, N, "req")                                            \
  F(py_kqi_get_previous_trading_date, kqi_get_previous_trading_date, N, "req")                            \
  F(py_kqi_get_next_trading_date, kqi_get_next_trading_date, N, "req")                                    \
  F(py_kqi_get_dividends, kqi_get_dividends, N, "req")                                                    \
  F(py_kqi_get_dividends_snapshot, kqi_get_dividends_snapshot, N, "req")                                  \
  F(py_kqi_get_continuous_contracts, kqi_get_continuous_contracts, N, "req")                              \
  F(py_kqi_get_varietyinfos, kqi_get_varietyinfos, N, "req")                                              \
  F(py_kqi_get_trading_time, kqi_get_trading_time, N, "req")                                              \
  F(py_kqi_option_get_symbols_by_exchange, kqi_option_get_symbols_by_exchange, N, "req")                  \
  F(py_kqi_option_get_symbols_by_in_at_out, kqi_option_get_symbols_by_in_at_out, N, "req")                \
  F(py_kqi_option_get_delisted_dates, kqi_option_get_delisted_dates, N, "req")                            \
  F(py_kqi_option_get_exercise_prices, kqi_option_get_exercise_prices, N, "req")                          \
  F(py_kqi_history_ticks_pb, kqi_history_ticks_pb, N, "req")                                              \
  F(py_kqi_history_bars_pb, kqi_history_bars_pb, N, "req")                                                \
  F(py_kqi_history_ticks_n_pb, kqi_history_ticks_n_pb, N, "req")                                          \
  F(py_kqi_history_bars_n_pb, kqi_history_bars_n_pb, N, "req")                                            \
  F(py_kqi_get_instruments, kqi_get_instruments, N, "req")                                                \
  F(py_kqi_get_trading_times_ext, kqi_get_trading_times_ext, N, "req")                                    \
  F(py_kqi_get_convertible_bond_call_info, kqi_get_convertible_bond_call_info, N, "req")                  \
  F(py_kqi_set_max_wait_time, kqi_set_max_wait_time, N, "max_wait_time")                                  \
  F(py_kqi_set_backtest_threadnum, kqi_set_backtest_threadnum, N, "n")                                    \
  F(py_kqi_get_stop_error_code, kqi_get_stop_error_code, N, "")                                           \
  F(py_kqi_use_dsproxy, kqi_use_dsproxy, N, "")                                                           \
  F(py_kqi_get_previous_n_trading_dates, kqi_get_previous_n_trading_dates, N, "req")                      \
  F(py_kqi_get_next_n_trading_dates, kqi_get_next_n_trading_dates, N, "req")                              \
  F(py_kqi_stk_abnor_change_stocks, kqi_stk_abnor_change_stocks, N, "req")                                \
  F(py_kqi_stk_abnor_change_detail, kqi_stk_abnor_change_detail, N, "req")                                \
  F(py_kqi_stk_quota_shszhk_infos, kqi_stk_quota_shszhk_infos, N, "req")                                  \
  F(py_kqi_stk_hk_inst_holding_detail_info, kqi_stk_hk_inst_holding_detail_info, N, "req")                \
  F(py_kqi_stk_hk_inst_holding_info, kqi_stk_hk_inst_holding_info, N, "req")                              \
  F(py_kqi_stk_active_stock_top10_shszhk_info, kqi_stk_active_stock_top10_shszhk_info, N, "req")          \
  F(py_kqi_stk_get_money_flow, kqi_stk_get_money_flow, N, "req")                                          \
  F(py_kqi_stk_get_finance_audit, kqi_stk_get_finance_audit, N, "req")                                    \
  F(py_kqi_stk_get_finance_forecast, kqi_stk_get_finance_forecast, N, "req")                              \
  F(py_kqi_fnd_get_share, kqi_fnd_get_share, N, "req")                                                    \
  F(py_kqi_bnd_get_analysis, kqi_bnd_get_analysis, N, "req")                                              \
  F(py_kqi_get_cash_pb_v2, kqi_get_cash_pb_v2, N, "req")                                                  \
  F(py_kqi_get_positions_pb_v2, kqi_get_positions_pb_v2, N, "req")                                        \
  F(py_kqi_get_instrument_pool_by_name_pb, kqi_get_instrument_pool_by_name_pb, N, "req")                  \
  F(py_kqi_get_instrument_pools_pb, kqi_get_instrument_pools_pb, N, "req")                                \
  F(py_kqi_set_instrument_pool_symbols_pb, kqi_set_instrument_pool_symbols_pb, N, "req")                  \
  F(py_kqi_del_instrument_pool_by_name_pb, kqi_del_instrument_pool_by_name_pb, N, "req")                  \
  F(py_kqi_get_open_call_auction, kqi_get_open_call_auction, N, "req")

// The C functions exposed under their own names: (name, "params", docstring).
// Argument errors name them "wrap".
#define CBRIDGE_C_CALLABLES(C)                                                                            \
  C(kqi_add_bus_topic, "topic", "wrap(topic: 'const char *') -> 'void'")                                  \
  C(kqi_get_c_version, "", "wrap() -> 'const char *'")                                                    \
  C(kqi_get_encrypted_token, "", "wrap() -> 'const char *'")                                              \
  C(kqi_get_ext_errormsg, "", "wrap() -> 'const char *'")                                                 \
  C(kqi_get_orgcode, "", "wrap() -> 'const char *'")                                                      \
  C(kqi_init, "", "wrap() -> 'int'")                                                                      \
  C(kqi_now, "", "wrap() -> 'long long'")                                                                 \
  C(kqi_now_plus, "", "wrap() -> float")                                                                  \
  C(kqi_poll, "", "wrap() -> 'int'")                                                                      \
  C(kqi_send_msg_to_bus, "topic,msg", "wrap(topic: 'const char *', msg: 'const char *') -> 'int'")        \
  C(kqi_set_bus_info, "server_addr,user_name,password",                                                   \
    "wrap(server_addr: 'const char *', user_name: 'const char *', password: 'const char *') -> 'void'")   \
  C(kqi_set_bus_secure, "in_mode,tlsca,tlscert,tlskey,skip_verify",                                       \
    "wrap(in_mode: 'int', tlsca: 'const char *', tlscert: 'const char *', tlskey: 'const char *', "       \
    "skip_verify: 'bool') -> 'void'")                                                                     \
  C(kqi_set_mode, "mode", "wrap(mode: 'int') -> 'void'")                                                  \
  C(kqi_strerror, "errorno", "wrap(errorno: 'int') -> 'const char *'")

// C functions that may wait although no request or reply shows it in their
// signature, and so are called without the interpreter lock (a request or a
// reply makes a remote call, which always is): (function, kind). On the
// main thread Ctrl-C ends a call of the kinds Runs and Waits, and every
// remote call, with KeyboardInterrupt (unlocked_call.cpp).
//   Runs      the run loop and start-up: events reach the handler inside them
//   Delivers  one event reaches the handler inside it; Ctrl-C raises when its
//             wait (at most a second) is over
//   Waits     discovery first, a server to answer, or a lock held across a
//             remote call (the smart re-order's steps; kqi_stop waits for a
//             re-order's placement in flight)
#define CBRIDGE_BLOCKING_CALLS(B)     \
  B(kqi_run, Runs)                    \
  B(kqi_init, Runs)                   \
  B(kqi_poll, Delivers)               \
  B(cbridge_subscribe, Waits)         \
  B(kqi_unsubscribe, Waits)           \
  B(kqi_get_encrypted_token, Waits)   \
  B(kqi_get_orgcode, Waits)           \
  B(kqi_send_msg_to_bus, Waits)       \
  B(kqi_smart_reorder, Waits)         \
  B(kqi_smart_reorder_cancel, Waits)  \
  B(kqi_stop, Waits)

// C functions that change a setting whose text kqi_get_encrypted_token or
// kqi_get_orgcode returns, freeing the text a getter may be copying: they
// are called under the getters' mutex (TextGuard in unlocked_call.h).
#define CBRIDGE_TEXT_WRITERS(T) \
  T(kqi_set_token)              \
  T(kqi_set_serv_addr_v5)
