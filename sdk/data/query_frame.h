// The one call frame of every data-service query. A query is a row (service
// family, stub method, call label, default code); the frame does the rest:
// service check, request parsing, the attempt loop of the shared call policy
// and, for the protobuf-bytes form, the reply in the return buffer.
#pragma once

#include <google/protobuf/message_lite.h>
#include <grpcpp/grpcpp.h>

#include <cstdint>
#include <type_traits>

#include "core/call_policy.h"
#include "core/errors.h"
#include "data/data_channels.h"
#include "runtime/live_queue.h"

namespace kq {

// Service families: how a query checks its service and reaches its stub.
struct HistoryFamily {
  using Stub = history::api::HistoryService::Stub;
  static int check() { return history_service_init(); }
  static Stub* stub() { return get_history_service(); }
};
struct HistoryL2Family {
  using Stub = history::api::HistoryL2Service::Stub;
  static int check() { return historyl2_service_init(); }
  static Stub* stub() { return get_history_l2_service(); }
};
struct SeparateFamily {
  using Stub = separate::api::SeparateDataService::Stub;
  static int check() { return separate_data_service_init(); }
  static Stub* stub() { return get_separate_data_service(); }
};
struct FundamentalFamily {
  using Stub = fundamental::api::FundamentalService::Stub;
  static int check() { return fundamental_service_init(); }
  static Stub* stub() { return get_fundamental_service(); }
};

// Request and reply types of a blocking stub method.
template <auto Method>
struct UnaryTraits;
template <class Stub, class Req, class Rsp, grpc::Status (Stub::*M)(grpc::ClientContext*, const Req&, Rsp*)>
struct UnaryTraits<M> {
  using StubType = Stub;
  using Request = Req;
  using Reply = Rsp;
};

// True when `bytes` fit the return buffer. Taken in 64 bits: a size that
// does not fit an int must never pass as a small or negative one.
inline bool fits_return_buffer(uint64_t bytes);

// Serializes `reply` into the return buffer and hands out its address and
// length; 1029 (extended message cleared, out-parameters untouched) when it
// is larger than the buffer's ceiling.
int reply_to_returnbuf(const google::protobuf::MessageLite& reply, void** out, int* out_length);

template <class Family>
struct QueryFrame {
  using Stub = typename Family::Stub;

  // The attempt loop on message objects: every attempt fills `reply`.
  template <auto Method>
  static int attempts(const char* label, int default_code, const typename UnaryTraits<Method>::Request& request,
                      typename UnaryTraits<Method>::Reply& reply) {
    static_assert(std::is_same<typename UnaryTraits<Method>::StubType, Stub>::value, "method of another service");
    return call_with_retry(label, default_code, [&](grpc::ClientContext& ctx) {
      return (Family::stub()->*Method)(&ctx, request, &reply);
    });
  }

  // Message-level form: the caller owns request and reply.
  template <auto Method>
  static int message(const char* label, int default_code, const typename UnaryTraits<Method>::Request& request,
                     typename UnaryTraits<Method>::Reply& reply) {
    int rc = Family::check();
    if (rc != 0) return rc;
    return attempts<Method>(label, default_code, request, reply);
  }

  // Protobuf-bytes form: request bytes in, reply bytes in the return buffer.
  template <auto Method>
  static int bytes(const char* label, int default_code, const void* request, int request_length, void** reply,
                   int* reply_length) {
    int rc = Family::check();
    if (rc != 0) return rc;
    typename UnaryTraits<Method>::Request req;
    if (!req.ParseFromArray(request, request_length)) return ERR_PARSE_MASSAGE;
    typename UnaryTraits<Method>::Reply rsp;
    rc = attempts<Method>(label, default_code, req, rsp);
    if (rc != 0) return rc;
    return reply_to_returnbuf(rsp, reply, reply_length);
  }
};

inline bool fits_return_buffer(uint64_t bytes) { return bytes <= static_cast<uint64_t>(kMaxReturnBuffer); }

}  // namespace kq
