// MD5 digests (RFC 1321) as lower-case hexadecimal; names the backtest cache files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

// Accumulates bytes through the update overloads and exposes the resulting 128-bit digest either
// as raw bytes or as text.
class MD5 {
 public:
  MD5() { reset(); }
  explicit MD5(const std::string& text);
  MD5(const void* data, size_t length);
  explicit MD5(std::ifstream& in);

  void update(const unsigned char* data, size_t length);
  void update(const void* data, size_t length) { update(static_cast<const unsigned char*>(data), length); }
  // Both convenience overloads end in the unsigned char overload, so a string is hashed exactly
  // like the same bytes passed as a buffer.
  void update(const std::string& text) { update(text.data(), text.size()); }
  void update(std::ifstream& in);

  const unsigned char* digest();
  std::string toString();
  void reset();

 private:
  void transform(const unsigned char block[64]);
  void finalize();

  uint32_t state_[4];
  uint32_t count_[2];  // bits processed, low word first
  // Input waits here until a whole 64-byte block is gathered for transform.
  unsigned char buffer_[64];
  // Sixteen bytes, so toString gives 32 hex characters.
  unsigned char digest_[16];
  bool finished_ = false;
};
