/*
 * Registers the six fake services on a FakeServer and gives each the default answers a live
 * strategy expects before it trades. serve reads server.port(), so it is called once the server
 * listens; it points every discovered service at that port and the two broker entries at the MQTT
 * ports.
 */
#include "live_platform_fakes.h"

namespace kqfake {

void LivePlatformFakes::add_to(FakeServer& server) {
  for (grpc::Service* s : std::initializer_list<grpc::Service*>{&discovery, &termext, &term, &strategy,
                                                                 &term_accounts, &tradegw})
    server.add(s);
}

void LivePlatformFakes::serve(const FakeServer& server, int mqtt_port, const std::vector<std::string>& accounts,
                              int trade_port) {
  auto services = all_services_at("127.0.0.1", std::to_string(server.port()));
  // A trade_port of 0 puts trade events on the live-data broker; for example, serve(s, 1883, ids)
  // gives both entries port 1883.
  const std::pair<const char*, int> brokers[] = {{"ds-live-sub", mqtt_port},
                                                 {"term-serv-sub", trade_port ? trade_port : mqtt_port}};
  for (const auto& [name, port] : brokers) {
    // operator[] on the protobuf map adds the entry when all_services_at did not list it, and
    // otherwise overwrites it.
    auto& s = (*services.mutable_data())[name];
    s.set_name(name);
    s.set_address("127.0.0.1");
    s.set_port(std::to_string(port));
  }
  discovery.script.set_default("GetServices", Response::ok(services));
  termext.script.set_default("GetEntry", Response::fail(grpc::StatusCode::UNIMPLEMENTED));
  term::api::GetTermInfoRsp info;
  info.set_term_ver("local");
  term.script.set_default("GetTermInfo", Response::ok(info));
  strategy.script.set_default("GetAccounts", Response::ok(accounts_reply(accounts)));
  strategy.script.set_default("SetStrategyStatuses", Response::ok(google::protobuf::Empty()));
  strategy.script.set_default("AddStrategyLogs", Response::ok(google::protobuf::Empty()));
  tradeaccount::api::TradeAccounts trade_accounts;
  core::api::AccountStatuses statuses;
  // Each account appears in both replies, in the order of `accounts`, with its id also used as its
  // name.
  for (const auto& id : accounts) {
    *trade_accounts.add_data() = trade_account(id, id, "sim", 1, 1);
    *statuses.add_data() = account_status(id, 3);
  }
  term_accounts.script.set_default("GetAccounts", Response::ok(trade_accounts));
  tradegw.script.set_default("GetAccountStatuses", Response::ok(statuses));
  tradegw.script.set_default("GetAccountConnections", Response::ok(core::api::AccountConnections()));
}

}  // namespace kqfake
