// The replay record: one tick or one bar of history as the replay hands it
// on, and the fixed 604-byte form in which the replay cache stores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kqdef.h"

namespace kq {

enum RecordKind : uint8_t { kTickRecord = 0, kBarRecord = 1 };

struct ReplayRecord {
  uint8_t kind;
  union {
    BackTestTick tick;
    Bar bar;
  };
  // A tick's created_at, a bar's eob (UTC seconds).
  double time() const { return kind == kTickRecord ? tick.created_at : bar.eob; }
  const char* symbol() const { return kind == kTickRecord ? tick.symbol : bar.symbol; }
};

// A time a protobuf Timestamp can hold (years 1 to 9999), as every recorded
// time once was. The replay turns times into whole seconds and into ten
// thousandths of a second, which holds only for such times (NaN fails too).
inline bool record_time_valid(double t) { return t >= -62135596800.0 && t < 253402300800.0; }

// The records of one park (or one group of it) in time order.
using QList = std::vector<ReplayRecord>;

// File form: the kind byte, the BackTestTick (272 bytes) or the Bar (104
// bytes), zeros up to 604 bytes.
constexpr size_t kFileRecordSize = 604;
constexpr size_t kFileTickBytes = 1 + sizeof(BackTestTick);
constexpr size_t kFileBarBytes = 1 + sizeof(Bar);
static_assert(sizeof(BackTestTick) == 272 && sizeof(Bar) == 104, "the cache file's record layout");

inline void record_to_file(const ReplayRecord& r, char* out) {
  std::memset(out, 0, kFileRecordSize);
  out[0] = static_cast<char>(r.kind);
  if (r.kind == kTickRecord) {
    std::memcpy(out + 1, &r.tick, sizeof r.tick);
  } else {
    std::memcpy(out + 1, &r.bar, sizeof r.bar);
  }
}

// Reads a record of a validated file (aligned copies: the structs sit at
// offset 1 in the file).
inline void record_from_file(const char* in, ReplayRecord& r) {
  r.kind = static_cast<uint8_t>(in[0]);
  if (r.kind == kTickRecord) {
    std::memcpy(&r.tick, in + 1, sizeof r.tick);
  } else {
    std::memcpy(&r.bar, in + 1, sizeof r.bar);
  }
}

}  // namespace kq
