// The setters and small utilities a strategy calls before kqi_init and
// around its run: credentials, mode, addresses, backtest settings, the clock
// and the version texts. Setters store through the settings table
// (core/config.h), which holds each setting's check; a null text leaves its
// setting unchanged.
#include <chrono>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/c_boundary.h"
#include "core/comma_list.h"
#include "core/config.h"
#include "core/errors.h"
#include "discovery/discovery.h"
#include "kqcsdk.h"
#include "runtime/live_queue.h"
#include "rpc/return_buffer.h"
#include "runtime/backtest_mode.h"
#include "runtime/runtime_state.h"

namespace kq {
namespace {

// Empty pieces kept: the caller's list is taken as is.
std::vector<AccountidCtx> accounts_from_list(const char* text) {
  std::vector<AccountidCtx> out;
  for (std::string& id : split_list(text, EmptyItems::Keep)) {
    AccountidCtx ctx;
    ctx.account_id = std::move(id);
    out.push_back(std::move(ctx));
  }
  return out;
}

}  // namespace
}  // namespace kq

KQ_API int kqi_set_token(const char* token) {
  return KQ_LOCAL_C_ENTRY(KeepMessage, kq::ERR_INVALID_PARAMETER, [&] {
    return kq::get_config()->set<kq::Setting::token>(token);
  });
}

KQ_API void kqi_set_apitoken(const char* token) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] { kq::get_config()->set<kq::Setting::apitoken>(token); });
}

KQ_API void kqi_set_strategy_id(const char* strategy_id) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] { kq::get_config()->set<kq::Setting::strategy_id>(strategy_id); });
}

KQ_API void kqi_set_mode(int mode) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] { kq::get_config()->set<kq::Setting::mode>(mode); });
}

KQ_API void kqi_set_account_id(const char* account_ids) {
  KQ_C_ENTRY(KeepMessage, kq::kNoResult, [&] {
    if (account_ids) kq::g_account_ids.replace(kq::accounts_from_list(account_ids));
  });
}

KQ_API const char* kqi_get_encrypted_token(void) {
  return KQ_C_ENTRY(KeepMessage, "", []() -> const char* {
    static char* buffer = new char[256];  // kept for the process: callers hold the pointer
    std::memset(buffer, 0, 256);
    kq::CConfig* cfg = kq::get_config();
    if (kq::query_data_service_addr() != 0) return buffer;
    if (!cfg->use_encrypted_token) return cfg->token.c_str();
    std::unique_lock<std::shared_mutex> lock(cfg->token_lock);
    // Cut at 255 bytes; the token is ASCII, so no character is split.
    std::strncpy(buffer, cfg->encrypted_token.c_str(), 255);
    return buffer;
  });
}

KQ_API void kqi_set_serv_addr(const char* addr) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] {
    if (!addr) return;
    kq::CConfig* cfg = kq::get_config();
    cfg->set<kq::Setting::discovery_addr>(addr);
    cfg->serv_addr_set = true;
  });
}

KQ_API void kqi_set_serv_addr_v5(const char* addr, const char* orgcode, const char* site_id) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] {
    kq::CConfig* cfg = kq::get_config();
    cfg->set<kq::Setting::simtrade_only>(true);
    cfg->set<kq::Setting::user_center_addr>(addr);
    cfg->set<kq::Setting::orgcode>(orgcode);
    cfg->set<kq::Setting::site_id>(site_id);
  });
}

KQ_API void kqi_set_simtrade_only(void) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [] { kq::get_config()->set<kq::Setting::simtrade_only>(true); });
}

KQ_API int kqi_get_serv_addr(const char* serv_id, char** out) {
  return KQ_C_ENTRY(KeepMessage, kq::ERR_QUERY_SERVER_ADDR, [&] {
    if (!out) return static_cast<int>(kq::ERR_INVALID_PARAMETER);
    std::string addr;
    if (int rc = kq::get_data_server_addr(serv_id, addr)) return rc;
    char* buf = kq::get_returnbuf(static_cast<int64_t>(addr.size()) + 1);
    std::memcpy(buf, addr.c_str(), addr.size() + 1);
    *out = buf;
    return 0;
  });
}

KQ_API const char* kqi_get_orgcode(void) {
  return KQ_C_ENTRY(KeepMessage, "", [] {
    kq::query_data_service_addr();  // its result is not reported here
    return kq::get_config()->orgcode.c_str();
  });
}

