// The record pool: memory given back is handed out again, what stays idle
// is bounded and goes back to the system when idle for long, and every
// holder of record memory (Tick queue blocks, DataArray elements, reply
// arenas) returns what it took.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data.pb.h"
#include "records/containers.h"
#include "records/converters.h"
#include "records/record_pool.h"
#include "records/record_pool_internal.h"
#include "records_fixtures.h"

namespace {

using kq::record_pool_stats;

TEST(RecordPool, GivenBackMemoryIsHandedOutAgain) {
  void* a = kq::record_pool_take(5000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
  EXPECT_GE(kq::record_pool_capacity(a), 5000u);
  std::memset(a, 0x5a, 5000);
  const auto before = record_pool_stats();
  kq::record_pool_give(a);
  // Any size of the same class gets the same span back, without the system.
  void* b = kq::record_pool_take(4999);
  EXPECT_EQ(b, a);
  const auto after = record_pool_stats();
  EXPECT_EQ(after.fresh, before.fresh);
  EXPECT_EQ(after.reused, before.reused + 1);
  // A size of another class does not take it.
  kq::record_pool_give(b);
  void* c = kq::record_pool_take(20000);
  EXPECT_NE(c, a);
  EXPECT_EQ(record_pool_stats().idle_spans, 1u);
  kq::record_pool_give(c);

  void* z = kq::record_pool_take_zeroed(5000);  // the dirty span again, zeroed
  EXPECT_EQ(z, a);
  std::vector<char> zeros(5000, 0);
  EXPECT_EQ(std::memcmp(z, zeros.data(), zeros.size()), 0);
  kq::record_pool_give(z);
  kq::record_pool_give(nullptr);
  EXPECT_EQ(kq::record_pool_take(size_t{1} << 62), nullptr);  // no class that large
}

TEST(RecordPool, IdleMemoryIsBoundedOldestFirst) {
  constexpr size_t kSpan = size_t{256} << 10;
  kq::set_record_pool_limits_for_tests(3 * kSpan + kSpan / 2, 0);
  std::vector<void*> spans;
  for (int i = 0; i < 5; ++i) spans.push_back(kq::record_pool_take(kSpan));
  for (void* p : spans) kq::record_pool_give(p);
  auto s = record_pool_stats();
  EXPECT_EQ(s.idle_spans, 3u);
  EXPECT_LE(s.idle_bytes, 3 * kSpan + kSpan / 2);
  EXPECT_EQ(s.released, 2u);
  EXPECT_EQ(s.used_bytes, 0u);
  // The most recently given back stay: the next takes get them, newest first.
  EXPECT_EQ(kq::record_pool_take(kSpan), spans[4]);
  EXPECT_EQ(kq::record_pool_take(kSpan), spans[3]);
  EXPECT_EQ(kq::record_pool_take(kSpan), spans[2]);
  EXPECT_EQ(record_pool_stats().idle_spans, 0u);

  // A span larger than the whole cap is never kept.
  void* big = kq::record_pool_take(4 * kSpan);
  kq::record_pool_give(big);
  EXPECT_EQ(record_pool_stats().idle_spans, 0u);

  // Lowering the cap gives back what is over it at once.
  for (int i = 2; i < 5; ++i) kq::record_pool_give(spans[static_cast<size_t>(i)]);
  kq::set_record_pool_limits_for_tests(kSpan + kSpan / 2, 0);
  EXPECT_EQ(record_pool_stats().idle_spans, 1u);
}

TEST(RecordPool, IdleSpansGoBackToTheSystemAfterTheIdleLimit) {
  kq::set_record_pool_limits_for_tests(0, 1000);
  void* a = kq::record_pool_take(1000);
  void* b = kq::record_pool_take(300000);
  kq::record_pool_give(a);
  const int64_t given = kq::record_pool_now_ms();
  kq::record_pool_give(b);
  kq::record_pool_trim(given);
  EXPECT_EQ(record_pool_stats().idle_spans, 2u);
  kq::record_pool_trim(given + 5000);
  auto s = record_pool_stats();
  EXPECT_EQ(s.idle_spans, 0u);
  EXPECT_EQ(s.idle_bytes, 0u);
  EXPECT_EQ(s.released, 2u);
  // What comes next is fresh from the system.
  void* c = kq::record_pool_take(1000);
  EXPECT_EQ(record_pool_stats().fresh, s.fresh + 1);
  kq::record_pool_give(c);
}

// What a query hands out: every byte it took is back in the pool after the
// caller's release(), and the next query of the same shape takes nothing
// from the system.
TEST(RecordPool, ReleasedContainersAndTicksReturnEverything) {
  auto fill = [] {
    auto* a = new kq::CDataArrayImp<Tick>(0);
    a->allocate(500);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(kq::copy_msg_to_tick(kqtest::filled_tick(1 + i % 10), a->data_[i]), 0);
    a->hook_ = &kq::free_order_queue_in_ticks;
    return a;
  };
  DataArray<Tick>* first = fill();
  const auto in_use = record_pool_stats();
  EXPECT_EQ(in_use.used_spans, 501u);  // the array and each tick's blocks
  EXPECT_EQ(first->at(499)->quotes[9].bid_q->volume_count, 10);
  first->release();
  const auto idle = record_pool_stats();
  EXPECT_EQ(idle.used_bytes, 0u);
  EXPECT_EQ(idle.used_spans, 0u);
  EXPECT_EQ(idle.idle_spans, 501u);

  DataArray<Tick>* second = fill();
  EXPECT_EQ(record_pool_stats().fresh, idle.fresh);
  second->release();
  EXPECT_EQ(record_pool_stats().used_bytes, 0u);

  // A Tick on its own (an event, kqi_current's records): its blocks go back
  // on the first release, the second does nothing.
  Tick t;
  ASSERT_EQ(kq::copy_msg_to_tick(kqtest::filled_tick(), t), 0);
  EXPECT_EQ(record_pool_stats().used_spans, 1u);
  kq::free_order_queue_in_tick(t);
  kq::free_order_queue_in_tick(t);
  EXPECT_EQ(record_pool_stats().used_spans, 0u);

  // A reply parsed on a pool arena gives its blocks back with the arena.
  {
    google::protobuf::Arena arena(kq::record_pool_arena_options());
    auto* ticks = google::protobuf::Arena::CreateMessage<data::api::Ticks>(&arena);
    for (int i = 0; i < 2000; ++i) *ticks->add_data() = kqtest::filled_tick();
    EXPECT_GT(record_pool_stats().used_bytes, size_t{1} << 20);
  }
  EXPECT_EQ(record_pool_stats().used_bytes, 0u);
}

#ifdef KQ_RECORDS_ASAN
// Pooled memory is kept, not freed: the sanitizer build still reports a
// record read after its container was released.
TEST(RecordPoolDeathTest, ReadAfterReleaseIsReportedUnderAddressSanitizer) {
  auto* a = new kq::CDataArrayImp<Bar>(0);
  a->allocate(10);
  volatile Bar* kept = a->data_ + 3;
  static_cast<DataArray<Bar>*>(a)->release();
  EXPECT_DEATH((void)kept->close, "use-after-poison");
}
#endif

}  // namespace
