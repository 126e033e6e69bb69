#include "live_platform.h"

#include <google/protobuf/empty.pb.h>

namespace kqfake {

bool LivePlatform::start() {
  if (!broker.start()) return false;
  for (grpc::Service* s : std::initializer_list<grpc::Service*>{&discovery, &termext, &term, &strategy,
                                                                 &term_accounts, &tradegw})
    server.add(s);
  if (!server.start()) return false;

  auto services = all_services_at("127.0.0.1", std::to_string(server.port()));
  auto add = [&](const char* name, int port) {
    auto& svc = (*services.mutable_data())[name];
    svc.set_name(name);
    svc.set_address("127.0.0.1");
    svc.set_port(std::to_string(port));
  };
  add("ds-live-sub", broker.port(0));
  add("term-serv-sub", broker.port(1));
  discovery.script.set_default("GetServices", Response::ok(services));
  termext.script.set_default("GetEntry", Response::fail(grpc::StatusCode::UNIMPLEMENTED));
  strategy.script.set_default("GetAccounts", Response::ok(accounts_reply({"acc-A"})));
  strategy.script.set_default("SetStrategyStatuses", Response::ok(google::protobuf::Empty()));
  term_accounts.script.set_default("GetAccounts", Response::ok(tradeaccount::api::TradeAccounts()));
  core::api::AccountConnections conns;
  auto* acc = conns.add_data()->mutable_account();
  acc->set_account_id("acc-A");
  acc->set_account_name("Alpha");
  tradegw.script.set_default("GetAccountConnections", Response::ok(conns));
  core::api::AccountStatuses sts;
  *sts.add_data() = account_status("acc-A", 3);
  tradegw.script.set_default("GetAccountStatuses", Response::ok(sts));
  return true;
}

}  // namespace kqfake
