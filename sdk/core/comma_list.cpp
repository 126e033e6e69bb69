/*
 * Splits separated lists and trims them for logs; split_list and list_items both go through
 * split_list_any, which scans one item per pass and applies the empty-item policy.
 */
#include "core/comma_list.h"

namespace kq {

std::vector<std::string> split_list(std::string_view text, EmptyItems empty, char sep) {
  return split_list_any(text, empty, std::string_view(&sep, 1));
}

std::vector<std::string> split_list_any(std::string_view text, EmptyItems empty, std::string_view separators) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find_first_of(separators, start);
    // At the last item `end` is npos, so the substring runs to the end of the text.
    const std::string_view item = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (empty != EmptyItems::Drop || !item.empty()) items.emplace_back(item);
    if (end == std::string_view::npos) return items;
    start = end + 1;
    if (empty == EmptyItems::Compress) {
      // Skips the rest of a separator run; for "a,," start becomes 3, so the next pass keeps an
      // empty last item.
      const size_t next = text.find_first_not_of(separators, start);
      start = next == std::string_view::npos ? text.size() : next;
    }
  }
}

std::vector<std::string> list_items(const char* text, char sep) {
  if (!text) return {};
  return split_list(text, EmptyItems::Drop, sep);
}

std::string list_for_log(std::string_view list, size_t max_bytes, char sep) {
  if (list.size() <= max_bytes) return std::string(list);
  // The last separator at or before max_bytes; the cut ends just before it.
  size_t cut = list.rfind(sep, max_bytes);
  if (cut == std::string_view::npos || cut == 0) {
    cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(list[cut]) & 0xC0) == 0x80) --cut;
  }
  // Separators plus one counts every item of the whole list, empty ones too.
  size_t items = 1;
  for (char c : list)
    if (c == sep) ++items;
  std::string out(list.substr(0, cut));
  out += "... (";
  out += std::to_string(items);
  out += " items)";
  return out;
}

}  // namespace kq
