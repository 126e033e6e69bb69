// The broker-side services behind the terminal: the raw broker function,
// margin trading, IPO, the entrustable-volume query and options. They share
// one frame: the check of the request's numbers (request_checks.h), the
// account resolution, the single-account default, a fresh
// request id `rid` (a version-4 UUID, replacing the caller's), optionally
// the properties "call.sync" = "true" and "call.timeout" = "30s" (a key the
// caller set keeps its value), and one try mapped to an SDK code (1013 by
// default). Replies are handed over as received: their own error fields are
// the caller's to read.
#pragma once

#include <string>

#include "core/uuid.h"
#include "rpc/call.h"
#include "trade.credit.service.grpc.pb.h"
#include "trade.ipo.service.grpc.pb.h"
#include "trade.option.service.grpc.pb.h"
#include "trade.query.service.grpc.pb.h"
#include "trade.rawfunc.service.grpc.pb.h"
#include "trade/order_properties.h"
#include "trade/request_checks.h"
#include "trade/trade_channel.h"

namespace kq {

using TradeRawFuncService = trade::api::TradeRawFuncService;
using TradeCreditService = trade::api::TradeCreditService;
using TradeIPOService = trade::api::TradeIPOService;
using TradeQueryService = trade::api::TradeQueryService;
using TradeOptionService = trade::api::TradeOptionService;

// Whether the frame adds "call.sync" and "call.timeout".
enum class SyncProperties { kAdd, kNone };

// _trade_assistant_sync_call (kAdd) and _trade_assistant_sync_call_v2
// (kNone): checks and completes `request` and calls `Method` of `Service`
// once.
template <class Service, auto Method>
int broker_call(const CallSpec& spec, SyncProperties properties, typename UnaryTraits<Method>::Request& request,
                typename UnaryTraits<Method>::Reply& reply) {
  if (int rc = check_request_numbers(request)) return rc;
  if (int rc = check_account_ids()) return rc;
  if (int rc = apply_single_account_default(*request.mutable_account_id())) return rc;
  request.set_rid(sole::uuid4().str());
  if (properties == SyncProperties::kAdd) {
    request.mutable_properties()->insert({"call.sync", "true"});
    request.mutable_properties()->insert({"call.timeout", "30s"});
  }
  return Rpc<Service>::template once<Method>(spec, request, reply);
}

// How much of a symbol the account could order: the trading service's
// answer, or in run mode 2 the backtest's. No call properties.
int _get_entrustable_volume_by_symbol(trade::api::GetEntrustableVolumeBySymbolReq& request,
                                      trade::api::GetEntrustableVolumeBySymbolRsp& reply);

// The largest answer kqi_raw_func decompresses (20 MiB).
constexpr size_t kRawFuncAnswerLimit = 20971520;

// Inflates the zlib stream `compressed` into `out` (replaced) when it is
// whole and its answer is at most `limit` bytes; false otherwise, with
// `out` empty.
bool inflate_limited(const std::string& compressed, size_t limit, std::string& out);

}  // namespace kq
