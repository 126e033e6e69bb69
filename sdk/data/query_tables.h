// The data-service queries as rows, expanded by the call frame of
// rpc/call.h; adding a query is adding a row.
#pragma once

#include "fundamental.service.grpc.pb.h"
#include "history-l2.service.grpc.pb.h"
#include "history.service.grpc.pb.h"
#include "separate.bandwidth.service.grpc.pb.h"

namespace kq {
using HistoryService = history::api::HistoryService;
using HistoryL2Service = history::api::HistoryL2Service;
using SeparateService = separate::api::SeparateDataService;
using FundamentalService = fundamental::api::FundamentalService;
}  // namespace kq

// Protobuf-bytes exports of the history services:
// X(export, service, stub method, call label, default code)
#define KQ_HISTORY_BYTES_QUERIES(X)                                                                     \
  X(kqi_history_ticks_pb, HistoryService, GetHistoryTicks, "GetHistoryTicks", 1014)                   \
  X(kqi_history_bars_pb, HistoryService, GetHistoryBars, "GetHistoryBars", 1014)                      \
  X(kqi_history_ticks_n_pb, HistoryService, GetHistoryTicksN, "GetHistoryTicksN", 1014)               \
  X(kqi_history_bars_n_pb, HistoryService, GetHistoryBarsN, "GetHistoryBarsN", 1014)                  \
  X(kqi_history_ticks_l2_pb, HistoryL2Service, GetHistoryTicks, "L2-GetHistoryTicks", 1014)           \
  X(kqi_history_bars_l2_pb, HistoryL2Service, GetHistoryBars, "L2-GetHistoryBars", 1014)              \
  X(kqi_history_transaction_l2_pb, HistoryL2Service, GetHistoryTransactions, "L2-GetHistoryTransactions", 1014) \
  X(kqi_history_order_l2_pb, HistoryL2Service, GetHistoryOrders, "L2-GetHistoryOrders", 1014)         \
  X(kqi_history_order_queue_l2_pb, HistoryL2Service, GetHistoryOrderQueues, "L2-GetHistoryOrderQueues", 1014) \
  X(kqi_current_pb_v2, HistoryService, GetCurrentTicks, "GetCurrentTicks", 1014)

// Message-level functions (C++ API, backtest):
// X(function, service, stub method, call label, default code)
#define KQ_MESSAGE_QUERIES(X)                                                                           \
  X(GetHistoryTicks, HistoryService, GetHistoryTicks, "GetHistoryTicks", 1017)                        \
  X(GetHistoryBars, HistoryService, GetHistoryBars, "GetHistoryBars", 1017)                           \
  X(GetHistoryTicksN, HistoryService, GetHistoryTicksN, "GetHistoryTicksN", 1017)                     \
  X(GetHistoryBarsN, HistoryService, GetHistoryBarsN, "GetHistoryBarsN", 1017)                        \
  X(L2GetHistoryTicks, HistoryL2Service, GetHistoryTicks, "L2GetHistoryTicks", 1017)                  \
  X(L2GetHistoryBars, HistoryL2Service, GetHistoryBars, "L2GetHistoryBars", 1017)                     \
  X(L2GetHistoryTransactions, HistoryL2Service, GetHistoryTransactions, "L2GetHistoryTransactions", 1017) \
  X(L2GetHistoryOrders, HistoryL2Service, GetHistoryOrders, "L2GetHistoryOrders", 1017)               \
  X(L2GetHistoryOrderQueues, HistoryL2Service, GetHistoryOrderQueues, "L2GetHistoryOrderQueues", 1017) \
  X(GetLatestPrice, SeparateService, LatestPrice, "LatestPrice", 1017)                                \
  X(_current, HistoryService, GetCurrentTicks, "GetCurrentTicks", 1017)

// Protobuf-bytes exports of the fundamentals service; the call label is the
// RPC name: X(export, stub method)
#define KQ_FUNDAMENTAL_QUERIES(X)                                   \
  X(kqi_get_instruments, GetInstruments)                            \
  X(kqi_get_fundamentals, GetFundamentals)                          \
  X(kqi_get_fundamentals_n, GetFundamentalsN)                       \
  X(kqi_get_instrumentInfos, GetInstrumentInfos)                    \
  X(kqi_get_fuzzy_match_instrumentInfos, GetFuzzyMatchInstrumentInfos) \
  X(kqi_get_history_instruments, GetHistoryInstruments)             \
  X(kqi_get_constituents, GetConstituents)                          \
  X(kqi_get_sector, GetSector)                                      \
  X(kqi_get_industry, GetIndustry)                                  \
  X(kqi_get_concept, GetConcept)                                    \
  X(kqi_get_trading_dates, GetTradingDates)                         \
  X(kqi_get_previous_trading_date, GetPreviousTradingDate)          \
  X(kqi_get_next_trading_date, GetNextTradingDate)                  \
  X(kqi_get_dividends, GetDividends)                                \
  X(kqi_get_dividends_snapshot, GetDividendsSnapshot)               \
  X(kqi_get_continuous_contracts, GetContinuousContracts)           \
  X(kqi_get_varietyinfos, GetVarietyInfos)                          \
  X(kqi_get_trading_time, GetTradingTimes)                          \
  X(kqi_get_trading_times_ext, GetTradingTimesExt)                  \
  X(kqi_option_get_symbols_by_exchange, GetOptionSymbolsByExchange) \
  X(kqi_option_get_symbols_by_in_at_out, GetOptionSymbolsByInAtOut) \
  X(kqi_option_get_delisted_dates, GetOptionDelistedDates)          \
  X(kqi_option_get_exercise_prices, GetOptionExercisePrices)        \
  X(kqi_get_convertible_bond_call_info, GetConvertibleBondCallInfo)

// The fundamentals rows have no default-code column of their own (the other two tables put it last
// in each row), so this single value stands beside all 24 of them; it matches the 1017 of the
// message-level rows, not the 1014 of the history bytes exports.
#define KQ_FUNDAMENTAL_DEFAULT_CODE 1017
