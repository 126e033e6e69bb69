// The one C entry: exceptions become the entry's fallback code with an
// explanation, the extended error message is cleared or kept as the entry
// says, and glibc's forced unwind (pthread_cancel, pthread_exit) passes
// through to the thread's start instead of aborting the process.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "core/c_boundary.h"
#include "kqcsdk.h"

namespace {

int entry_that_throws(int which) {
  return KQ_C_ENTRY(ClearMessage, 1013, [&]() -> int {
    switch (which) {
      case 0: throw std::bad_alloc();
      case 1: throw std::runtime_error("bad reply");
      default: throw 7;
    }
  });
}

TEST(CEntry, AnExceptionBecomesTheFallbackCodeWithItsExplanation) {
  const struct {
    int which;
    const char* message;
  } cases[] = {
      {0, "entry_that_throws: out of memory"},
      {1, "entry_that_throws: bad reply"},
      {2, "entry_that_throws: unknown exception"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry_that_throws(c.which), 1013) << c.which;
    EXPECT_STREQ(kqi_get_ext_errormsg(), c.message);
  }
  // A void entry swallows it the same way; a keeping entry says nothing.
  kq::set_ext_errormsg("earlier");
  KQ_C_ENTRY(KeepMessage, kq::kNoResult, [] { throw std::runtime_error("x"); });
  EXPECT_STREQ(kqi_get_ext_errormsg(), "earlier");
}

TEST(CEntry, ClearsOrKeepsTheMessageBeforeTheBody) {
  kq::set_ext_errormsg("earlier");
  EXPECT_EQ(KQ_C_ENTRY(KeepMessage, -1, [] { return std::string(kqi_get_ext_errormsg()).size(); }), 7u);
  EXPECT_STREQ(kqi_get_ext_errormsg(), "earlier");
  EXPECT_EQ(KQ_C_ENTRY(ClearMessage, -1, [] { return 0; }), 0);
  EXPECT_STREQ(kqi_get_ext_errormsg(), "");
}

std::atomic<bool> g_guard_ran{false};
std::atomic<bool> g_inside{false};

struct Guard {
  ~Guard() { g_guard_ran.store(true); }
};

// Ends its thread from inside an entry: by pthread_exit, or by waiting in a
// cancellation point until pthread_cancel.
void* unwinding_thread(void* exit_itself) {
  const int rc = KQ_C_ENTRY(ClearMessage, -1, [&] {
    Guard guard;
    if (exit_itself) pthread_exit(nullptr);
    g_inside.store(true);
    for (;;) pause();
    return 0;
  });
  std::fprintf(stderr, "the entry returned %d instead of unwinding\n", rc);
  return reinterpret_cast<void*>(1);
}

// 0 when the thread unwound through the entry to its start.
int run_unwinding_thread(bool exit_itself) {
  g_guard_ran.store(false);
  g_inside.store(false);
  pthread_t t;
  if (pthread_create(&t, nullptr, &unwinding_thread, exit_itself ? &t : nullptr) != 0) return 10;
  if (!exit_itself) {
    while (!g_inside.load()) usleep(1000);
    pthread_cancel(t);
  }
  void* result = nullptr;
  pthread_join(t, &result);
  if (exit_itself ? result != nullptr : result != PTHREAD_CANCELED) return 11;
  return g_guard_ran.load() ? 0 : 12;
}

// In a child process: an abort there ("FATAL: exception not rethrown") is a
// failed expectation here, not a crashed test program.
TEST(CEntryDeathTest, AForcedUnwindPassesThrough) {
  EXPECT_EXIT(std::_Exit(run_unwinding_thread(true)), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::_Exit(run_unwinding_thread(false)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
