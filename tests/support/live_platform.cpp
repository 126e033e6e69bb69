#include "live_platform.h"

namespace kqfake {

bool LivePlatform::start() {
  if (!broker.start()) return false;
  add_to(server);
  if (!server.start()) return false;
  serve(server, broker.port(0), {"acc-A"}, broker.port(1));
  // The trade-account service knows no account: its name comes from the
  // gateway's connection list.
  term_accounts.script.set_default("GetAccounts", Response::ok(tradeaccount::api::TradeAccounts()));
  core::api::AccountConnections conns;
  auto* acc = conns.add_data()->mutable_account();
  acc->set_account_id("acc-A");
  acc->set_account_name("Alpha");
  tradegw.script.set_default("GetAccountConnections", Response::ok(conns));
  return true;
}

}  // namespace kqfake
