#include "core/config.h"

#include <cstdlib>

namespace kq {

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

void CConfig::set_token_state(const std::string& encrypted, int32_t expires_in, int64_t expires_time) {
  std::unique_lock<std::shared_mutex> lock(token_lock);
  encrypted_token = encrypted;
  bearer_encrypted_token = "bearer " + encrypted;
  encrypted_token_expires_in = expires_in;
  encrypted_token_expires_time = expires_time;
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

}  // namespace kq
