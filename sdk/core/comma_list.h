// The one splitter of the library's comma-separated lists (symbols, account
// ids, CTP fronts, bus URLs, ...) and of topic levels. Call sites differ
// only in what an empty item means to them, which they say explicitly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kq {

constexpr size_t kLoggedListBytes = 512;

enum class EmptyItems {
  // Every separator ends an item: "a,,b" -> {"a", "", "b"}, "" -> {""}.
  Keep,
  // Only non-empty items: "a,,b," -> {"a", "b"}, "" -> {}.
  Drop,
  // A run of separators counts as one, but a leading or trailing run still
  // ends an empty first or last item: "a,,b" -> {"a", "b"}, ",a" -> {"", "a"},
  // "" -> {""}.
  Compress,
};

// Splits `text` at every `sep`. Nothing else is special: blanks are part of
// the items, and the items joined with `sep` give `text` back when empty
// items are kept.
std::vector<std::string> split_list(std::string_view text, EmptyItems empty, char sep = ',');
// The non-empty items of a list that may be missing (null gives none).
std::vector<std::string> list_items(const char* text, char sep = ',');

// The same where any byte of `separators` ends an item.
std::vector<std::string> split_list_any(std::string_view text, EmptyItems empty, std::string_view separators);

// A list as it goes into a log line: the list itself when it has at most
// `max_bytes` bytes, otherwise its leading whole items that fit (a single
// over-long item is cut without splitting a UTF-8 sequence) followed by
// "... (N items)" with the number of items of the whole list. One call with
// a huge list must not write megabytes of log.
std::string list_for_log(std::string_view list, size_t max_bytes = kLoggedListBytes, char sep = ',');

}  // namespace kq
