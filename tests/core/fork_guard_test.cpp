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

#include "core/fork_guard.h"
#include "watchdog.h"

namespace {

using namespace std::chrono_literals;

// The child's exit code for `check`, run in a child forked now.
template <class Check>
int child_exit(Check&& check) {
  const pid_t child = fork();
  if (child == 0) _exit(check() ? 0 : 3);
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

}  // namespace
