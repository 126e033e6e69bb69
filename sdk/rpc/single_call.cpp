/*
 * Helpers for single calls: one refuses requests whose header values fail is_metadata_value, and
 * two write a failed call's label, redacted address and cause into the extended error message.
 */
#include "rpc/single_call.h"

#include "core/address_text.h"
#include "core/call_policy.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"

namespace kq {

// Only the first bad header is logged and named; an empty list gives 0.
int refuse_unsendable_headers(const Headers& headers) {
  for (const auto& h : headers) {
    if (is_metadata_value(h.second)) continue;
    KQ_LOG_ERROR("request refused: the value of header " << h.first << " is not printable ASCII");
    set_ext_errormsg((std::string("invalid value for request header ") + h.first).c_str());
    return ERR_INVALID_PARAMETER;
  }
  return 0;
}

void describe_failed_call(const char* label, const std::string& address, const grpc::Status& status) {
  std::string text = std::string(label) + " " + redact_address(address) + ": " + status_name(status.error_code());
  // The server's text may quote what it was sent.
  const std::string said = server_text(status);
  if (!said.empty()) text += ": " + said;
  set_ext_errormsg_raw(text);
}

// Same text shape, with a caller-supplied cause in place of the status name and server text.
void describe_failed_call(const char* label, const std::string& address, const char* what) {
  set_ext_errormsg_raw(std::string(label) + " " + redact_address(address) + ": " + what);
}

}  // namespace kq
