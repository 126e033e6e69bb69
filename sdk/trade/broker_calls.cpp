// The protobuf-bytes functions of the broker-side services, one row each,
// and the raw broker function.
#include "trade/broker_calls.h"

#include <zlib.h>

#include <algorithm>

#include "core/c_boundary.h"
#include "core/errors.h"
#include "core/logging.h"
#include "kqcsdk.h"
#include "rpc/message_bytes.h"
#include "trade/request_checks.h"
#include "trade/trade_common.h"

namespace kq {

namespace {

// What a row does besides the frame. Sync: the call properties, the same in
// every run mode. Entrustable: no properties; run mode 2 asks the backtest.
// Options: no properties; run mode 2 answers an empty reply without a call.
enum class BrokerForm { Sync, Entrustable, Options };

// Acts: the call makes the broker do something (pay, place, run a
// function), so after a reply that does not parse it is unknown whether it
// did. Asks: it only reads.
enum class BrokerEffect { Acts, Asks };

// X(bytes export, service, RPC, form, effect)
#define KQ_BROKER_BYTES_FUNCS(X)                                                                                    \
  X(kqi_raw_func_pb, TradeRawFuncService, RawFunc, Sync, Acts)                                                      \
  X(kqi_repay_cash_directly_pb, TradeCreditService, RepayCashDirectly, Sync, Acts)                                  \
  X(kqi_get_collateral_instruments_pb, TradeCreditService, GetCollateralInstruments, Sync, Asks)                    \
  X(kqi_get_borrowable_instruments_pb, TradeCreditService, GetBorrowableInstruments, Sync, Asks)                    \
  X(kqi_get_borrowable_instruments_positions_pb, TradeCreditService, GetBorrowableInstrumentsPositions, Sync, Asks) \
  X(kqi_get_credit_contracts_pb, TradeCreditService, GetCreditContracts, Sync, Asks)                                \
  X(kqi_get_credit_cash_pb, TradeCreditService, GetCreditCash, Sync, Asks)                                          \
  X(kqi_get_ipo_quota_pb, TradeIPOService, GetIPOQuota, Sync, Asks)                                                 \
  X(kqi_get_ipo_instruments_pb, TradeIPOService, GetIPOInstruments, Sync, Asks)                                     \
  X(kqi_get_ipo_match_number_pb, TradeIPOService, GetIPOMatchNumber, Sync, Asks)                                    \
  X(kqi_get_ipo_lot_info_pb, TradeIPOService, GetIPOLotInfo, Sync, Asks)                                            \
  X(kqi_get_entrustable_volume_by_symbol_pb, TradeQueryService, GetEntrustableVolumeBySymbol, Entrustable, Asks)    \
  X(kqi_option_comb_entrust_pb, TradeOptionService, OptionCombEntrust, Options, Acts)                               \
  X(kqi_option_sep_entrust_pb, TradeOptionService, OptionSepEntrust, Options, Acts)                                 \
  X(kqi_get_option_combinable_pb, TradeOptionService, GetOptionCombinable, Options, Asks)                           \
  X(kqi_get_option_comb_position_pb, TradeOptionService, GetOptionCombPosition, Options, Asks)

template <BrokerForm Form, class Service, auto Method>
int broker_row(const CallSpec& spec, typename UnaryTraits<Method>::Request& request,
               typename UnaryTraits<Method>::Reply& reply) {
  if constexpr (Form == BrokerForm::Sync) {
    return broker_call<Service, Method>(spec, SyncProperties::kAdd, request, reply);
  } else if constexpr (Form == BrokerForm::Entrustable) {
    return _get_entrustable_volume_by_symbol(request, reply);
  } else {
    // Nothing is sent in a backtest, but a request no broker could take is
    // refused there as it would be live.
    if (in_backtest()) return check_request_numbers(request);
    return broker_call<Service, Method>(spec, SyncProperties::kNone, request, reply);
  }
}

}  // namespace

int _get_entrustable_volume_by_symbol(trade::api::GetEntrustableVolumeBySymbolReq& request,
                                      trade::api::GetEntrustableVolumeBySymbolRsp& reply) {
  if (in_backtest()) {
    // The backtest service is asked the same question: the same check.
    if (int rc = check_request_numbers(request)) return rc;
    return backtest_answer(&BacktestMode::get_entrustable_volume, request, reply);
  }
  return broker_call<TradeQueryService, &TradeQueryService::Stub::GetEntrustableVolumeBySymbol>(
      CallSpec{"GetEntrustableVolumeBySymbol"}, SyncProperties::kNone, request, reply);
}

bool inflate_limited(const std::string& compressed, size_t limit, std::string& out) {
  out.clear();
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  zs.avail_in = static_cast<uInt>(compressed.size());
  // Grown as the answer comes, one byte past the limit at most: a stream
  // that fills that byte claims more than the limit.
  size_t capacity = std::min<size_t>(limit + 1, std::max<size_t>(4096, compressed.size() * 4));
  out.resize(capacity);
  size_t produced = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (produced == out.size()) {
      if (out.size() > limit) break;
      out.resize(std::min<size_t>(limit + 1, out.size() * 2));
    }
    zs.next_out = reinterpret_cast<Bytef*>(&out[produced]);
    zs.avail_out = static_cast<uInt>(out.size() - produced);
    rc = inflate(&zs, Z_NO_FLUSH);
    produced = out.size() - zs.avail_out;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // the stream ends early
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || produced > limit) {
    out.clear();
    return false;
  }
  out.resize(produced);
  return true;
}

}  // namespace kq

