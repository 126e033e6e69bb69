/*
 * Copies a protobuf reply into the buffer from get_returnbuf, either by serializing an already
 * parsed message or by flattening a raw gRPC byte buffer and then parsing that copy into `parsed`.
 * Both return ERR_TOO_LARGE, with the extended message cleared, when fits_return_buffer refuses
 * the size, and on 0 set *out and *out_length to the buffer and its byte count.
 */
#include <cstring>
#include <vector>

#include "data/query_frame.h"

namespace kq {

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

int raw_reply_to_returnbuf(grpc::ByteBuffer& raw, google::protobuf::MessageLite& parsed, void** out,
                           int* out_length) {
  const size_t size = raw.Length();
  if (!fits_return_buffer(size)) {
    zero_ext_errormsg_buf();
    return ERR_TOO_LARGE;
  }
  std::vector<grpc::Slice> slices;
  if (!raw.Dump(&slices).ok()) return ERR_PARSE_MASSAGE;
  char* buf = get_returnbuf(static_cast<int64_t>(size));
  size_t at = 0;
  for (const auto& s : slices) {
    std::memcpy(buf + at, s.begin(), s.size());
    at += s.size();
  }
  // The parse reads the copy in the returned buffer. A failed parse returns ERR_PARSE_MASSAGE and
  // leaves *out and *out_length unset, although the buffer has already been filled.
  if (!parsed.ParseFromArray(buf, static_cast<int>(size))) return ERR_PARSE_MASSAGE;
  *out_length = static_cast<int>(size);
  *out = buf;
  return 0;
}

}  // namespace kq
