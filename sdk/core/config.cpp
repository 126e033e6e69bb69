#include "core/config.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/address_text.h"
#include "core/errors.h"
#include "core/text.h"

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

int CConfig::check_text(SettingCheck check, const char* value) {
  if (!value) return -1;
  switch (check) {
    case SettingCheck::kHeaderValue:
      // A byte gRPC cannot send would abort the process at the first call.
      return is_metadata_value(value) ? 0 : ERR_INVALID_PARAMETER;
    case SettingCheck::kAccessCode:
      return std::strlen(value) == 7 && is_metadata_value(value) ? 0 : ERR_INVALID_PARAMETER;
    case SettingCheck::kKeepIfEmpty:
      return *value ? 0 : -1;
    default:
      return 0;
  }
}

int32_t CConfig::adjust_number(SettingCheck check, int32_t value) {
  if (check == SettingCheck::kThreadCount) return value < 1 ? 1 : (value > 32 ? 32 : value);
  return value;
}

void CConfig::after_set(Setting id) {
  if (id == Setting::token) bearer_token = "bearer " + token;
  if (id == Setting::discovery_addr) addr_query_ok.store(false, std::memory_order_release);
}

namespace {

void add_secret(std::vector<std::string>& out, const std::string& value, Secrecy secrecy) {
  if (secrecy == Secrecy::kSecret && !value.empty()) out.push_back(value);
  if (secrecy == Secrecy::kAddress)
    for (std::string& piece : address_secrets(value)) out.push_back(std::move(piece));
}
template <class T>
void add_secret(std::vector<std::string>&, const T&, Secrecy) {}

}  // namespace

std::string CConfig::without_secrets(std::string text) const {
  std::vector<std::string> secrets;
#define KQ_SECRET_VALUE(member, type, initial, check, secrecy) add_secret(secrets, member, Secrecy::secrecy);
  KQ_SETTINGS(KQ_SECRET_VALUE)
#undef KQ_SECRET_VALUE
  add_secret(secrets, token_state().encrypted_token, Secrecy::kSecret);
  // Secrets are looked for with the line breaks of both sides left out: a
  // server that wraps its text may cut a long token in two, and a PEM key
  // may come back with other line ends. Every byte of a match is cut, the
  // line breaks within it too, so secrets that overlap or contain one
  // another are cut whole.
  const auto is_break = [](char c) { return c == '\r' || c == '\n'; };
  std::string flat;                 // the text without its line breaks
  std::vector<size_t> flat_to_text;  // where each byte of `flat` is in `text`
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_break(text[i])) continue;
    flat += text[i];
    flat_to_text.push_back(i);
  }
  std::vector<bool> cut(text.size(), false);
  bool any = false;
  for (std::string secret : secrets) {
    secret.erase(std::remove_if(secret.begin(), secret.end(), is_break), secret.end());
    if (secret.empty()) continue;
    for (size_t at = flat.find(secret); at != std::string::npos; at = flat.find(secret, at + 1)) {
      std::fill(cut.begin() + static_cast<std::ptrdiff_t>(flat_to_text[at]),
                cut.begin() + static_cast<std::ptrdiff_t>(flat_to_text[at + secret.size() - 1] + 1), true);
      any = true;
    }
  }
  if (!any) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (!cut[i]) {
      out += text[i];
    } else if (i == 0 || !cut[i - 1]) {
      out += "***";
    }
  }
  return out;
}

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
