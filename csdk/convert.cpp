#include "convert.h"

#include <climits>
#include <cstring>

namespace cbridge {

PyObject* g_module_dict = nullptr;
PyObject* g_builtins = nullptr;
Names g_names = {};

namespace {

bool long_to_int(PyObject* o, int* out) {
  int overflow = 0;
  const long v = PyLong_AsLongAndOverflow(o, &overflow);
  if (v == -1 && PyErr_Occurred()) return false;
  if (overflow != 0 || v > INT_MAX || v < INT_MIN) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

namespace {

// The bytes of a `bytes` or `bytearray` (or subclass instance), in place.
bool bytes_of(PyObject* o, const char** data, Py_ssize_t* size, Py_buffer* pin) {
  pin->obj = nullptr;
  if (PyByteArray_Check(o)) {
    if (PyObject_GetBuffer(o, pin, PyBUF_SIMPLE) < 0) return false;
    // A bytearray's storage always ends in a zero byte, also when empty.
    *data = PyByteArray_AS_STRING(o);
    *size = PyByteArray_GET_SIZE(o);
    return true;
  }
  char* s = nullptr;
  if (PyBytes_AsStringAndSize(o, &s, size) < 0) return false;
  *data = s;
  return true;
}

}  // namespace

bool to_text(PyObject* o, const char** out, Py_buffer* pin) {
  const char* data = nullptr;
  Py_ssize_t size = 0;
  if (!bytes_of(o, &data, &size, pin)) return false;
  if (std::memchr(data, 0, static_cast<size_t>(size)) != nullptr) {
    if (pin->obj) PyBuffer_Release(pin);
    PyErr_SetString(PyExc_ValueError, "embedded null byte");
    return false;
  }
  *out = data;
  return true;
}

bool to_request(PyObject* o, const void** out, int* length, Py_buffer* pin) {
  pin->obj = nullptr;
  // len() first: its TypeError is the one a request without a length gets.
  if (PyObject_Length(o) < 0) return false;
  const char* data = nullptr;
  Py_ssize_t size = 0;
  if (!bytes_of(o, &data, &size, pin)) return false;
  // The C functions take the length as an int; a longer request would reach
  // them cut to its low 32 bits, that is as a different message. The size is
  // the object's own, not what a subclass's __len__ claims: the C function
  // must never read past the bytes.
  if (size > INT_MAX) {
    if (pin->obj) PyBuffer_Release(pin);
    PyErr_Format(PyExc_OverflowError, "request of %zd bytes is too large (at most %d)", size, INT_MAX);
    return false;
  }
  *out = data;
  *length = static_cast<int>(size);
  return true;
}

bool to_int(PyObject* o, int* out) {
  if (PyLong_Check(o)) return long_to_int(o, out);
  if (PyFloat_Check(o)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be interpreted as an integer", Py_TYPE(o)->tp_name);
    return false;
  }
  // PyLong_AsLong no longer consults __int__; the conversion goes through the
  // type's integer slot, as it did for these functions from the start.
  PyNumberMethods* m = Py_TYPE(o)->tp_as_number;
  PyObject* r = (m && m->nb_int) ? m->nb_int(o) : nullptr;
  if (!r) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "an integer is required");
    return false;
  }
  if (!PyLong_CheckExact(r)) {
    if (!PyLong_Check(r)) {
      PyErr_Format(PyExc_TypeError, "__int__ returned non-int (type %.200s)", Py_TYPE(r)->tp_name);
      Py_DECREF(r);
      return false;
    }
    if (PyErr_WarnFormat(PyExc_DeprecationWarning, 1,
                         "__int__ returned non-int (type %.200s).  The ability to return an instance of a "
                         "strict subclass of int is deprecated, and may be removed in a future version of Python.",
                         Py_TYPE(r)->tp_name) < 0) {
      Py_DECREF(r);
      return false;
    }
  }
  const bool ok = long_to_int(r, out);
  Py_DECREF(r);
  return ok;
}

bool to_double(PyObject* o, double* out) {
  if (PyFloat_CheckExact(o)) {
    *out = PyFloat_AS_DOUBLE(o);
    return true;
  }
  const double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) return false;
  *out = v;
  return true;
}

bool to_bool(PyObject* o, bool* out) {
  if (o == Py_True || o == Py_False || o == Py_None) {
    *out = o == Py_True;
    return true;
  }
  const int t = PyObject_IsTrue(o);
  if (t < 0) return false;
  *out = t != 0;
  return true;
}

