// What every fork holds of the library: the locks a child may need, held
// across the fork so that the child finds them free; and, while the process
// owns no session, the library calls in flight on other threads, which the
// fork lets end first, nested ones included.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/fork_guard.h"
#include "watchdog.h"

#if defined(__SANITIZE_THREAD__)
// A forked child inherits ThreadSanitizer's records of the parent's threads,
// which it does not have and so cannot join: each child's exit would report
// them all as leaked.
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0"; }
#endif

namespace {

using namespace std::chrono_literals;

// The child's exit code for `check`, run in a child forked now.
template <class Check>
int child_exit(Check&& check) {
  const pid_t child = fork();
  if (child == 0) {
    // A child that hangs dies instead, and the test fails.
    alarm(30);
    _exit(check() ? 0 : 3);
  }
  if (child < 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ForkGuard, ALockHeldAcrossForksIsFreeInTheChild) {
  static std::mutex lock;
  kq::hold_across_forks(lock);
  std::atomic<bool> held{false};
  std::thread holder([&] {
    std::lock_guard<std::mutex> guard(lock);
    held = true;
    // Long enough that the fork comes while it is held.
    std::this_thread::sleep_for(200ms);
  });
  ASSERT_TRUE(kqfake::wait_until([&] { return held.load(); }, 20s));
  EXPECT_EQ(child_exit([] {
              if (!lock.try_lock()) return false;
              lock.unlock();
              return true;
            }),
            0)
      << "the child found the lock held by a thread it does not have";
  holder.join();
}

// A library call in flight on another thread that opens a second one inside
// (a C++ function over a C one) while a fork waits for it: the inner one
// goes through, both end, and the child of this process, which owns no
// session, starts afresh.
TEST(ForkGuard, AForkWaitsForAnUnownedCallAndItsNestedOne) {
  ASSERT_FALSE(kq::fork_detail::g_owner.load()) << "the test process owns a session already";
  std::atomic<bool> inside{false}, forking{false};
  std::thread call([&] {
    kq::SessionCallScope outer;
    inside = true;
    while (!forking.load()) std::this_thread::yield();
    // The fork is waiting for this call by now, or soon.
    std::this_thread::sleep_for(100ms);
    kq::SessionCallScope inner;
  });
  ASSERT_TRUE(kqfake::wait_until([&] { return inside.load(); }, 20s));
  forking = true;
  const auto since = std::chrono::steady_clock::now();
  EXPECT_EQ(child_exit([] { return !kq::in_forked_child(); }), 0) << "the child was refused as if owned";
  // The fork's wait gives up after 10 s and refuses the child: a bound only
  // against that fault.
  EXPECT_LT(std::chrono::steady_clock::now() - since, 5s);
  call.join();
}

// Forks amid threads that keep entering and leaving library calls, nested
// ones included, each taking a lock held across forks and one that is not.
// Every child starts afresh and finds both locks free (the second only
// because the fork let the calls in flight end); it can make calls and
// fork in turn, its own child starting afresh too; and the parent's threads
// go on calling after the last fork.
TEST(ForkGuard, ForksAmidManyUnownedCallsLeaveNoCountOrLockBehind) {
  ASSERT_FALSE(kq::fork_detail::g_owner.load()) << "the test process owns a session already";
  static std::mutex lock, unregistered;
  kq::hold_across_forks(lock);
  constexpr int kThreads = 4;
  constexpr int kForks = 40;
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kThreads; ++i) {
    callers.emplace_back([&] {
      while (!stop.load()) {
        kq::SessionCallScope outer;
        std::lock_guard<std::mutex> first(unregistered);
        {
          std::lock_guard<std::mutex> second(lock);
          kq::SessionCallScope inner;
        }
        calls.fetch_add(1);
      }
    });
  }
  ASSERT_TRUE(kqfake::wait_until([&] { return calls.load() > 1000; }, 20s));
  int fresh = 0;
  // Up to the first that fails: a fault here costs each child the bound.
  for (int i = 0; i < kForks && fresh == i; ++i) {
    const int code = child_exit([] {
      if (kq::in_forked_child()) return false;
      for (std::mutex* m : {&lock, &unregistered}) {
        if (!m->try_lock()) return false;
        m->unlock();
      }
      kq::SessionCallScope own;
      return child_exit([] { return !kq::in_forked_child(); }) == 0;
    });
    if (code == 0) ++fresh;
  }
  EXPECT_EQ(fresh, kForks);
  const long before = calls.load();
  EXPECT_TRUE(kqfake::wait_until([&] { return calls.load() > before + 1000; }, 20s))
      << "the callers stopped after the forks";
  stop = true;
  for (auto& t : callers) t.join();
}

}  // namespace
