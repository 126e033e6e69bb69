#include "rpc/return_buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kq {

namespace {

constexpr int64_t kInitialCapacity = 1024;

struct ThreadReturnBuffer {
  std::unique_ptr<char[]> data;
  int64_t capacity = 0;
};

ThreadReturnBuffer& thread_buffer() {
  thread_local ThreadReturnBuffer buf;
  return buf;
}

}  // namespace

char* get_returnbuf(int64_t n) {
  ThreadReturnBuffer& b = thread_buffer();
  if (!b.data) {
    b.data.reset(new char[kInitialCapacity]);
    b.capacity = kInitialCapacity;
  }
  if (n > b.capacity && n <= kMaxReturnBuffer) {
    // The old reply goes first: the peak is one buffer, not two. Should the
    // allocation fail, the next call starts again from an empty buffer.
    b.data.reset();
    b.capacity = 0;
    b.data.reset(new char[n]);
    b.capacity = n;
  }
  return b.data.get();
}

int64_t returnbuf_capacity() {
  get_returnbuf(0);
  return thread_buffer().capacity;
}

int reply_to_returnbuf(const google::protobuf::MessageLite& reply, void** out, int* out_length) {
  const size_t size = reply.ByteSizeLong();
  if (!fits_return_buffer(size)) {
    zero_ext_errormsg_buf();
    return ERR_TOO_LARGE;
  }
  char* buf = get_returnbuf(static_cast<int64_t>(size));
  // The sizes were cached by ByteSizeLong just above: serialize straight
  // into the buffer without walking the message a second time.
  reply.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(buf));
  *out_length = static_cast<int>(size);
  *out = buf;
  return 0;
}

int bytes_to_returnbuf(const void* bytes, size_t length, char** out, int* out_length, bool terminate) {
  const size_t size = length + (terminate ? 1 : 0);
  if (!fits_return_buffer(size) || length > static_cast<size_t>(INT32_MAX)) {
    zero_ext_errormsg_buf();
    return ERR_TOO_LARGE;
  }
  char* buf = get_returnbuf(static_cast<int64_t>(size));
  if (length > 0) std::memcpy(buf, bytes, length);
  if (terminate) buf[length] = '\0';
  if (out_length) *out_length = static_cast<int>(length);
  *out = buf;
  return 0;
}

int raw_reply_to_returnbuf(grpc::ByteBuffer& raw, const WireCheck& check, void** out, int* out_length) {
  const size_t size = raw.Length();
  if (!fits_return_buffer(size)) {
    zero_ext_errormsg_buf();
    return ERR_TOO_LARGE;
  }
  std::vector<grpc::Slice> slices;
  if (!raw.Dump(&slices).ok()) return ERR_PARSE_NETWORK_MESSAGE;
  char* buf = get_returnbuf(static_cast<int64_t>(size));
  size_t at = 0;
  for (const auto& s : slices) {
    std::memcpy(buf + at, s.begin(), s.size());
    at += s.size();
  }
  if (!check.accepts(buf, size)) return ERR_PARSE_NETWORK_MESSAGE;
  *out_length = static_cast<int>(size);
  *out = buf;
  return 0;
}

}  // namespace kq
