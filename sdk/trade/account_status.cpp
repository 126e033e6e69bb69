/*
 * Answers account queries for the C exports and keeps a per-account state table that the live
 * trade-event routing consults. Each query has three sources: in a backtest the strategy id stands
 * for the only account, with simulated-only trading the requested ids are echoed back, and
 * otherwise the trade gateway is asked over RPC. check_account_status seeds the table with every
 * account id, then fills in names from get_account_info and states from _get_account_status. It
 * takes the lock separately for each of these steps, so the lock is never held across a query. The
 * live hooks registered at static initialization later reset the table on connection loss and
 * route each incoming status through update_account_status.
 */
#include "trade/account_status.h"

#include <cstring>
#include <vector>

#include "core/comma_list.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "kqcsdk.h"
#include "live/live_hooks.h"
#include "records/converters.h"
#include "core/c_boundary.h"
#include "discovery/discovery.h"
#include "runtime/runtime_hooks.h"
#include "runtime/runtime_state.h"
#include "trade/request_checks.h"
#include "trade/trade_channel.h"

namespace kq {

std::map<std::string, _AccountStatusContext>& g_account_status = *new std::map<std::string, _AccountStatusContext>();
std::mutex& g_account_status_lock = *new std::mutex();

namespace {

// The state given to every account when no gateway is asked, in a backtest or with simulated-only
// trading.
constexpr int32_t kLoggedIn = 3;

// True when either output pointer is null, so there is nowhere to write the reply.
bool bad_out(void** reply, int* reply_len) { return !reply || !reply_len; }

// Neither mode that uses this has a source for account names, so the id also serves as the name.
void add_logged_in(core::api::AccountStatuses& statuses, const std::string& id) {
  auto* st = statuses.add_data();
  st->set_account_id(id);
  st->set_account_name(id);
  st->mutable_status()->set_state(kLoggedIn);
}

// The accounts' connections: none in a backtest, the requested ids as
// accounts when simulated trading needs no gateway, else the gateway's.
int account_connections(const tradegw::api::GetAccountConnectionsReq& req, core::api::AccountConnections& conns) {
  CConfig* cfg = get_config();
  if (in_backtest()) return 0;
  // Each requested id becomes one entry in request order, duplicates included; an empty request
  // yields no connections.
  if (cfg->simtrade_only) {
    for (const auto& id : req.account_ids()) {
      auto* acc = conns.add_data()->mutable_account();
      acc->set_account_id(id);
      acc->set_account_name(id);
    }
    return 0;
  }
  return Rpc<TradegwService>::once<&TradegwService::Stub::GetAccountConnections>(CallSpec{"GetAccountConnections"},
                                                                                 req, conns);
}

// In a backtest the result is a single account whose id and name are both the strategy id.
int get_account_info(core::api::Accounts& accounts) {
  CConfig* cfg = get_config();
  if (in_backtest()) {
    auto* a = accounts.add_data();
    a->set_account_id(cfg->strategy_id);
    a->set_account_name(cfg->strategy_id);
    return 0;
  }
  // An account list that could not be resolved is a failure, not a
  // strategy without accounts: the list is empty until it resolves.
  if (int rc = check_account_ids()) return rc;
  const std::vector<std::string> ids = all_account_ids();
  // A strategy with no configured accounts gets an empty list without any address lookup or
  // gateway call.
  if (ids.empty()) return 0;
  // Any nonzero result from the address lookup is reported as ERR_QUERY_SERVER_ADDR rather than as
  // its own code.
  if (query_data_service_addr() != 0) return ERR_QUERY_SERVER_ADDR;
  tradegw::api::GetAccountConnectionsReq req;
  for (const auto& id : ids) req.add_account_ids(id);
  core::api::AccountConnections conns;
  if (int rc = account_connections(req, conns)) return rc;
  // Only the account part of each connection is kept, in the order the source returned them.
  for (const auto& c : conns.data()) *accounts.add_data() = c.account();
  return 0;
}

// The live trade-event routing asks for the table's verdict on each status.
bool update_account_status(const std::string& account_id, int32_t mapped_state, std::string& account_name) {
  std::lock_guard<std::mutex> lock(g_account_status_lock);
  auto it = g_account_status.find(account_id);
  const bool existed = it != g_account_status.end();
  // The first event for an unknown id creates an entry with status 0 and an empty name.
  // existed=false then tells apply_account_status_update that this account was never seeded.
  if (!existed) it = g_account_status.emplace(account_id, _AccountStatusContext{}).first;
  // The stored status and name are handed over by reference together with the new state, so the
  // verdict and any change to the entry are made under this lock.
  return apply_account_status_update(existed, it->second.status, it->second.account_name, mapped_state,
                                     account_name);
}

// Runs once when this translation unit is initialized and installs the four functions into the
// live hook tables. The flag itself is never read.
[[maybe_unused]] const bool g_registered = [] {
  live_startup_hooks().check_account_ids = &check_account_ids;
  live_startup_hooks().check_account_status = &check_account_status;
  live_trade_hooks().reset_account_status = &reset_account_status;
  live_trade_hooks().update_account_status = &update_account_status;
  return true;
}();

}  // namespace

int convert_account_status_to_user(int state) { return map_account_state_for_user(state); }

// Entries and their names stay, and only the state goes back to 0 (not known), so the next event
// for each account is judged against an unknown state.
void reset_account_status() {
  std::lock_guard<std::mutex> lock(g_account_status_lock);
  for (auto& kv : g_account_status) kv.second.status = 0;
}

int _get_account_status(tradegw::api::GetAccountStatusesReq& request, core::api::AccountStatuses& statuses) {
  CConfig* cfg = get_config();
  // A backtest ignores the request's ids and reports only the strategy id as logged in.
  if (in_backtest()) {
    add_logged_in(statuses, cfg->strategy_id);
    return 0;
  }
  // The ids are echoed before the all-accounts fill below, so an empty request yields an empty
  // reply here.
  if (cfg->simtrade_only) {
    for (const auto& id : request.account_ids()) add_logged_in(statuses, id);
    return 0;
  }
  if (int rc = check_account_ids()) return rc;
  // The request is completed in place, so the caller's request afterwards lists every account that
  // was asked for.
  if (request.account_ids_size() == 0)
    for (const auto& id : all_account_ids()) request.add_account_ids(id);
  int rc = Rpc<TradegwService>::once<&TradegwService::Stub::GetAccountStatuses>(CallSpec{"GetAccountStatuses"},
                                                                              request, statuses);
  if (rc != 0) return rc;
  // The gateway's raw states are overwritten in place, so callers only ever see user-facing
  // states.
  for (auto& st : *statuses.mutable_data())
    st.mutable_status()->set_state(convert_account_status_to_user(st.status().state()));
  return 0;
}

int check_account_status() {
  {
    std::lock_guard<std::mutex> lock(g_account_status_lock);
    // Assigning rather than inserting resets an existing entry's state and name. Entries for ids
    // not in the list are left as they were.
    for (const auto& id : all_account_ids()) g_account_status[id] = _AccountStatusContext{};
  }
  core::api::Accounts accounts;
  if (int rc = get_account_info(accounts)) return rc;
  {
    std::lock_guard<std::mutex> lock(g_account_status_lock);
    for (const auto& a : accounts.data()) {
      auto it = g_account_status.find(a.account_id());
      // Names are stored only for ids already seeded, and any other account in the reply is
      // ignored.
      if (it != g_account_status.end()) it->second.account_name = a.account_name();
    }
  }
  tradegw::api::GetAccountStatusesReq req;
  core::api::AccountStatuses statuses;
  // The empty request makes _get_account_status ask for every account.
  if (int rc = _get_account_status(req, statuses)) return rc;
  std::lock_guard<std::mutex> lock(g_account_status_lock);
  for (const auto& st : statuses.data()) {
    auto it = g_account_status.find(st.account_id());
    // Stored states are the user-facing ones, for example a raw gateway state other than 3 is
    // stored as 5.
    if (it != g_account_status.end()) it->second.status = st.status().state();
  }
  for (const auto& kv : g_account_status)
    KQ_LOG_INFO("account_status init, account_id: " << kv.first << ", account_name: " << kv.second.account_name
                                                    << ", status: " << kv.second.status);
  return 0;
}

}  // namespace kq

