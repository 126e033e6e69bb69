#include "rpc/call.h"

#include <grpcpp/support/proto_buffer_reader.h>

#include "core/logging.h"

namespace kq {

int catch_error_without_reply(const char* label, const grpc::Status& status, int default_code) {
  switch (status.error_code()) {
    // The two mappings that consult the reply's metadata, with the metadata
    // absent; every other mapping reads nothing from the context, so an
    // untouched one is safe to pass on.
    case grpc::StatusCode::PERMISSION_DENIED:
    case grpc::StatusCode::RESOURCE_EXHAUSTED: {
      const std::string said = server_text(status);
      KQ_LOG_ERROR(label << ": " << status.error_code() << ", " << said);
      zero_ext_errormsg_buf();
      set_ext_errormsg_raw(said);
      return status.error_code() == grpc::StatusCode::PERMISSION_DENIED ? ERR_NO_DATA_PERMISSION : ERR_TOO_LARGE;
    }
    default: {
      grpc::ClientContext unused;
      return _catch_error(label, status, unused, default_code);
    }
  }
}

int catch_error_without_reply(const char* label, const TryEnd& end, int default_code) {
  return end.code != 0 ? end.code : catch_error_without_reply(label, end.status, default_code);
}

namespace {
constexpr const char* kNotParsed = "the platform's reply does not parse";
}  // namespace

std::string try_end_text(const TryEnd& end) {
  if (end.code == ERR_PARSE_NETWORK_MESSAGE) return kNotParsed;
  if (end.code != 0) return ext_errormsg();
  return status_name(end.status.error_code()) + ": " + server_text(end.status);
}

int reply_not_parsed(std::string_view method, bool acts) {
  std::string text(method);
  text += ": ";
  text += kNotParsed;
  // Short enough for the reason of a rejected order record (128 bytes).
  if (acts) text += "; it may have acted on the request: query before placing again";
  KQ_LOG_ERROR(text);
  set_ext_errormsg(text.c_str());
  return ERR_PARSE_NETWORK_MESSAGE;
}

bool parse_reply(grpc::ByteBuffer& bytes, google::protobuf::MessageLite& reply) {
  // As gRPC parses a reply itself, from the slices as they came.
  grpc::ProtoBufferReader reader(&bytes);
  return reader.status().ok() && reply.ParseFromZeroCopyStream(&reader);
}

}  // namespace kq
