// Thread cancellation (pthread_cancel) of a thread inside the library.
// Most of the library must not be unwound at whatever cancellation point a
// cancellation finds it in: gRPC's blocking call would leave its call, its
// completion queue and their metadata in flight on the stack it unwinds (the
// answer then lands in freed memory), and paho-mqtt, libnats and log4cplus
// hold locks of their own across their cancellation points. So cancellation
// is held off while the library runs and acts only where an unwind is
// clean: in the library's own waits made for it (the event queue's wait of
// kqi_run and kqi_poll, the pauses between tries and between connection
// attempts), when a C entry returns and when a remote call made outside one
// returns. The caller's own code that the library calls (the event
// callbacks) runs with the caller's own cancel state. The caller's state
// and type always come back as they were.
//
// Asynchronous cancellation (PTHREAD_CANCEL_ASYNCHRONOUS) is for code that
// calls no library at all; inside the library it acts at the same points as
// deferred cancellation.
#pragma once

#include <cxxabi.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__)
#define KQ_ASAN_UNWIND 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KQ_ASAN_UNWIND 1
#endif
#endif
#ifdef KQ_ASAN_UNWIND
#include <sanitizer/asan_interface.h>
#endif

namespace kq {

namespace cancel_detail {

// The cancel state of the code that called into the library on this thread
// (the innermost entry's caller), or kNoCaller outside any entry and inside
// a callback.
constexpr int kNoCaller = -1;
inline thread_local int t_caller_state = kNoCaller;

// Runs `act`, where a cancellation may start the thread's unwind. Under
// AddressSanitizer the stack is unpoisoned before the unwind goes on: glibc's
// forced unwind skips the epilogues that would unpoison the frames it
// leaves, and the thread's exit then runs into their stale redzones.
template <class Act>
auto unwind_point(Act&& act) -> decltype(act()) {
#ifdef KQ_ASAN_UNWIND
  try {
    return act();
  } catch (const abi::__forced_unwind&) {
    __asan_handle_no_return();
    throw;
  }
#else
  return act();
#endif
}

}  // namespace cancel_detail

// Held off for the life of the scope; the state before it comes back at its
// end, where a cancellation held off meanwhile acts at once if that state
// is asynchronous (hence the destructor may throw the unwind).
class CancelHeldOff {
 public:
  CancelHeldOff() noexcept { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_); }
  ~CancelHeldOff() noexcept(false) { pthread_setcancelstate(previous_, nullptr); }
  CancelHeldOff(const CancelHeldOff&) = delete;
  CancelHeldOff& operator=(const CancelHeldOff&) = delete;

 private:
  int previous_;
};

// The scope of a C entry: held off as above, and the state of the code that
// called in kept for the waits and callbacks inside (nested entries, from a
// callback, keep their own).
class EntryCancelScope {
 public:
  EntryCancelScope() noexcept : outer_(cancel_detail::t_caller_state) {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &caller_);
    cancel_detail::t_caller_state = caller_;
  }
  ~EntryCancelScope() noexcept(false) {
    cancel_detail::t_caller_state = outer_;
    pthread_setcancelstate(caller_, nullptr);
  }
  EntryCancelScope(const EntryCancelScope&) = delete;
  EntryCancelScope& operator=(const EntryCancelScope&) = delete;

 private:
  int caller_;
  int outer_;
};

// Code of the caller's that the library runs (an event callback): the
// caller's own cancel state and type while it runs, as if the library were
// not in between; an entry the callback makes is an entry of its own. Its
// constructor acts on a cancellation held off until then when the caller's
// cancellation is asynchronous.
class CallerCode {
 public:
  CallerCode() : outer_(cancel_detail::t_caller_state) {
    if (outer_ == cancel_detail::kNoCaller) return;
    pthread_setcancelstate(outer_, &state_);
    cancel_detail::t_caller_state = cancel_detail::kNoCaller;
  }
  ~CallerCode() {
    if (outer_ == cancel_detail::kNoCaller) return;
    cancel_detail::t_caller_state = outer_;
    pthread_setcancelstate(state_, nullptr);
  }
  CallerCode(const CallerCode&) = delete;
  CallerCode& operator=(const CallerCode&) = delete;

 private:
  int outer_;
  int state_ = PTHREAD_CANCEL_DISABLE;
};

// A cancellation held off until here acts now, unless the state here holds
// it off too (inside an entry, which acts on it as it returns).
inline void act_on_held_off_cancel() {
  cancel_detail::unwind_point([] { pthread_testcancel(); });
}

// Makes `call`, a blocking call into code that must not be unwound part way
// (gRPC), with cancellation held off; a cancellation that came meanwhile
// acts once it returned.
template <class Call>
auto held_off(Call&& call) -> decltype(call()) {
  auto result = [&] {
    CancelHeldOff held;
    return call();
  }();
  act_on_held_off_cancel();
  return result;
}

// Runs `wait`, a wait of the library's own whose frames, and its callers',
// unwind cleanly (whatever they hold, they hold through RAII), with the
// cancel state of the code that called into the library, deferred: a
// cancellation ends the thread there. Outside any entry the state is the
// caller's already and stays as it is.
template <class Wait>
auto cancellable_wait(Wait&& wait) -> decltype(wait()) {
  const int caller = cancel_detail::t_caller_state;
  if (caller == cancel_detail::kNoCaller) return cancel_detail::unwind_point(wait);
  struct Restore {
    int state = PTHREAD_CANCEL_DISABLE;
    int type = PTHREAD_CANCEL_DEFERRED;
    ~Restore() {
      pthread_setcancelstate(state, nullptr);
      pthread_setcanceltype(type, nullptr);
    }
  } restore;
  // Deferred before enabled: an asynchronous cancellation would act at
  // once, wherever the wait's caller is.
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &restore.type);
  pthread_setcancelstate(caller, &restore.state);
  return cancel_detail::unwind_point(wait);
}

// A point of the library's own where a cancellation held off acts, as in
// cancellable_wait: between steps whose frames unwind cleanly, so that a
// cancelled thread does not go on to the next step first.
inline void cancellation_point() {
  cancellable_wait([] { pthread_testcancel(); });
}

}  // namespace kq
