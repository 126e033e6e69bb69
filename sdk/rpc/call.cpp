#include "rpc/call.h"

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

}  // namespace kq
