// The function objects of cbridge: every module function, utility, method and
// property function is one of these. They behave as plain Python functions do
// where callers can tell (a name, a qualified name, a module, module globals,
// binding `self` when stored in a class) while their bodies are C++.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace cbridge {

struct BridgeFunction;

// The body of a function with a fixed parameter list: `values` holds one
// object per parameter, bound and defaulted.
using FixedImpl = PyObject* (*)(BridgeFunction* self, PyObject* const* values);
// The body of a function that takes any arguments (the adapt_to_python3
// wrapper): the raw vectorcall arguments.
using VariadicImpl = PyObject* (*)(BridgeFunction* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames);

constexpr int kMaxParams = 16;

// What a function is, fixed at build time.
struct FunctionSpec {
  const char* name;    // __name__ and the name in argument errors
  const char* params;  // comma-separated parameter names ("" for none)
  FixedImpl impl = nullptr;
  VariadicImpl variadic = nullptr;
  // Conversion order: the i-th converted C argument takes Python parameter
  // order[i] - '0'; null for the parameters' own order.
  const char* order = nullptr;
};

struct BridgeFunction {
  PyObject_HEAD
  vectorcallfunc vectorcall;
  const FunctionSpec* spec;
  PyObject* params;    // tuple of interned parameter names
  PyObject* defaults;  // tuple for the trailing optional parameters, or null
  PyObject* name;
  PyObject* qualname;
  PyObject* module;
  PyObject* doc;
  PyObject* globals;
  PyObject* closure;  // what the body needs besides its arguments, or null
  PyObject* dict;
};

// Makes the type ready; once per process.
int init_function_type();

// A new function object. `qualname` null means the bare name; `doc` null
// means no docstring; `closure` and `defaults` may be null.
PyObject* new_function(const FunctionSpec* spec, const char* qualname, const char* doc, PyObject* globals,
                       PyObject* closure = nullptr, PyObject* defaults = nullptr);

// Binds vectorcall arguments to the parameters of `f`, with the interpreter's
// own error texts for wrong calls. On success `values` holds borrowed
// references (defaults included).
int bind_arguments(BridgeFunction* f, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   PyObject** values);

}  // namespace cbridge
