/*
 * Computes an MD5 digest over bytes fed in any number of pieces. reset sets the four state words
 * and zeroes the bit count; update gathers input into 64-byte blocks and hands each full block to
 * transform, which mixes it into the state. finalize pads the message and appends its bit length,
 * then writes the digest. digest and toString finalize only on their first call; later calls
 * return the same bytes.
 */
#include "core/md5.h"

#include <cstring>

namespace {

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
const unsigned char kPadding[64] = {0x80};
const char kHex[] = "0123456789abcdef";

}  // namespace

MD5::MD5(const std::string& text) : MD5() { update(text); }
MD5::MD5(const void* data, size_t length) : MD5() { update(data, length); }
MD5::MD5(std::ifstream& in) : MD5() { update(in); }

void MD5::reset() {
  finished_ = false;
  count_[0] = count_[1] = 0;
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  std::memset(buffer_, 0, sizeof buffer_);
  std::memset(digest_, 0, sizeof digest_);
}

void MD5::update(const unsigned char* data, size_t length) {
  // Bytes already buffered, taken from the bit count: 200 bits counted gives 25 bytes waiting in
  // buffer_.
  size_t index = (count_[0] >> 3) & 0x3F;
  // The bit count is one 64-bit value split over two words, so a carry out of count_[0] reaches
  // count_[1].
  uint64_t bits = (static_cast<uint64_t>(count_[1]) << 32 | count_[0]) + (static_cast<uint64_t>(length) << 3);
  count_[0] = static_cast<uint32_t>(bits);
  count_[1] = static_cast<uint32_t>(bits >> 32);
  size_t part = 64 - index;
  size_t i = 0;
  // Index 60 with 100 new bytes: 4 bytes complete the buffered block, bytes 4 to 67 go straight to
  // transform, and the last 32 are buffered at index 0.
  if (length >= part) {
    std::memcpy(buffer_ + index, data, part);
    transform(buffer_);
    for (i = part; i + 63 < length; i += 64) transform(data + i);
    index = 0;
  }
  std::memcpy(buffer_ + index, data + i, length - i);
}

void MD5::update(std::ifstream& in) {
  if (!in) return;
  char block[1024];
  // A final short read still counts through gcount; a stream failed on entry adds nothing.
  while (in) {
    in.read(block, sizeof block);
    std::streamsize got = in.gcount();
    if (got > 0) update(block, static_cast<size_t>(got));
  }
  in.close();
}

void MD5::transform(const unsigned char block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
           uint32_t(block[i * 4 + 3]) << 24;
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // Four rounds of 16 steps, each with its own mixing function and order of message words g.
    if (i < 16) { f = (b & c) | (~b & d); g = i; }
    else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
    else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
    else { f = c ^ (b | ~d); g = (7 * i) % 16; }
    // The four words rotate one place each step.
    uint32_t tmp = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kT[i] + m[g], kShift[i]);
    a = tmp;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void MD5::finalize() {
  // The length is captured before padding changes count_, low byte first.
  unsigned char bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<unsigned char>(count_[0] >> (8 * i));
    bits[i + 4] = static_cast<unsigned char>(count_[1] >> (8 * i));
  }
  size_t index = (count_[0] >> 3) & 0x3f;
  // Pads to 8 bytes short of a block end: index 55 gets 1 byte, index 56 gets 64. The padding is
  // 0x80 followed by zeros.
  size_t pad = index < 56 ? 56 - index : 120 - index;
  update(kPadding, pad);
  update(bits, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest_[i * 4 + j] = static_cast<unsigned char>(state_[i] >> (8 * j));
  finished_ = true;
}

const unsigned char* MD5::digest() {
  if (!finished_) finalize();
  return digest_;
}

std::string MD5::toString() {
  const unsigned char* d = digest();
  // Two lowercase hex digits per byte, high nibble first.
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    out[i * 2] = kHex[d[i] >> 4];
    out[i * 2 + 1] = kHex[d[i] & 15];
  }
  return out;
}
