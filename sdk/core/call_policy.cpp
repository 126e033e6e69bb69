#include "core/call_policy.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/call_policy_internal.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"

namespace kq {

namespace {

std::mutex g_sleep_lock;
std::function<void(int64_t)>& sleeper() {
  static std::function<void(int64_t)> fn;
  return fn;
}

bool find_initial_metadata(grpc::ClientContext& ctx, const char* key, std::string& value) {
  // The server's initial metadata are only there when they arrived; a call
  // that failed before the headers reads as if the header were absent.
  const auto& md = ctx.GetServerInitialMetadata();
  auto it = md.find(key);
  if (it == md.end()) return false;
  value.assign(it->second.data(), it->second.size());
  return true;
}

bool retryable(int code) { return code >= 1 && code <= 16 && ((0x773B >> (code - 1)) & 1); }

}  // namespace

void set_retry_sleep_for_tests(std::function<void(int64_t)> fn) {
  std::lock_guard<std::mutex> lock(g_sleep_lock);
  sleeper() = std::move(fn);
}

void retry_sleep(int64_t ms) {
  std::function<void(int64_t)> fn;
  {
    std::lock_guard<std::mutex> lock(g_sleep_lock);
    fn = sleeper();
  }
  if (fn) {
    fn(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

void set_sysinfo(grpc::ClientContext& ctx, bool with_code, int seconds) {
  CConfig* cfg = get_config();
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
  ctx.set_wait_for_ready(true);
  if (cfg->use_encrypted_token) {
    TokenState tok = cfg->token_state();
    ctx.AddMetadata("authorization", tok.bearer_encrypted_token);
    ctx.AddMetadata("x-orgcode", cfg->orgcode);
  } else {
    ctx.AddMetadata("authorization", cfg->bearer_token);
  }
  ctx.AddMetadata("sdk-version", cfg->sdk_version);
  ctx.AddMetadata("sdk-lang", cfg->sdk_lang);
  ctx.AddMetadata("sdk-arch", cfg->sdk_arch);
  ctx.AddMetadata("sdk-os", cfg->sdk_os);
  ctx.AddMetadata("grpc-metadata-x-apitoken", cfg->apitoken);
  ctx.AddMetadata("mfp-modid", "api");
  TermInfo term = cfg->term_info();
  if (!term.term_orgcode.empty()) {
    ctx.AddMetadata("x-orgcode", term.term_orgcode);
    ctx.AddMetadata("x-ver", term.term_ver);
    ctx.AddMetadata("x-serv-ver", term.term_serv_ver);
    ctx.AddMetadata("x-ds-proxy-ver", term.ds_proxy_ver);
  }
  if (with_code) ctx.AddMetadata("x-code", cfg->access_code);
  if (cfg->mode == 2) ctx.AddMetadata("x-source", "backtest");
}

int _catch_error(const char* name, const grpc::Status& status, grpc::ClientContext& ctx, int default_code) {
  const int code = status.error_code();
  KQ_LOG_ERROR(name << ": " << code << ", " << status.error_message());
  zero_ext_errormsg_buf();
  switch (code) {
    case grpc::StatusCode::CANCELLED:
      return status.error_message().find("429") != std::string::npos ? ERR_TOO_MANY_REQUESTS : default_code;
    case grpc::StatusCode::INVALID_ARGUMENT:
      set_ext_errormsg_raw(status.error_message());
      return ERR_INVALID_PARAMETER;
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return ERR_TIMEOUT;
    case grpc::StatusCode::PERMISSION_DENIED: {
      set_ext_errormsg_raw(status.error_message());
      std::string err_type;
      bool found = find_initial_metadata(ctx, "err-type", err_type);
      return found && err_type == "ERR_NO_DATA_PERMISSION" ? ERR_OUT_OF_BUSINESS_SCOPE : ERR_NO_DATA_PERMISSION;
    }
    case grpc::StatusCode::RESOURCE_EXHAUSTED: {
      set_ext_errormsg_raw(status.error_message());
      std::string retry_after;
      return find_initial_metadata(ctx, "retry-after", retry_after) ? ERR_FLOW_CONTROL : ERR_TOO_LARGE;
    }
    case grpc::StatusCode::UNIMPLEMENTED:
      return ERR_NOT_SUPPORT;
    case grpc::StatusCode::UNAUTHENTICATED:
      set_ext_errormsg_raw(status.error_message());
      if (get_config()->use_encrypted_token) get_config()->token_refresh_needed.store(true);
      return ERR_INVALID_TOKEN;
    default:
      return default_code;
  }
}

int64_t get_grpc_wait_time(const grpc::Status& status, grpc::ClientContext& ctx, bool& flow_control) {
  flow_control = false;
  const int code = status.error_code();
  if (retryable(code)) return 1000;
  if (code != grpc::StatusCode::RESOURCE_EXHAUSTED) return -1;
  std::string value;
  if (!find_initial_metadata(ctx, "retry-after", value)) return -1;
  // Decimal with leading blanks, up to the first non-digit, as a 32-bit
  // number; out-of-range text saturates rather than wrapping.
  long long parsed = std::strtoll(value.c_str(), nullptr, 10);
  if (parsed > INT32_MAX) parsed = INT32_MAX;
  if (parsed < INT32_MIN) parsed = INT32_MIN;
  const int32_t e = static_cast<int32_t>(parsed);
  if (e < 0) {
    KQ_LOG_WARN("retry-after is invalid: " << value);
    return -1;
  }
  const int32_t bound = get_config()->max_wait_time;
  if (bound < 0 || bound >= e) {
    flow_control = true;
    return static_cast<int64_t>(e) + 1;
  }
  return -1;
}

int call_with_retry(const char* name, int default_code, const Attempt& attempt, bool with_code, int max_counted) {
  int failures = 0;
  int code = default_code;
  for (;;) {
    grpc::ClientContext ctx;
    set_sysinfo(ctx, with_code, kCallDeadlineSeconds);
    grpc::Status status = attempt(ctx);
    if (status.ok()) return 0;
    code = _catch_error(name, status, ctx, default_code);
    bool flow_control = false;
    int64_t wait = get_grpc_wait_time(status, ctx, flow_control);
    if (wait < 0) return code;
    KQ_LOG_INFO(name << " wait: " << wait << "ms");
    retry_sleep(wait);
    if (!flow_control) ++failures;
    if (failures > max_counted) return code;
  }
}

int call_once(const char* name, int default_code, const Attempt& attempt, bool with_code) {
  grpc::ClientContext ctx;
  set_sysinfo(ctx, with_code, kCallDeadlineSeconds);
  grpc::Status status = attempt(ctx);
  if (status.ok()) return 0;
  return _catch_error(name, status, ctx, default_code);
}

}  // namespace kq
