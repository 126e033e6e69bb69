// The pieces the exec step puts together, each in its own file.
#pragma once

#include "function_object.h"

namespace cbridge {

// Positions 11 to 15: is_windows, is_linux, adapt_to_python3, c_status_ok,
// c_status_fail, bound in that order.
int bind_utility_functions(PyObject* dict);

// The record-view classes, bound in their order. `object` and `property`
// are the builtins looked up by the exec step.
int bind_record_classes(PyObject* dict, PyObject* object, PyObject* property);

// py_kqi_set_data_callback's body.
PyObject* set_data_callback(BridgeFunction* self, PyObject* const* values);

}  // namespace cbridge

// The one function the module registers with libkq3-c.
extern "C" void callback_wrapper(const char* msg_type, const void* data, int data_len);