KQ_CXX_API int kqi_get_account_connections_pb(const void* request, int request_len, void** reply, int* reply_len) {
  return KQ_C_ENTRY(KeepMessage, kq::ERR_CALL_TRADE_GW_SERVICE, [&] {
    if (int rc = kq::check_bytes_args(request, request_len, reply, reply_len)) return rc;
    // The address is resolved before the request is parsed, so a failed lookup is reported ahead
    // of a malformed request.
    if (kq::query_data_service_addr() != 0) return static_cast<int>(kq::ERR_QUERY_SERVER_ADDR);
    tradegw::api::GetAccountConnectionsReq req;
    // Bytes that do not parse as a connections request give ERR_PARSE_MESSAGE before any query.
    if (!req.ParseFromArray(request, request_len)) return static_cast<int>(kq::ERR_PARSE_MESSAGE);
    core::api::AccountConnections conns;
    if (int rc = kq::account_connections(req, conns)) return rc;
    return kq::reply_to_returnbuf(conns, reply, reply_len);
  });
}

KQ_API int kqi_get_account_info_pb(void** reply, int* reply_len) {
  return KQ_C_ENTRY(ClearMessage, kq::ERR_CALL_TRADE_GW_SERVICE, [&] {
    if (kq::bad_out(reply, reply_len)) return static_cast<int>(kq::ERR_INVALID_PARAMETER);
    core::api::Accounts accounts;
    if (int rc = kq::get_account_info(accounts)) return rc;
    return kq::reply_to_returnbuf(accounts, reply, reply_len);
  });
}

