// Every event of libkq3-c reaches the module global `f` as f(name, payload).
// The library calls callback_wrapper on the thread inside kqi_poll, kqi_run
// or kqi_init, which wait there without the interpreter lock; each delivery
// takes it back for itself. A callback on any other thread takes it too.
#include <cstring>

#include "convert.h"
#include "kqcsdk.h"
#include "module_parts.h"
#include "unlocked_call.h"

namespace cbridge {
namespace {

// Steps 1 to 5 of a delivery; -1 with an exception set when one failed.
int deliver(const char* msg_type, const void* data, int data_len) {
  PyObject* is_py2 = lookup_global(g_names.IS_PY2);
  if (!is_py2) return -1;
  const int py2 = PyObject_IsTrue(is_py2);
  Py_DECREF(is_py2);
  if (py2 < 0) return -1;
  const char* name_text = msg_type ? msg_type : "";
  PyObject* name = py2 ? PyBytes_FromString(name_text)
                       : PyUnicode_DecodeUTF8(name_text, static_cast<Py_ssize_t>(std::strlen(name_text)), "strict");
  if (!name) return -1;
  PyObject* handler = lookup_global(g_names.f);
  if (!handler) {
    Py_DECREF(name);
    return -1;
  }
  // The payload is freed by the library once we return: the handler gets a copy.
  PyObject* payload = (data && data_len > 0)
                          ? PyBytes_FromStringAndSize(static_cast<const char*>(data), data_len)
                          : PyBytes_FromStringAndSize(nullptr, 0);
  int rc = -1;
  if (payload) {
    PyObject* args[2] = {name, payload};
    PyObject* result = PyObject_Vectorcall(handler, args, 2, nullptr);
    if (result) {
      rc = 0;
      Py_DECREF(result);
    }
    Py_DECREF(payload);
  }
  Py_DECREF(handler);
  Py_DECREF(name);
  return rc;
}

// Prints the exception with its traceback, then hands the same exception to
// the unraisable hook.
void report_failed_delivery() {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback && value) PyException_SetTraceback(value, traceback);
  Py_XINCREF(type);
  Py_XINCREF(value);
  Py_XINCREF(traceback);
  PyErr_Restore(type, value, traceback);
  PyErr_PrintEx(0);
  PyErr_Restore(type, value, traceback);
  PyErr_WriteUnraisable(g_names.callback_context);
}

// sys.exit() in the handler ends the call that delivered the event (and a
// run or start-up with it) and is raised there once it returns: exiting
// from inside the library would tear the interpreter down under the
// library's threads, or hang when the delivering thread is not the main one.
// The first SystemExit wins. Without such a call (a thread of the library's
// own) it is reported like any other failure.
bool keep_system_exit() {
  DeliveringCall* call = current_delivering_call();
  if (!call || !PyErr_ExceptionMatches(PyExc_SystemExit)) return false;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback && value) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  if (call->exit || !value) {
    Py_XDECREF(value);
  } else {
    call->exit = value;
  }
  if (call->ends_run) {
    // As py_kqi_stop: the stop may wait (a smart re-order's placement in
    // flight), and other threads go on meanwhile. No exception is pending.
    Py_BEGIN_ALLOW_THREADS
    kqi_stop();
    Py_END_ALLOW_THREADS
  }
  return true;
}

}  // namespace

PyObject* set_data_callback(BridgeFunction*, PyObject* const* values) {
  // Stored first: when that fails nothing is registered.
  if (PyDict_SetItem(g_module_dict, g_names.f, values[0]) < 0) return nullptr;
  kqi_set_event_callback_pb(callback_wrapper);
  Py_RETURN_NONE;
}

}  // namespace cbridge

extern "C" void callback_wrapper(const char* msg_type, const void* data, int data_len) {
  const PyGILState_STATE gil = PyGILState_Ensure();
  // Whatever the thread had pending stays pending for it; this delivery
  // starts clean and leaves nothing behind.
  PyObject *saved_type, *saved_value, *saved_traceback;
  PyErr_Fetch(&saved_type, &saved_value, &saved_traceback);
  if (cbridge::deliver(msg_type, data, data_len) < 0 && !cbridge::keep_system_exit())
    cbridge::report_failed_delivery();
  PyErr_Restore(saved_type, saved_value, saved_traceback);
  PyGILState_Release(gil);
}
