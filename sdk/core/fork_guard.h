// The library in a forked child.
//
// The library's connections (its gRPC channels, the MQTT, bus and CTP
// clients), its threads and its event queue belong to the process that
// opened them. A child forked from that process holds copies of their
// sockets, locks and queued events, but none of the threads that serve
// them: gRPC's poller in the child would take the parent's replies off the
// shared socket, a lock a parent thread held at the fork is never let go,
// and the queued events are the parent's to handle. So in such a child a
// call that would use them is refused at once with 1030, and the library
// delivers nothing to the child's callbacks; the calls that touch only the
// process's own settings work as before.
//
// A process that has opened none of them yet is still free: its child
// starts afresh. While a process is in that state, a fork waits for the
// library calls in flight on other threads to leave (they are short: none
// has opened anything), so that the child finds no lock of the library
// held by a thread it does not have.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace kq {

namespace fork_detail {
extern std::atomic<bool> g_owner;
extern std::atomic<bool> g_inherited;
void become_owner() noexcept;
void enter_unowned_call() noexcept;
void leave_unowned_call() noexcept;
}  // namespace fork_detail

// Marks this process as the owner of the library's connections, threads and
// event queue. Called before the first of them is opened, started or
// posted to, and before a lock is taken that is then held while one is:
// a child forked from here on is refused. Costs one load once done.
inline void own_session() noexcept {
  if (!fork_detail::g_owner.load(std::memory_order_relaxed)) fork_detail::become_owner();
}

// True in a child forked from a process that owned a session (or from such
// a child): the calls that need the session are refused here
// (refuse_in_forked_child, core/c_boundary.h).
inline bool in_forked_child() noexcept { return fork_detail::g_inherited.load(std::memory_order_relaxed); }

// The process that opened the session, 0 while none did.
int session_owner_pid() noexcept;

// The scope of a library call that may take the library's locks. While the
// process owns no session, a fork waits for such scopes on other threads
// to end and holds new ones back until it is done; once it owns one, the
// scope costs a load.
class SessionCallScope {
 public:
  SessionCallScope() noexcept : counted_(!fork_detail::g_owner.load(std::memory_order_relaxed)) {
    if (counted_) fork_detail::enter_unowned_call();
  }
  ~SessionCallScope() {
    if (counted_) fork_detail::leave_unowned_call();
  }
  SessionCallScope(const SessionCallScope&) = delete;
  SessionCallScope& operator=(const SessionCallScope&) = delete;

 private:
  bool counted_;
};

// A lock that is held only briefly, with no wait under it, and that a child
// may need whatever its parent did (the log's; the record pool's, which
// releasing a container takes): every fork takes it just before and lets it
// go just after, in both processes, so the child finds it free and what it
// guards whole. Registered once, for the process's life; a few at most.
// They are taken in the order registered, those marked `last` after the
// others: a lock taken under another one comes after it.
void hold_across_forks(std::mutex& lock, bool last = false) noexcept;

// Starts a detached thread of the library's own: the process then owns a
// session. Throws what std::thread throws.
template <class... Args>
void start_library_thread(Args&&... args) {
  own_session();
  std::thread(std::forward<Args>(args)...).detach();
}

}  // namespace kq
