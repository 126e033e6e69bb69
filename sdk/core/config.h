// CConfig: the process-wide settings, one table of them (KQ_SETTINGS), and
// the discovery results and token state that the layers above write into
// it (discovery/).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <type_traits>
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

// How a setter's value is judged before it is stored.
enum class SettingCheck {
  kAny,          // any value
  kHeaderValue,  // sent as a request header: printable ASCII only, else 1027
  kAccessCode,   // a header value of exactly seven characters, else 1027
  kKeepIfEmpty,  // an empty text leaves the setting as it is
  kThreadCount,  // clamped to 1..32
};

enum class Secrecy {
  kPlain,
  kSecret,  // never logged and cut out of error texts (CConfig::without_secrets)
  // An address whose user information and query are secrets: logged and
  // shown only through redact_address (core/address_text.h), those pieces
  // cut out of error texts.
  kAddress,
};

// The caller's settings, one row each: the member that holds it, its type,
// its value in a fresh process, the check its setter applies and whether it
// is a secret. The kqi_set_* setters store through CConfig::set<>; a null
// text leaves a setting as it is.
//
// X(member, type, initial value, check, secrecy)
#define KQ_SETTINGS(X)                                                              \
  /* SDK identity: request headers of every call and the MQTT user name */         \
  X(sdk_version, std::string, KQ_SDK_VERSION, kAny, kPlain)                       \
  X(sdk_lang, std::string, "c++", kAny, kPlain)                                    \
  X(sdk_arch, std::string, "64", kKeepIfEmpty, kPlain)                             \
  X(sdk_os, std::string, "linux-x86_64", kKeepIfEmpty, kPlain)                     \
  /* Credentials, identity and mode. The token also makes bearer_token. */         \
  X(token, std::string, "", kHeaderValue, kSecret)                                 \
  X(apitoken, std::string, "", kAny, kSecret)                                      \
  X(strategy_id, std::string, "", kAny, kPlain)                                    \
  X(mode, int32_t, kModeNone, kAny, kPlain)                                        \
  /* Sent as "x-code" by the few calls that need it; a setting rather than a    */ \
  /* constant, so a deployment can change it.                                   */ \
  X(access_code, std::string, "163,527", kAccessCode, kSecret)                     \
  X(max_wait_time, int32_t, -1, kAny, kPlain)                                      \
  /* Addresses. A new discovery address clears addr_query_ok.                   */ \
  X(discovery_addr, std::string, "127.0.0.1:7001", kAny, kAddress)                 \
  X(user_center_addr, std::string, "", kAny, kAddress)                             \
  X(orgcode, std::string, "", kAny, kPlain)                                        \
  X(site_id, std::string, "", kAny, kPlain)                                        \
  X(simtrade_only, bool, false, kAny, kPlain)                                      \
  /* Backtest. */                                                                  \
  X(backtest_start_time, std::string, "", kAny, kPlain)                            \
  X(backtest_end_time, std::string, "", kAny, kPlain)                              \
  X(initial_cash, double, 1000000.0, kAny, kPlain)                                 \
  X(transaction_ratio, double, 1.0, kAny, kPlain)                                  \
  X(commission_ratio, double, 0.0, kAny, kPlain)                                   \
  X(commission_unit, double, 0.0, kAny, kPlain)                                    \
  X(slippage_ratio, double, 0.0, kAny, kPlain)                                     \
  X(option_float_margin_ratio1, double, 0.0, kAny, kPlain)                         \
  X(option_float_margin_ratio2, double, 0.0, kAny, kPlain)                         \
  X(match_mode, int32_t, 0, kAny, kPlain)                                          \
  X(adjust, int32_t, 0, kAny, kPlain)                                              \
  X(intraday, int32_t, 0, kAny, kPlain)                                            \
  X(backtest_thread_num, int32_t, 1, kThreadCount, kPlain)                         \
  X(mode_consistency, bool, false, kAny, kPlain)                                   \
  /* CTP market-data front. The user name and password are stored, not sent.    */ \
  X(ctp_enabled, bool, false, kAny, kPlain)                                        \
  X(ctp_front_addresses, std::string, "", kAny, kAddress)                          \
  X(ctp_user_name, std::string, "", kAny, kPlain)                                  \
  X(ctp_password, std::string, "", kAny, kSecret)                                  \
  /* Message bus. The TLS texts are PEM texts when bus_in_mode is not 0.        */ \
  X(bus_enabled, bool, false, kAny, kPlain)                                        \
  X(bus_server_addr, std::string, "", kAny, kAddress)                              \
  X(bus_user_name, std::string, "", kAny, kPlain)                                  \
  X(bus_password, std::string, "", kAny, kSecret)                                  \
  X(bus_secure, bool, false, kAny, kPlain)                                         \
  X(bus_client_cert, bool, false, kAny, kPlain)                                    \
  X(bus_in_mode, int32_t, 0, kAny, kPlain)                                         \
  X(bus_tlsca, std::string, "", kAny, kPlain)                                      \
  X(bus_tlscert, std::string, "", kAny, kPlain)                                    \
  X(bus_tlskey, std::string, "", kAny, kSecret)                                    \
  X(bus_skip_verify, bool, false, kAny, kPlain)

enum class Setting {
#define KQ_SETTING_ID(member, type, initial, check, secrecy) member,
  KQ_SETTINGS(KQ_SETTING_ID)
#undef KQ_SETTING_ID
};

