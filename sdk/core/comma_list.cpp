#include "core/comma_list.h"

namespace kq {

std::vector<std::string> split_list(std::string_view text, EmptyItems empty, char sep) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(sep, start);
    const std::string_view item = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (empty == EmptyItems::Keep || !item.empty()) items.emplace_back(item);
    if (end == std::string_view::npos) return items;
    start = end + 1;
  }
}

}  // namespace kq
