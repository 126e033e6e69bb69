/*
 * Draws two random 64-bit halves, stamps the version and variant bits, and prints them as
 * 8-4-4-4-12 lower-case hex.
 */
#include "core/uuid.h"

#include <cstdio>
#include <random>

namespace sole {

uuid uuid4() {
  std::random_device rd;  // a fresh device per call: no shared state between threads
  std::uniform_int_distribution<uint64_t> dist;
  uuid u;
  // Bits 12..15 become 4, the version digit that opens the third group.
  u.ab = (dist(rd) & ~0xF000ULL) | 0x4000ULL;
  // The top two bits become 10, the variant.
  u.cd = (dist(rd) & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  return u;
}

std::string uuid::str() const {
  char buf[40];
  snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(ab >> 32),
           static_cast<unsigned>((ab >> 16) & 0xFFFF), static_cast<unsigned>(ab & 0xFFFF),
           static_cast<unsigned>(cd >> 48), static_cast<unsigned long long>(cd & 0xFFFFFFFFFFFFULL));
  return buf;
}

}  // namespace sole
