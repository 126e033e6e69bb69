// Converters of the fundamentals and reference-data records (kqfunddef.h)
// and the traits by which the area's containers find them.
//
// The shape of converters.h: each zeroes the whole record, fills it from the
// message, returns 0 and never throws. Texts are cut to fit their member and
// always terminated; dates are utc2strdate of the Timestamp's seconds (China
// time, empty for a missing Timestamp or seconds <= 0).
#pragma once

#include "kqdef.h"
#include "records/converters.h"
#include "records/fund_records.h"

#include "data.pb.h"

namespace kq {

#define KQ_DECLARE_FUND_CONVERTER(record, message, converter) \
  int converter(const message& msg, ::record& rec) noexcept;
KQ_FUND_RECORDS(KQ_DECLARE_FUND_CONVERTER)
#undef KQ_DECLARE_FUND_CONVERTER

// What the containers need to know of an element record: its message, its
// converter, and the hook that frees what a converted record owns (null
// when it owns nothing).
template <class Record>
struct RecordTraits;

#define KQ_FUND_RECORD_TRAITS(record, message, converter)                                  \
  template <>                                                                             \
  struct RecordTraits<::record> {                                                         \
    using Message = message;                                                              \
    static int convert(const Message& msg, ::record& rec) noexcept { return converter(msg, rec); } \
    static constexpr void (*release)(void*, int) noexcept = nullptr;                      \
  };
KQ_FUND_RECORDS(KQ_FUND_RECORD_TRAITS)
#undef KQ_FUND_RECORD_TRAITS

// Ticks own their order-queue blocks: an array of them frees the blocks on
// release.
template <>
struct RecordTraits<::Tick> {
  using Message = data::api::Tick;
  static int convert(const Message& msg, ::Tick& rec) noexcept { return copy_msg_to_tick(msg, rec); }
  static constexpr void (*release)(void*, int) noexcept = &free_order_queue_in_ticks;
};

}  // namespace kq
