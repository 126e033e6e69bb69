// The return buffer: where the protobuf-bytes and C-record forms of every
// query leave their answer for the caller.
//
// One buffer per calling thread. A single-threaded caller sees one reusable
// buffer that only grows; a reply handed to one thread is never overwritten
// or freed by another thread's call, and internal threads (worker, tick
// cache, order cache) never disturb what the strategy is reading.
#pragma once

#include <google/protobuf/message_lite.h>
#include <google/protobuf/repeated_field.h>
#include <grpcpp/support/byte_buffer.h>

#include <cstdint>
#include <cstring>

#include "core/errors.h"
#include "rpc/wire_check.h"

namespace kq {

constexpr int64_t kMaxReturnBuffer = 209715200;  // 200 MiB

// The calling thread's buffer: at least n bytes when n <= 200 MiB, otherwise
// the current buffer unchanged. Valid until the thread's next call that
// returns data; never shrinks; freed when the thread ends.
char* get_returnbuf(int64_t n);
int64_t returnbuf_capacity();

// True when `bytes` fit the return buffer. Taken in 64 bits: a size that
// does not fit an int must never pass as a small or negative one.
inline bool fits_return_buffer(uint64_t bytes) { return bytes <= static_cast<uint64_t>(kMaxReturnBuffer); }

// Serializes `reply` into the return buffer and hands out its address and
// length; 1029 (extended message cleared, out-parameters untouched) when it
// is larger than the buffer's ceiling.
int reply_to_returnbuf(const google::protobuf::MessageLite& reply, void** out, int* out_length);

// Copies the reply bytes a service sent into the return buffer and checks
// that they parse as the reply type of `check`: 1029 as above, 1012 when
// they do not parse (nothing logged and the extended message untouched: the
// caller names the method, reply_not_parsed in rpc/call.h), out-parameters
// untouched either way; else 0 with them set.
int raw_reply_to_returnbuf(grpc::ByteBuffer& raw, const WireCheck& check, void** out, int* out_length);

// Copies `length` bytes into the return buffer and hands out its address
// and length; 1029 (extended message cleared, out-parameters untouched) when
// they are larger than the buffer's ceiling. With `terminate` one NUL byte
// follows them (not counted in the length).
int bytes_to_returnbuf(const void* bytes, size_t length, char** out, int* out_length, bool terminate = false);

// Converts every message of `msgs` into its C record in the return buffer
// (records zeroed first, in order). 1029 when they would not fit; the code
// of the first failed conversion otherwise (records converted before it are
// released by `release` when given). Outputs are written only on success.
template <class Rec, class Msgs, class Convert>
int records_to_returnbuf(const Msgs& msgs, Convert convert, Rec** rows, int* count,
                         void (*release)(void* rows, int count) = nullptr) {
  const uint64_t n = static_cast<uint64_t>(msgs.size());
  const uint64_t bytes = n * sizeof(Rec);
  if (!fits_return_buffer(bytes)) {
    zero_ext_errormsg_buf();
    return ERR_TOO_LARGE;
  }
  Rec* out = reinterpret_cast<Rec*>(get_returnbuf(static_cast<int64_t>(bytes)));
  if (bytes > 0) std::memset(static_cast<void*>(out), 0, static_cast<size_t>(bytes));
  for (int i = 0; i < msgs.size(); ++i) {
    int rc = convert(msgs.Get(i), out[i]);
    if (rc != 0) {
      if (release) release(out, i);
      return rc;
    }
  }
  *rows = out;
  *count = static_cast<int>(n);
  return 0;
}

}  // namespace kq
