#include "discovery/discovery.h"

#include <cstring>

#include "core/address_text.h"
#include "core/c_boundary.h"
#include "core/errors.h"
#include "core/fork_guard.h"
#include "core/logging.h"
#include "core/text.h"
#include "discovery/service_list.h"
#include "discovery/token.h"
#include "rpc/discovery_services.h"
#include "rpc/single_call.h"

namespace kq {

namespace {

// Discovery-side calls that carry no deadline of their own still must not
// hold the caller forever when a server accepts and never answers.
constexpr int kDiscoveryDeadlineSeconds = 30;
constexpr int kTermInfoDeadlineSeconds = 3;

// The rpc layer's checks wait for the one-time discovery.
[[maybe_unused]] const bool g_registered = (set_discovery_run(&query_data_service_addr), true);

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

}  // namespace

int query_data_service_addr() {
  // Every service's address comes through here, so a forked child's calls
  // end here at the latest.
  if (int rc = refuse_in_forked_child("discovery")) return rc;
  CConfig* cfg = get_config();
  if (cfg->addr_query_ok.load(std::memory_order_acquire)) return 0;
  own_session();
  // Why the one run failed, told again with its kept code. Guarded by
  // query_lock; never freed (detached threads may ask while the process
  // exits).
  static auto* failure_text = new std::string;
  std::lock_guard<std::mutex> lock(cfg->query_lock);
  if (cfg->query_result < 0) {
    const int rc = _query_data_service_addr();
    // A stop is no answer of the platform's: the next caller asks again.
    if (rc != ERR_TIMEOUT) cfg->query_result = rc;
    if (rc != 0) *failure_text = ext_errormsg();
    return rc;
  }
  if (cfg->query_result != 0) set_ext_errormsg_raw(*failure_text);
  return cfg->query_result;
}

int get_data_server_addr(const char* name, std::string& addr) {
  CConfig* cfg = get_config();
  if (!cfg->addr_query_ok.load(std::memory_order_acquire)) {
    int rc = query_data_service_addr();
    if (rc != 0) return rc;
    cfg->addr_query_ok.store(true, std::memory_order_release);
  }
  return _get_data_server_addr(*cfg, name, addr);
}

int _get_data_server_addr(const CConfig& cfg, const char* name, std::string& addr) {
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
      addr = cfg.*row.member;
      return 0;
    }
  }
  return ERR_QUERY_SERVER_ADDR;
}