using namespace kq;

#define KQ_DEFINE_BROKER_BYTES_EXPORT(bytes_export, service, rpc, form, effect)                                  \
  KQ_API int bytes_export(const void* request, int request_len, void** reply, int* reply_len) {                  \
    return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {                                                \
      using Traits = UnaryTraits<&service::Stub::rpc>;                                                           \
      static constexpr CallSpec spec =                                                                           \
        BrokerEffect::effect == BrokerEffect::Acts ? acting_call(#rpc) : CallSpec{#rpc};                         \
      return message_op_bytes<Traits::Request, Traits::Reply>(                                                   \
          request, request_len, reply, reply_len, [](Traits::Request& req, Traits::Reply& rsp) {                 \
            return broker_row<BrokerForm::form, service, &service::Stub::rpc>(spec, req, rsp);                   \
          });                                                                                                    \
    });                                                                                                          \
  }
KQ_BROKER_BYTES_FUNCS(KQ_DEFINE_BROKER_BYTES_EXPORT)
#undef KQ_DEFINE_BROKER_BYTES_EXPORT

KQ_API int kqi_raw_func(const char* account_id, const char* func_id, const char* func_args, char** result,
                        int* result_len) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (!result || !result_len) return static_cast<int>(ERR_INVALID_PARAMETER);
    if (int rc = check_request_texts({account_id, func_id, func_args})) return rc;
    trade::api::RawFuncReq request;
    if (account_id) request.set_account_id(account_id);
    if (func_id) request.set_func_id(func_id);
    if (func_args) request.set_func_args(func_args);
    trade::api::RawFuncRsp reply;
    if (int rc = broker_call<TradeRawFuncService, &TradeRawFuncService::Stub::RawFunc>(
            acting_call("RawFunc"), SyncProperties::kAdd, request, reply))
      return rc;
    if (reply.error().code() != 0) {
      KQ_LOG_ERROR("RawFunc fail: " << reply.error().code() << " " << reply.error().info());
      return static_cast<int>(reply.error().code());
    }
    std::string answer;
    if (!inflate_limited(reply.data(), kRawFuncAnswerLimit, answer)) return static_cast<int>(ERR_PARSE_MESSAGE);
    return bytes_to_returnbuf(answer.data(), answer.size(), result, result_len);
  });
}
