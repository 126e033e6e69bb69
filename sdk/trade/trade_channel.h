// The trading services on the one channel to the terminal service, and the
// resolution of the strategy's trading accounts into g_account_ids.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>
#include <vector>

#include "algo.service.grpc.pb.h"
#include "instrument_pool.service.grpc.pb.h"
#include "rpc/call.h"
#include "rtconf.service.grpc.pb.h"
#include "runtime/runtime_state.h"
#include "strategy.service.grpc.pb.h"
#include "term.service.grpc.pb.h"
#include "trade.account.service.grpc.pb.h"
#include "trade.service.grpc.pb.h"
#include "tradegw.service.grpc.pb.h"

namespace data {
namespace api {
class Instruments;
}
}  // namespace data

namespace kq {

using TradeService = trade::api::TradeService;
using AlgoService = trade::api::AlgoService;
using StrategyService = strategy::api::StrategyService;
using RtconfService = rtconf::api::RuntimeConfigService;
using TradegwService = tradegw::api::TradegwService;
using InstrumentPoolService = instrument_pool::api::InstrumentPoolService;
using TermService = term::api::TermService;
using TermAccountService = tradeaccount::api::TermAccountService;

// Made on first use with the terminal address known then, and again when
// that address changed; none is kept while it is empty (rpc/services.h).
inline std::shared_ptr<grpc::Channel> get_term_srv_channel() { return get_channel(ChannelId::Term); }

inline std::shared_ptr<TradeService::Stub> get_trade_service() { return Rpc<TradeService>::stub(); }
inline std::shared_ptr<AlgoService::Stub> get_algo_service() { return Rpc<AlgoService>::stub(); }
inline std::shared_ptr<StrategyService::Stub> get_strategy_serivce() { return Rpc<StrategyService>::stub(); }
inline std::shared_ptr<RtconfService::Stub> get_rtconfig_serivce() { return Rpc<RtconfService>::stub(); }
inline std::shared_ptr<TradegwService::Stub> get_tradegw_serivce() { return Rpc<TradegwService>::stub(); }
inline std::shared_ptr<InstrumentPoolService::Stub> get_instrument_pool_service() {
  return Rpc<InstrumentPoolService>::stub();
}

// The terminal's cached instrument list; 0 or an SDK code (1013 default).
int get_instruments_from_term(data::api::Instruments& instruments);

// The account ids of the strategy service; 1010 without discovery, else 0 or
// the mapped failure (1015 default).
int _get_accounts(const strategy::api::GetAccountsReq& request, strategy::api::GetAccountsRsp& reply);

// Fills names and channels of `accounts` (the list being resolved) from the
// trade-account service (at most 2 seconds). 0, or the numeric gRPC status
// code of a failure.
int _get_channels(AccountList& accounts);

// Resolves g_account_ids once; 0 at once when already known. A failure
// leaves the list unresolved so the next call asks again.
int check_account_ids();

// The single-account default: an empty `account_id` becomes the strategy's
// only account; 1020 when it has none or several. A given id stays.
int apply_single_account_default(std::string& account_id);

// Every account id of the strategy, in list order (the all-accounts rule).
std::vector<std::string> all_account_ids();

}  // namespace kq
