// The helpers the host package uses: adapt_to_python3 (also applied by the
// module to its own functions at load), c_status_ok, c_status_fail,
// is_linux and is_windows.
#include "convert.h"
#include "module_parts.h"

namespace cbridge {
namespace {

// `encode("ascii")` of a str (or subclass instance); anything else as is.
// Returns a new reference.
PyObject* encode_if_str(PyObject* o) {
  // Non-str objects, bytes included, come back as a new reference to themselves. A str with a
  // non-ASCII character makes encode raise, and this returns null.
  if (!PyUnicode_Check(o)) return Py_NewRef(o);
  return PyObject_CallMethodOneArg(o, g_names.encode, g_names.ascii);
}

// The callable adapt_to_python3 returns: str arguments become ASCII bytes,
// then the wrapped function (the closure) binds and converts them itself.
PyObject* wrapper_body(BridgeFunction* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* func = self->closure;
  // The caller's keyword dict is never the one handed on.
  PyObject* kwargs = PyDict_New();
  if (!kwargs) return nullptr;
  // In the vectorcall layout, keyword values follow the nargs positionals in args, one per name in
  // kwnames. For f(a, b, x=1), nargs is 2 and args[2] holds x's value.
  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    if (PyDict_SetItem(kwargs, PyTuple_GET_ITEM(kwnames, k), args[nargs + k]) < 0) {
      Py_DECREF(kwargs);
      return nullptr;
    }
  }
  PyObject* result = nullptr;
  PyObject* new_args = nullptr;
  PyObject* kw_copy = nullptr;
  // IS_PY2 is read from the module globals on every call. A failed lookup or truth test leaves py2
  // at -1, and the call returns null with that error.
  PyObject* is_py2 = lookup_global(g_names.IS_PY2);
  int py2 = is_py2 ? PyObject_IsTrue(is_py2) : -1;
  Py_XDECREF(is_py2);
  if (py2 < 0) goto done;
  new_args = PyTuple_New(nargs);
  if (!new_args) goto done;
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    // Under Python 2 each positional passes through unchanged. Otherwise str arguments become
    // bytes, so ('ab', 3) becomes (b'ab', 3).
    PyObject* v = py2 ? Py_NewRef(args[i]) : encode_if_str(args[i]);
    if (!v) goto done;
    PyTuple_SET_ITEM(new_args, i, v);
  }
  if (!py2) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!PyUnicode_Check(value)) continue;
      PyObject* enc = encode_if_str(value);
      if (!enc) goto done;
      // Replacing the value of an existing key keeps the iteration valid.
      const int rc = PyDict_SetItem(kwargs, key, enc);
      Py_DECREF(enc);
      if (rc < 0) goto done;
    }
  }
  kw_copy = PyDict_Copy(kwargs);
  if (!kw_copy) goto done;
  // Any failure above jumps past this call, so result stays null and the pending Python error
  // reaches the caller.
  result = PyObject_Call(func, new_args, kw_copy);
// A tuple abandoned mid-fill is still released correctly, because PyTuple_New leaves the unset
// slots NULL.
done:
  Py_XDECREF(new_args);
  Py_XDECREF(kw_copy);
  Py_DECREF(kwargs);
  return result;
}

const FunctionSpec kWrapperSpec{"wrapper", "", nullptr, wrapper_body};

PyObject* adapt_to_python3(BridgeFunction* self, PyObject* const* v) {
  // The wrapper shares this function's globals, so its IS_PY2 lookup sees the same module. It
  // keeps the passed function as its closure.
  return new_function(&kWrapperSpec, "adapt_to_python3.<locals>.wrapper", nullptr, self->globals, v[0]);
}

// `status <op> CSDK_OPERATE_SUCCESS`, the result object itself.
PyObject* compare_with_success(PyObject* status, int op) {
  PyObject* success = lookup_global(g_names.CSDK_OPERATE_SUCCESS);
  if (!success) return nullptr;
  PyObject* r = PyObject_RichCompare(status, success, op);
  Py_DECREF(success);
  return r;
}

// Returns the comparison result itself, so a status type with its own __eq__ may yield something
// other than a bool.
PyObject* c_status_ok(BridgeFunction*, PyObject* const* v) { return compare_with_success(v[0], Py_EQ); }

