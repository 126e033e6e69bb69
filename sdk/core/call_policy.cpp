/*
 * Runs each gRPC call under one policy. set_sysinfo prepares a fresh context (deadline,
 * wait-for-ready, SDK headers), and the caller's Attempt makes the call. _catch_error maps a
 * failed status to an SDK code and extended message, and get_grpc_wait_time decides whether
 * call_with_retry waits and tries again. A stop counts against the stop count taken when the call,
 * or an enclosing OperationSince on this thread, began.
 */
#include "core/call_policy.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "core/address_text.h"
#include "core/c_boundary.h"
#include "core/call_policy_internal.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/stop_signal.h"
#include "core/text.h"
#include "core/thread_cancel.h"

namespace kq {

namespace {

// Guards the test sleep hook. retry_sleep only copies the hook under this lock, so a long sleep
// never blocks a test that replaces it.
std::mutex g_sleep_lock;
std::function<void(int64_t)>& sleeper() {
  static std::function<void(int64_t)> fn;
  return fn;
}

// Copies out the first value the server sent under `key` in its initial metadata.
bool find_initial_metadata(grpc::ClientContext& ctx, const char* key, std::string& value) {
  // The server's initial metadata are only there when they arrived; a call
  // that failed before the headers reads as if the header were absent.
  const auto& md = ctx.GetServerInitialMetadata();
  auto it = md.find(key);
  if (it == md.end()) return false;
  value.assign(it->second.data(), it->second.size());
  return true;
}

// A code from 1 to 16 is retryable when its bit is set in the mask, where code 1 is bit 0; 0 and
// codes above 16 never are.
bool retryable(int code) { return code >= 1 && code <= 16 && ((0x773B >> (code - 1)) & 1); }

}  // namespace

void set_retry_sleep_for_tests(std::function<void(int64_t)> fn) {
  std::lock_guard<std::mutex> lock(g_sleep_lock);
  sleeper() = std::move(fn);
}

// Without a hook, the real sleep watches for the stop itself. With a hook, the hook runs for the
// full time and the stop is checked only afterwards.
bool retry_sleep(int64_t ms, uint64_t since) {
  std::function<void(int64_t)> fn;
  {
    std::lock_guard<std::mutex> lock(g_sleep_lock);
    fn = sleeper();
  }
  if (!fn) return sleep_unless_stopped(since, ms);
  fn(ms);
  return stopped_since(since);
}

int set_sysinfo(grpc::ClientContext& ctx, bool with_code, int seconds) {
  CConfig* cfg = get_config();
  std::vector<std::pair<const char*, std::string>> headers;
  headers.reserve(16);
  // In encrypted-token mode, the bearer header comes from the TokenState copy, with the
  // organisation code beside it; otherwise the plain bearer token is sent.
  if (cfg->use_encrypted_token) {
    TokenState tok = cfg->token_state();
    headers.emplace_back("authorization", std::move(tok.bearer_encrypted_token));
    headers.emplace_back("x-orgcode", cfg->orgcode);
  } else {
    headers.emplace_back("authorization", cfg->bearer_token);
  }
  headers.emplace_back("sdk-version", cfg->sdk_version);
  headers.emplace_back("sdk-lang", cfg->sdk_lang);
  headers.emplace_back("sdk-arch", cfg->sdk_arch);
  headers.emplace_back("sdk-os", cfg->sdk_os);
  headers.emplace_back("grpc-metadata-x-apitoken", cfg->apitoken);
  headers.emplace_back("mfp-modid", "api");
  TermInfo term = cfg->term_info();
  if (!term.term_orgcode.empty()) {
    headers.emplace_back("x-orgcode", std::move(term.term_orgcode));
    headers.emplace_back("x-ver", std::move(term.term_ver));
    headers.emplace_back("x-serv-ver", std::move(term.term_serv_ver));
    headers.emplace_back("x-ds-proxy-ver", std::move(term.ds_proxy_ver));
  }
  if (with_code) headers.emplace_back("x-code", cfg->access_code);
  if (in_backtest()) headers.emplace_back("x-source", "backtest");
  // The deadline first: a caller that goes on despite a refusal still
  // cannot wait without end.
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
  // The attempt waits for the channel to connect instead of failing at once, so a service that is
  // down holds it until the deadline or a stop.
  ctx.set_wait_for_ready(true);
  // Every value is checked before any is added, so a refused request leaves the context with its
  // deadline and no headers.
  for (const auto& h : headers) {
    if (!is_metadata_value(h.second)) {
      // The value is a credential more often than not: only its name is told.
      KQ_LOG_ERROR("request refused: the value of header " << h.first << " is not printable ASCII");
      set_ext_errormsg((std::string("invalid value for request header ") + h.first).c_str());
      return ERR_INVALID_PARAMETER;
    }
  }
  for (const auto& h : headers) ctx.AddMetadata(h.first, h.second);
  return 0;
}

std::string status_name(grpc::StatusCode code) {
  static const char* const names[] = {"OK",
                                      "CANCELLED",
                                      "UNKNOWN",
                                      "INVALID_ARGUMENT",
                                      "DEADLINE_EXCEEDED",
                                      "NOT_FOUND",
                                      "ALREADY_EXISTS",
                                      "PERMISSION_DENIED",
                                      "RESOURCE_EXHAUSTED",
                                      "FAILED_PRECONDITION",
                                      "ABORTED",
                                      "OUT_OF_RANGE",
                                      "UNIMPLEMENTED",
                                      "INTERNAL",
                                      "UNAVAILABLE",
                                      "DATA_LOSS",
                                      "UNAUTHENTICATED"};
  const int i = static_cast<int>(code);
  // Indexed by the numeric code: 14 gives "UNAVAILABLE", while 20 gives "status 20".
  if (i >= 0 && i < static_cast<int>(sizeof names / sizeof names[0])) return names[i];
  return "status " + std::to_string(i);
}

std::string server_text(const grpc::Status& status) {
  return get_config()->without_secrets(status.error_message());
}

namespace {

// A call that failed on its connection (nothing answered, or not in time)
// says where it went and what gRPC said; the text may quote what was sent.
void describe_connection_failure(const char* name, const std::string& said, grpc::ClientContext& ctx,
                                 grpc::StatusCode code) {
  std::string text = name;
  const std::string peer = ctx.peer();
  // The peer is shown without credentials or query, and an empty peer is left out.
  if (!peer.empty()) text += " " + redact_address(peer);
  text += ": " + status_name(code);
  if (!said.empty()) text += ": " + said;
  set_ext_errormsg_raw(text);
}

}  // namespace

int _catch_error(const char* name, const grpc::Status& status, grpc::ClientContext& ctx, int default_code) {
  const int code = status.error_code();
  const std::string said = server_text(status);
  KQ_LOG_ERROR(name << ": " << code << ", " << said);
  // Cleared after logging, so CANCELLED, UNIMPLEMENTED and unlisted codes return with an empty
  // extended message.
  zero_ext_errormsg_buf();
  switch (code) {
    case grpc::StatusCode::CANCELLED:
      // The raw status text is searched, so a cancellation that quotes "429" becomes
      // ERR_TOO_MANY_REQUESTS.
      return status.error_message().find("429") != std::string::npos ? ERR_TOO_MANY_REQUESTS : default_code;
    case grpc::StatusCode::INVALID_ARGUMENT:
      set_ext_errormsg_raw(said);
      return ERR_INVALID_PARAMETER;
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      describe_connection_failure(name, said, ctx, status.error_code());
      return ERR_TIMEOUT;
    case grpc::StatusCode::UNAVAILABLE:
      describe_connection_failure(name, said, ctx, status.error_code());
      return default_code;
    case grpc::StatusCode::PERMISSION_DENIED: {
      set_ext_errormsg_raw(said);
      std::string err_type;
      bool found = find_initial_metadata(ctx, "err-type", err_type);
      // The err-type header chooses between the two permission codes; without the header the
      // result is ERR_NO_DATA_PERMISSION.
      return found && err_type == "ERR_NO_DATA_PERMISSION" ? ERR_OUT_OF_BUSINESS_SCOPE : ERR_NO_DATA_PERMISSION;
    }
    case grpc::StatusCode::RESOURCE_EXHAUSTED: {
      set_ext_errormsg_raw(said);
      std::string retry_after;
      // With a retry-after header this is flow control, which get_grpc_wait_time may wait out;
      // without one, the request counts as too large.
      return find_initial_metadata(ctx, "retry-after", retry_after) ? ERR_FLOW_CONTROL : ERR_TOO_LARGE;
    }
    case grpc::StatusCode::UNIMPLEMENTED:
      return ERR_NOT_SUPPORT;
    case grpc::StatusCode::UNAUTHENTICATED:
      set_ext_errormsg_raw(said);
      if (get_config()->use_encrypted_token) get_config()->token_refresh_needed.store(true);
      return ERR_INVALID_TOKEN;
    default:
      return default_code;
  }
}

int64_t get_grpc_wait_time(const grpc::Status& status, grpc::ClientContext& ctx, bool& flow_control) {
  flow_control = false;
  const int code = status.error_code();
  // A retryable code waits a fixed 1000 ms, and the caller counts it as a failure.
  if (retryable(code)) return 1000;
  if (code != grpc::StatusCode::RESOURCE_EXHAUSTED) return -1;
  std::string value;
  if (!find_initial_metadata(ctx, "retry-after", value)) return -1;
  // Decimal with leading blanks, up to the first non-digit, as a 32-bit
  // number; out-of-range text saturates rather than wrapping.
  long long parsed = std::strtoll(value.c_str(), nullptr, 10);
  // "250ms" parses as 250, "99999999999" clamps to INT32_MAX, and text without leading digits
  // parses as 0, giving a 1 ms wait.
  if (parsed > INT32_MAX) parsed = INT32_MAX;
  if (parsed < INT32_MIN) parsed = INT32_MIN;
  const int32_t e = static_cast<int32_t>(parsed);
  if (e < 0) {
    KQ_LOG_WARN("retry-after is invalid: " << value);
    return -1;
  }
  const int32_t bound = get_config()->max_wait_time;
  // A negative max_wait_time leaves the wait unbounded. With retry-after 250 and a bound of 1000,
  // the wait is 251 ms; with a bound of 100, the call gives up with its mapped code.
  if (bound < 0 || bound >= e) {
    flow_control = true;
    return static_cast<int64_t>(e) + 1;
  }
  return -1;
}

namespace {

// The start of the operation this thread is in (OperationSince), if any.
thread_local bool t_in_operation = false;
thread_local uint64_t t_operation_since = 0;

}  // namespace

uint64_t stop_since_now(OnStop on_stop) {
  if (on_stop == OnStop::kRunOn) return kUnstoppable;
  // Only a stop made after the returned count ends the call, so a stop made before it began is
  // ignored.
  return t_in_operation ? t_operation_since : stop_count();
}

// Only the outermost scope publishes its count and later clears the flag; a nested scope changes
// nothing on the thread.
OperationSince::OperationSince(OnStop on_stop) : outermost_(!t_in_operation), since_(stop_since_now(on_stop)) {
  if (!outermost_) return;
  t_operation_since = since_;
  t_in_operation = true;
}

OperationSince::~OperationSince() {
  if (outermost_) t_in_operation = false;
}

int interrupted_by_stop(const char* name) {
  KQ_LOG_INFO(name << " " << kInterruptedByStop);
  set_ext_errormsg(kInterruptedByStop);
  return ERR_TIMEOUT;
}

int call_with_retry(const char* name, int default_code, const Attempt& attempt, bool with_code, int max_counted,
                    OnStop on_stop) {
  if (int rc = refuse_in_forked_child(name)) return rc;
  const uint64_t since = stop_since_now(on_stop);
  int failures = 0;
  int code = default_code;
  for (;;) {
    // A new context on each pass, because a gRPC ClientContext serves a single call.
    grpc::ClientContext ctx;
    if (int rc = set_sysinfo(ctx, with_code, kCallDeadlineSeconds)) return rc;
    grpc::Status status;
    {
      // A wait-for-ready attempt may sit out its whole deadline on a
      // service that is down; a stop cancels it.
      CancelOnStop cancel(since, [&ctx] { ctx.TryCancel(); });
      status = held_off([&] { return attempt(ctx); });
    }
    if (status.ok()) return 0;
    code = _catch_error(name, status, ctx, default_code);
    // This check follows _catch_error, so the failure is still logged, but a stopped call reports
    // 1022 instead of the mapped code.
    if (stopped_since(since)) return interrupted_by_stop(name);
    bool flow_control = false;
    int64_t wait = get_grpc_wait_time(status, ctx, flow_control);
    if (wait < 0) return code;
    KQ_LOG_INFO(name << " wait: " << wait << "ms");
    if (retry_sleep(wait, since)) return interrupted_by_stop(name);
    // Flow-control waits are not counted. With max_counted 2, the third counted failure returns
    // its code after its wait.
    if (!flow_control) ++failures;
    if (failures > max_counted) return code;
  }
}

int call_once(const char* name, int default_code, const Attempt& attempt, bool with_code, OnStop on_stop) {
  if (int rc = refuse_in_forked_child(name)) return rc;
  const uint64_t since = stop_since_now(on_stop);
  grpc::ClientContext ctx;
  if (int rc = set_sysinfo(ctx, with_code, kCallDeadlineSeconds)) return rc;
  grpc::Status status;
  {
    // A trading call on a frozen service would otherwise hold its caller
    // for the whole deadline after the strategy asked to stop.
    CancelOnStop cancel(since, [&ctx] { ctx.TryCancel(); });
    status = held_off([&] { return attempt(ctx); });
  }
  // An attempt that succeeded despite a stop keeps its answer: an order the
  // service took is never reported as failed.
  if (status.ok()) return 0;
  // Checked before _catch_error, so an interrupted call neither maps nor logs its status.
  if (stopped_since(since)) return interrupted_by_stop(name);
  return _catch_error(name, status, ctx, default_code);
}

}  // namespace kq
