// CConfig: the process-wide settings, and the discovery results and token
// state the layers above write into it (discovery/).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace kq {

// The run mode of CConfig::mode. kqi_set_mode stores any value; values other
// than these run nothing.
enum RunMode : int32_t {
  kModeNone = 0,  // not set: kqi_init, kqi_run and kqi_poll do nothing
  kModeLive = 1,
  kModeBacktest = 2,
};

// Terminal version information, published as a whole so that a reader never
// sees half of an update.
struct TermInfo {
  std::string term_orgcode;
  std::string term_ver;
  std::string term_serv_ver;
  std::string ds_proxy_ver;
};

// A snapshot of the encrypted-token state, read together under token_lock.
struct TokenState {
  std::string bearer_encrypted_token;
  std::string encrypted_token;
  int32_t expires_in = 0;
  int64_t expires_time = 0;
};

class CConfig {
 public:
  struct DsLiveService {
    std::string uri;
    std::vector<std::string> exchanges;
    bool wildcard = false;
    int32_t use_encrypted_token = 0;
  };

  CConfig();

  // SDK identity.
  std::string sdk_version = "3.9.3";
  std::string sdk_lang = "c++";
  std::string sdk_arch = "64";
  std::string sdk_os = "linux-x86_64";
  std::string version;

  // Credentials, identity and mode.
  std::string bearer_token;
  std::string token;
  std::string apitoken;
  std::string strategy_id;
  std::string orgcode;
  std::string user_center_addr;
  std::string site_id;
  std::string bearer_encrypted_token;
  std::string encrypted_token;
  int32_t encrypted_token_expires_in = 0;
  int64_t encrypted_token_expires_time = 0;
  int32_t use_encrypted_token = 0;
  mutable std::shared_mutex token_lock;
  std::atomic<bool> token_refresh_needed{false};
  bool simtrade_only = false;
  int32_t mode = kModeNone;  // a RunMode
  // The access code sent as "x-code" by the few calls that need it. A setting
  // (kqi_set_access_code) rather than a constant, so a deployment can change
  // it; never logged.
  std::string access_code = "163,527";

  // Backtest settings.
  std::string backtest_start_time;
  std::string backtest_end_time;
  double initial_cash = 1000000.0;
  double transaction_ratio = 1.0;
  double commission_ratio = 0.0;
  double commission_unit = 0.0;
  double slippage_ratio = 0.0;
  double option_float_margin_ratio1 = 0.0;
  double option_float_margin_ratio2 = 0.0;
  int32_t match_mode = 0;
  int32_t adjust = 0;
  int32_t intraday = 0;

  // Service addresses, discovery state and terminal information.
  std::string term_serv_addr;
  std::string term_sub_addr;
  std::string fund_addr;
  std::string instrument_addr;
  std::string ds_proxy_addr;
  bool use_ds_proxy = false;
  int32_t backtest_thread_num = 1;
  int32_t max_wait_time = -1;
  std::string discovery_addr = "127.0.0.1:7001";
  bool serv_addr_set = false;
  std::mutex query_lock;
  std::atomic<bool> addr_query_ok{false};
  int32_t query_result = -1;
  std::string fundamental_addr;
  std::string fundamental_gw_addr;
  std::string history_addr;
  std::string history_gw_addr;
  std::string history_l2_addr;
  std::string backtest_addr;
  std::string backtest_gw_addr;
  std::string separate_addr;
  std::vector<DsLiveService> ds_live_services;

  // CTP settings.
  bool ctp_enabled = false;
  std::string ctp_front_addresses;
  std::string ctp_user_name;
  std::string ctp_password;

  // Bus settings.
  bool bus_enabled = false;
  std::string bus_server_addr;
  std::string bus_user_name;
  std::string bus_password;
  std::vector<std::string> bus_topics;
  bool bus_secure = false;
  bool bus_client_cert = false;
  int32_t bus_in_mode = 0;
  std::string bus_tlsca;
  std::string bus_tlscert;
  std::string bus_tlskey;
  bool bus_skip_verify = false;
  bool mode_consistency = false;

  // Terminal information; read through term_info().
  TermInfo term_info() const;
  void set_term_info(TermInfo info);
  TokenState token_state() const;

  // Stores the encrypted token and its expiry together under token_lock.
  void set_token_state(const std::string& encrypted, int32_t expires_in, int64_t expires_time);

  void set_token(const char* t);
  void set_discovery_addr(const char* addr);
  bool isQueryAddrSuccess() const { return addr_query_ok.load(std::memory_order_acquire); }
  static bool spilt_uri(std::string& uri, std::string& host, int& port);

 private:
  mutable std::mutex term_lock_;
  TermInfo term_info_;
};

CConfig* get_config();

}  // namespace kq
