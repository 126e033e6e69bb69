// Copies of texts into the fixed char arrays of the C records.
//
// Every copy into a record goes through copy_text, which takes the width from
// the array type: no call site passes a size, so none can pass a wrong one.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace kq {

// Core of every fixed-width copy: at most cap - 1 bytes of src, the rest of
// dst zeroed, so the text is terminated whatever dst held before and no byte
// of an older, longer text survives. A cut never splits a UTF-8 sequence when
// `utf8` is set (message strings are valid UTF-8 by the protobuf rules; half a
// character would make the whole field undecodable for Python users).
void copy_text_n(char* dst, size_t cap, const char* src, size_t len, bool utf8) noexcept;
// The same, writing only the copied bytes and the terminator; returns the
// number of bytes copied.
size_t copy_text_bounded(char* dst, size_t cap, const char* src, size_t len, bool utf8) noexcept;

template <size_t N>
inline void copy_text(char (&dst)[N], const std::string& src) noexcept {
  static_assert(N > 0, "a text field needs room for its terminator");
  copy_text_n(dst, N, src.data(), src.size(), true);
}

template <size_t N>
inline void copy_text(char (&dst)[N], const char* src) noexcept {
  static_assert(N > 0, "a text field needs room for its terminator");
  copy_text_n(dst, N, src, src ? strnlen(src, N) : 0, true);
}

// The text held by a record field, up to its terminator or the end of the
// array, whichever comes first: a caller-filled record need not be terminated.
template <size_t N>
inline std::string_view text_of(const char (&src)[N]) noexcept {
  return std::string_view(src, strnlen(src, N));
}

// Copies min(strlen(src), n - 1) bytes and terminates (the copy never relies
// on dst having been zeroed). Nothing is written when n <= 0; a NULL src
// gives the empty text. Bytes are copied as they are (no UTF-8 rule: src may
// be any caller's text). Result: dst.
char* strcpy_max(char* dst, int n, const char* src) noexcept;

// The first byte of s, or 0 when s is empty: the one-letter code fields.
inline char string_to_char(const std::string& s) noexcept { return s.empty() ? '\0' : s[0]; }

}  // namespace kq
