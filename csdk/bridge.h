// One template turns a C function of libkq3-c into a module function body.
// The C signature says everything: each `const char*` is a text parameter, a
// `const void*` followed by an `int` is one serialized request, `int`,
// `double` and `bool` are numbers and truth values, a trailing `void**, int*`
// makes the pb query shape and a trailing `char**` the address shape;
// otherwise the return type picks the result (int, float, bytes or None).
// A new function of the C API is therefore one row of the function table.
//
// A request or reply in the signature also means a remote call: it is made
// without the interpreter lock, as are the other calls that may wait
// (listed in function_table.h; unlocked_call.h).
#pragma once

#include <array>
#include <cstddef>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "convert.h"
#include "function_object.h"
#include "unlocked_call.h"

namespace cbridge {

enum class Arg { Text, RequestBuffer, RequestLength, Int, Double, Bool, ReplyPointer, ReplyLength, Address, Bad };

template <typename T>
constexpr int type_tag() {
  if constexpr (std::is_same_v<T, const char*>) return 1;
  else if constexpr (std::is_same_v<T, const void*>) return 2;
  else if constexpr (std::is_same_v<T, int>) return 3;
  else if constexpr (std::is_same_v<T, double>) return 4;
  else if constexpr (std::is_same_v<T, bool>) return 5;
  else if constexpr (std::is_same_v<T, void**>) return 6;
  else if constexpr (std::is_same_v<T, int*>) return 7;
  else if constexpr (std::is_same_v<T, char**>) return 8;
  else return 0;
}

template <typename... A>
constexpr std::array<Arg, sizeof...(A)> plan_arguments() {
  constexpr int tags[] = {type_tag<A>()..., 0};
  std::array<Arg, sizeof...(A)> plan{};
  for (size_t i = 0; i < sizeof...(A); ++i) {
    const bool after_request = i > 0 && tags[i - 1] == 2;
    const bool after_reply = i > 0 && tags[i - 1] == 6;
    switch (tags[i]) {
      case 1: plan[i] = Arg::Text; break;
      case 2: plan[i] = tags[i + 1] == 3 ? Arg::RequestBuffer : Arg::Bad; break;
      case 3: plan[i] = after_request ? Arg::RequestLength : Arg::Int; break;
      case 4: plan[i] = Arg::Double; break;
      case 5: plan[i] = Arg::Bool; break;
      case 6: plan[i] = (i + 2 == sizeof...(A) && tags[i + 1] == 7) ? Arg::ReplyPointer : Arg::Bad; break;
      case 7: plan[i] = after_reply ? Arg::ReplyLength : Arg::Bad; break;
      case 8: plan[i] = i + 1 == sizeof...(A) ? Arg::Address : Arg::Bad; break;
      default: plan[i] = Arg::Bad; break;
    }
  }
  return plan;
}

constexpr bool takes_python_value(Arg a) {
  return a == Arg::Text || a == Arg::RequestBuffer || a == Arg::Int || a == Arg::Double || a == Arg::Bool;
}

// Number of comma-separated names in a parameter list ("" has none).
constexpr int count_params(const char* s) {
  if (!*s) return 0;
  int n = 1;
  for (; *s; ++s)
    if (*s == ',') ++n;
  return n;
}

template <auto Fn>
struct Bridge;

template <typename R, typename... A, R (*Fn)(A...)>
struct Bridge<Fn> {
  static constexpr size_t kArgs = sizeof...(A);
  static constexpr std::array<Arg, kArgs> kPlan = plan_arguments<A...>();

  static constexpr bool valid() {
    for (Arg a : kPlan)
      if (a == Arg::Bad) return false;
    return true;
  }
  static constexpr bool has(Arg which) {
    for (Arg a : kPlan)
      if (a == which) return true;
    return false;
  }
  static constexpr int python_params() {
    int n = 0;
    for (Arg a : kPlan)
      if (takes_python_value(a)) ++n;
    return n;
  }
  // The ordinal, among the arguments taken from Python, of C argument i.
  static constexpr int python_ordinal(size_t i) {
    int n = 0;
    for (size_t k = 0; k < i; ++k)
      if (takes_python_value(kPlan[k])) ++n;
    return n;
  }

