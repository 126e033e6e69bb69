// The trading functions' list splitting, in one place: the comma lists of
// account ids, symbols and keys, and the "|"/"=" text of kqi_set_mfp.
// (To be folded into the project's one comma-list splitter once it exists.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kq {

// The pieces of `text` at `sep`, a run of separators counting as one: a
// leading or trailing run still yields an empty first or last piece
// ("=v" gives "", "v"; "a==b" gives "a", "b").
inline std::vector<std::string_view> split_compressed(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t pos = text.find(sep, start);
    if (pos == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, pos - start));
    while (pos < text.size() && text[pos] == sep) ++pos;
    start = pos;
  }
}

// The non-empty items of a comma list, in order; NULL gives none.
inline std::vector<std::string> comma_items(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  for (std::string_view item : split_compressed(text, ','))
    if (!item.empty()) out.emplace_back(item);
  return out;
}

}  // namespace kq
