// The C boundary: the one entry every kqi_ function goes through, the rule
// for every other catch-all of the library, and the argument checks the
// protobuf-bytes entry points share.
#pragma once

#include <cxxabi.h>

#include <exception>
#include <new>
#include <type_traits>

#include "core/errors.h"
#include "core/fork_guard.h"
#include "core/logging.h"
#include "core/thread_cancel.h"

// A catch-all that lets glibc's forced unwind through. pthread_cancel and
// pthread_exit unwind the thread with abi::__forced_unwind; a handler that
// swallows it makes glibc abort the process ("FATAL: exception not
// rethrown"). Every catch-all of the library outside this file is spelt
//   try { ... } KQ_CATCH_ALL { ... }
// and never sits in a noexcept function, which could not pass the unwind on
// either (the compiler warns). A noexcept helper that only guards against
// running out of memory catches std::exception instead and reaches no
// cancellation point (no wait, sleep, file or socket call).
#define KQ_CATCH_ALL                    \
  catch (const abi::__forced_unwind&) { \
    throw;                              \
  }                                     \
  catch (...)

namespace kq {

// What an entry point does with the calling thread's extended error message
// before its body runs. Most clear it; getters and setters that must not
// hide the explanation of the call before them keep it.
enum class EntryMessage { ClearMessage, KeepMessage };

// The fallback of an entry point that returns nothing.
struct NoResult {};
inline constexpr NoResult kNoResult{};

// Logs an exception that ended an entry point under the entry's name and,
// when `explain`, puts "<function>: <what>" into the extended error message.
void report_entry_exception(const char* function, bool explain, const char* what) noexcept;

// The body of an entry point. An exception the body throws ends here as
// `fallback`, the entry's code for a failure without one of its own; a
// forced unwind passes on to the thread's start, running the destructors of
// the frames it leaves (an RAII guard inside the body still frees what it
// holds).
template <class Fallback, class Body>
auto guarded_body(const char* function, EntryMessage message, Fallback fallback, Body&& body) -> decltype(body()) {
  using Result = decltype(body());
  const bool clear = message == EntryMessage::ClearMessage;
  if (clear) zero_ext_errormsg_buf();
  try {
    return body();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (const std::bad_alloc&) {
    report_entry_exception(function, clear, "out of memory");
  } catch (const std::exception& e) {
    report_entry_exception(function, clear, e.what());
  } catch (...) {
    report_entry_exception(function, clear, "unknown exception");
  }
  if constexpr (std::is_void_v<Result>) {
    static_cast<void>(fallback);
    return;
  } else {
    return fallback;
  }
}

// An entry point that touches only the process's own settings and texts
// (setters, the version, error texts): its guarded body with thread
// cancellation held off (core/thread_cancel.h), so that a pthread_cancel of
// the calling thread acts only in the library's waits made for it or as the
// entry returns, once nothing of the library is left in flight on the stack.
template <class Fallback, class Body>
auto local_c_entry(const char* function, EntryMessage message, Fallback fallback, Body&& body)
    -> decltype(body()) {
  using Result = decltype(body());
  if constexpr (std::is_void_v<Result>) {
    {
      EntryCancelScope held;
      guarded_body(function, message, fallback, body);
    }
    act_on_held_off_cancel();
  } else {
    Result result = [&] {
      EntryCancelScope held;
      return guarded_body(function, message, fallback, body);
    }();
    act_on_held_off_cancel();
    return result;
  }
}

// In a forked child (core/fork_guard.h): 1030, with the extended error
// message saying that `function` cannot use the parent's session here
// (logged once per child). Otherwise 0.
int refuse_in_forked_child(const char* function);

// What an entry point that needs the session gives in a forked child
// (core/fork_guard.h): 1030 for a code, its fallback for any other result.
template <class Result, class Fallback>
Result refused_in_forked_child(const char* function, Fallback fallback) {
  const int code = refuse_in_forked_child(function);
  if constexpr (std::is_void_v<Result>) {
    static_cast<void>(fallback);
    static_cast<void>(code);
  } else if constexpr (std::is_same_v<Result, int>) {
    static_cast<void>(fallback);
    return code;
  } else {
    return fallback;
  }
}

// An entry point: as above, for a call that may use the session (the
// connections, the library's threads, the event queue and the state they
// share), which a forked child refuses at once (core/fork_guard.h).
template <class Fallback, class Body>
auto c_entry(const char* function, EntryMessage message, Fallback fallback, Body&& body) -> decltype(body()) {
  using Result = decltype(body());
  return local_c_entry(function, message, fallback, [&]() -> Result {
    if (in_forked_child()) return refused_in_forked_child<Result>(function, fallback);
    SessionCallScope scope;
    return body();
  });
}

// 1027 for arguments no query can work with: no place for the reply, a
// negative length, or a missing request that claims bytes.
inline int check_bytes_args(const void* request, int request_length, void** reply, int* reply_length) {
  if (reply == nullptr || reply_length == nullptr) return ERR_INVALID_PARAMETER;
  if (request_length < 0 || (request == nullptr && request_length > 0)) return ERR_INVALID_PARAMETER;
  return 0;
}

// The same for an entry point that takes a request and gives no reply.
inline int check_request_args(const void* request, int request_length) {
  if (request_length < 0 || (request == nullptr && request_length > 0)) return ERR_INVALID_PARAMETER;
  return 0;
}

}  // namespace kq

// The first statement of every kqi_ function:
//   KQ_API int kqi_x(...) { return KQ_C_ENTRY(ClearMessage, ERR_..., [&] { ... }); }
// names the function for the log (__func__ of the function it opens). An
// entry that touches only the process's own settings and texts, and so
// works in a forked child too, opens with KQ_LOCAL_C_ENTRY instead.
#define KQ_C_ENTRY(message, fallback, ...) \
  ::kq::c_entry(__func__, ::kq::EntryMessage::message, fallback, __VA_ARGS__)
#define KQ_LOCAL_C_ENTRY(message, fallback, ...) \
  ::kq::local_c_entry(__func__, ::kq::EntryMessage::message, fallback, __VA_ARGS__)