PyObject* c_status_fail(BridgeFunction*, PyObject* const* v) {
  PyObject* status = v[0];
  PyObject* cfunname = v[1];
  PyObject* failed = compare_with_success(status, Py_NE);
  if (!failed) return nullptr;
  const int truth = PyObject_IsTrue(failed);
  // An equal status returns the false result without logging. An error from the truth test returns
  // null.
  if (truth <= 0) {
    if (truth < 0) Py_CLEAR(failed);
    return failed;
  }
  // For a failing status, the message is kqi_strerror(status) decoded as UTF-8. It is formatted
  // with cfunname when that tests true and logged at debug level. Each step runs only if the one
  // before succeeded, so any failure ends in null with its error set.
  PyObject* strerror = lookup_global(g_names.py_kqi_strerror);
  PyObject* raw = strerror ? PyObject_CallOneArg(strerror, status) : nullptr;
  Py_XDECREF(strerror);
  PyObject* info = raw ? PyObject_CallMethodOneArg(raw, g_names.decode, g_names.utf8) : nullptr;
  Py_XDECREF(raw);
  PyObject* text = nullptr;
  if (info) {
    const int named = PyObject_IsTrue(cfunname);
    if (named > 0) {
      text = PyObject_CallMethodObjArgs(g_names.fmt_with_name, g_names.format, cfunname, status, info, nullptr);
    } else if (named == 0) {
      text = PyObject_CallMethodObjArgs(g_names.fmt_without_name, g_names.format, status, info, nullptr);
    }
    Py_DECREF(info);
  }
  PyObject* logger = text ? lookup_global(g_names.kqsdklogger) : nullptr;
  PyObject* logged = logger ? PyObject_CallMethodOneArg(logger, g_names.debug, text) : nullptr;
  Py_XDECREF(logger);
  Py_XDECREF(text);
  // A logging failure discards the comparison result too, and the call raises instead of reporting
  // the failed status.
  if (!logged) {
    Py_DECREF(failed);
    return nullptr;
  }
  Py_DECREF(logged);
  return failed;
}

// Compares platform.uname()[0].lower() with expected; for example, 'Linux' is lowered to 'linux'
// before the comparison.
PyObject* system_is(PyObject* expected) {
  PyObject* platform = lookup_global(g_names.platform);
  if (!platform) return nullptr;
  PyObject* uname = PyObject_CallMethodNoArgs(platform, g_names.uname);
  Py_DECREF(platform);
  if (!uname) return nullptr;
  PyObject* system = PySequence_GetItem(uname, 0);
  Py_DECREF(uname);
  if (!system) return nullptr;
  PyObject* lowered = PyObject_CallMethodNoArgs(system, g_names.lower);
  Py_DECREF(system);
  if (!lowered) return nullptr;
  PyObject* r = PyObject_RichCompare(lowered, expected, Py_EQ);
  Py_DECREF(lowered);
  return r;
}

PyObject* is_windows(BridgeFunction*, PyObject* const*) { return system_is(g_names.windows); }
PyObject* is_linux(BridgeFunction*, PyObject* const*) { return system_is(g_names.linux_); }

const FunctionSpec kIsWindows{"is_windows", "", is_windows};
const FunctionSpec kIsLinux{"is_linux", "", is_linux};
const FunctionSpec kAdapt{"adapt_to_python3", "func", adapt_to_python3};
const FunctionSpec kStatusOk{"c_status_ok", "status", c_status_ok};
const FunctionSpec kStatusFail{"c_status_fail", "status,cfunname", c_status_fail};

}  // namespace

// Creates the five utilities with dict as their globals and stores each under its spec name.
// Returns -1 at the first failure, leaving earlier ones in dict, and 0 otherwise.
int bind_utility_functions(PyObject* dict) {
  PyObject* empty = PyUnicode_New(0, 0);
  // This one-item defaults tuple lets c_status_fail be called with status alone.
  PyObject* no_name = empty ? PyTuple_Pack(1, empty) : nullptr;
  Py_XDECREF(empty);
  if (!no_name) return -1;
  struct Utility {
    const FunctionSpec* spec;
    const char* doc;
    PyObject* defaults;
  };
  const Utility utilities[] = {
      {&kIsWindows, nullptr, nullptr},
      {&kIsLinux, nullptr, nullptr},
      {&kAdapt, "\n     使模块同时支持python3和python2\n     ", nullptr},
      {&kStatusOk, "\n    c api 调用返回值status是否ok\n    ", nullptr},
      {&kStatusFail, "\n    c api 调用返回值status是否fail\n    ", no_name},
  };
  int rc = 0;
  for (const Utility& u : utilities) {
    PyObject* fn = new_function(u.spec, nullptr, u.doc, dict, nullptr, u.defaults);
    // The dict holds its own reference, so fn is released either way.
    if (!fn || PyDict_SetItemString(dict, u.spec->name, fn) < 0) rc = -1;
    Py_XDECREF(fn);
    if (rc < 0) break;
  }
  Py_DECREF(no_name);
  return rc;
}

}  // namespace cbridge
