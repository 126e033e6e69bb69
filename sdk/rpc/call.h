// The one call frame of every remote call. A call is a service (a row of
// services.h), a stub method and a CallSpec; the frame does the rest: the
// service check, the request parse of the bytes form, the call policy's
// context and metadata, the status mapping, the retry rule and the answer
// as a message, as bytes in the calling thread's return buffer, or as
// C records.
#pragma once

#include <google/protobuf/arena.h>
#include <google/protobuf/message_lite.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>

#include <chrono>
#include <memory>
#include <string>
#include <type_traits>

#include "core/call_policy.h"
#include "core/errors.h"
#include "rpc/return_buffer.h"
#include "rpc/services.h"

namespace kq {

// How one call is made.
struct CallSpec {
  // Names the call in the wait and error log lines (and in nothing the
  // server sees).
  const char* label;
  // The code of a failure the status mapping leaves to the caller; 0 takes
  // the service row's.
  int default_code = 0;
  // Adds the "x-code" access header.
  bool with_code = false;
  // Deadline of each try.
  int deadline_seconds = kCallDeadlineSeconds;
};

// Request and reply types of a blocking stub method.
template <auto Method>
struct UnaryTraits;
template <class StubT, class Req, class Rsp, grpc::Status (StubT::*M)(grpc::ClientContext*, const Req&, Rsp*)>
struct UnaryTraits<M> {
  using Stub = StubT;
  using Request = Req;
  using Reply = Rsp;
};

template <class Service>
struct Rpc {
  using Stub = typename Service::Stub;

  static Stub* stub() { return service_stub<Service>(); }
  static std::shared_ptr<grpc::Channel> channel() { return get_channel(ServiceRow<Service>::channel); }
  static int check() { return check_channel(ServiceRow<Service>::channel); }
  static int default_code(const CallSpec& spec) {
    return spec.default_code != 0 ? spec.default_code : ServiceRow<Service>::default_code;
  }

  // One try and its raw status, for the few callers that report the gRPC
  // code itself (keep-alive, the tick cache's one-shot fetch).
  template <auto Method>
  static grpc::Status status(const CallSpec& spec, const typename UnaryTraits<Method>::Request& request,
                             typename UnaryTraits<Method>::Reply& reply) {
    check_method<Method>();
    grpc::ClientContext ctx;
    prepare(ctx, spec);
    return (stub()->*Method)(&ctx, request, &reply);
  }

  // One try under the call policy: 0 or the mapped code.
  template <auto Method>
  static int once(const CallSpec& spec, const typename UnaryTraits<Method>::Request& request,
                  typename UnaryTraits<Method>::Reply& reply) {
    check_method<Method>();
    return call_once(spec.label, default_code(spec), attempt<Method>(spec, request, reply), spec.with_code);
  }

  // The standard attempt loop: transient failures retried 1000 ms apart up
  // to 1025 counted attempts, flow-control waits not counted.
  template <auto Method>
  static int loop(const CallSpec& spec, const typename UnaryTraits<Method>::Request& request,
                  typename UnaryTraits<Method>::Reply& reply) {
    check_method<Method>();
    return call_with_retry(spec.label, default_code(spec), attempt<Method>(spec, request, reply), spec.with_code);
  }

  // The service check, then the attempt loop. The caller owns request and
  // reply; a failed call leaves the reply in an unspecified state.
  template <auto Method>
  static int message(const CallSpec& spec, const typename UnaryTraits<Method>::Request& request,
                     typename UnaryTraits<Method>::Reply& reply) {
    if (int rc = check()) return rc;
    return loop<Method>(spec, request, reply);
  }

  // Protobuf-bytes form: the service check, the request parsed (1011), the
  // attempt loop, the reply in the return buffer. `rpc` is the method's name
  // on the wire.
  //
  // The reply is received as the bytes the service sent and copied into the
  // return buffer as they are, after a parse into the reply type has shown
  // them well-formed: parsing and serializing again would cost a second pass
  // over replies of up to 16 MiB for bytes that mean the same.
  template <auto Method>
  static int bytes(const char* rpc, const CallSpec& spec, const void* request, int request_length, void** reply,
                   int* reply_length) {
    check_method<Method>();
    if (int rc = check()) return rc;
    typename UnaryTraits<Method>::Request req;
    if (!req.ParseFromArray(request, request_length)) return ERR_PARSE_MESSAGE;
    return raw_reply<Method>(rpc, spec, req, reply, reply_length, RetryRule::kLoop);
  }