PyObject* lookup_global(PyObject* name) {
  PyObject* v = PyDict_GetItemWithError(g_module_dict, name);
  if (v) return Py_NewRef(v);
  if (PyErr_Occurred()) return nullptr;
  v = PyDict_GetItemWithError(PyModule_GetDict(g_builtins), name);
  if (v) return Py_NewRef(v);
  if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
  return nullptr;
}

int compare_truth(PyObject* a, PyObject* b, int op) {
  PyObject* r = PyObject_RichCompare(a, b, op);
  if (!r) return -1;
  int t;
  if (r == Py_True || r == Py_False || r == Py_None) {
    t = r == Py_True;
  } else {
    t = PyObject_IsTrue(r);
  }
  Py_DECREF(r);
  return t;
}

PyObject* text_result(const char* text) { return PyBytes_FromString(text ? text : ""); }

namespace {

// The status against CSDK_OPERATE_SUCCESS: 1 equal, 0 not, -1 error. The
// status object is returned through `status_obj` (new reference).
int status_equals_success(int status, PyObject** status_obj) {
  *status_obj = PyLong_FromLong(status);
  if (!*status_obj) return -1;
  PyObject* success = lookup_global(g_names.CSDK_OPERATE_SUCCESS);
  if (!success) return -1;
  const int eq = compare_truth(*status_obj, success, Py_EQ);
  Py_DECREF(success);
  return eq;
}

}  // namespace

PyObject* pb_query_result(int status, const void* const* reply, const int* reply_length) {
  PyObject* code = nullptr;
  const int eq = status_equals_success(status, &code);
  if (eq < 0) {
    Py_XDECREF(code);
    return nullptr;
  }
  PyObject* second;
  if (eq) {
    // The reply lies in the library's return buffer, which its next call
    // overwrites: the caller gets a copy, made now.
    const int n = *reply_length;
    second = (*reply && n > 0) ? PyBytes_FromStringAndSize(static_cast<const char*>(*reply), n)
                               : PyBytes_FromStringAndSize(nullptr, 0);
    if (!second) {
      Py_DECREF(code);
      return nullptr;
    }
  } else {
    second = Py_NewRef(Py_None);
  }
  PyObject* t = PyTuple_New(2);
  if (!t) {
    Py_DECREF(code);
    Py_DECREF(second);
    return nullptr;
  }
  PyTuple_SET_ITEM(t, 0, code);
  PyTuple_SET_ITEM(t, 1, second);
  return t;
}

PyObject* address_result(int status, const char* const* address) {
  PyObject* code = PyLong_FromLong(status);
  if (!code) return nullptr;
  PyObject* success = lookup_global(g_names.CSDK_OPERATE_SUCCESS);
  if (!success) {
    Py_DECREF(code);
    return nullptr;
  }
  const int ne = compare_truth(code, success, Py_NE);
  Py_DECREF(success);
  Py_DECREF(code);
  if (ne < 0) return nullptr;
  if (ne) Py_RETURN_NONE;
  return text_result(*address);
}

int init_names() {
  struct Entry {
    PyObject** slot;
    const char* text;
  };
  const Entry entries[] = {
      {&g_names.CSDK_OPERATE_SUCCESS, "CSDK_OPERATE_SUCCESS"},
      {&g_names.kqsdklogger, "kqsdklogger"},
      {&g_names.IS_PY2, "IS_PY2"},
      {&g_names.platform, "platform"},
      {&g_names.py_kqi_strerror, "py_kqi_strerror"},
      {&g_names.adapt_to_python3, "adapt_to_python3"},
      {&g_names.f, "f"},
      {&g_names.data, "data"},
      {&g_names.get, "get"},
      {&g_names.encode, "encode"},
      {&g_names.decode, "decode"},
      {&g_names.ascii, "ascii"},
      {&g_names.utf8, "utf8"},
      {&g_names.debug, "debug"},
      {&g_names.format, "format"},
      {&g_names.uname, "uname"},
      {&g_names.lower, "lower"},
      {&g_names.linux_, "linux"},
      {&g_names.windows, "windows"},
      {&g_names.str_, "__str__"},
      {&g_names.repr_, "__repr__"},
      {&g_names.callback_context, "cbridge.callback_wrapper"},
      {&g_names.fmt_with_name, "invoke c fun={} error code={}, error info={}"},
      {&g_names.fmt_without_name, "invoke c fun error code={}, error info={}"},
  };
  for (const Entry& e : entries) {
    if (*e.slot) continue;
    *e.slot = PyUnicode_InternFromString(e.text);
    if (!*e.slot) return -1;
  }
  return 0;
}

}  // namespace cbridge
