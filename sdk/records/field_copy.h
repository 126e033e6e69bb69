// Field-level helpers shared by the converter sources (not for other areas).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <google/protobuf/stubs/common.h>
#include <google/protobuf/timestamp.pb.h>

#include "records/text_copy.h"

namespace kq {
namespace records {

// Market-data time: seconds + nanos / 1e9; an absent Timestamp reads 0.0.
inline double seconds_of(const google::protobuf::Timestamp& t) noexcept {
  return static_cast<double>(t.seconds()) + static_cast<double>(t.nanos()) / 1e9;
}

// A double truncated toward zero into 64 bits. A value the type cannot hold
// (NaN, infinities, beyond +-2^63) would be undefined behaviour to cast: NaN
// gives 0, the others the nearest end of the range. Records come from user
// code, so such values are possible.
inline int64_t truncate_to_i64(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Record time back into a Timestamp: whole seconds truncated toward zero,
// nanos the truncated remainder.
inline void set_seconds_and_nanos(google::protobuf::Timestamp* t, double v) noexcept {
  int64_t s = truncate_to_i64(v);
  bool in_range = std::isfinite(v) && std::fabs(v) < 9223372036854775807.0;
  double frac = in_range ? (v - static_cast<double>(s)) * 1e9 : 0.0;
  t->set_seconds(s);
  t->set_nanos(static_cast<int32_t>(frac));
}

// A record's text into a message string (up to its terminator or the end of
// the array). May throw std::bad_alloc.
template <size_t N>
inline void set_text(std::string* dst, const char (&src)[N]) {
  auto v = text_of(src);
  dst->assign(v.data(), v.size());
}

// set_text for a text that goes into a request: only when it is UTF-8,
// which protobuf needs to send it; false (the field untouched) otherwise.
// May throw std::bad_alloc.
template <size_t N>
inline bool set_request_text(std::string* dst, const char (&src)[N]) {
  auto v = text_of(src);
  if (!google::protobuf::internal::IsStructurallyValidUTF8(v.data(), static_cast<int>(v.size()))) return false;
  dst->assign(v.data(), v.size());
  return true;
}

}  // namespace records
}  // namespace kq
