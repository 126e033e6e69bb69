// Fixed-width text copies: every cut terminates, nothing is written past the
// field, and a destination full of old bytes does not matter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "records/text_copy.h"

namespace {

struct CopyCase {
  const char* label;
  std::string src;
  std::string expected;
};

TEST(CopyText, CutsToWidthAndTerminatesOverOldBytes) {
  // A cut never splits a multi-byte sequence. Five ASCII bytes plus a three-byte sequence make
  // eight, over the seven allowed, so the whole sequence goes. Four plus three make seven and fit.
  const CopyCase cases[] = {
      {"fits", "abc", "abc"},
      {"exactly width - 1", "abcdefg", "abcdefg"},
      {"one too long", "abcdefgh", "abcdefg"},
      {"much longer", std::string(40, 'x'), std::string(7, 'x')},
      {"empty", "", ""},
      // "ab" + U+4E2D (3 bytes) + "cd": the character would be cut in half.
      {"no half character", "abcde\xE4\xB8\xAD" "cd", "abcde"},
      {"whole character fits", "abcd\xE4\xB8\xAD" "x", "abcd\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // field is followed by guard in one struct of char arrays, so a write past field lands in
    // guard, which must stay all 'Z'.
    struct {
      char field[8];
      char guard[8];
    } buf;
    std::memset(&buf, 'Z', sizeof buf);
    // The 8-byte field takes at most 7 text bytes plus a terminator, and every byte after the text
    // is zeroed.
    kq::copy_text(buf.field, c.src);
    EXPECT_EQ(std::string(buf.field), c.expected);
    for (size_t i = c.expected.size(); i < sizeof buf.field; ++i) EXPECT_EQ(buf.field[i], '\0') << i;
    EXPECT_EQ(std::string(buf.guard, 8), std::string(8, 'Z'));
  }
}

TEST(CopyText, FromCharPointerReadsNoFurtherThanNeeded) {
  char field[4];
  std::memset(field, 'Z', sizeof field);
  // A null source counts as an empty text.
  kq::copy_text(field, static_cast<const char*>(nullptr));
  EXPECT_STREQ(field, "");
  // Source not terminated within the first 4 bytes: no read beyond them.
  const char src[4] = {'a', 'b', 'c', 'd'};
  // A 4-byte field can use only 3 source bytes, so no more are read.
  kq::copy_text(field, src);
  EXPECT_STREQ(field, "abc");
}

TEST(TextOf, StopsAtArrayEndWhenUnterminated) {
  char field[4] = {'a', 'b', 'c', 'd'};
  // Without a terminator the text is the whole array. With one, it ends there.
  EXPECT_EQ(kq::text_of(field), "abcd");
  field[2] = '\0';
  EXPECT_EQ(kq::text_of(field), "ab");
}

TEST(StrcpyMax, TerminatesAndNeverWritesPastN) {
  struct Case {
    const char* label;
    int n;
    const char* src;
    std::string expected;  // the first n bytes after the call
  };
  const Case cases[] = {
      {"fits", 8, "abc", std::string("abc\0ZZZZ", 8)},
      {"cut", 4, "abcdefgh", std::string("abc\0", 4)},
      {"width one", 1, "abc", std::string("\0", 1)},
      {"null source", 3, nullptr, std::string("\0ZZ", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    // n counts the terminator. The call returns dest and never touches bytes at or past n, so n 4
    // over "abcdefgh" leaves "abc" and a terminator, and a null source writes only the terminator.
    EXPECT_EQ(kq::strcpy_max(buf, c.n, c.src), buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(c.n)), c.expected);
    EXPECT_EQ(std::string(buf + c.n, sizeof buf - static_cast<size_t>(c.n)),
              std::string(sizeof buf - static_cast<size_t>(c.n), 'Z'));
  }
  char buf[2] = {'Z', 'Z'};
  // An n of zero or below writes nothing at all.
  kq::strcpy_max(buf, 0, "abc");
  kq::strcpy_max(buf, -5, "abc");
  EXPECT_EQ(buf[0], 'Z');
}

TEST(StringToChar, FirstByteOrZero) {
  // The result is the first byte of the text, or '\0' for an empty one.
  EXPECT_EQ(kq::string_to_char("B"), 'B');
  EXPECT_EQ(kq::string_to_char("Sell"), 'S');
  EXPECT_EQ(kq::string_to_char(""), '\0');
}

}  // namespace
