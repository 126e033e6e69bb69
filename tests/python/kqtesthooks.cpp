// Test-only hooks into libkq3-c for the Python tests: put an event into the
// live queue as the network threads do, and poll from a thread that Python
// did not start. Built only with the tests; links the same libkq3-c.so as
// cbridge, so both see one queue.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <chrono>
#include <string>
#include <thread>

#include "kqcsdk.h"
#include "runtime/live_queue.h"

namespace {

// post(name, payload, front=False): queues one event; returns the queue's code.
PyObject* post(PyObject*, PyObject* args) {
  const char* name;
  Py_ssize_t name_len;
  const char* payload;
  Py_ssize_t payload_len;
  int front = 0;
  if (!PyArg_ParseTuple(args, "y#y#|p", &name, &name_len, &payload, &payload_len, &front)) return nullptr;
  const int rc = front ? kq::post_front_single_live_message(name, payload, static_cast<int>(payload_len))
                       : kq::post_back_single_live_message(name, payload, static_cast<int>(payload_len));
  return PyLong_FromLong(rc);
}

// poll_on_other_thread(): kqi_poll on a new native thread, this thread
// waiting without the interpreter lock; returns kqi_poll's result.
PyObject* poll_on_other_thread(PyObject*, PyObject*) {
  int rc = -2;
  Py_BEGIN_ALLOW_THREADS
  std::thread t([&rc] { rc = kqi_poll(); });
  t.join();
  Py_END_ALLOW_THREADS
  return PyLong_FromLong(rc);
}

// post_forever(name, micros): a native thread, never joined, that queues
// `name` every `micros` microseconds until the process ends, as the network
// threads keep doing while Python exits.
PyObject* post_forever(PyObject*, PyObject* args) {
  const char* name;
  int micros;
  if (!PyArg_ParseTuple(args, "yi", &name, &micros)) return nullptr;
  std::string event(name);
  std::thread([event, micros] {
    for (;;) {
      kq::post_back_single_live_message(event.c_str(), "", 0);
      std::this_thread::sleep_for(std::chrono::microseconds(micros));
    }
  }).detach();
  Py_RETURN_NONE;
}

PyObject* queued(PyObject*, PyObject*) {
  return PyLong_FromSize_t(kq::get_message_queue()->size());
}

PyMethodDef methods[] = {
    {"post", post, METH_VARARGS, nullptr},
    {"poll_on_other_thread", poll_on_other_thread, METH_NOARGS, nullptr},
    {"post_forever", post_forever, METH_VARARGS, nullptr},
    {"queued", queued, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "kqtesthooks", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_kqtesthooks(void) { return PyModule_Create(&module_def); }
