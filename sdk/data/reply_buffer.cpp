#include <limits>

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

}  // namespace kq
