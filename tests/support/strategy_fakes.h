// Fake strategy service: account lists, strategy-status reports and logs.
#pragma once

#include "scripted.h"
#include "strategy.service.grpc.pb.h"

namespace kqfake {

class FakeStrategy : public strategy::api::StrategyService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(GetAccounts, strategy::api::GetAccountsReq, strategy::api::GetAccountsRsp)
  KQ_FAKE_UNARY(SetStrategyStatuses, strategy::api::StrategyStatuses, google::protobuf::Empty)
  KQ_FAKE_UNARY(AddStrategyLogs, core::api::Logs, google::protobuf::Empty)
};

}  // namespace kqfake
