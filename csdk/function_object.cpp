/*
 * Defines a garbage-collected heap type whose instances act as Python functions for the bridge:
 * each holds a FunctionSpec pointer, its parameter names, defaults and naming attributes, and is
 * called through vectorcall. A call goes to the spec's variadic handler with the raw arguments
 * when there is one; otherwise bind_arguments fills one borrowed value per parameter (positional
 * first, then keywords by name, then defaults for the trailing parameters) and the spec's impl
 * receives them. init_function_type must have succeeded before new_function creates any instance.
 * The objects each instance owns are listed once in kHeld, so traversal and clearing visit the
 * same members.
 */
#include "function_object.h"

#include <structmember.h>

#include <cstddef>
#include <cstring>

namespace cbridge {
namespace {

// The interpreter's wording for a wrong number of positional arguments.
void raise_argument_count(const char* name, Py_ssize_t min, Py_ssize_t max, Py_ssize_t given) {
  Py_ssize_t expected;
  const char* more_or_less;
  // Too few arguments reports the minimum and too many the maximum; with min 1, max 3 and 0 given
  // the text is "takes at least 1 positional argument (0 given)".
  if (given < min) {
    expected = min;
    more_or_less = "at least";
  } else {
    expected = max;
    more_or_less = "at most";
  }
  if (min == max) more_or_less = "exactly";
  PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", name, more_or_less,
               expected, expected == 1 ? "" : "s", given);
}

PyObject* function_vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  auto* f = reinterpret_cast<BridgeFunction*>(callable);
  const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
  // A variadic spec receives the unbound arguments and keyword names; nothing below checks or
  // binds them.
  if (f->spec->variadic) return f->spec->variadic(f, args, nargs, kwnames);
  // Large enough for every instance, because new_function rejects specs with more than kMaxParams
  // names.
  PyObject* values[kMaxParams];
  if (bind_arguments(f, args, nargs, kwnames, values) < 0) return nullptr;
  return f->spec->impl(f, values);
}

// Every object a function holds, for the collector.
PyObject* BridgeFunction::*const kHeld[] = {&BridgeFunction::params,  &BridgeFunction::defaults,
                                             &BridgeFunction::name,    &BridgeFunction::qualname,
                                             &BridgeFunction::module,  &BridgeFunction::doc,
                                             &BridgeFunction::globals, &BridgeFunction::closure,
                                             &BridgeFunction::dict};

int function_traverse(PyObject* o, visitproc visit, void* arg) {
  auto* f = reinterpret_cast<BridgeFunction*>(o);
  for (auto member : kHeld) Py_VISIT(f->*member);
  return 0;
}

int function_clear(PyObject* o) {
  auto* f = reinterpret_cast<BridgeFunction*>(o);
  for (auto member : kHeld) Py_CLEAR(f->*member);
  return 0;
}

void function_dealloc(PyObject* o) {
  PyTypeObject* type = Py_TYPE(o);
  // Untracked before clearing, so the collector never visits a half-cleared object.
  PyObject_GC_UnTrack(o);
  function_clear(o);
  PyObject_GC_Del(o);
  Py_DECREF(type);  // instances of a heap type hold their type
}

// As a Python function: looked up on an instance it becomes a bound method.
PyObject* function_descr_get(PyObject* self, PyObject* obj, PyObject*) {
  // Looked up on the class or with no instance, the function itself is returned unchanged.
  if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
  return PyMethod_New(self, obj);
}

PyObject* function_repr(PyObject* self) {
  auto* f = reinterpret_cast<BridgeFunction*>(self);
  return PyUnicode_FromFormat("<function %S at %p>", f->qualname, self);
}

PyMemberDef function_members[] = {
    {"__name__", T_OBJECT, offsetof(BridgeFunction, name), 0, nullptr},
    {"__qualname__", T_OBJECT, offsetof(BridgeFunction, qualname), 0, nullptr},
    {"__module__", T_OBJECT, offsetof(BridgeFunction, module), 0, nullptr},
    {"__doc__", T_OBJECT, offsetof(BridgeFunction, doc), 0, nullptr},
    {"__globals__", T_OBJECT, offsetof(BridgeFunction, globals), READONLY, nullptr},
    {"__defaults__", T_OBJECT, offsetof(BridgeFunction, defaults), READONLY, nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(BridgeFunction, dict), READONLY, nullptr},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(BridgeFunction, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyGetSetDef function_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyTypeObject* function_type = nullptr;

PyObject* split_params(const char* text) {
  PyObject* names = PyList_New(0);
  if (!names) return nullptr;
  const char* p = text;
  while (*p) {
    // Each comma-separated name becomes one entry; "a,b" gives ("a", "b") and an empty text gives
    // an empty tuple.
    const char* comma = std::strchr(p, ',');
    const size_t n = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
    PyObject* s = PyUnicode_FromStringAndSize(p, static_cast<Py_ssize_t>(n));
    if (!s) {
      Py_DECREF(names);
      return nullptr;
    }
    // Interned so that keyword names, usually interned too, match by identity in bind_arguments
    // without a string comparison.
    PyUnicode_InternInPlace(&s);
    const int rc = PyList_Append(names, s);
    Py_DECREF(s);
    if (rc < 0) {
      Py_DECREF(names);
      return nullptr;
    }
    p += n;
    if (*p == ',') ++p;
  }
  PyObject* tuple = PyList_AsTuple(names);
  Py_DECREF(names);
  return tuple;
}

}  // namespace

int init_function_type() {
  // A second call is a no-op once the type exists.
  if (function_type) return 0;
  PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(function_dealloc)},
                         {Py_tp_traverse, reinterpret_cast<void*>(function_traverse)},
                         {Py_tp_clear, reinterpret_cast<void*>(function_clear)},
                         {Py_tp_descr_get, reinterpret_cast<void*>(function_descr_get)},
                         {Py_tp_repr, reinterpret_cast<void*>(function_repr)},
                         {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
                         {Py_tp_members, function_members},
                         {Py_tp_getset, function_getset},
                         {0, nullptr}};
  // METHOD_DESCRIPTOR lets attribute calls on an instance skip building a bound method, matching
  // what function_descr_get produces.
  PyType_Spec spec = {"cbridge_function", sizeof(BridgeFunction), 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                          Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_IMMUTABLETYPE,
                      slots};
  function_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  return function_type ? 0 : -1;
}

