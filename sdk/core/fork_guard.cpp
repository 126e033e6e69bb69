#include "core/fork_guard.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace kq {

namespace fork_detail {

std::atomic<bool> g_owner{false};
std::atomic<bool> g_inherited{false};

namespace {

// The process that opened the session, for the refusal's text.
std::atomic<pid_t> g_owner_pid{0};
// Library calls in flight that began while the process owned nothing, and
// this thread's share of them (its own calls around a fork it makes).
std::atomic<int> g_unowned_calls{0};
thread_local int t_unowned_depth = 0;
// Forks between their prepare and their return.
std::atomic<int> g_forks_pending{0};

// The locks held across forks: each group in the order registered.
constexpr int kMaxHeldLocks = 8;
struct HeldLocks {
  std::atomic<std::mutex*> locks[kMaxHeldLocks] = {};
  std::atomic<int> count{0};
};
HeldLocks g_first;
HeldLocks g_last;

// The locks the fork in progress took, in order; the forking thread's.
thread_local std::mutex* t_taken[2 * kMaxHeldLocks];
thread_local int t_taken_count = 0;

void take(HeldLocks& group) {
  const int n = group.count.load();
  for (int i = 0; i < n && i < kMaxHeldLocks; ++i) {
    std::mutex* m = group.locks[i].load();
    if (!m) continue;  // registered this instant: not in use yet
    m->lock();
    t_taken[t_taken_count++] = m;
  }
}

void release_taken() {
  while (t_taken_count > 0) t_taken[--t_taken_count]->unlock();
}

// How long a fork waits for the calls in flight to leave. They are short,
// but the fork must not wait for one that is not: a child forked past the
// bound is refused as if the process had owned a session, which never
// hangs either.
constexpr int64_t kBarrierWaitNs = int64_t{10} * 1000 * 1000 * 1000;
constexpr long kPauseUs = 100;

int64_t monotonic_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// nanosleep is a cancellation point, and neither a fork's handler nor a
// scope's constructor may be unwound: the pause holds cancellation off.
void pause_briefly() {
  int state = PTHREAD_CANCEL_DISABLE;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
  const struct timespec step = {0, kPauseUs * 1000};
  nanosleep(&step, nullptr);
  pthread_setcancelstate(state, nullptr);
}

// Whether the child of the fork in progress starts afresh; the forking
// thread's, read by the child handler.
thread_local bool t_child_fresh = false;

void before_fork() {
  g_forks_pending.fetch_add(1);
  bool fresh = !g_owner.load();
  if (fresh) {
    // Unowned calls of other threads hold no lock for long; once they are
    // out, none of the library's locks is held by a thread the child will
    // not have.
    const int64_t since = monotonic_ns();
    while (g_unowned_calls.load() > t_unowned_depth) {
      if (g_owner.load() || monotonic_ns() - since >= kBarrierWaitNs) {
        fresh = false;
        break;
      }
      pause_briefly();
    }
  }
  t_child_fresh = fresh;
  t_taken_count = 0;
  take(g_first);
  take(g_last);
}

void after_fork_in_parent() {
  release_taken();
  g_forks_pending.fetch_sub(1);
}

void after_fork_in_child() {
  release_taken();
  g_forks_pending.store(0);
  g_unowned_calls.store(t_unowned_depth);
  // Owned by the time of the fork, whatever the wait saw: a session begun
  // meanwhile is the parent's too.
  if (!t_child_fresh || g_owner.load()) g_inherited.store(true);
}

// At load, before any thread of the library exists.
[[maybe_unused]] const int g_registered = pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child);

}  // namespace

void become_owner() noexcept {
  pid_t none = 0;
  g_owner_pid.compare_exchange_strong(none, ::getpid());
  g_owner.store(true);
}

void enter_unowned_call() noexcept {
  // A call inside one of this thread's (a C++ function over a C one): the
  // fork waits for the outer one, so the inner one must not wait for it.
  if (t_unowned_depth > 0) {
    g_unowned_calls.fetch_add(1);
    ++t_unowned_depth;
    return;
  }
  for (;;) {
    g_unowned_calls.fetch_add(1);
    if (g_forks_pending.load() == 0) break;
    // A fork is waiting for the calls in flight: this one begins after it.
    g_unowned_calls.fetch_sub(1);
    while (g_forks_pending.load() != 0) pause_briefly();
  }
  ++t_unowned_depth;
}

void leave_unowned_call() noexcept {
  --t_unowned_depth;
  g_unowned_calls.fetch_sub(1);
}

}  // namespace fork_detail

int session_owner_pid() noexcept { return fork_detail::g_owner_pid.load(); }

void hold_across_forks(std::mutex& lock, bool last) noexcept {
  fork_detail::HeldLocks& group = last ? fork_detail::g_last : fork_detail::g_first;
  // A slot is claimed before it is filled: a fork meanwhile skips it.
  const int i = group.count.fetch_add(1);
  if (i >= fork_detail::kMaxHeldLocks) return;
  group.locks[i].store(&lock);
}

}  // namespace kq
