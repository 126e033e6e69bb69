// Account information, connections and the account-status table that
// decides which live account-status events reach the strategy.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "account.pb.h"
#include "tradegw.service.pb.h"

namespace kq {

// The state of one account as last reported to the strategy.
struct _AccountStatusContext {
  int32_t status = 0;  // 0 not known, 3 logged in, 5 not logged in
  std::string account_name;
};

// Seeded on the strategy's thread during kqi_init, then updated by the MQTT
// receive thread and reset by the trade client's connection-loss handler:
// every access takes g_account_status_lock. Never destroyed: the handler
// may still run while the process exits.
extern std::map<std::string, _AccountStatusContext>& g_account_status;
extern std::mutex& g_account_status_lock;

// 3 stays 3; every other state becomes 5.
int convert_account_status_to_user(int state);
void reset_account_status();
// Fills the table for every account of g_account_ids; 0 or the code of the
// failed query (the table keeps what was filled so far).
int check_account_status();

// Completes `request` (all accounts when it lists none) and fills
// `statuses` with user-facing states.
int _get_account_status(tradegw::api::GetAccountStatusesReq& request, core::api::AccountStatuses& statuses);

}  // namespace kq
