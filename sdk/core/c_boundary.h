// The C boundary: the argument checks every protobuf-bytes entry point
// shares, and the one place where an exception becomes an error code.
#pragma once

#include <exception>
#include <new>

#include "core/errors.h"
#include "core/logging.h"

namespace kq {

// 1027 for arguments no query can work with: no place for the reply, a
// negative length, or a missing request that claims bytes.
inline int check_bytes_args(const void* request, int request_length, void** reply, int* reply_length) {
  if (reply == nullptr || reply_length == nullptr) return ERR_INVALID_PARAMETER;
  if (request_length < 0 || (request == nullptr && request_length > 0)) return ERR_INVALID_PARAMETER;
  return 0;
}

// The same for an entry point that takes a request and gives no reply.
inline int check_request_args(const void* request, int request_length) {
  if (request_length < 0 || (request == nullptr && request_length > 0)) return ERR_INVALID_PARAMETER;
  return 0;
}

template <class F>
int guarded_call(const char* label, int fallback, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    KQ_LOG_ERROR(label << ": out of memory");
  } catch (const std::exception& e) {
    KQ_LOG_ERROR(label << ": " << e.what());
  } catch (...) {
    KQ_LOG_ERROR(label << ": unknown exception");
  }
  return fallback;
}

}  // namespace kq