int _query_data_service_addr() {
  CConfig* cfg = get_config();
  KQ_LOG_INFO("core-version: " << kCoreVersion << " " << kBuildDate);
  KQ_LOG_INFO("sdk_language: " << cfg->sdk_lang << ", sdk_version: " << cfg->sdk_version << ", os: " << cfg->sdk_os
                               << ", arch: " << cfg->sdk_arch);
  ClearLog();
  zero_ext_errormsg_buf();

  if (cfg->simtrade_only) {
    KQ_LOG_INFO("sdk work in simtrade-only mode!");
    return query_data_service_addr_v5();
  }
  KQ_LOG_INFO("discovery_addr: " << redact_address(cfg->discovery_addr));
  if (int bad = refuse_unsendable(*cfg, "token", cfg->bearer_token)) return bad;

  if (int rc = get_user_center_info()) return rc;
  if (cfg->use_encrypted_token) {
    if (int rc = get_encrypted_token()) return rc;
  }

  discovery::api::Services reply;
  {
    using Discovery = discovery::api::DiscoveryService;
    const Headers headers{{"authorization", cfg->bearer_token},
                          {"grpc-metadata-x-apitoken", cfg->apitoken},
                          {"sdk-type", "kqsdk"},
                          {"sdk-lang", cfg->sdk_lang},
                          {"sdk-version", cfg->sdk_version}};
    grpc::Status s;
    if (int rc = single_call<Discovery, &Discovery::Stub::GetServices>(
            SingleSpec{"GetServices", kDiscoveryDeadlineSeconds}, headers, discovery::api::GetServicesReq(), reply, s))
      return rc;
    if (!s.ok()) {
      KQ_LOG_ERROR("GetServices: " << s.error_code() << ", " << server_text(s));
      describe_failed_call("GetServices", cfg->discovery_addr, s);
      return map_discovery_status(s, ERR_QUERY_SERVER_ADDR);
    }
  }

  std::string host;
  if (cfg->serv_addr_set) {
    auto colon = cfg->discovery_addr.find(':');
    host = colon == std::string::npos ? cfg->discovery_addr : cfg->discovery_addr.substr(0, colon);
  }
  auto lookup = [&](const char* name, std::string& member) {
    return cfg->serv_addr_set ? get_uri_plus(reply, name, host.c_str(), member) : get_uri(reply, name, member);
  };
  lookup("ds-fundamental-rpc-utc", cfg->fundamental_addr);
  lookup("ds-fundamental-rpc-utcgw", cfg->fundamental_gw_addr);
  lookup("ds-fund-rpc", cfg->fund_addr);
  lookup("ds-history-rpcgw", cfg->history_gw_addr);
  lookup("ds-history-rpc", cfg->history_addr);
  lookup("ds-backtest-rpcgw", cfg->backtest_gw_addr);
  lookup("ds-backtest-rpc", cfg->backtest_addr);
  lookup("ds-history-l2-rpc", cfg->history_l2_addr);
  lookup("term-serv-rpc", cfg->term_serv_addr);
  lookup("term-serv-sub", cfg->term_sub_addr);
  lookup("ds-separate-user-rpc", cfg->separate_addr);

  get_live_subs(*cfg, reply);
  if (cfg->ds_live_services.empty()) {
    // What the platform sent is logged without the credentials it may quote.
    KQ_LOG_INFO("Use default data live config: " << cfg->without_secrets(reply.ShortDebugString()));
    std::string live;
    get_uri(reply, "ds-live-sub", live);
    add_default_sub(*cfg, live.c_str());
  }
  print_live_subs_config(*cfg);

  if (lookup("local-ds-proxy-rpc", cfg->ds_proxy_addr) == 0) cfg->use_ds_proxy = true;
  cfg->instrument_addr = cfg->fundamental_addr;

  // The terminal information is published under its own lock before the
  // flag, so a thread that sees the flag also sees complete version texts.
  get_term_info();
  cfg->addr_query_ok.store(true, std::memory_order_release);
  if (cfg->use_encrypted_token) start_update_encryped_token();
  return 0;
}

int query_data_service_addr_v5() {
  CConfig* cfg = get_config();
  if (int bad = refuse_unsendable(*cfg, "orgcode", cfg->orgcode)) return bad;
  if (int rc = get_encrypted_token()) return rc;

  discovery::v5::api::SiteServices reply;
  {
    using Site = discovery::v5::api::discoveryService;
    TokenState tok = cfg->token_state();
    const Headers headers{{"authorization", tok.bearer_encrypted_token}, {"x-orgcode", cfg->orgcode}};
    discovery::v5::api::GetSiteServicesReq req;
    req.set_site_id(cfg->site_id);
    req.set_encrypted_token(tok.encrypted_token);
    req.set_orgcode(cfg->orgcode);
    grpc::Status s;
    if (int rc = single_call<Site, &Site::Stub::GetSiteServices>(
            SingleSpec{"GetSiteServices", kDiscoveryDeadlineSeconds}, headers, req, reply, s))
      return rc;
    if (!s.ok()) {
      KQ_LOG_ERROR("GetSiteServices: " << s.error_code() << ", " << server_text(s));
      describe_failed_call("GetSiteServices", cfg->user_center_addr, s);
      return map_discovery_status(s, ERR_QUERY_SERVER_ADDR);
    }
  }
  get_uri_v5(reply, "ds-fundamental-rpc-utc", cfg->fundamental_addr);
  get_uri_v5(reply, "ds-fundamental-rpc-utcgw", cfg->fundamental_gw_addr);
  get_uri_v5(reply, "ds-history-rpcgw", cfg->history_gw_addr);
  get_uri_v5(reply, "ds-backtest-rpcgw", cfg->backtest_gw_addr);
  get_uri_v5(reply, "broker-rpc", cfg->term_serv_addr);
  get_uri_v5(reply, "broker-sub", cfg->term_sub_addr);
  get_uri_v5(reply, "ds-fund-rpc", cfg->fund_addr);
  cfg->instrument_addr = cfg->fundamental_addr;

  std::string live;
  get_uri_v5(reply, "ds-live-sub", live);
  add_default_sub(*cfg, live.c_str());
  print_live_subs_config(*cfg);

  if (get_uri_v5(reply, "local-ds-proxy-rpc", cfg->ds_proxy_addr) == 0) cfg->use_ds_proxy = true;
  get_uri_v5(reply, "ds-history-rpc", cfg->history_addr);
  get_uri_v5(reply, "ds-backtest-rpc", cfg->backtest_addr);

  // The site's services are reached with the encrypted token just obtained;
  // switching the mode on makes later calls carry it and keeps it fresh.
  cfg->use_encrypted_token = 1;
  cfg->addr_query_ok.store(true, std::memory_order_release);
  start_update_encryped_token();
  return 0;
}

