#include "trade/account_status.h"

#include <cstring>
#include <vector>

#include "core/call_policy.h"
#include "core/comma_list.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "kqcsdk.h"
#include "live/live_hooks.h"
#include "records/converters.h"
#include "runtime/live_queue.h"
#include "runtime/runtime_hooks.h"
#include "runtime/runtime_state.h"
#include "trade/trade_channel.h"

namespace kq {

std::map<std::string, _AccountStatusContext> g_account_status;
std::mutex g_account_status_lock;

namespace {

constexpr int kBacktestMode = 2;
constexpr int32_t kLoggedIn = 3;

// Writes a reply into the return buffer; 1029 when it would not fit.
int to_returnbuf(const google::protobuf::Message& msg, void** reply, int* reply_len) {
  size_t n = msg.ByteSizeLong();
  if (n > static_cast<size_t>(kMaxReturnBuffer)) return ERR_TOO_LARGE;
  char* buf = get_returnbuf(static_cast<int64_t>(n));
  msg.SerializeToArray(buf, static_cast<int>(n));
  *reply = buf;
  *reply_len = static_cast<int>(n);
  return 0;
}

bool bad_out(void** reply, int* reply_len) { return !reply || !reply_len; }

// Converts every element into its C record in the return buffer.
template <class Rec, class Msgs, class Convert>
int to_records(const Msgs& msgs, Rec** rows, int* count, Convert convert) {
  const int64_t bytes = static_cast<int64_t>(sizeof(Rec)) * msgs.size();
  if (bytes > kMaxReturnBuffer) return ERR_TOO_LARGE;
  Rec* out = reinterpret_cast<Rec*>(get_returnbuf(bytes));
  std::memset(out, 0, static_cast<size_t>(bytes));
  for (int i = 0; i < msgs.size(); ++i) convert(msgs.Get(i), out[i]);
  *rows = out;
  *count = msgs.size();
  return 0;
}

template <class Msg>
bool parse_request(Msg& msg, const void* request, int request_len) {
  if (request_len < 0 || (!request && request_len > 0)) return false;
  return msg.ParseFromArray(request, request_len);
}

void add_logged_in(core::api::AccountStatuses& statuses, const std::string& id) {
  auto* st = statuses.add_data();
  st->set_account_id(id);
  st->set_account_name(id);
  st->mutable_status()->set_state(kLoggedIn);
}

int get_account_info(core::api::Accounts& accounts) {
  CConfig* cfg = get_config();
  if (cfg->mode == kBacktestMode) {
    auto* a = accounts.add_data();
    a->set_account_id(cfg->strategy_id);
    a->set_account_name(cfg->strategy_id);
    return 0;
  }
  check_account_ids();  // answers from the current list whatever it gives
  if (g_account_ids.empty()) return 0;
  tradegw::api::GetAccountConnectionsReq req;
  for (const auto& rec : g_account_ids) req.add_account_ids(rec.account_id);
  std::string bytes = req.SerializeAsString();
  void* out = nullptr;
  int out_len = 0;
  if (int rc = kqi_get_account_connections_pb(bytes.data(), static_cast<int>(bytes.size()), &out, &out_len))
    return rc;
  core::api::AccountConnections conns;
  if (!conns.ParseFromArray(out, out_len)) return -1;
  for (const auto& c : conns.data()) *accounts.add_data() = c.account();
  return 0;
}

// The live trade-event routing asks for the table's verdict on each status.
bool update_account_status(const std::string& account_id, int32_t mapped_state, std::string& account_name) {
  std::lock_guard<std::mutex> lock(g_account_status_lock);
  auto it = g_account_status.find(account_id);
  const bool existed = it != g_account_status.end();
  if (!existed) it = g_account_status.emplace(account_id, _AccountStatusContext{}).first;
  return apply_account_status_update(existed, it->second.status, it->second.account_name, mapped_state,
                                     account_name);
}

[[maybe_unused]] const bool g_registered = [] {
  live_startup_hooks().check_account_ids = &check_account_ids;
  live_startup_hooks().check_account_status = &check_account_status;
  live_trade_hooks().reset_account_status = &reset_account_status;
  live_trade_hooks().update_account_status = &update_account_status;
  return true;
}();

}  // namespace

int convert_account_status_to_user(int state) { return map_account_state_for_user(state); }

void reset_account_status() {
  std::lock_guard<std::mutex> lock(g_account_status_lock);
  for (auto& kv : g_account_status) kv.second.status = 0;
}

int _get_account_status(tradegw::api::GetAccountStatusesReq& request, core::api::AccountStatuses& statuses) {
  CConfig* cfg = get_config();
  if (cfg->mode == kBacktestMode) {
    add_logged_in(statuses, cfg->strategy_id);
    return 0;
  }
  if (cfg->simtrade_only) {
    for (const auto& id : request.account_ids()) add_logged_in(statuses, id);
    return 0;
  }
  if (int rc = check_account_ids()) return rc;
  if (request.account_ids_size() == 0)
    for (const auto& rec : g_account_ids) request.add_account_ids(rec.account_id);
  int rc = call_once("GetAccountStatuses", ERR_CALL_TRADE_GW_SERIVCE, [&](grpc::ClientContext& ctx) {
    return get_tradegw_serivce()->GetAccountStatuses(&ctx, request, &statuses);
  });
  if (rc != 0) return rc;
  for (auto& st : *statuses.mutable_data())
    st.mutable_status()->set_state(convert_account_status_to_user(st.status().state()));
  return 0;
}

int check_account_status() {
  {
    std::lock_guard<std::mutex> lock(g_account_status_lock);
    for (const auto& rec : g_account_ids) g_account_status[rec.account_id] = _AccountStatusContext{};
  }
  core::api::Accounts accounts;
  if (int rc = get_account_info(accounts)) return rc;
  {
    std::lock_guard<std::mutex> lock(g_account_status_lock);
    for (const auto& a : accounts.data()) {
      auto it = g_account_status.find(a.account_id());
      if (it != g_account_status.end()) it->second.account_name = a.account_name();
    }
  }
  tradegw::api::GetAccountStatusesReq req;
  core::api::AccountStatuses statuses;
  if (int rc = _get_account_status(req, statuses)) return rc;
  std::lock_guard<std::mutex> lock(g_account_status_lock);
  for (const auto& st : statuses.data()) {
    auto it = g_account_status.find(st.account_id());
    if (it != g_account_status.end()) it->second.status = st.status().state();
  }
  for (const auto& kv : g_account_status)
    KQ_LOG_INFO("account_status init, account_id: " << kv.first << ", account_name: " << kv.second.account_name
                                                    << ", status: " << kv.second.status);
  return 0;
}

}  // namespace kq

