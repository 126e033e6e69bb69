// The protobuf-bytes entry point of one remote method, as every table of
// queries expands it: argument checks, the one try/catch of the C boundary,
// the call frame's bytes form.
#pragma once

#include "core/c_boundary.h"
#include "kqcsdk.h"
#include "rpc/call.h"

// X(export, service class, stub method, call label, default code)
#define KQ_DEFINE_BYTES_EXPORT(name, service, method, label, code)                                       \
  KQ_API int name(const void* request, int request_length, void** reply, int* reply_length) {           \
    return KQ_C_ENTRY(KeepMessage, code, [&] {                                                         \
      int rc = ::kq::check_bytes_args(request, request_length, reply, reply_length);                     \
      if (rc != 0) return rc;                                                                            \
      return ::kq::Rpc<service>::bytes<&service::Stub::method>(::kq::CallSpec{label, code}, request,        \
                                                               request_length, reply, reply_length);     \
    });                                                                                                  \
  }