int get_user_center_info() {
  using Termext = term::api::TermextService;
  CConfig* cfg = get_config();
  const Headers headers{{"authorization", cfg->bearer_token}, {"grpc-metadata-x-apitoken", cfg->apitoken}};
  term::api::GetEntryReq req;
  req.set_token(cfg->bearer_token);
  term::api::GetEntryRsp reply;
  grpc::Status s;
  if (int rc = single_call<Termext, &Termext::Stub::GetEntry>(SingleSpec{"TermextService::GetEntry",
                                                                          kDiscoveryDeadlineSeconds},
                                                               headers, req, reply, s))
    return rc;
  if (s.ok() && !is_metadata_value(reply.orgcode())) {
    // Sent as "x-orgcode" on every later call; refused like an answer
    // without an orgcode.
    KQ_LOG_ERROR("TermextService::GetEntry: the orgcode is not printable ASCII");
    describe_failed_call("TermextService::GetEntry", cfg->discovery_addr, "the orgcode is not printable ASCII");
    return ERR_GET_ORGCODE;
  }
  if (s.ok()) {
    cfg->user_center_addr = reply.addr() + ":" + std::to_string(reply.port());
    cfg->orgcode = reply.orgcode();
    cfg->use_encrypted_token = 1;
    KQ_LOG_INFO("sdk use encrypted_token.");
    KQ_LOG_INFO(cfg->without_secrets("user_center_addr: " + redact_address(cfg->user_center_addr) +
                                     ", orgcode: " + cfg->orgcode));
    return 0;
  }
  if (s.error_code() == grpc::StatusCode::UNIMPLEMENTED) {
    cfg->use_encrypted_token = 0;
    KQ_LOG_INFO("sdk use readable token.");
    return 0;
  }
  KQ_LOG_ERROR("TermextService::GetEntry: " << s.error_code() << ", " << server_text(s));
  describe_failed_call("TermextService::GetEntry", cfg->discovery_addr, s);
  return map_discovery_status(s, ERR_GET_ORGCODE);
}

int get_term_info() {
  CConfig* cfg = get_config();
  if (cfg->term_serv_addr.empty()) return -1;
  Headers headers;
  if (cfg->use_encrypted_token) {
    TokenState tok = cfg->token_state();
    headers = {{"authorization", tok.bearer_encrypted_token}, {"x-orgcode", cfg->orgcode}};
  } else {
    headers = {{"authorization", cfg->bearer_token}};
  }
  term::api::GetTermInfoRsp reply;
  grpc::Status s;
  if (single_call<TermInfoService, &TermInfoService::Stub::GetTermInfo>(
          SingleSpec{"GetTermInfo", kTermInfoDeadlineSeconds}, headers, term::api::GetTermInfoReq(), reply, s) != 0 ||
      !s.ok())
    return -1;
  for (const std::string* v : {&reply.orgcode(), &reply.term_ver(), &reply.term_serv_ver(), &reply.ds_proxy_ver()}) {
    if (!is_metadata_value(*v)) {
      // These are sent as headers with every call; without them the calls
      // go out as if no terminal answered.
      KQ_LOG_ERROR("GetTermInfo: a version text is not printable ASCII; terminal information ignored");
      return -1;
    }
  }
  KQ_LOG_INFO("TermInfo: " << cfg->without_secrets(reply.ShortDebugString()));
  cfg->set_term_info(TermInfo{reply.orgcode(), reply.term_ver(), reply.term_serv_ver(), reply.ds_proxy_ver()});
  return 0;
}

}  // namespace kq
