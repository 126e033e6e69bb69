// The services discovery calls, and the terminal service as discovery reads
// its version information: on a per-call plain channel of its own, while the
// trading calls keep theirs (a type of its own, the generated service
// classes being final, gives it its own row in services.h).
#pragma once

#include "auth.service.grpc.pb.h"
#include "discovery.service.grpc.pb.h"
#include "discovery.service.v5.grpc.pb.h"
#include "term.service.grpc.pb.h"
#include "termext.service.grpc.pb.h"

namespace kq {

struct TermInfoService {
  using Stub = term::api::TermService::Stub;
  static constexpr char const* service_full_name() { return term::api::TermService::service_full_name(); }
};

}  // namespace kq
