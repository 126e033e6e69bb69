// The one C entry: exceptions become the entry's fallback code with an
// explanation, the extended error message is cleared or kept as the entry
// says, and glibc's forced unwind (pthread_cancel, pthread_exit) passes
// through to the thread's start instead of aborting the process; a
// cancellation acts only in the library's own waits or as the entry returns.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/c_boundary.h"
#include "core/thread_cancel.h"
#include "kqcsdk.h"

namespace {

int entry_that_throws(int which) {
  return KQ_C_ENTRY(ClearMessage, 1013, [&]() -> int {
    switch (which) {
      case 0: throw std::bad_alloc();
      case 1: throw std::runtime_error("bad reply");
      case 3: {
        // Long enough that the message is cut, and cut inside a character
        // unless the cut looks for a boundary.
        std::string what;
        while (what.size() < 1100) what += "\xE8\xAE\xA2\xE5\x8D\x95";  // "订单"
        throw std::runtime_error(what);
      }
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
  // A long explanation is cut at a character's end, never emptied.
  EXPECT_EQ(entry_that_throws(3), 1013);
  const std::string cut = kqi_get_ext_errormsg();
  EXPECT_EQ(cut.rfind("entry_that_throws: \xE8\xAE\xA2", 0), 0u) << cut.substr(0, 40);
  EXPECT_GT(cut.size(), 1000u);
  EXPECT_EQ(kqi_is_str_utf8(cut.c_str()), 1);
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

int current_cancel_state() {
  int state = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
  pthread_setcancelstate(state, nullptr);
  return state;
}

int current_cancel_type() {
  int type = 0;
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &type);
  pthread_setcanceltype(type, nullptr);
  return type;
}

// Inside an entry the body runs with cancellation held off and a wait of
// the library's own with the caller's state, deferred; the caller gets its
// own state and type back exactly.
TEST(CEntry, HoldsCancellationOffAndGivesTheCallersStateBack) {
  const struct {
    int state;
    int type;
  } cases[] = {
      {PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DEFERRED},
      {PTHREAD_CANCEL_DISABLE, PTHREAD_CANCEL_DEFERRED},
      {PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_ASYNCHRONOUS},
      {PTHREAD_CANCEL_DISABLE, PTHREAD_CANCEL_ASYNCHRONOUS},
  };
  for (const auto& c : cases) {
    int in_body = -1, in_wait = -1, wait_type = -1, after_state = -1, after_type = -1;
    std::thread([&] {
      pthread_setcanceltype(c.type, nullptr);
      pthread_setcancelstate(c.state, nullptr);
      KQ_C_ENTRY(ClearMessage, -1, [&] {
        in_body = current_cancel_state();
        return kq::cancellable_wait([&] {
          in_wait = current_cancel_state();
          wait_type = current_cancel_type();
          return 0;
        });
      });
      after_state = current_cancel_state();
      after_type = current_cancel_type();
    }).join();
    SCOPED_TRACE(testing::Message() << "state " << c.state << ", type " << c.type);
    EXPECT_EQ(in_body, PTHREAD_CANCEL_DISABLE);
    EXPECT_EQ(in_wait, c.state);
    EXPECT_EQ(wait_type, PTHREAD_CANCEL_DEFERRED);
    EXPECT_EQ(after_state, c.state);
    EXPECT_EQ(after_type, c.type);
  }
}

std::atomic<bool> g_guard_ran{false};
std::atomic<bool> g_inside{false};
std::atomic<bool> g_cancel_sent{false};
std::atomic<bool> g_body_done{false};

struct Guard {
  ~Guard() { g_guard_ran.store(true); }
};

// How a thread inside an entry ends: by pthread_exit; cancelled while it
// waits in a wait of the library's own made for that (cancellable_wait);
// cancelled while the body works, through cancellation points of code
// underneath that must not act on it, which leaves the cancellation to the
// entry's return.
enum class Ending { kExitsItself, kCancelledInAWait, kCancelledWhileWorking };

void* unwinding_thread(void* arg) {
  const Ending ending = *static_cast<const Ending*>(arg);
  const int rc = KQ_C_ENTRY(ClearMessage, -1, [&] {
    Guard guard;
    switch (ending) {
      case Ending::kExitsItself:
        pthread_exit(nullptr);
      case Ending::kCancelledInAWait:
        g_inside.store(true);
        kq::cancellable_wait([] {
          for (;;) pause();
        });
        break;
      case Ending::kCancelledWhileWorking:
        g_inside.store(true);
        while (!g_cancel_sent.load()) usleep(1000);
        usleep(1000);
        g_body_done.store(true);
        break;
    }
    return 0;
  });
  std::fprintf(stderr, "the entry returned %d instead of unwinding\n", rc);
  return reinterpret_cast<void*>(1);
}

// 0 when the thread unwound through the entry to its start.
int run_unwinding_thread(Ending ending) {
  g_guard_ran.store(false);
  g_inside.store(false);
  pthread_t t;
  if (pthread_create(&t, nullptr, &unwinding_thread, &ending) != 0) return 10;
  if (ending != Ending::kExitsItself) {
    while (!g_inside.load()) usleep(1000);
    pthread_cancel(t);
    g_cancel_sent.store(true);
  }
  void* result = nullptr;
  pthread_join(t, &result);
  if (result != (ending == Ending::kExitsItself ? nullptr : PTHREAD_CANCELED)) return 11;
  if (ending == Ending::kCancelledWhileWorking && !g_body_done.load()) return 13;
  return g_guard_ran.load() ? 0 : 12;
}

// In a child process: an abort there ("FATAL: exception not rethrown") is a
// failed expectation here, not a crashed test program.
TEST(CEntryDeathTest, AForcedUnwindPassesThrough) {
  for (Ending ending : {Ending::kExitsItself, Ending::kCancelledInAWait, Ending::kCancelledWhileWorking})
    EXPECT_EXIT(std::_Exit(run_unwinding_thread(ending)), ::testing::ExitedWithCode(0), "")
        << static_cast<int>(ending);
}

}  // namespace
