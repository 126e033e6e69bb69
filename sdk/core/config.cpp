#include "core/config.h"

#include <grpcpp/grpcpp.h>

#include <boost/algorithm/string.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "auth.service.grpc.pb.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"
#include "discovery.service.grpc.pb.h"
#include "discovery.service.v5.grpc.pb.h"
#include "term.service.grpc.pb.h"
#include "termext.service.grpc.pb.h"

namespace kq {

namespace {

// Discovery-side calls that carry no deadline of their own still must not
// hold the caller forever when a server accepts and never answers.
constexpr int kDiscoveryDeadlineSeconds = 30;

std::shared_ptr<grpc::Channel> open_channel(const std::string& addr) {
  return grpc::CreateChannel(addr, grpc::InsecureChannelCredentials());
}

void set_deadline(grpc::ClientContext& ctx, int seconds) {
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
}

int map_discovery_status(const grpc::Status& s, int other) {
  if (s.error_code() == grpc::StatusCode::UNAVAILABLE) return ERR_CONNECT_TERM_SERV;
  if (s.error_code() == grpc::StatusCode::UNAUTHENTICATED) return ERR_INVALID_TOKEN;
  return other;
}

// The caller's settings that discovery and the calls after it send as
// request headers: the run's credential, the API token and the version
// texts. gRPC aborts the process on a header value that is not printable
// ASCII (and prints the header, token included, first), so such a setting
// ends discovery with 1027 before any call. Only the setting's name is
// logged.
int refuse_unsendable(const CConfig& cfg, const char* credential_name, const std::string& credential) {
  const std::pair<const char*, const std::string*> settings[] = {
      {credential_name, &credential},    {"apitoken", &cfg.apitoken}, {"sdk_lang", &cfg.sdk_lang},
      {"sdk_version", &cfg.sdk_version}, {"sdk_arch", &cfg.sdk_arch}, {"sdk_os", &cfg.sdk_os}};
  for (const auto& [name, value] : settings) {
    if (is_metadata_value(*value)) continue;
    KQ_LOG_ERROR("discovery refused: " << name << " is not printable ASCII");
    set_ext_errormsg((std::string("invalid ") + name).c_str());
    return ERR_INVALID_PARAMETER;
  }
  return 0;
}

int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

CConfig* get_config() {
  // Never destroyed: detached threads may still read it while the process exits.
  static CConfig* config = new CConfig();
  return config;
}

namespace {
// Created during static initialisation, before any API call can run.
[[maybe_unused]] CConfig* const g_config = get_config();
}  // namespace

CConfig::CConfig() = default;

TermInfo CConfig::term_info() const {
  std::lock_guard<std::mutex> lock(term_lock_);
  return term_info_;
}

void CConfig::set_term_info(TermInfo info) {
  std::lock_guard<std::mutex> lock(term_lock_);
  term_info_ = std::move(info);
}

TokenState CConfig::token_state() const {
  std::unique_lock<std::shared_mutex> lock(token_lock);
  return TokenState{bearer_encrypted_token, encrypted_token, encrypted_token_expires_in, encrypted_token_expires_time};
}

void CConfig::set_token(const char* t) {
  token = t ? t : "";
  bearer_token = "bearer " + token;
}

void CConfig::set_discovery_addr(const char* addr) {
  if (!addr) return;
  addr_query_ok.store(false, std::memory_order_release);
  discovery_addr = addr;
}

bool CConfig::spilt_uri(std::string& uri, std::string& host, int& port) {
  auto colon = uri.find(':');
  if (colon == std::string::npos) return false;
  host = uri.substr(0, colon);
  port = std::atoi(uri.c_str() + colon + 1);
  return true;
}

std::string make_uri(std::string host, std::string port) {
  // The joined text is limited to 127 bytes; a longer one is cut, never
  // written past its area.
  char buf[128];
  snprintf(buf, sizeof buf, "%s:%s", host.c_str(), port.c_str());
  return buf;
}

int get_uri(discovery::api::Services& services, const char* name, std::string& addr) {
  auto it = services.data().find(name);
  if (it == services.data().end()) {
    KQ_LOG_ERROR(name << " is not found!");
    return -1;
  }
  addr = make_uri(it->second.address(), it->second.port());
  KQ_LOG_INFO(name << " = " << addr);
  return 0;
}

int get_uri_plus(discovery::api::Services& services, const char* name, const char* host, std::string& addr) {
  auto it = services.data().find(name);
  if (it == services.data().end()) {
    KQ_LOG_ERROR(name << " is not found!");
    return -1;
  }
  std::string address = it->second.address();
  if (address == "127.0.0.1") address = host;
  addr = make_uri(address, it->second.port());
  KQ_LOG_INFO(name << " = " << addr);
  return 0;
}

int get_uri_v5(discovery::v5::api::SiteServices& services, const char* name, std::string& addr) {
  auto it = services.services().find(name);
  if (it == services.services().end()) {
    KQ_LOG_ERROR(name << " is not found!");
    return -1;
  }
  addr = make_uri(it->second.address(), it->second.port());
  KQ_LOG_INFO(name << " = " << addr);
  return 0;
}

bool has_tag(const google::protobuf::RepeatedPtrField<std::string>& tags, const char* tag) {
  for (const auto& t : tags)
    if (t == tag) return true;
  return false;
}

bool find_tag(const google::protobuf::RepeatedPtrField<std::string>& tags, const char* text, std::string& rest) {
  for (const auto& t : tags) {
    auto pos = t.find(text);
    if (pos != std::string::npos) {
      rest = t.substr(pos + std::strlen(text));
      return true;
    }
  }
  return false;
}

int CConfig::query_data_service_addr() {
  if (addr_query_ok.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> lock(query_lock);
  if (query_result < 0) query_result = _query_data_service_addr();
  return query_result;
}

int CConfig::get_data_server_addr(const char* name, std::string& addr) {
  if (!addr_query_ok.load(std::memory_order_acquire)) {
    int rc = query_data_service_addr();
    if (rc != 0) return rc;
    addr_query_ok.store(true, std::memory_order_release);
  }
  return _get_data_server_addr(name, addr);
}

int CConfig::_get_data_server_addr(const char* name, std::string& addr) {
  if (!name) return ERR_QUERY_SERVER_ADDR;
  static const struct {
    const char* name;
    std::string CConfig::*member;
  } table[] = {
      {"ds-fundamental-rpc", &CConfig::fundamental_addr}, {"ds-fundamental-rpcgw", &CConfig::fundamental_gw_addr},
      {"ds-history-rpc", &CConfig::history_addr},         {"ds-history-rpcgw", &CConfig::history_gw_addr},
      {"ds-backtest-rpc", &CConfig::backtest_addr},       {"ds-backtest-rpcgw", &CConfig::backtest_gw_addr},
      {"ds-history-l2-rpc", &CConfig::history_l2_addr},
  };
  for (const auto& row : table) {
    if (std::strcmp(name, row.name) == 0) {
      addr = this->*row.member;
      return 0;
    }
  }
  return ERR_QUERY_SERVER_ADDR;
}

int CConfig::_query_data_service_addr() {
  KQ_LOG_INFO("core-version: " << kCoreVersion << " " << kBuildDate);
  KQ_LOG_INFO("sdk_language: " << sdk_lang << ", sdk_version: " << sdk_version << ", os: " << sdk_os
                               << ", arch: " << sdk_arch);
  ClearLog();
  zero_ext_errormsg_buf();

  if (simtrade_only) {
    KQ_LOG_INFO("sdk work in simtrade-only mode!");
    return query_data_service_addr_v5();
  }
  KQ_LOG_INFO("discovery_addr: " << discovery_addr);
  if (int bad = refuse_unsendable(*this, "token", bearer_token)) return bad;

  int rc = get_user_center_info();
  if (rc != 0) {
    if (rc == grpc::StatusCode::UNAVAILABLE) return ERR_CONNECT_TERM_SERV;
    if (rc == grpc::StatusCode::UNAUTHENTICATED) return ERR_INVALID_TOKEN;
    return ERR_GET_ORGCODE;
  }
  if (use_encrypted_token) {
    rc = get_encrypted_token();
    if (rc != 0) return rc == grpc::StatusCode::UNAVAILABLE ? ERR_CONNECT_AUTH_SERV : ERR_UPDATE_TOKEN;
  }

  discovery::api::Services reply;
  {
    auto stub = discovery::api::DiscoveryService::NewStub(open_channel(discovery_addr));
    grpc::ClientContext ctx;
    set_deadline(ctx, kDiscoveryDeadlineSeconds);
    ctx.AddMetadata("authorization", bearer_token);
    ctx.AddMetadata("grpc-metadata-x-apitoken", apitoken);
    ctx.AddMetadata("sdk-type", "kqsdk");
    ctx.AddMetadata("sdk-lang", sdk_lang);
    ctx.AddMetadata("sdk-version", sdk_version);
    discovery::api::GetServicesReq req;
    grpc::Status s = stub->GetServices(&ctx, req, &reply);
    if (!s.ok()) {
      KQ_LOG_ERROR("GetServices: " << s.error_code() << ", " << s.error_message());
      return map_discovery_status(s, ERR_QUERY_SERVER_ADDR);
    }
  }

  std::string host;
  if (serv_addr_set) {
    auto colon = discovery_addr.find(':');
    host = colon == std::string::npos ? discovery_addr : discovery_addr.substr(0, colon);
  }
  auto lookup = [&](const char* name, std::string& member) {
    return serv_addr_set ? get_uri_plus(reply, name, host.c_str(), member) : get_uri(reply, name, member);
  };
  lookup("ds-fundamental-rpc-utc", fundamental_addr);
  lookup("ds-fundamental-rpc-utcgw", fundamental_gw_addr);
  lookup("ds-fund-rpc", fund_addr);
  lookup("ds-history-rpcgw", history_gw_addr);
  lookup("ds-history-rpc", history_addr);
  lookup("ds-backtest-rpcgw", backtest_gw_addr);
  lookup("ds-backtest-rpc", backtest_addr);
  lookup("ds-history-l2-rpc", history_l2_addr);
  lookup("term-serv-rpc", term_serv_addr);
  lookup("term-serv-sub", term_sub_addr);
  lookup("ds-separate-user-rpc", separate_addr);

  get_live_subs(reply);
  if (ds_live_services.empty()) {
    KQ_LOG_INFO("Use default data live config: " << reply.ShortDebugString());
    std::string live;
    get_uri(reply, "ds-live-sub", live);
    add_default_sub(live.c_str());
  }
  print_live_subs_config();

  if (lookup("local-ds-proxy-rpc", ds_proxy_addr) == 0) use_ds_proxy = true;
  instrument_addr = fundamental_addr;

  // The terminal information is published under its own lock before the
  // flag, so a thread that sees the flag also sees complete version texts.
  get_term_info();
  addr_query_ok.store(true, std::memory_order_release);
  if (use_encrypted_token) start_update_encryped_token();
  return 0;
}

int CConfig::query_data_service_addr_v5() {
  if (int bad = refuse_unsendable(*this, "orgcode", orgcode)) return bad;
  int rc = get_encrypted_token();
  if (rc != 0) return rc == grpc::StatusCode::UNAVAILABLE ? ERR_CONNECT_AUTH_SERV : ERR_UPDATE_TOKEN;

  discovery::v5::api::SiteServices reply;
  {
    TokenState tok = token_state();
    auto stub = discovery::v5::api::discoveryService::NewStub(open_channel(user_center_addr));
    grpc::ClientContext ctx;
    set_deadline(ctx, kDiscoveryDeadlineSeconds);
    ctx.AddMetadata("authorization", tok.bearer_encrypted_token);
    ctx.AddMetadata("x-orgcode", orgcode);
    discovery::v5::api::GetSiteServicesReq req;
    req.set_site_id(site_id);
    req.set_encrypted_token(tok.encrypted_token);
    req.set_orgcode(orgcode);
    grpc::Status s = stub->GetSiteServices(&ctx, req, &reply);
    if (!s.ok()) {
      KQ_LOG_ERROR("GetSiteServices: " << s.error_code() << ", " << s.error_message());
      return map_discovery_status(s, ERR_QUERY_SERVER_ADDR);
    }
  }
  get_uri_v5(reply, "ds-fundamental-rpc-utc", fundamental_addr);
  get_uri_v5(reply, "ds-fundamental-rpc-utcgw", fundamental_gw_addr);
  get_uri_v5(reply, "ds-history-rpcgw", history_gw_addr);
  get_uri_v5(reply, "ds-backtest-rpcgw", backtest_gw_addr);
  get_uri_v5(reply, "broker-rpc", term_serv_addr);
  get_uri_v5(reply, "broker-sub", term_sub_addr);
  get_uri_v5(reply, "ds-fund-rpc", fund_addr);
  instrument_addr = fundamental_addr;

  std::string live;
  get_uri_v5(reply, "ds-live-sub", live);
  add_default_sub(live.c_str());
  print_live_subs_config();

  if (get_uri_v5(reply, "local-ds-proxy-rpc", ds_proxy_addr) == 0) use_ds_proxy = true;
  get_uri_v5(reply, "ds-history-rpc", history_addr);
  get_uri_v5(reply, "ds-backtest-rpc", backtest_addr);

  // The site's services are reached with the encrypted token just obtained;
  // switching the mode on makes later calls carry it and keeps it fresh.
  use_encrypted_token = 1;
  addr_query_ok.store(true, std::memory_order_release);
  start_update_encryped_token();
  return 0;
}

int CConfig::get_user_center_info() {
  auto stub = term::api::TermextService::NewStub(open_channel(discovery_addr));
  grpc::ClientContext ctx;
  set_deadline(ctx, kDiscoveryDeadlineSeconds);
  ctx.AddMetadata("authorization", bearer_token);
  ctx.AddMetadata("grpc-metadata-x-apitoken", apitoken);
  term::api::GetEntryReq req;
  req.set_token(bearer_token);
  term::api::GetEntryRsp reply;
  grpc::Status s = stub->GetEntry(&ctx, req, &reply);
  if (s.ok() && !is_metadata_value(reply.orgcode())) {
    // Sent as "x-orgcode" on every later call; refused like an answer
    // without an orgcode.
    KQ_LOG_ERROR("TermextService::GetEntry: the orgcode is not printable ASCII");
    return grpc::StatusCode::INTERNAL;
  }
  if (s.ok()) {
    user_center_addr = reply.addr() + ":" + std::to_string(reply.port());
    orgcode = reply.orgcode();
    use_encrypted_token = 1;
    KQ_LOG_INFO("sdk use encrypted_token.");
    KQ_LOG_INFO("user_center_addr: " << user_center_addr << ", orgcode: " << orgcode);
    return 0;
  }
  if (s.error_code() == grpc::StatusCode::UNIMPLEMENTED) {
    use_encrypted_token = 0;
    KQ_LOG_INFO("sdk use readable token.");
    return 0;
  }
  KQ_LOG_ERROR("TermextService::GetEntry: " << s.error_code() << ", " << s.error_message());
  return s.error_code();
}

int CConfig::get_encrypted_token() {
  auto stub = auth::api::V5TokenService::NewStub(open_channel(user_center_addr));
  grpc::ClientContext ctx;
  set_deadline(ctx, 10);
  auth::api::GetEncryptedTokenReq req;
  req.set_token(token);
  req.set_orgcode(orgcode);
  auth::api::GetEncryptedTokenRsp reply;
  grpc::Status s = stub->GetEncryptedToken(&ctx, req, &reply);
  if (!s.ok()) {
    KQ_LOG_ERROR("GetEncryptedToken: " << s.error_code() << ", " << s.error_message());
    return s.error_code();
  }
  if (!is_metadata_value(reply.encrypted_token())) {
    // It becomes the "authorization" header of every call: kept out, the
    // previous token stays in use.
    KQ_LOG_ERROR("GetEncryptedToken: the token is not printable ASCII");
    return grpc::StatusCode::INTERNAL;
  }
  std::unique_lock<std::shared_mutex> lock(token_lock);
  encrypted_token = reply.encrypted_token();
  bearer_encrypted_token = "bearer " + encrypted_token;
  encrypted_token_expires_in = reply.expires_in();
  encrypted_token_expires_time = now_seconds() + reply.expires_in();
  KQ_LOG_INFO("update_encrypted_token, encrypted_token_expires_in: " << encrypted_token_expires_in
                                                                     << ", encrypted_token_expires_time: "
                                                                     << encrypted_token_expires_time);
  return 0;
}

void CConfig::start_update_encryped_token() {
  std::call_once(refresh_started_, [this] { std::thread([this] { func_update_encryped_token(); }).detach(); });
}

void CConfig::func_update_encryped_token() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    TokenState tok = token_state();
    // Taken before the exchange: a refusal reported while it runs asks for
    // the next one instead of being cleared with this one's result.
    const bool asked = token_refresh_needed.exchange(false);
    if (asked || tok.expires_time - now_seconds() <= tok.expires_in / 2) {
      if (get_encrypted_token() != 0) token_refresh_needed.store(true);
    }
  }
}

int CConfig::get_term_info() {
  if (term_serv_addr.empty()) return -1;
  auto stub = term::api::TermService::NewStub(open_channel(term_serv_addr));
  grpc::ClientContext ctx;
  set_deadline(ctx, 3);
  if (use_encrypted_token) {
    TokenState tok = token_state();
    ctx.AddMetadata("authorization", tok.bearer_encrypted_token);
    ctx.AddMetadata("x-orgcode", orgcode);
  } else {
    ctx.AddMetadata("authorization", bearer_token);
  }
  term::api::GetTermInfoReq req;
  term::api::GetTermInfoRsp reply;
  grpc::Status s = stub->GetTermInfo(&ctx, req, &reply);
  if (!s.ok()) return -1;
  for (const std::string* v : {&reply.orgcode(), &reply.term_ver(), &reply.term_serv_ver(), &reply.ds_proxy_ver()}) {
    if (!is_metadata_value(*v)) {
      // These are sent as headers with every call; without them the calls
      // go out as if no terminal answered.
      KQ_LOG_ERROR("GetTermInfo: a version text is not printable ASCII; terminal information ignored");
      return -1;
    }
  }
  KQ_LOG_INFO("TermInfo: " << reply.ShortDebugString());
  set_term_info(TermInfo{reply.orgcode(), reply.term_ver(), reply.term_serv_ver(), reply.ds_proxy_ver()});
  return 0;
}

void CConfig::get_live_subs(discovery::api::Services& services) {
  for (const auto& [name, svc] : services.data()) {
    if (!has_tag(svc.tags(), "service-type:ds-live") || !has_tag(svc.tags(), "selected")) continue;
    if (svc.scheme() != "TCP") continue;
    std::string rest;
    if (!find_tag(svc.tags(), "exch:", rest)) continue;
    std::vector<std::string> pieces;
    boost::split(pieces, rest, boost::is_any_of("|"));
    DsLiveService live;
    for (auto& p : pieces) {
      boost::trim(p);
      if (!p.empty()) live.exchanges.push_back(p);
    }
    if (live.exchanges.empty()) continue;
    live.uri = make_uri(svc.address(), svc.port());
    ds_live_services.push_back(std::move(live));
  }
}

void CConfig::add_default_sub(const char* uri) {
  DsLiveService live;
  live.uri = uri ? uri : "";
  live.wildcard = true;
  ds_live_services.push_back(std::move(live));
}

void CConfig::print_live_subs_config() {
  int n = 0;
  for (const auto& live : ds_live_services) {
    std::string line = "ds_live[" + std::to_string(++n) + "]: " + live.uri + ", ";
    if (live.wildcard) {
      line += "All Exchanges";
    } else {
      for (const auto& e : live.exchanges) line += e + " ";
    }
    KQ_LOG_INFO(line);
  }
  if (ctp_enabled) KQ_LOG_INFO("ctp thostmd front: " << ctp_front_addresses);
}

}  // namespace kq
