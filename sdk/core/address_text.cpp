#include "core/address_text.h"

#include <cctype>

namespace kq {

namespace {

// True when a URL scheme and "://" begin at `pos`; `after` is then where the
// authority starts.
bool scheme_at(const std::string& text, size_t pos, size_t* after = nullptr) {
  if (pos >= text.size() || !std::isalpha(static_cast<unsigned char>(text[pos]))) return false;
  size_t i = pos + 1;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') break;
    ++i;
  }
  if (text.compare(i, 3, "://") != 0) return false;
  if (after) *after = i + 3;
  return true;
}

// One address of a list, redacted in place; what was cut goes to `cut`.
void redact_item(std::string& item, std::vector<std::string>* cut) {
  size_t host = 0;
  const bool has_scheme = scheme_at(item, 0, &host);
  if (has_scheme && item.compare(0, 4, "dns:") == 0) {
    // gRPC's "dns://[authority]/host:port": the target follows the authority.
    const size_t slash = item.find('/', host);
    host = slash == std::string::npos ? item.size() : slash + 1;
  }
  // Only a URL has a path that may hold an '@' of its own; a host:port
  // target has none, so there the last '@' before a query ends the user
  // information, whatever the password holds.
  size_t end = item.find_first_of(has_scheme ? "/?#" : "?#", host);
  if (end == std::string::npos) end = item.size();
  const size_t at = end > host ? item.rfind('@', end - 1) : std::string::npos;
  if (at != std::string::npos && at >= host) {
    if (cut && at > host) {
      const std::string user = item.substr(host, at - host);
      cut->push_back(user);
      const size_t colon = user.find(':');
      if (colon != std::string::npos && colon + 1 < user.size()) cut->push_back(user.substr(colon + 1));
    }
    item.erase(host, at + 1 - host);
  }
  const size_t query = item.find_first_of("?#", host);
  if (query != std::string::npos && query + 1 < item.size()) {
    if (cut) cut->push_back(item.substr(query + 1));
    item.replace(query + 1, std::string::npos, "***");
  }
}

std::string redact(const std::string& address, std::vector<std::string>* cut) {
  std::string out;
  size_t begin = 0;
  for (size_t comma = address.find(','); begin <= address.size(); comma = address.find(',', comma + 1)) {
    if (comma != std::string::npos && !scheme_at(address, comma + 1)) continue;
    const size_t end = comma == std::string::npos ? address.size() : comma;
    std::string item = address.substr(begin, end - begin);
    redact_item(item, cut);
    if (begin > 0) out += ',';
    out += item;
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  return out;
}

}  // namespace

std::string redact_address(const std::string& address) { return redact(address, nullptr); }

std::vector<std::string> address_secrets(const std::string& address) {
  std::vector<std::string> cut;
  redact(address, &cut);
  return cut;
}

}  // namespace kq