KQ_API int kqi_use_dsproxy(void) {
  return KQ_LOCAL_C_ENTRY(KeepMessage, 0, [] { return kq::get_config()->use_ds_proxy ? 1 : 0; });
}

KQ_API void kqi_set_max_wait_time(int max_wait_time) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult,
                   [&] { kq::get_config()->set<kq::Setting::max_wait_time>(max_wait_time); });
}

KQ_API void kqi_set_version(const char* sdk_version, const char* sdk_lang, const char* sdk_arch, const char* sdk_os) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] {
    kq::CConfig* cfg = kq::get_config();
    cfg->set<kq::Setting::sdk_version>(sdk_version);
    cfg->set<kq::Setting::sdk_lang>(sdk_lang);
    cfg->set<kq::Setting::sdk_arch>(sdk_arch);
    cfg->set<kq::Setting::sdk_os>(sdk_os);
  });
}

KQ_API int kqi_set_backtest_config(const char* start_time, const char* end_time, double initial_cash,
                                   double transaction_ratio, double commission_ratio, double commission_unit,
                                   double slippage_ratio, double option_float_margin_ratio1,
                                   double option_float_margin_ratio2, int adjust, int match_mode, int check_cache) {
  return KQ_LOCAL_C_ENTRY(ClearMessage, 0, [&] {
    kq::CConfig* cfg = kq::get_config();
    using kq::Setting;
    cfg->set<Setting::backtest_start_time>(start_time);
    cfg->set<Setting::backtest_end_time>(end_time);
    cfg->set<Setting::initial_cash>(initial_cash);
    cfg->set<Setting::transaction_ratio>(transaction_ratio);
    cfg->set<Setting::commission_ratio>(commission_ratio);
    cfg->set<Setting::commission_unit>(commission_unit);
    cfg->set<Setting::slippage_ratio>(slippage_ratio);
    cfg->set<Setting::option_float_margin_ratio1>(option_float_margin_ratio1);
    cfg->set<Setting::option_float_margin_ratio2>(option_float_margin_ratio2);
    cfg->set<Setting::adjust>(adjust);
    cfg->set<Setting::match_mode>(match_mode);
    kq::set_backtest_cache_check(check_cache);
    return 0;
  });
}

KQ_API void kqi_set_backtest_intraday(int intraday) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] { kq::get_config()->set<kq::Setting::intraday>(intraday); });
}

KQ_API void kqi_set_backtest_threadnum(int n) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult, [&] { kq::get_config()->set<kq::Setting::backtest_thread_num>(n); });
}

KQ_API void kqi_set_mode_consistency(bool consistency) {
  KQ_LOCAL_C_ENTRY(KeepMessage, kq::kNoResult,
                   [&] { kq::get_config()->set<kq::Setting::mode_consistency>(consistency); });
}

KQ_API int kqi_set_access_code(const char* code) {
  return KQ_LOCAL_C_ENTRY(KeepMessage, kq::ERR_INVALID_PARAMETER, [&] {
    if (!code) return static_cast<int>(kq::ERR_INVALID_PARAMETER);
    return kq::get_config()->set<kq::Setting::access_code>(code);
  });
}

KQ_API long long kqi_now(void) {
  return KQ_LOCAL_C_ENTRY(KeepMessage, 0LL, []() -> long long {
    if (kq::in_backtest()) return static_cast<long long>(kq::backtest_mode().clock());
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  });
}

KQ_API double kqi_now_plus(void) {
  return KQ_LOCAL_C_ENTRY(KeepMessage, 0.0, [] {
    if (kq::in_backtest()) return kq::backtest_mode().clock();
    auto since_epoch = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    int64_t micros = since_epoch.count();
    // Whole seconds (32-bit, as the platform's clients expect) plus whole
    // milliseconds of the current second.
    return static_cast<double>(static_cast<int32_t>(micros / 1000000)) +
           static_cast<double>((micros % 1000000) / 1000) / 1000.0;
  });
}

KQ_API const char* kqi_get_version(void) {
  return KQ_LOCAL_C_ENTRY(KeepMessage, "", [] { return kq::get_config()->version.c_str(); });
}

KQ_API const char* kqi_get_c_version(void) {
  return KQ_LOCAL_C_ENTRY(KeepMessage, "", [] { return KQ_SDK_VERSION; });
}
