// Message-level market-data queries (for the C++ API, the backtest engine
// and the live tick cache). Each runs on the caller's thread and blocks it
// for the whole attempt loop; the caller owns request and reply. A failed
// call leaves the reply in an unspecified state.
#pragma once

#include <string>
#include <vector>

#include <google/protobuf/repeated_field.h>

#include "data.pb.h"
#include "history-l2.service.pb.h"
#include "history.service.pb.h"
#include "separate.bandwidth.service.pb.h"

namespace kq {

// History and level-2 history: 0 with the reply filled, the service check's
// code, the mapped code of a failed call, or 1017.
int GetHistoryTicks(history::api::GetHistoryTicksReq& request, data::api::Ticks& reply);
int GetHistoryBars(history::api::GetHistoryBarsReq& request, data::api::Bars& reply);
int GetHistoryTicksN(history::api::GetHistoryTicksNReq& request, data::api::Ticks& reply);
int GetHistoryBarsN(history::api::GetHistoryBarsNReq& request, data::api::Bars& reply);
int L2GetHistoryTicks(history::api::GetHistoryL2TicksReq& request, data::api::Ticks& reply);
int L2GetHistoryBars(history::api::GetHistoryL2BarsReq& request, data::api::Bars& reply);
int L2GetHistoryTransactions(history::api::GetHistoryL2TransactionsReq& request, data::api::L2Transactions& reply);
int L2GetHistoryOrders(history::api::GetHistoryL2OrdersReq& request, data::api::L2Orders& reply);
int L2GetHistoryOrderQueues(history::api::GetHistoryL2OrderQueuesReq& request, data::api::L2OrderQueues& reply);

// Latest prices from the separated latest-price service; as above.
int GetLatestPrice(separate::api::LatestPriceReq& request, separate::api::LatestPriceRsp& reply);

// Current ticks from the history service under the full attempt loop.
int _current(history::api::GetCurrentTicksReq& request, data::api::Ticks& reply);

// The latest tick of each symbol of a comma-separated list, from the live
// tick cache (which fetches what it lacks); always 0.
int _context_get_ticks(const char* symbols, data::api::Ticks& ticks, bool include_call_auction);
// The tick cache's single-tick lookup: 0 when `tick` was filled.
int _context_get_tick_old(const char* symbol, data::api::Tick& tick);

// The elements joined with "," (nothing before the first or after the last).
std::string proto_repeated_string_to_strings(const google::protobuf::RepeatedPtrField<std::string>& field);

// The latest-price service in protobuf-bytes form (what kqi_current_price_pb
// does outside backtest mode).
int _current_price_pb(const void* request, int request_length, void** reply, int* reply_length);

}  // namespace kq
