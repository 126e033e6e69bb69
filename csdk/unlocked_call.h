// C calls made without the interpreter lock. A remote call, a wait for a
// server, the run and poll loops may each take seconds or forever; other
// Python threads must run meanwhile, and Ctrl-C on the main thread must
// still end a run or a call that waits.
//
// The library keeps each calling thread's replies and error text apart, so
// a call needs the lock only before (converting its arguments) and after
// (copying its result): every Python object is touched with the lock held.
// Events delivered inside a call take the lock back for each delivery
// (callback_wrapper).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace cbridge {

enum class Blocking {
  No,        // returns at once; called with the lock held
  Waits,     // may wait: a remote call, a server, a lock a remote call holds
  Delivers,  // kqi_poll: events reach the handler inside it
  Runs,      // kqi_run, kqi_init: deliver events and may wait without end
};

// Which kind a C function is: a request or a reply in its signature makes it
// a remote call (bridge.h); the others are listed in function_table.h.
template <auto Fn>
inline constexpr Blocking kListedBlocking = Blocking::No;

// Whether a C function changes a setting whose text a text getter returns
// (listed in function_table.h).
template <auto Fn>
inline constexpr bool kWritesText = false;

// The texts that the getters of function_table.h return lie in the
// library's settings or in a buffer the getter clears first: a getter's call
// and the copy of its text, and every call that changes those settings, run
// under this one mutex, so a copy never reads a freed or cleared text. No
// thread waits for it with the interpreter lock held: a getter holds it
// while discovery runs.
class UnlockedCall;
class TextGuard {
 public:
  enum LockHeld { kLockHeld };
  // Without the interpreter lock, for a getter's call. Ctrl-C ends the wait
  // unheld when it ends the call: its stop ends the getter that holds the
  // mutex, but the call, made after it, would wait for discovery all over
  // again.
  explicit TextGuard(const UnlockedCall& call);
  // With the interpreter lock, which is let go while the mutex is busy. The
  // wait may last as long as discovery: on the main thread, signal handlers
  // run during it, as in time.sleep, and one that raises (Ctrl-C) ends it
  // unheld, with its exception set.
  explicit TextGuard(LockHeld);
  ~TextGuard();
  TextGuard(const TextGuard&) = delete;
  TextGuard& operator=(const TextGuard&) = delete;
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

// What a handler's SystemExit leaves for the call that delivered the event.
struct DeliveringCall {
  bool ends_run = false;
  PyObject* exit = nullptr;  // the first SystemExit, normalized (owned)
};

// The calling thread's delivering call, or null (callback_wrapper reads it).
DeliveringCall* current_delivering_call();

// One call of a Blocking kind other than No. With the lock held: begin(),
// then release() just before the C call; after it, reacquire() and end().
// Nothing here relies on a destructor: a thread that Python ends at exit is
// unwound from reacquire(), where no Python object may be touched.
class UnlockedCall {
 public:
  explicit UnlockedCall(Blocking kind) : kind_(kind) {}
  UnlockedCall(const UnlockedCall&) = delete;
  UnlockedCall& operator=(const UnlockedCall&) = delete;

  // False with an exception set: a signal handler that ran first raised.
  bool begin();
  void release();
  void reacquire();
  // False with an exception set: the handler's SystemExit, or Ctrl-C during
  // a run or a call that waits, or what a pending signal's handler raised.
  bool end();
  // Whether Ctrl-C ends this call: it is watched, or made inside a watched
  // call (a handler's call inside a run on the main thread).
  bool ends_on_ctrl_c() const { return watched_ || inside_watch_; }
  // Between release() and reacquire(): Ctrl-C has stopped the library during
  // this call (end() then raises KeyboardInterrupt, or the watched call
  // around it does).
  bool interrupted() const;

 private:
  Blocking kind_;
  PyThreadState* saved_ = nullptr;
  DeliveringCall delivering_;
  DeliveringCall* outer_ = nullptr;
  bool watched_ = false;  // Ctrl-C ends this call (unlocked_call.cpp)
  bool inside_watch_ = false;
};

}  // namespace cbridge
