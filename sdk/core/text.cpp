#include "core/text.h"

#include <boost/locale/encoding.hpp>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "core/c_boundary.h"
#include "kqcsdk.h"

namespace kq {

namespace {

constexpr size_t kConvBufferSize = 1024;

char* conversion_buffer() {
  static char* buf = new char[kConvBufferSize]();
  return buf;
}

const char* into_buffer(const std::string& s) {
  char* buf = conversion_buffer();
  size_t n = std::min(s.size(), kConvBufferSize - 1);
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
  return buf;
}

// The conversions go through iconv, whose open takes the C library's lock
// of its converters: one conversion at a time under a lock every fork holds
// across (core/fork_guard.h), so that a child never finds that lock held by
// a thread of the library it does not have.
std::mutex& conversion_lock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: threads convert while the process exits
  return *lock;
}
[[maybe_unused]] const bool g_conversion_lock_held = (hold_across_forks(conversion_lock()), true);

}  // namespace

std::string gbk_to_utf8(const char* text) {
  if (!text) return {};
  try {
    std::lock_guard<std::mutex> lock(conversion_lock());
    return boost::locale::conv::to_utf<char>(text, "GB2312", boost::locale::conv::skip);
  } KQ_CATCH_ALL {
    return {};
  }
}

std::string utf8_to_gbk(const char* text) {
  if (!text) return {};
  try {
    std::lock_guard<std::mutex> lock(conversion_lock());
    return boost::locale::conv::from_utf<char>(text, "GB2312", boost::locale::conv::skip);
  } KQ_CATCH_ALL {
    return {};
  }
}

bool is_gbk(const char* text) {
  if (!text) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    if (*p < 0x80) {
      ++p;
    } else if (*p >= 0x81 && *p <= 0xFE) {
      if (p[1] < 0x40 || p[1] > 0xFE) return false;  // also catches the terminator
      p += 2;
    } else {
      return false;
    }
  }
  return true;
}

bool is_utf8(const char* text) {
  if (!text) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    unsigned char c = *p++;
    int follow;
    if (c < 0x80) continue;
    if (c < 0xC0) return false;  // continuation byte where a lead byte belongs
    if (c <= 0xDF) follow = 1;
    else if (c <= 0xEF) follow = 2;
    else if (c <= 0xF7) follow = 3;
    else if (c <= 0xFB || c >= 0xFE) follow = 4;
    else follow = 5;
    for (int i = 0; i < follow; ++i, ++p)
      if ((*p & 0xC0) != 0x80) return false;  // the terminator fails here too
  }
  return true;
}

namespace {

// The length of the well-formed UTF-8 sequence at `p` (no overlong form,
// surrogate or code point above U+10FFFF) with its code point in `cp`, or 0
// for a malformed or cut-off one.
int decode_code_point(const unsigned char* p, const unsigned char* end, uint32_t& cp) {
  const unsigned char lead = *p;
  int follow;
  if (lead < 0x80) {
    cp = lead;
    follow = 0;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    cp = lead & 0x1F;
    follow = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    cp = lead & 0x0F;
    follow = 2;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    cp = lead & 0x07;
    follow = 3;
  } else {
    return 0;  // continuation byte, C0/C1 (always overlong) or F5-FF
  }
  if (end - p <= follow) return 0;
  for (int i = 1; i <= follow; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if ((follow == 2 && cp < 0x800) || (follow == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return follow + 1;
}

// Walks well-formed UTF-8, handing each code point to `accept`. False at the
// first malformed sequence or refused code point.
template <class Accept>
bool each_code_point(std::string_view text, Accept accept) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    uint32_t cp;
    const int n = decode_code_point(p, end, cp);
    if (n == 0 || !accept(cp)) return false;
    p += n;
  }
  return true;
}

}  // namespace

bool is_wellformed_utf8(std::string_view text) {
  return each_code_point(text, [](uint32_t) { return true; });
}

std::string utf8_with_replacements(std::string_view text) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    uint32_t cp;
    const int n = decode_code_point(p, end, cp);
    if (n > 0) {
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
      p += n;
    } else {
      out += kReplacement;
      ++p;
    }
  }
  return out;
}

std::string platform_text_utf8(std::string_view text) {
  if (is_wellformed_utf8(text)) return std::string(text);
  // is_gbk and the conversion read a C string: a text with a NUL inside is
  // not taken for GBK.
  const std::string owned(text);
  if (owned.find('\0') == std::string::npos && is_gbk(owned.c_str())) {
    std::string utf8 = gbk_to_utf8(owned.c_str());  // empty when the conversion cannot finish
    if (!utf8.empty()) return utf8;
  }
  return utf8_with_replacements(text);
}

namespace {

bool needs_escape(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

}  // namespace

bool has_line_breaking_control(std::string_view text) {
  for (unsigned char c : text)
    if (needs_escape(c)) return true;
  return false;
}

void append_one_line(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : text) {
    if (!needs_escape(c)) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
}

size_t utf8_head_length(const char* text, size_t size, size_t max_bytes) {
  if (size <= max_bytes) return size;
  size_t n = max_bytes;
  // Back to the first byte of the character the cut falls in (at most a
  // six-byte form's five continuation bytes).
  for (int i = 0; i < 5 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++i) --n;
  return n;
}

bool is_mqtt_utf8(std::string_view text) {
  return each_code_point(text, [](uint32_t cp) {
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return false;
    return !((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE);
  });
}

bool is_metadata_value(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace kq

KQ_API const char* kqi_gbk2utf(const char* text) {
  return KQ_LOCAL_C_ENTRY(KeepMessage, "", [&] {
    kq::conversion_buffer()[0] = '\0';
    return kq::into_buffer(kq::gbk_to_utf8(text));
  });
}

KQ_API const char* kqi_utf2gbk(const char* text) {
  return KQ_LOCAL_C_ENTRY(KeepMessage, "", [&] {
    kq::conversion_buffer()[0] = '\0';
    return kq::into_buffer(kq::utf8_to_gbk(text));
  });
}

KQ_API int kqi_is_str_gbk(const char* text) {
  return KQ_LOCAL_C_ENTRY(KeepMessage, 0, [&] { return kq::is_gbk(text) ? 1 : 0; });
}

KQ_API int kqi_is_str_utf8(const char* text) {
  return KQ_LOCAL_C_ENTRY(KeepMessage, 0, [&] { return kq::is_utf8(text) ? 1 : 0; });
}
