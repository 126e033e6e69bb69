// How Python values become the C arguments of libkq3-c and how its results
// come back. One function per C type; every module function goes through
// these, so a rule lives in exactly one place.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace cbridge {

// The module's dict and builtins, set once by the exec step.
extern PyObject* g_module_dict;
extern PyObject* g_builtins;

// The C call may run without the interpreter lock, while other threads run
// Python code: a `bytearray` argument is pinned for it (a buffer export, so
// resizing it raises BufferError meanwhile and its memory stays where the C
// function reads it). `pin->obj` is set when the view must be released,
// with the lock held, once the call has returned.
//
// A `bytes` or `bytearray` (or subclass instance) as a zero-terminated text,
// in place; anything else raises the TypeError of the bytes access, and a
// zero byte inside raises ValueError "embedded null byte", as CPython's own
// conversions do (the C function would see the text cut there).
bool to_text(PyObject* o, const char** out, Py_buffer* pin);
// A serialized request: len() first, then the bytes, zero bytes included.
bool to_request(PyObject* o, const void** out, int* length, Py_buffer* pin);
// A C int: an int by value (OverflowError outside the C range), anything
// else but a float through its type's __int__. A float raises TypeError, as
// CPython's integer parameters do: a volume of 100.9 is not silently 100.
bool to_int(PyObject* o, int* out);
bool to_double(PyObject* o, double* out);
// None, False and True directly; anything else by its truth test.
bool to_bool(PyObject* o, bool* out);

// Module global by name: the module's dict, then builtins; NameError when
// neither has it. Returns a new reference: Python code that runs while the
// value is used (an operand's __eq__, a handler) may rebind the global and
// drop the dict's reference.
PyObject* lookup_global(PyObject* name);
// The truth of `a <op> b`, -1 with an exception set.
int compare_truth(PyObject* a, PyObject* b, int op);

// Results.
PyObject* text_result(const char* text);  // bytes up to the zero byte
// (status, copy of the reply) when status == CSDK_OPERATE_SUCCESS, else
// (status, None); the reply is read only in the first case.
PyObject* pb_query_result(int status, const void* const* reply, const int* reply_length);
// The text when status == CSDK_OPERATE_SUCCESS, else None.
PyObject* address_result(int status, const char* const* address);

// Interned names the module looks up at each call.
struct Names {
  PyObject* CSDK_OPERATE_SUCCESS;
  PyObject* kqsdklogger;
  PyObject* IS_PY2;
  PyObject* platform;
  PyObject* py_kqi_strerror;
  PyObject* adapt_to_python3;
  PyObject* f;
  PyObject* data;
  PyObject* get;
  PyObject* encode;
  PyObject* decode;
  PyObject* ascii;
  PyObject* utf8;
  PyObject* debug;
  PyObject* format;
  PyObject* uname;
  PyObject* lower;
  PyObject* linux_;
  PyObject* windows;
  PyObject* str_;
  PyObject* repr_;
  PyObject* callback_context;
  PyObject* fmt_with_name;
  PyObject* fmt_without_name;
};
extern Names g_names;
int init_names();

}  // namespace cbridge
