/*
 * Checks that generated version-4 UUIDs have the canonical lowercase text form and don't repeat,
 * and that MD5 digests match known vectors. Also checks that hashing a text whole, in pieces or
 * from a file gives the same digest.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>

#include "core/md5.h"
#include "core/uuid.h"

namespace {

TEST(Uuid, CanonicalVersion4Text) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string s = sole::uuid4().str();
    ASSERT_EQ(s.size(), 36u);
    // Hyphens split the 36 characters into groups of 8-4-4-4-12.
    for (int pos : {8, 13, 18, 23}) EXPECT_EQ(s[pos], '-');
    EXPECT_EQ(s[14], '4');
    // The variant digit 8, 9, a or b has its top two bits set to 10.
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;
    for (size_t k = 0; k < s.size(); ++k)
      if (s[k] != '-') {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(s[k])) && !std::isupper(s[k])) << s;
      }
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Md5, Rfc1321TestSuite) {
  const std::pair<const char*, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : suite) EXPECT_EQ(MD5(std::string(text)).toString(), digest) << text;
}

TEST(Md5, IncrementalAndStreamedDigestsAgree) {
  std::string text(5000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 31);
  MD5 whole(text);
  MD5 parts;
  // 5000 = 64 × 77 + 72, so the 77-byte pieces straddle MD5's 64-byte blocks and the last piece is
  // shorter.
  for (size_t i = 0; i < text.size(); i += 77) parts.update(text.substr(i, 77));
  EXPECT_EQ(parts.toString(), whole.toString());
  EXPECT_EQ(whole.toString(), whole.toString());  // finalised once

  std::string path = ::testing::TempDir() + "md5_input.bin";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read back.
  std::ofstream(path, std::ios::binary) << text;
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(MD5(in).toString(), whole.toString());
  std::remove(path.c_str());
}

}  // namespace
