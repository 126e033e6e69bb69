// Fake strategy, trade-account and trading-gateway services: the platform
// side of account resolution, account information and account status.
#pragma once

#include "scripted.h"
#include "strategy.service.grpc.pb.h"
#include "strategy_fakes.h"
#include "trade.account.service.grpc.pb.h"
#include "tradegw.service.grpc.pb.h"

namespace kqfake {

class FakeTermAccountService : public tradeaccount::api::TermAccountService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(GetAccounts, google::protobuf::Empty, tradeaccount::api::TradeAccounts)
};

class FakeTradegw : public tradegw::api::TradegwService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(GetAccountConnections, tradegw::api::GetAccountConnectionsReq, core::api::AccountConnections)
  KQ_FAKE_UNARY(GetAccountStatuses, tradegw::api::GetAccountStatusesReq, core::api::AccountStatuses)
};

// Replies for a platform with the given accounts: the strategy service lists
// `ids`; the trade-account service knows `named` (id, name, channel id,
// conn_type, channel_type); the gateway answers connections for every
// requested id and the given states.
strategy::api::GetAccountsRsp accounts_reply(const std::vector<std::string>& ids);
tradeaccount::api::TradeAccount trade_account(const std::string& id, const std::string& name,
                                              const std::string& channel_id, int conn_type, int channel_type);
core::api::AccountStatus account_status(const std::string& id, int state);

}  // namespace kqfake
