// Proof that the sanitizer run is real: a block whose only pointer is hidden
// is reported by LeakSanitizer, and a released container leaves nothing.
#include <gtest/gtest.h>

#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "records/containers.h"
#include "records/converters.h"
#include "records_fixtures.h"

namespace {

TEST(LeakCheck, HiddenBlocksAreReportedReleasedOnesAreNot) {
  auto* a = new kq::CDataArrayImp<Tick>(0);
  a->allocate(2);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(kq::copy_msg_to_tick(kqtest::filled_tick(), a->data_[i]), 0);
  a->hook_ = &kq::free_order_queue_in_ticks;
  a->release();
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);

  // A Tick converted on a thread that has ended, its only pointer hidden
  // (LeakSanitizer does not see through the XOR, and the ended thread's
  // stack is no root): its blocks must be reported. Then restore and free.
  const uintptr_t key = 0x5a5a5a5a5a5a5a5aULL;
  uintptr_t hidden = 0;
  int rc = -1;
  std::thread([&] {
    Tick* t = new Tick;
    rc = kq::copy_msg_to_tick(kqtest::filled_tick(2), *t);
    hidden = reinterpret_cast<uintptr_t>(t) ^ key;
  }).join();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 1);
  Tick* t = reinterpret_cast<Tick*>(hidden ^ key);
  kq::free_order_queue_in_tick(*t);
  delete t;
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}

}  // namespace