PyObject* new_function(const FunctionSpec* spec, const char* qualname, const char* doc, PyObject* globals,
                       PyObject* closure, PyObject* defaults) {
  auto* f = PyObject_GC_New(BridgeFunction, function_type);
  if (!f) return nullptr;
  // Every member is set before the object is tracked, since traversal reads all of them.
  f->vectorcall = function_vectorcall;
  f->spec = spec;
  f->params = split_params(spec->params);
  f->defaults = Py_XNewRef(defaults);
  f->name = PyUnicode_InternFromString(spec->name);
  f->qualname = PyUnicode_FromString(qualname ? qualname : spec->name);
  f->module = PyUnicode_InternFromString("cbridge");
  f->doc = doc ? PyUnicode_FromString(doc) : Py_NewRef(Py_None);
  f->globals = Py_XNewRef(globals);
  f->closure = Py_XNewRef(closure);
  f->dict = nullptr;
  // Tracked before the failure checks so that Py_DECREF runs function_dealloc, whose Py_CLEAR
  // skips the members left null by a failed allocation.
  PyObject_GC_Track(f);
  auto* o = reinterpret_cast<PyObject*>(f);
  if (!f->params || !f->name || !f->qualname || !f->module || !f->doc) {
    Py_DECREF(o);
    return nullptr;
  }
  if (PyTuple_GET_SIZE(f->params) > kMaxParams) {
    PyErr_Format(PyExc_SystemError, "%s: too many parameters", spec->name);
    Py_DECREF(o);
    return nullptr;
  }
  return o;
}

int bind_arguments(BridgeFunction* f, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   PyObject** values) {
  const char* name = f->spec->name;
  const Py_ssize_t nparams = PyTuple_GET_SIZE(f->params);
  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  const Py_ssize_t ndefaults = f->defaults ? PyTuple_GET_SIZE(f->defaults) : 0;
  const Py_ssize_t required = nparams - ndefaults;

  // A function without parameters gets the interpreter's own wording for keywords and for extra
  // positional arguments.
  if (nparams == 0) {
    if (nkw > 0) {
      PyErr_Format(PyExc_TypeError, "%.200s() %s", name, "takes no keyword arguments");
      return -1;
    }
    if (nargs > 0) {
      PyErr_Format(PyExc_TypeError, "%.200s() %s (%zd given)", name, "takes no arguments", nargs);
      return -1;
    }
    return 0;
  }
  // With keywords present, too few positional arguments is not yet an error; a required parameter
  // still missing after the keywords is reported in the last loop.
  if (nargs > nparams || (nkw == 0 && nargs < required)) {
    raise_argument_count(name, required, nparams, nargs);
    return -1;
  }
  // Borrowed references into the caller's argument array; a null slot marks a parameter still
  // unfilled.
  for (Py_ssize_t i = 0; i < nparams; ++i) values[i] = i < nargs ? args[i] : nullptr;

  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    if (!PyUnicode_Check(key)) {
      PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", name);
      return -1;
    }
    Py_ssize_t found = -1;
    for (Py_ssize_t i = 0; i < nparams && found < 0; ++i) {
      PyObject* param = PyTuple_GET_ITEM(f->params, i);
      // The identity test settles interned names; the comparison is the fallback for equal strings
      // that are not the same object.
      if (param == key || PyUnicode_Compare(param, key) == 0) found = i;
    }
    // The comparison can fail with an exception set, which must not be reported as an unknown
    // keyword.
    if (PyErr_Occurred()) return -1;
    if (found < 0) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", name, key);
      return -1;
    }
    // A keyword naming a parameter already filled by position is a duplicate.
    if (found < nargs) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", name, key);
      return -1;
    }
    // Keyword values follow the positional ones in the vectorcall array, in the order of kwnames.
    values[found] = args[nargs + k];
  }
  for (Py_ssize_t i = 0; i < nparams; ++i) {
    if (values[i]) continue;
    // Defaults belong to the last parameters: with parameters (a, b, c) and defaults (x,),
    // required is 2 and c takes defaults[0].
    if (i >= required) {
      values[i] = PyTuple_GET_ITEM(f->defaults, i - required);
      continue;
    }
    // The first required parameter still empty ends binding, and its index is passed as the given
    // count.
    raise_argument_count(name, required, nparams, i);
    return -1;
  }
  return 0;
}

}  // namespace cbridge