KQ_API int kqi_get_account_status_pb(const void* request, int request_len, void** reply, int* reply_len) {
  return KQ_C_ENTRY(ClearMessage, kq::ERR_CALL_TRADE_GW_SERVICE, [&] {
    if (int rc = kq::check_bytes_args(request, request_len, reply, reply_len)) return rc;
    tradegw::api::GetAccountStatusesReq req;
    if (!req.ParseFromArray(request, request_len)) return static_cast<int>(kq::ERR_PARSE_MESSAGE);
    core::api::AccountStatuses statuses;
    if (int rc = kq::_get_account_status(req, statuses)) return rc;
    return kq::reply_to_returnbuf(statuses, reply, reply_len);
  });
}

// Record form of the account query: each account message is converted with copy_msg_to_account
// into the returned rows.
KQ_API int kqi_get_account_info(Account** rows, int* count) {
  return KQ_C_ENTRY(ClearMessage, kq::ERR_CALL_TRADE_GW_SERVICE, [&] {
    if (!rows || !count) return static_cast<int>(kq::ERR_INVALID_PARAMETER);
    core::api::Accounts accounts;
    if (int rc = kq::get_account_info(accounts)) return rc;
    return kq::records_to_returnbuf<Account>(accounts.data(), &kq::copy_msg_to_account, rows, count);
  });
}

KQ_API int kqi_get_account_status(const char* account_ids, AccountStatus** rows, int* count) {
  return KQ_C_ENTRY(ClearMessage, kq::ERR_CALL_TRADE_GW_SERVICE, [&] {
    if (!rows || !count) return static_cast<int>(kq::ERR_INVALID_PARAMETER);
    if (int rc = kq::check_request_texts({account_ids})) return rc;
    tradegw::api::GetAccountStatusesReq req;
    // Adjacent separators count as one: only non-empty ids are asked for.
    if (account_ids)
      for (std::string& id : kq::split_list(account_ids, kq::EmptyItems::Drop)) req.add_account_ids(std::move(id));
    core::api::AccountStatuses statuses;
    if (int rc = kq::_get_account_status(req, statuses)) return rc;
    return kq::records_to_returnbuf<AccountStatus>(statuses.data(), &kq::copy_msg_to_account_status, rows, count);
  });
}