  static constexpr bool kQuery = has(Arg::ReplyPointer);
  static constexpr bool kAddress = has(Arg::Address);
  static constexpr Blocking kBlocking = kListedBlocking<Fn> != Blocking::No ? kListedBlocking<Fn>
                                        : (kQuery || kAddress || has(Arg::RequestBuffer)) ? Blocking::Waits
                                                                                           : Blocking::No;
  static constexpr size_t buffers() {
    size_t n = 0;
    for (Arg a : kPlan)
      if (a == Arg::Text || a == Arg::RequestBuffer) ++n;
    return n;
  }
  static_assert(valid(), "a C parameter type the module cannot pass from Python");
  static_assert(!kWritesText<Fn> || kBlocking == Blocking::No, "a text writer is called with the lock held");
  static_assert(!(kQuery || kAddress) || std::is_same_v<R, int>, "reply shapes return an int status");
  static_assert(std::is_void_v<R> || std::is_integral_v<R> || std::is_same_v<R, double> ||
                    std::is_same_v<R, const char*>,
                "a C result type the module cannot return");

  using Values = std::tuple<std::decay_t<A>...>;

  struct Outputs {
    void* reply = nullptr;
    int reply_length = 0;
    char* address = nullptr;
    // The bytearray arguments pinned for the call; released by hand with the
    // lock held (no destructor: see UnlockedCall).
    Py_buffer pins[buffers() > 0 ? buffers() : 1];
    size_t pinned = 0;
    Py_buffer* next_pin() { return &pins[pinned]; }
    void keep_pin() {
      if (pins[pinned].obj) ++pinned;
    }
    void release_pins() {
      for (size_t i = 0; i < pinned; ++i) PyBuffer_Release(&pins[i]);
      pinned = 0;
    }
  };

  template <size_t I>
  static bool convert(Values& c, PyObject* const* py, const char* order, Outputs& out) {
    constexpr Arg kind = kPlan[I];
    if constexpr (takes_python_value(kind)) {
      const int ordinal = python_ordinal(I);
      PyObject* o = py[order ? order[ordinal] - '0' : ordinal];
      if constexpr (kind == Arg::Text) {
        const bool ok = to_text(o, &std::get<I>(c), out.next_pin());
        if (ok) out.keep_pin();
        return ok;
      } else if constexpr (kind == Arg::RequestBuffer) {
        const bool ok = to_request(o, &std::get<I>(c), &std::get<I + 1>(c), out.next_pin());
        if (ok) out.keep_pin();
        return ok;
      } else if constexpr (kind == Arg::Int) {
        return to_int(o, &std::get<I>(c));
      } else if constexpr (kind == Arg::Double) {
        return to_double(o, &std::get<I>(c));
      } else {
        return to_bool(o, &std::get<I>(c));
      }
    } else if constexpr (kind == Arg::ReplyPointer) {
      std::get<I>(c) = &out.reply;
    } else if constexpr (kind == Arg::ReplyLength) {
      std::get<I>(c) = &out.reply_length;
    } else if constexpr (kind == Arg::Address) {
      std::get<I>(c) = &out.address;
    }
    return true;
  }

  template <size_t... I>
  static bool convert_all([[maybe_unused]] Values& c, [[maybe_unused]] PyObject* const* py,
                          [[maybe_unused]] const char* order, [[maybe_unused]] Outputs& out,
                          std::index_sequence<I...>) {
    // Left to right, stopping at the first failure: the first bad argument
    // in C order is the one reported, and nothing is called.
    return (convert<I>(c, py, order, out) && ...);
  }

