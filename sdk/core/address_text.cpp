#include "core/address_text.h"

#include <algorithm>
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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with each "%XY" decoded, as a URI parser reads it.
std::string percent_decoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A credential as it was written, and as gRPC's texts quote it: a URI
// parser decodes "%40" to '@' and takes what follows a '?' or '#' for a
// query or fragment, so a message about the target shows the decoded text
// and only the part before those.
void add_piece(const std::string& piece, std::vector<std::string>& cut) {
  const auto add = [&cut](const std::string& p) {
    if (!p.empty() && std::find(cut.begin(), cut.end(), p) == cut.end()) cut.push_back(p);
  };
  for (const std::string& form : {piece, percent_decoded(piece)}) {
    add(form);
    add(form.substr(0, form.find_first_of("?#")));
  }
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
  // target has none, so there the last '@' ends the user information,
  // whatever the password holds. Nor does a '?' or '#' end it: passwords
  // hold them ("pa#ss"), and a query that holds an '@' is cut whole.
  size_t end = has_scheme ? item.find('/', host) : std::string::npos;
  if (end == std::string::npos) end = item.size();
  const size_t at = end > host ? item.rfind('@', end - 1) : std::string::npos;
  if (at != std::string::npos && at >= host) {
    if (cut && at > host) {
      const std::string user = item.substr(host, at - host);
      add_piece(user, *cut);
      const size_t colon = user.find(':');
      if (colon != std::string::npos && colon + 1 < user.size()) add_piece(user.substr(colon + 1), *cut);
    }
    item.erase(host, at + 1 - host);
  }
  const size_t query = item.find_first_of("?#", host);
  if (query != std::string::npos && query + 1 < item.size()) {
    if (cut) add_piece(item.substr(query + 1), *cut);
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
