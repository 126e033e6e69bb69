#include "trade/trade_channel.h"

#include <chrono>
#include <mutex>

#include "core/call_policy.h"
#include "core/channels.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "runtime/live_queue.h"
#include "runtime/runtime_state.h"
#include "runtime/worker.h"
#include "term.service.grpc.pb.h"
#include "trade.account.service.grpc.pb.h"

namespace kq {

namespace {

std::shared_ptr<grpc::Channel> g_term_srv_channel;

trade::api::TradeService::Stub* g_trade_service = nullptr;
trade::api::AlgoService::Stub* g_algo_service = nullptr;
strategy::api::StrategyService::Stub* g_strategy_serivce = nullptr;
rtconf::api::RuntimeConfigService::Stub* g_rtconfig_serivce = nullptr;
tradegw::api::TradegwService::Stub* g_tradegw_serivce = nullptr;
instrument_pool::api::InstrumentPoolService::Stub* g_instrument_pool_service = nullptr;

// One stub per service for the life of the process, never freed: detached
// threads may still be inside a call when the process exits.
template <class Svc>
typename Svc::Stub* shared_stub(typename Svc::Stub*& slot) {
  if (!slot) slot = Svc::NewStub(get_term_srv_channel()).release();
  return slot;
}

constexpr int kChannelsDeadlineSeconds = 2;

// The worker reports status over this same channel.
[[maybe_unused]] const bool g_channel_registered = (set_term_channel_provider(&get_term_srv_channel), true);

}  // namespace

std::shared_ptr<grpc::Channel> get_term_srv_channel() {
  // The strategy thread and the worker's report thread may ask first at the
  // same time: one channel, created under a lock.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  if (!g_term_srv_channel)
    g_term_srv_channel = make_keepalive_channel(get_config()->term_serv_addr, 32 * 1024 * 1024, false);
  return g_term_srv_channel;
}

trade::api::TradeService::Stub* get_trade_service() { return shared_stub<trade::api::TradeService>(g_trade_service); }
trade::api::AlgoService::Stub* get_algo_service() { return shared_stub<trade::api::AlgoService>(g_algo_service); }
strategy::api::StrategyService::Stub* get_strategy_serivce() {
  return shared_stub<strategy::api::StrategyService>(g_strategy_serivce);
}
rtconf::api::RuntimeConfigService::Stub* get_rtconfig_serivce() {
  return shared_stub<rtconf::api::RuntimeConfigService>(g_rtconfig_serivce);
}
tradegw::api::TradegwService::Stub* get_tradegw_serivce() {
  return shared_stub<tradegw::api::TradegwService>(g_tradegw_serivce);
}
instrument_pool::api::InstrumentPoolService::Stub* get_instrument_pool_service() {
  return shared_stub<instrument_pool::api::InstrumentPoolService>(g_instrument_pool_service);
}

int get_instruments_from_term(data::api::Instruments& instruments) {
  auto stub = term::api::TermService::NewStub(get_term_srv_channel());
  return call_once("GetInstruments", ERR_CALL_TRADE_SERVICE, [&](grpc::ClientContext& ctx) {
    return stub->GetInstruments(&ctx, term::api::GetInstrumentsReq(), &instruments);
  }, /*with_code=*/true);
}

int _get_accounts(const strategy::api::GetAccountsReq& request, strategy::api::GetAccountsRsp& reply) {
  if (get_config()->query_data_service_addr() != 0) return ERR_QUERY_SERVER_ADDR;
  int rc = call_once("GetAccounts", ERR_CALL_STRATEGY_SERIVCE, [&](grpc::ClientContext& ctx) {
    return get_strategy_serivce()->GetAccounts(&ctx, request, &reply);
  });
  if (rc != 0) return rc;
  KQ_LOG_INFO("GetAccounts: strategy_id = " << request.strategy_id()
                                            << ", reply.account_ids_size = " << reply.account_ids_size());
  for (const auto& id : reply.account_ids()) KQ_LOG_INFO("account_id = " << id);
  return 0;
}

int _get_channels() {
  if (g_account_ids.empty()) return 0;
  auto stub = tradeaccount::api::TermAccountService::NewStub(get_term_srv_channel());
  grpc::ClientContext ctx;
  set_sysinfo(ctx, false, kCallDeadlineSeconds);
  // A slow trade-account service must not hold up start-up.
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(kChannelsDeadlineSeconds));
  tradeaccount::api::TradeAccounts reply;
  grpc::Status s = stub->GetAccounts(&ctx, google::protobuf::Empty(), &reply);
  if (!s.ok()) {
    KQ_LOG_ERROR("TermAccountService.GetAccounts fail: " << s.error_message());
    return s.error_code();
  }
  for (auto& rec : g_account_ids) {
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
  if (g_has_account_ids) return 0;
  strategy::api::GetAccountsReq req;
  req.set_strategy_id(get_config()->strategy_id);
  strategy::api::GetAccountsRsp reply;
  if (int rc = _get_accounts(req, reply)) return rc;
  for (const auto& id : reply.account_ids()) {
    AccountidCtx rec;
    rec.account_id = id;
    g_account_ids.push_back(std::move(rec));
  }
  _get_channels();  // names and channels are a bonus; the ids are what counts
  g_has_account_ids = true;
  return 0;
}

}  // namespace kq

int kqi_get_accounts_pb(const void* request, int request_len, void** reply, int* reply_len) {
  try {
    kq::CConfig* cfg = kq::get_config();
    if (cfg->query_data_service_addr() != 0) return kq::ERR_QUERY_SERVER_ADDR;
    if (!reply || !reply_len || request_len < 0 || (!request && request_len > 0)) return kq::ERR_INVALID_PARAMETER;
    strategy::api::GetAccountsReq req;
    if (!req.ParseFromArray(request, request_len)) return kq::ERR_PARSE_MASSAGE;
    strategy::api::GetAccountsRsp rsp;
    if (cfg->mode == 2) {
      rsp.add_account_ids(cfg->strategy_id);
    } else {
      req.set_strategy_id(cfg->strategy_id);
      if (int rc = kq::_get_accounts(req, rsp)) return rc;
    }
    size_t n = rsp.ByteSizeLong();
    if (n > static_cast<size_t>(kq::kMaxReturnBuffer)) return kq::ERR_TOO_LARGE;
    char* buf = kq::get_returnbuf(static_cast<int64_t>(n));
    rsp.SerializeToArray(buf, static_cast<int>(n));
    *reply = buf;
    *reply_len = static_cast<int>(n);
    return 0;
  } catch (...) {
    return kq::ERR_CALL_STRATEGY_SERIVCE;
  }
}
