/*
 * Resolves the strategy's trading accounts once into g_account_ids. The strategy service supplies
 * the ids, then the trade-account service adds each id's name and channel, and a failure of that
 * second call is ignored. apply_single_account_default and all_account_ids read a snapshot of
 * g_account_ids, so callers run check_account_ids first, as the account queries do. The file also
 * fetches the terminal's instrument list and exposes the raw strategy-service account query as
 * kqi_get_accounts_pb.
 */
#include "trade/trade_channel.h"

#include <mutex>

#include "core/c_boundary.h"
#include "core/call_policy.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/fork_guard.h"
#include "core/logging.h"
#include "discovery/discovery.h"
#include "kqcsdk.h"
#include "runtime/runtime_state.h"

namespace kq {

namespace {

// Deadline of the channel lookup, in seconds.
constexpr int kChannelsDeadlineSeconds = 2;

}  // namespace

int get_instruments_from_term(data::api::Instruments& instruments) {
  return Rpc<TermService>::once<&TermService::Stub::GetInstruments>(CallSpec{"GetInstruments", 0, true},
                                                                    term::api::GetInstrumentsReq(), instruments);
}

int _get_accounts(const strategy::api::GetAccountsReq& request, strategy::api::GetAccountsRsp& reply) {
  // The service address must be found before the call; otherwise the call is skipped and
  // ERR_QUERY_SERVER_ADDR is returned.
  if (query_data_service_addr() != 0) return ERR_QUERY_SERVER_ADDR;
  int rc = Rpc<StrategyService>::once<&StrategyService::Stub::GetAccounts>(CallSpec{"GetAccounts"}, request, reply);
  if (rc != 0) return rc;
  KQ_LOG_INFO("GetAccounts: strategy_id = " << request.strategy_id()
                                            << ", reply.account_ids_size = " << reply.account_ids_size());
  for (const auto& id : reply.account_ids()) KQ_LOG_INFO("account_id = " << id);
  return 0;
}

int _get_channels(AccountList& accounts) {
  // An empty list makes no call and counts as success.
  if (accounts.empty()) return 0;
  // A slow trade-account service must not hold up start-up.
  const CallSpec spec{"TermAccountService.GetAccounts", 0, false, kChannelsDeadlineSeconds};
  tradeaccount::api::TradeAccounts reply;
  const TryEnd end =
      Rpc<TermAccountService>::status<&TermAccountService::Stub::GetAccounts>(spec, google::protobuf::Empty(), reply);
  // end.code is the SDK's own failure code; a call that ran but returned a non-ok gRPC status is
  // handled next and yields that status's number.
  if (end.code != 0) return end.code;
  if (!end.status.ok()) {
    KQ_LOG_ERROR("TermAccountService.GetAccounts fail: " << server_text(end.status));
    return end.status.error_code();
  }
  // Each record is matched against every reply entry. If an id appears twice in the reply, the
  // later entry wins; an id not in the reply keeps an empty name and channel.
  for (auto& rec : accounts) {
    for (const auto& ta : reply.data()) {
      if (ta.account().account_id() != rec.account_id) continue;
      rec.account_name = ta.account().account_name();
      rec.channel_id = ta.channel().channel_id();
      rec.conn_type = ta.channel().conn_type();
      rec.channel_type = ta.channel().channel_type();
      KQ_LOG_INFO("ChannelInfo: account_id=" << rec.account_id << " channel_id=" << rec.channel_id
                                             << " conn_type=" << rec.conn_type
                                             << " channel_type=" << rec.channel_type);
    }
  }
  return 0;
}

int check_account_ids() {
  // Held by a parent thread while it resolved, the lock below would never
  // be let go in a forked child.
  if (int rc = refuse_in_forked_child("account resolution")) return rc;
  // This fast path takes no lock once the list has been resolved.
  if (g_account_ids.resolved()) return 0;
  own_session();
  // Two first trading calls on different threads resolve once.
  static auto* resolving = new std::mutex;  // kept for threads still calling at exit
  std::lock_guard<std::mutex> guard(*resolving);
  // The check is repeated under the lock: a second caller that waited here finds the first
  // caller's result and makes no second query.
  if (g_account_ids.resolved()) return 0;
  strategy::api::GetAccountsReq req;
  req.set_strategy_id(get_config()->strategy_id);
  strategy::api::GetAccountsRsp reply;
  // A failed query returns before replace, so the list stays unresolved and the next call tries
  // again.
  if (int rc = _get_accounts(req, reply)) return rc;
  AccountList accounts;
  for (const auto& id : reply.account_ids()) {
    AccountidCtx rec;
    rec.account_id = id;
    accounts.push_back(std::move(rec));
  }
  _get_channels(accounts);  // names and channels are a bonus; the ids are what counts
  // Only now does the resolved list become visible to snapshot readers.
  g_account_ids.replace(std::move(accounts));
  return 0;
}

int apply_single_account_default(std::string& account_id) {
  if (!account_id.empty()) return 0;
  const auto accounts = g_account_ids.snapshot();
  // With two accounts and an empty id this returns ERR_INVALID_ACCOUNT_ID, and it does the same
  // with none.
  if (accounts->size() != 1) return ERR_INVALID_ACCOUNT_ID;
  account_id = accounts->front().account_id;
  return 0;
}

std::vector<std::string> all_account_ids() {
  const auto accounts = g_account_ids.snapshot();
  std::vector<std::string> ids;
  ids.reserve(accounts->size());
  for (const auto& rec : *accounts) ids.push_back(rec.account_id);
  return ids;
}

}  // namespace kq

KQ_CXX_API int kqi_get_accounts_pb(const void* request, int request_len, void** reply, int* reply_len) {
  return KQ_C_ENTRY(KeepMessage, kq::ERR_CALL_STRATEGY_SERVICE, [&] {
    if (int rc = kq::check_bytes_args(request, request_len, reply, reply_len)) return rc;
    kq::CConfig* cfg = kq::get_config();
    // The address lookup runs even in the backtest, which makes no remote call.
    if (kq::query_data_service_addr() != 0) return static_cast<int>(kq::ERR_QUERY_SERVER_ADDR);
    strategy::api::GetAccountsReq req;
    if (!req.ParseFromArray(request, request_len)) return static_cast<int>(kq::ERR_PARSE_MESSAGE);
    strategy::api::GetAccountsRsp rsp;
    // The backtest answers with the strategy id as the sole account id, and the parsed request is
    // not used.
    if (kq::in_backtest()) {
      rsp.add_account_ids(cfg->strategy_id);
    } else {
      // The configured strategy id replaces whatever the caller's request carried.
      req.set_strategy_id(cfg->strategy_id);
      if (int rc = kq::_get_accounts(req, rsp)) return rc;
    }
    return kq::reply_to_returnbuf(rsp, reply, reply_len);
  });
}
