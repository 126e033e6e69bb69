// One attempt of a discovery-side call: the service list, the site's
// services, the user-centre entry, the encrypted-token exchange and the
// terminal information. These calls keep rules of their own: the smaller
// header sets their callers give, their own deadlines, no wait-for-ready, a
// single attempt, and a status their callers map to codes of their own.
// From the call layer they take the row's channel and stub, the refusal of
// header values gRPC cannot send, and kqi_stop: a stop made while the
// attempt runs cancels it.
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/c_boundary.h"
#include "core/stop_signal.h"
#include "core/thread_cancel.h"
#include "rpc/call.h"
#include "rpc/services.h"

namespace kq {

// Request headers in the order they are sent.
using Headers = std::vector<std::pair<const char*, std::string>>;

struct SingleSpec {
  // Names the call in the log lines.
  const char* label;
  int deadline_seconds;
  // False for a call on a thread of the library's own that no caller waits
  // for (the token renewal): a stop then neither cancels it nor writes the
  // extended message.
  bool stop_cancels = true;
};

// 0 when every value can be sent; else 1027, the header's name (never its
// value, a credential more often than not) logged and in the extended
// message. gRPC aborts the process on a value that is not printable ASCII.
int refuse_unsendable_headers(const Headers& headers);

// The extended message of a failed call: `label`, the address it went to
// (redact_address) and what gRPC or the server said ("<label> <address>:
// <STATUS>: <status text>"), the status text as server_text gives it.
void describe_failed_call(const char* label, const std::string& address, const grpc::Status& status);
// The same for a failure of the SDK's own judgement ("<label> <address>:
// <what>").
void describe_failed_call(const char* label, const std::string& address, const char* what);

// 0 when the call was made, with its status (OK or not) in `status`; 1027
// when a header value cannot be sent (nothing is sent); 1030 in a forked
// child (refuse_in_forked_child; nothing is sent); 1022 when a kqi_stop
// made while the attempt ran cancelled it; 1012 when the service answered OK
// with a reply that does not parse (reply_not_parsed in rpc/call.h).
template <class Service, auto Method>
int single_call(const SingleSpec& spec, const Headers& headers, const typename UnaryTraits<Method>::Request& request,
                typename UnaryTraits<Method>::Reply& reply, grpc::Status& status) {
  static_assert(std::is_same<typename UnaryTraits<Method>::Stub, typename Service::Stub>::value,
                "method of another service");
  if (int rc = refuse_in_forked_child(spec.label)) return rc;
  if (int rc = refuse_unsendable_headers(headers)) return rc;
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(spec.deadline_seconds));
  for (const auto& h : headers) ctx.AddMetadata(h.first, h.second);
  bool unparsed = false;
  auto call = [&] {
    return held_off([&] { return Rpc<Service>::template call<Method>(ctx, request, reply, unparsed); });
  };
  if (!spec.stop_cancels) {
    status = call();
  } else {
    const uint64_t since = stop_since_now(OnStop::kEnd);
    {
      CancelOnStop cancel(since, [&ctx] { ctx.TryCancel(); });
      status = call();
    }
    if (!status.ok() && stopped_since(since)) return interrupted_by_stop(spec.label);
  }
  if (unparsed) return reply_not_parsed(stub_method_name<Method>(), false);
  return 0;
}

}  // namespace kq