  // The C call: with the lock held, or for the kinds that may wait without
  // it. Nothing may throw here (the C API returns codes); only the forced
  // unwind of a thread that Python ends at exit passes, from reacquire().
  static auto call(Values& c, bool* ok) {
    *ok = true;
    if constexpr (kBlocking == Blocking::No && kWritesText<Fn>) {
      TextGuard guard(TextGuard::kLockHeld);
      if (!guard.held()) {
        // Ctrl-C during the wait: the setting stays as it was.
        *ok = false;
        if constexpr (!std::is_void_v<R>) return R{};
        else return;
      }
      return std::apply(Fn, c);
    } else if constexpr (kBlocking == Blocking::No) {
      return std::apply(Fn, c);
    } else {
      UnlockedCall unlocked(kBlocking);
      if (!unlocked.begin()) {
        *ok = false;
        if constexpr (!std::is_void_v<R>) return R{};
        else return;
      }
      unlocked.release();
      if constexpr (std::is_same_v<R, const char*>) {
        return call_for_text(c, unlocked, ok);
      } else if constexpr (std::is_void_v<R>) {
        std::apply(Fn, c);
        unlocked.reacquire();
        *ok = unlocked.end();
      } else {
        const R r = std::apply(Fn, c);
        unlocked.reacquire();
        *ok = unlocked.end();
        return r;
      }
    }
  }

  // A text result of a call that may wait points into the library's
  // settings (the token, the organisation code, which setting them again
  // frees) or into one buffer of its own that each such call clears first.
  // So the call and the copy of its text are one step under the texts'
  // mutex, which the calls that change those settings take too (TextGuard),
  // and all of it runs without the interpreter lock: no second call is made
  // with the lock held, whose wait would stop every Python thread (a stop
  // that cut the first one leaves discovery to be run again).
  static const char* call_for_text(Values& c, UnlockedCall& unlocked, bool* ok) {
    thread_local std::string copy;
    bool copied = true;
    {
      TextGuard guard(unlocked);
      // Unheld after Ctrl-C: the call is not made; it ends as the stop ends
      // the calls it cuts.
      const char* text = guard.held() ? std::apply(Fn, c) : "";
      try {
        copy.assign(text ? text : "");
      } catch (const std::bad_alloc&) {
        copied = false;
      }
    }
    unlocked.reacquire();
    *ok = unlocked.end();
    if (!*ok) return nullptr;
    if (!copied) {
      PyErr_NoMemory();
      *ok = false;
      return nullptr;
    }
    return copy.c_str();
  }

  static PyObject* impl(BridgeFunction* self, PyObject* const* py) {
    Values c{};
    Outputs out;
    if (!convert_all(c, py, self->spec->order, out, std::index_sequence_for<A...>{})) {
      out.release_pins();
      return nullptr;
    }
    bool ok = true;
    if constexpr (std::is_void_v<R>) {
      call(c, &ok);
      out.release_pins();
      if (!ok) return nullptr;
      Py_RETURN_NONE;
    } else {
      const R r = call(c, &ok);
      out.release_pins();
      if (!ok) return nullptr;
      // Replies and texts lie in the library's memory for this thread until
      // its next call: they are copied now, before any other C call here.
      if constexpr (kQuery) {
        return pb_query_result(r, const_cast<const void* const*>(&out.reply), &out.reply_length);
      } else if constexpr (kAddress) {
        return address_result(r, const_cast<const char* const*>(&out.address));
      } else if constexpr (std::is_same_v<R, const char*>) {
        return text_result(r);
      } else if constexpr (std::is_same_v<R, double>) {
        return PyFloat_FromDouble(r);
      } else if constexpr (std::is_signed_v<R>) {
        return PyLong_FromLongLong(static_cast<long long>(r));
      } else {
        return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(r));
      }
    }
  }
};

}  // namespace cbridge
