/*
 * Obtains the encrypted token from the user centre and keeps it fresh. get_encrypted_token makes
 * one call and, on success, stores the token, its lifetime and its absolute expiry through
 * set_token_state. start_update_encryped_token starts a library thread at most once per process,
 * running func_update_encryped_token. That loop checks every second and renews when a refresh was
 * asked for or half the lifetime has passed. A failed renewal sets token_refresh_needed, so the
 * next second tries again.
 */
#include "discovery/token.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/call_policy.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/fork_guard.h"
#include "core/logging.h"
#include "core/text.h"
#include "rpc/discovery_services.h"
#include "rpc/single_call.h"

namespace kq {

namespace {

constexpr int kTokenDeadlineSeconds = 10;

int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

int get_encrypted_token(TokenExchange who) {
  using Token = auth::api::V5TokenService;
  CConfig* cfg = get_config();
  // Only the discovery exchange passes for_caller to single_call and describes a failure for the
  // caller; renewals only log.
  const bool for_caller = who == TokenExchange::kDiscovery;
  const std::string address = cfg->user_center_addr;
  auth::api::GetEncryptedTokenReq req;
  req.set_token(cfg->token);
  req.set_orgcode(cfg->orgcode);
  auth::api::GetEncryptedTokenRsp reply;
  grpc::Status s;
  if (int rc = single_call<Token, &Token::Stub::GetEncryptedToken>(
          SingleSpec{"GetEncryptedToken", kTokenDeadlineSeconds, for_caller}, Headers{}, req, reply, s))
    return rc;
  if (!s.ok()) {
    KQ_LOG_ERROR("GetEncryptedToken: " << s.error_code() << ", " << server_text(s));
    if (for_caller) describe_failed_call("GetEncryptedToken", address, s);
    return s.error_code() == grpc::StatusCode::UNAVAILABLE ? ERR_CONNECT_AUTH_SERV : ERR_UPDATE_TOKEN;
  }
  if (!is_metadata_value(reply.encrypted_token())) {
    // It becomes the "authorization" header of every call: kept out, the
    // previous token stays in use.
    KQ_LOG_ERROR("GetEncryptedToken: the token is not printable ASCII");
    if (for_caller) describe_failed_call("GetEncryptedToken", address, "the token is not printable ASCII");
    return ERR_UPDATE_TOKEN;
  }
  // The expiry is measured in wall-clock seconds, so a token with a lifetime of 3600 obtained at T
  // expires at T+3600.
  const int64_t expires_time = now_seconds() + reply.expires_in();
  cfg->set_token_state(reply.encrypted_token(), reply.expires_in(), expires_time);
  KQ_LOG_INFO("update_encrypted_token, encrypted_token_expires_in: " << reply.expires_in()
                                                                     << ", encrypted_token_expires_time: "
                                                                     << expires_time);
  return 0;
}

void start_update_encryped_token() {
  static std::once_flag started;
  std::call_once(started, [] { start_library_thread([] { func_update_encryped_token(); }); });
}

void func_update_encryped_token() {
  CConfig* cfg = get_config();
  for (;;) {
    // The first check comes one second after start, and the loop never ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    TokenState tok = cfg->token_state();
    // Taken before the exchange: a refusal reported while it runs asks for
    // the next one instead of being cleared with this one's result.
    const bool asked = cfg->token_refresh_needed.exchange(false);
    // With expires_in 3600 and expires_time T+3600, renewal begins once at most 1800 seconds
    // remain, so from T+1800 on, at the first one-second check.
    if (asked || tok.expires_time - now_seconds() <= tok.expires_in / 2) {
      if (get_encrypted_token(TokenExchange::kRenewal) != 0) cfg->token_refresh_needed.store(true);
    }
  }
}

}  // namespace kq