int kqi_get_account_connections_pb(const void* request, int request_len, void** reply, int* reply_len) {
  try {
    kq::CConfig* cfg = kq::get_config();
    if (cfg->query_data_service_addr() != 0) return kq::ERR_QUERY_SERVER_ADDR;
    if (kq::bad_out(reply, reply_len)) return kq::ERR_INVALID_PARAMETER;
    tradegw::api::GetAccountConnectionsReq req;
    if (!kq::parse_request(req, request, request_len)) return kq::ERR_PARSE_MASSAGE;
    core::api::AccountConnections conns;
    if (cfg->mode == kq::kBacktestMode) {
      // no connections in a backtest
    } else if (!cfg->simtrade_only) {
      int rc = kq::call_once("GetAccountConnections", kq::ERR_CALL_TRADE_GW_SERIVCE, [&](grpc::ClientContext& ctx) {
        return kq::get_tradegw_serivce()->GetAccountConnections(&ctx, req, &conns);
      });
      if (rc != 0) return rc;
    } else {
      for (const auto& id : req.account_ids()) {
        auto* acc = conns.add_data()->mutable_account();
        acc->set_account_id(id);
        acc->set_account_name(id);
      }
    }
    return kq::to_returnbuf(conns, reply, reply_len);
  } catch (...) {
    return kq::ERR_CALL_TRADE_GW_SERIVCE;
  }
}

KQ_API int kqi_get_account_info_pb(void** reply, int* reply_len) {
  kq::zero_ext_errormsg_buf();
  if (kq::bad_out(reply, reply_len)) return kq::ERR_INVALID_PARAMETER;
  try {
    core::api::Accounts accounts;
    if (int rc = kq::get_account_info(accounts)) return rc;
    return kq::to_returnbuf(accounts, reply, reply_len);
  } catch (...) {
    return kq::ERR_CALL_TRADE_GW_SERIVCE;
  }
}

KQ_API int kqi_get_account_status_pb(const void* request, int request_len, void** reply, int* reply_len) {
  kq::zero_ext_errormsg_buf();
  if (kq::bad_out(reply, reply_len)) return kq::ERR_INVALID_PARAMETER;
  try {
    tradegw::api::GetAccountStatusesReq req;
    if (!kq::parse_request(req, request, request_len)) return kq::ERR_PARSE_MASSAGE;
    core::api::AccountStatuses statuses;
    if (int rc = kq::_get_account_status(req, statuses)) return rc;
    return kq::to_returnbuf(statuses, reply, reply_len);
  } catch (...) {
    return kq::ERR_CALL_TRADE_GW_SERIVCE;
  }
}

KQ_API int kqi_get_account_info(Account** rows, int* count) {
  kq::zero_ext_errormsg_buf();
  if (!rows || !count) return kq::ERR_INVALID_PARAMETER;
  try {
    core::api::Accounts accounts;
    if (int rc = kq::get_account_info(accounts)) return rc;
    return kq::to_records(accounts.data(), rows, count, &kq::copy_msg_to_account);
  } catch (...) {
    return kq::ERR_CALL_TRADE_GW_SERIVCE;
  }
}

KQ_API int kqi_get_account_status(const char* account_ids, AccountStatus** rows, int* count) {
  kq::zero_ext_errormsg_buf();
  if (!rows || !count) return kq::ERR_INVALID_PARAMETER;
  try {
    tradegw::api::GetAccountStatusesReq req;
    // Adjacent separators count as one: only non-empty ids are asked for.
    if (account_ids)
      for (std::string& id : kq::split_list(account_ids, kq::EmptyItems::Drop)) req.add_account_ids(std::move(id));
    core::api::AccountStatuses statuses;
    if (int rc = kq::_get_account_status(req, statuses)) return rc;
    return kq::to_records(statuses.data(), rows, count, &kq::copy_msg_to_account_status);
  } catch (...) {
    return kq::ERR_CALL_TRADE_GW_SERIVCE;
  }
}
