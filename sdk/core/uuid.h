// Random version-4 UUIDs (RFC 4122) in canonical lower-case text.
#pragma once

#include <cstdint>
#include <string>

namespace sole {

struct uuid {
  uint64_t ab = 0;  // high half
  uint64_t cd = 0;  // low half
  std::string str() const;
  bool operator==(const uuid& o) const { return ab == o.ab && cd == o.cd; }
  bool operator!=(const uuid& o) const { return !(*this == o); }
  bool operator<(const uuid& o) const { return ab < o.ab || (ab == o.ab && cd < o.cd); }
};

uuid uuid4();

}  // namespace sole