// The value a setter passes for a setting of type T.
template <class T>
struct SettingInput {
  using type = T;
};
template <>
struct SettingInput<std::string> {
  using type = const char*;
};

template <Setting id>
struct SettingRow;  // defined for every row after CConfig

class CConfig {
 public:
  struct DsLiveService {
    std::string uri;
    std::vector<std::string> exchanges;
    bool wildcard = false;
    int32_t use_encrypted_token = 0;
  };

  CConfig();

  // The settings of the table, each with its initial value.
#define KQ_SETTING_MEMBER(member, type, initial, check, secrecy) type member{initial};
  KQ_SETTINGS(KQ_SETTING_MEMBER)
#undef KQ_SETTING_MEMBER

  // Stores a setter's value after the row's check: 0 when stored or left as
  // it is (a null text; an empty one where the row keeps the old value);
  // 1027 when the check refuses it, the setting unchanged. Also keeps
  // bearer_token with the token, and clears addr_query_ok with a new
  // discovery address. Setters take no lock and run before kqi_init.
  template <Setting id>
  int set(typename SettingInput<typename SettingRow<id>::Type>::type value);

  // `text` with the value of every secret setting, the secret pieces of
  // every address setting and the encrypted token replaced by "***", also
  // where line breaks cut a copy ("tok-\r\n123"): for texts that quote what
  // a server or gRPC said.
  std::string without_secrets(std::string text) const;

  // Written by nothing; kqi_get_version returns it.
  std::string version;
  // "bearer " and the token: the "authorization" value in plain-token mode.
  std::string bearer_token;
  // Set with the discovery address by kqi_set_serv_addr: published
  // "127.0.0.1" addresses of data services then go to its host.
  bool serv_addr_set = false;
  std::vector<std::string> bus_topics;

  // Token state: written by the token exchange (discovery/token.cpp) under
  // token_lock, read through token_state() by every user.
  std::string bearer_encrypted_token;
  std::string encrypted_token;
  int32_t encrypted_token_expires_in = 0;
  int64_t encrypted_token_expires_time = 0;
  int32_t use_encrypted_token = 0;
  mutable std::shared_mutex token_lock;
  std::atomic<bool> token_refresh_needed{false};

  // Discovery state and results (discovery/discovery.cpp): written during
  // the one discovery run under query_lock, read without a lock afterwards.
  std::mutex query_lock;
  std::atomic<bool> addr_query_ok{false};
  int32_t query_result = -1;
  std::string term_serv_addr;
  std::string term_sub_addr;
  std::string fund_addr;
  std::string instrument_addr;
  std::string ds_proxy_addr;
  bool use_ds_proxy = false;
  std::string fundamental_addr;
  std::string fundamental_gw_addr;
  std::string history_addr;
  std::string history_gw_addr;
  std::string history_l2_addr;
  std::string backtest_addr;
  std::string backtest_gw_addr;
  std::string separate_addr;
  std::vector<DsLiveService> ds_live_services;

  // Terminal information; read through term_info().
  TermInfo term_info() const;
  void set_term_info(TermInfo info);
  TokenState token_state() const;

  // Stores the encrypted token and its expiry together under token_lock.
  void set_token_state(const std::string& encrypted, int32_t expires_in, int64_t expires_time);

  // The token and bearer_token as given, unchecked (null: empty).
  void set_token(const char* t);
  // Null: nothing; else clears addr_query_ok and stores the address. A
  // discovery that already ran is not repeated.
  void set_discovery_addr(const char* addr);
  bool isQueryAddrSuccess() const { return addr_query_ok.load(std::memory_order_acquire); }
  static bool spilt_uri(std::string& uri, std::string& host, int& port);

 private:
  // The judgement of a text value: 0 store it, -1 leave the setting, or a
  // code that refuses it.
  static int check_text(SettingCheck check, const char* value);
  static int32_t adjust_number(SettingCheck check, int32_t value);
  void after_set(Setting id);

  mutable std::mutex term_lock_;
  TermInfo term_info_;
};

#define KQ_SETTING_ROW(member, type, initial, check, secrecy)             \
  template <>                                                             \
  struct SettingRow<Setting::member> {                                    \
    using Type = type;                                                    \
    static constexpr Type CConfig::*kMember = &CConfig::member;           \
    static constexpr SettingCheck kCheck = SettingCheck::check;           \
    static constexpr Secrecy kSecrecy = Secrecy::secrecy;                 \
  };
KQ_SETTINGS(KQ_SETTING_ROW)
#undef KQ_SETTING_ROW

template <Setting id>
int CConfig::set(typename SettingInput<typename SettingRow<id>::Type>::type value) {
  using Row = SettingRow<id>;
  if constexpr (std::is_same<typename Row::Type, std::string>::value) {
    const int verdict = check_text(Row::kCheck, value);
    if (verdict < 0) return 0;
    if (verdict > 0) return verdict;
    this->*Row::kMember = value;
  } else if constexpr (std::is_same<typename Row::Type, int32_t>::value) {
    this->*Row::kMember = adjust_number(Row::kCheck, value);
  } else {
    this->*Row::kMember = value;
  }
  after_set(id);
  return 0;
}

CConfig* get_config();

// The run mode is asked only through these three; kqi_set_mode alone
// writes it. Whether this process runs a backtest (run mode 2), runs live
// (1), or has any mode set at all.
inline bool in_backtest() { return get_config()->mode == kModeBacktest; }
inline bool in_live() { return get_config()->mode == kModeLive; }
inline bool run_mode_set() { return get_config()->mode != kModeNone; }

}  // namespace kq