  // One try of a request message whose reply goes into the return buffer as
  // the bytes the service sent, after the same parse check as above: for a
  // caller that completes the request itself and hands the reply on as
  // bytes (order placement), so the reply is not serialized a second time.
  template <auto Method>
  static int once_to_returnbuf(const char* rpc, const CallSpec& spec,
                               const typename UnaryTraits<Method>::Request& request, void** reply,
                               int* reply_length) {
    check_method<Method>();
    return raw_reply<Method>(rpc, spec, request, reply, reply_length, RetryRule::kOnce);
  }

 private:
  enum class RetryRule { kOnce, kLoop };

  template <auto Method>
  static int raw_reply(const char* rpc, const CallSpec& spec, const typename UnaryTraits<Method>::Request& req,
                       void** reply, int* reply_length, RetryRule rule) {
    using Traits = UnaryTraits<Method>;
    std::shared_ptr<grpc::Channel> ch = channel();
    // Registered once on the service's one channel, as a generated stub does.
    static const std::string path = std::string("/") + Service::service_full_name() + "/" + rpc;
    static const grpc::internal::RpcMethod method(path.c_str(), grpc::internal::RpcMethod::NORMAL_RPC, ch);
    grpc::ByteBuffer raw;
    Attempt attempt = [&](grpc::ClientContext& ctx) {
      set_deadline(ctx, spec);
      raw.Clear();
      return grpc::internal::BlockingUnaryCall<typename Traits::Request, grpc::ByteBuffer,
                                               google::protobuf::MessageLite, grpc::ByteBuffer>(ch.get(), method,
                                                                                                &ctx, req, &raw);
    };
    int rc = rule == RetryRule::kOnce ? call_once(spec.label, default_code(spec), attempt, spec.with_code)
                                      : call_with_retry(spec.label, default_code(spec), attempt, spec.with_code);
    if (rc != 0) return rc;
    // The check's message is thrown away at once: built on an arena, its
    // parts are neither allocated one by one nor freed one by one.
    google::protobuf::Arena arena;
    auto* parsed = google::protobuf::Arena::CreateMessage<typename Traits::Reply>(&arena);
    return raw_reply_to_returnbuf(raw, *parsed, reply, reply_length);
  }

  template <auto Method>
  static constexpr void check_method() {
    static_assert(std::is_same<typename UnaryTraits<Method>::Stub, Stub>::value, "method of another service");
  }

  static void set_deadline(grpc::ClientContext& ctx, const CallSpec& spec) {
    if (spec.deadline_seconds != kCallDeadlineSeconds)
      ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(spec.deadline_seconds));
  }

  static void prepare(grpc::ClientContext& ctx, const CallSpec& spec) {
    set_sysinfo(ctx, spec.with_code, kCallDeadlineSeconds);
    set_deadline(ctx, spec);
  }

  template <auto Method>
  static Attempt attempt(const CallSpec& spec, const typename UnaryTraits<Method>::Request& request,
                         typename UnaryTraits<Method>::Reply& reply) {
    return [&spec, &request, &reply](grpc::ClientContext& ctx) {
      set_deadline(ctx, spec);
      return (stub()->*Method)(&ctx, request, &reply);
    };
  }
};

// Runs `try_once` up to `tries` times until it gives 0, pausing `pause_ms`
// after every failed try, the last one included. Returns 0 or the code of
// the last try. For operations whose retry covers more than one call (an
// all-accounts query starts again from the first account).
template <class F>
int repeat_tries(int tries, int64_t pause_ms, F&& try_once) {
  int rc = 0;
  for (int i = 0; i < tries; ++i) {
    rc = try_once();
    if (rc == 0) return 0;
    if (pause_ms > 0) retry_sleep(pause_ms);
  }
  return rc;
}

}  // namespace kq
