/*
 * Builds the reply messages that tests script the fake strategy, trade-account and gateway
 * services with. Each helper sets only the fields it is given and leaves every other field at its
 * protobuf default.
 */
#include "trade_fakes.h"

namespace kqfake {

strategy::api::GetAccountsRsp accounts_reply(const std::vector<std::string>& ids) {
  strategy::api::GetAccountsRsp rsp;
  for (const auto& id : ids) rsp.add_account_ids(id);
  return rsp;
}

// The id and name go on the nested account, and the channel id, conn_type and channel_type go on
// the nested channel.
tradeaccount::api::TradeAccount trade_account(const std::string& id, const std::string& name,
                                              const std::string& channel_id, int conn_type, int channel_type) {
  tradeaccount::api::TradeAccount ta;
  ta.mutable_account()->set_account_id(id);
  ta.mutable_account()->set_account_name(name);
  ta.mutable_channel()->set_channel_id(channel_id);
  ta.mutable_channel()->set_conn_type(conn_type);
  ta.mutable_channel()->set_channel_type(channel_type);
  return ta;
}

core::api::AccountStatus account_status(const std::string& id, int state) {
  core::api::AccountStatus st;
  st.set_account_id(id);
  st.mutable_status()->set_state(state);
  return st;
}

}  // namespace kqfake
