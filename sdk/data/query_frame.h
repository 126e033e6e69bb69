// The one call frame of every data-service query. A query is a row (service
// family, stub method, call label, default code); the frame does the rest:
// service check, request parsing, the attempt loop of the shared call policy
// and, for the protobuf-bytes form, the reply in the return buffer.
#pragma once

#include <google/protobuf/message_lite.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "core/call_policy.h"
#include "core/errors.h"
#include "data/data_channels.h"
#include "runtime/live_queue.h"

namespace kq {

// Service families: how a query checks its service and reaches its stub
// and channel.
struct HistoryFamily {
  using Service = history::api::HistoryService;
  using Stub = Service::Stub;
  static int check() { return history_service_init(); }
  static Stub* stub() { return get_history_service(); }
  static std::shared_ptr<grpc::Channel> channel() { return get_history_srv_channel(); }
};
struct HistoryL2Family {
  using Service = history::api::HistoryL2Service;
  using Stub = Service::Stub;
  static int check() { return historyl2_service_init(); }
  static Stub* stub() { return get_history_l2_service(); }
  static std::shared_ptr<grpc::Channel> channel() { return get_history_2_srv_channel(); }
};
struct SeparateFamily {
  using Service = separate::api::SeparateDataService;
  using Stub = Service::Stub;
  static int check() { return separate_data_service_init(); }
  static Stub* stub() { return get_separate_data_service(); }
  static std::shared_ptr<grpc::Channel> channel() { return get_separate_data_srv_channel(); }
};
struct FundamentalFamily {
  using Service = fundamental::api::FundamentalService;
  using Stub = Service::Stub;
  static int check() { return fundamental_service_init(); }
  static Stub* stub() { return get_fundamental_service(); }
  static std::shared_ptr<grpc::Channel> channel() { return get_fundamental_service_channel(); }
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

// Copies the reply bytes a service sent into the return buffer and checks
// that they parse as `parsed`'s type: 1029 as above, 1011 when they do not
// parse (out-parameters untouched either way), else 0 with them set.
int raw_reply_to_returnbuf(grpc::ByteBuffer& raw, google::protobuf::MessageLite& parsed, void** out,
                           int* out_length);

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
  // `rpc` is the method's name on the wire (the stub method's name).
  //
  // The reply is received as the bytes the service sent and copied into the
  // return buffer as they are, after a parse into the reply type has shown
  // them well-formed: parsing and serializing again would cost a second pass
  // over replies of up to 16 MiB for bytes that mean the same.
  template <auto Method>
  static int bytes(const char* rpc, const char* label, int default_code, const void* request, int request_length,
                   void** reply, int* reply_length) {
    using Traits = UnaryTraits<Method>;
    static_assert(std::is_same<typename Traits::StubType, Stub>::value, "method of another service");
    int rc = Family::check();
    if (rc != 0) return rc;
    typename Traits::Request req;
    if (!req.ParseFromArray(request, request_length)) return ERR_PARSE_MASSAGE;
    std::shared_ptr<grpc::Channel> channel = Family::channel();
    // Registered once on the service's one channel, as a generated stub does.
    static const std::string path = std::string("/") + Family::Service::service_full_name() + "/" + rpc;
    static const grpc::internal::RpcMethod method(path.c_str(), grpc::internal::RpcMethod::NORMAL_RPC, channel);
    grpc::ByteBuffer raw;
    rc = call_with_retry(label, default_code, [&](grpc::ClientContext& ctx) {
      raw.Clear();
      return grpc::internal::BlockingUnaryCall<typename Traits::Request, grpc::ByteBuffer,
                                               google::protobuf::MessageLite, grpc::ByteBuffer>(
          channel.get(), method, &ctx, req, &raw);
    });
    if (rc != 0) return rc;
    typename Traits::Reply parsed;
    return raw_reply_to_returnbuf(raw, parsed, reply, reply_length);
  }
};

inline bool fits_return_buffer(uint64_t bytes) { return bytes <= static_cast<uint64_t>(kMaxReturnBuffer); }

}  // namespace kq
