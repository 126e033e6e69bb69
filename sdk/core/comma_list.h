// The one splitter of the library's comma-separated lists (symbols, account
// ids, CTP fronts, bus URLs, ...) and of topic levels. Call sites differ
// only in what an empty item means to them, which they say explicitly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kq {

enum class EmptyItems {
  // Every separator ends an item: "a,,b" -> {"a", "", "b"}, "" -> {""}.
  Keep,
  // Only non-empty items: "a,,b," -> {"a", "b"}, "" -> {}.
  Drop,
};

// Splits `text` at every `sep`. Nothing else is special: blanks are part of
// the items, and the items joined with `sep` give `text` back when empty
// items are kept.
std::vector<std::string> split_list(std::string_view text, EmptyItems empty, char sep = ',');

}  // namespace kq
