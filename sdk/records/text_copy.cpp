#include "records/text_copy.h"

namespace kq {

void copy_text_n(char* dst, size_t cap, const char* src, size_t len, bool utf8) noexcept {
  if (cap == 0) return;
  size_t n = copy_text_bounded(dst, cap, src, len, utf8);
  std::memset(dst + n, 0, cap - n);
}

size_t copy_text_bounded(char* dst, size_t cap, const char* src, size_t len, bool utf8) noexcept {
  if (cap == 0) return 0;
  size_t n = src ? (len < cap - 1 ? len : cap - 1) : 0;
  if (utf8 && n < len) {
    // src[n] is the first byte left out; while it continues a sequence, the
    // sequence's lead byte is inside the copy and must go too.
    size_t keep = n;
    while (keep > 0 && (static_cast<unsigned char>(src[keep]) & 0xC0) == 0x80) --keep;
    // A run longer than one character's tail is not UTF-8: cut by bytes.
    if (n - keep <= 3) n = keep;
  }
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
  return n;
}

char* strcpy_max(char* dst, int n, const char* src) noexcept {
  if (!dst || n <= 0) return dst;
  size_t cap = static_cast<size_t>(n);
  // Only the terminator is written past the text: a caller's n larger than
  // its buffer must not turn a short copy into an overflow.
  copy_text_bounded(dst, cap, src, src ? strnlen(src, cap) : 0, false);
  return dst;
}

}  // namespace kq
