// The one channel to the terminal service that every trading call shares,
// the service stubs kept on it, and the resolution of the strategy's
// trading accounts into g_account_ids.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>

#include "algo.service.grpc.pb.h"
#include "instrument_pool.service.grpc.pb.h"
#include "rtconf.service.grpc.pb.h"
#include "strategy.service.grpc.pb.h"
#include "trade.service.grpc.pb.h"
#include "tradegw.service.grpc.pb.h"

namespace data {
namespace api {
class Instruments;
}
}  // namespace data

namespace kq {

// Created on the first call with the terminal address known at that moment
// and never re-created. Strategy's thread first (kqi_init), any thread after.
std::shared_ptr<grpc::Channel> get_term_srv_channel();

trade::api::TradeService::Stub* get_trade_service();
trade::api::AlgoService::Stub* get_algo_service();
strategy::api::StrategyService::Stub* get_strategy_serivce();
rtconf::api::RuntimeConfigService::Stub* get_rtconfig_serivce();
tradegw::api::TradegwService::Stub* get_tradegw_serivce();
instrument_pool::api::InstrumentPoolService::Stub* get_instrument_pool_service();

// The terminal's cached instrument list; 0 or an SDK code (1013 default).
int get_instruments_from_term(data::api::Instruments& instruments);

// The account ids of the strategy service; 1010 without discovery, else 0 or
// the mapped failure (1015 default).
int _get_accounts(const strategy::api::GetAccountsReq& request, strategy::api::GetAccountsRsp& reply);

// Fills names and channels of g_account_ids from the trade-account service
// (at most 2 seconds). 0, or the numeric gRPC status code of a failure.
int _get_channels();

// Resolves g_account_ids once; 0 at once when already known. A failure
// leaves the list unresolved so the next call asks again.
int check_account_ids();

}  // namespace kq

// Serialized strategy.api.GetAccountsReq in, GetAccountsRsp out (return
// buffer). Exported with a C++ symbol, outside the C API.
__attribute__((visibility("default"))) int kqi_get_accounts_pb(const void* request, int request_len, void** reply,
                                                               int* reply_len);
