// The one call frame of every remote call. A call is a service (a row of
// services.h), a stub method and a CallSpec; the frame does the rest: the
// service check, the request parse of the bytes form, the call policy's
// context and metadata, the status mapping, the retry rule, the end of the
// call in flight on a kqi_stop, the reply that does not parse, and the
// answer as a message, as bytes in the calling thread's return buffer, as
// the raw bytes the service sent, or as C records.
#pragma once

#include <google/protobuf/message_lite.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/c_boundary.h"
#include "core/call_policy.h"
#include "core/errors.h"
#include "core/stop_signal.h"
#include "core/thread_cancel.h"
#include "rpc/return_buffer.h"
#include "rpc/services.h"
#include "rpc/wire_check.h"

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
  // Counted failures after which the attempt loop gives up.
  int max_counted = kMaxCountedRetries;
  // The request asks the platform to act (place, cancel, close): when its
  // reply is lost, the strategy is told that the act may have been done.
  bool acts = false;
};

// The spec of a call whose request asks the platform to act.
constexpr CallSpec acting_call(const char* label) {
  CallSpec spec{label};
  spec.acts = true;
  return spec;
}

// The end of a call whose service answered OK with a reply that does not
// parse as its type (malformed bytes, or text that is not UTF-8, as a
// gateway writing GBK sends it): 1012, logged and in the extended message
// under the method's name; for a call that `acts`, the message adds that the
// platform may have acted on the request, so the strategy queries before it
// asks again. The one mapping of such a reply, for the frame and for the
// callers that read a reply themselves.
int reply_not_parsed(std::string_view method, bool acts);

// Parses the bytes a service sent into `reply`; false when they do not parse.
bool parse_reply(grpc::ByteBuffer& bytes, google::protobuf::MessageLite& reply);

// The name of a stub method, from its pointer as the compiler spells it
// ("&trade::api::TradeService::Stub::PlaceOrders" gives "PlaceOrders"). The
// generated stub names each method after its RPC, so this is the method's
// name on the wire: a call site names one method only once.
template <auto Method>
constexpr std::string_view stub_method_name() {
  // GCC: "...[with auto Method = &ns::Service::Stub::Name]";
  // Clang: "...[Method = &ns::Service::Stub::Name]".
  constexpr std::string_view f = __PRETTY_FUNCTION__;
  constexpr size_t at = f.find("Method = &");
  constexpr size_t end = f.find_first_of(";]", at);
  constexpr size_t begin = f.rfind("::", end) + 2;
  static_assert(at != std::string_view::npos && end != std::string_view::npos, "unknown spelling");
  return f.substr(begin, end - begin);
}

namespace method_name_check {
struct Service {
  struct Stub {
    void PlaceOrders();
  };
};
static_assert(stub_method_name<&Service::Stub::PlaceOrders>() == "PlaceOrders",
              "the compiler spells method pointers as stub_method_name reads them");
}  // namespace method_name_check

// The code _catch_error gives for `status` when the reply carried no
// metadata ("err-type" and "retry-after" read as absent): for a failure
// mapped after the context of its call is gone. A context that served no
// call must never be handed to _catch_error instead: gRPC aborts when the
// metadata of such a context are read.
int catch_error_without_reply(const char* label, const grpc::Status& status, int default_code);

// How one try of Rpc::status() ended. `code` is 1012 when the service
// answered OK with a reply that does not parse (reply_not_parsed has told
// it, the reply is cleared and `status` is OK), 1030 when no try was made in
// a forked child (refuse_in_forked_child has told it); otherwise 0, and
// `status` is what gRPC gave.
struct TryEnd {
  grpc::Status status;
  int code = 0;
  bool ok() const { return code == 0 && status.ok(); }
};

// The code of a failed try of Rpc::status(): its own code, else the mapping
// of catch_error_without_reply.
int catch_error_without_reply(const char* label, const TryEnd& end, int default_code);

// What a failed try of Rpc::status() got, for a log line or an event's text:
// the status's name and text (server_text), or that the reply did not parse.
std::string try_end_text(const TryEnd& end);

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

  static std::shared_ptr<Stub> stub() { return service_stub<Service>(); }
  static std::shared_ptr<grpc::Channel> channel() { return get_channel(ServiceRow<Service>::channel); }
  static int check() { return check_channel(ServiceRow<Service>::channel); }
  static int default_code(const CallSpec& spec) {
    return spec.default_code != 0 ? spec.default_code : ServiceRow<Service>::default_code;
  }

  // One try and its raw status, for the few callers that report the gRPC
  // code itself (keep-alive, the tick cache's one-shot fetch), or the code
  // of a reply that does not parse (TryEnd). A kqi_stop made during the try
  // cancels it: CANCELLED, "interrupted by kqi_stop".
  template <auto Method>
  static TryEnd status(const CallSpec& spec, const typename UnaryTraits<Method>::Request& request,
                       typename UnaryTraits<Method>::Reply& reply) {
    check_method<Method>();
    if (int rc = refuse_in_forked_child(spec.label)) return {grpc::Status::OK, rc};
    const uint64_t since = stop_since_now(on_stop());
    grpc::ClientContext ctx;
    // Header values gRPC cannot send are refused before anything is sent.
    if (prepare(ctx, spec) != 0)
      return {grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "request metadata refused")};
    bool unparsed = false;
    grpc::Status status;
    {
      CancelOnStop cancel(since, [&ctx] { ctx.TryCancel(); });
      status = held_off([&] { return call<Method>(ctx, request, reply, unparsed); });
    }
    if (unparsed) return {status, not_parsed<Method>(spec)};
    if (!status.ok() && stopped_since(since)) return {grpc::Status(grpc::StatusCode::CANCELLED, kInterruptedByStop)};
    return {status};
  }

  // True for the status that status() gives a try a kqi_stop cut short: the
  // strategy asked for it, so it is no failure to report.
  static bool ended_by_stop(const grpc::Status& status) {
    return status.error_code() == grpc::StatusCode::CANCELLED && status.error_message() == kInterruptedByStop;
  }

  // One try under the call policy: 0 or the mapped code.
  template <auto Method>
  static int once(const CallSpec& spec, const typename UnaryTraits<Method>::Request& request,
                  typename UnaryTraits<Method>::Reply& reply) {
    check_method<Method>();
    return unary_attempts<Method>(spec, request, reply, RetryRule::kOnce);
  }

  // The standard attempt loop: transient failures retried 1000 ms apart up
  // to 1025 counted attempts, flow-control waits not counted.
  template <auto Method>
  static int loop(const CallSpec& spec, const typename UnaryTraits<Method>::Request& request,
                  typename UnaryTraits<Method>::Reply& reply) {
    check_method<Method>();
    return unary_attempts<Method>(spec, request, reply, RetryRule::kLoop);
  }

  // Up to `count` tries with the same request, every failed try (whatever
  // its status) followed by a pause of `pause_ms`, the last one included;
  // the last failure mapped by catch_error_without_reply. Sending the same
  // request each time lets a service recognise a repeat of what it already
  // took. The reply is cleared before each try. A reply that does not parse
  // ends the tries at once (reply_not_parsed): the service answered, and
  // would answer a repeat the same way. A kqi_stop cancels the try in flight
  // and ends the pause (1022), except in a backtest run.
  template <auto Method>
  static int tries(const CallSpec& spec, int count, int64_t pause_ms,
                   const typename UnaryTraits<Method>::Request& request, typename UnaryTraits<Method>::Reply& reply) {
    check_method<Method>();
    if (int rc = refuse_in_forked_child(spec.label)) return rc;
    const uint64_t since = stop_since_now(on_stop());
    grpc::Status last(grpc::StatusCode::UNKNOWN, "no try made");
    for (int i = 0; i < count; ++i) {
      grpc::ClientContext ctx;
      if (int rc = prepare(ctx, spec)) return rc;
      reply.Clear();
      bool unparsed = false;
      {
        CancelOnStop cancel(since, [&ctx] { ctx.TryCancel(); });
        last = held_off([&] { return call<Method>(ctx, request, reply, unparsed); });
      }
      if (unparsed) return not_parsed<Method>(spec);
      if (last.ok()) return 0;
      if (stopped_since(since) || retry_sleep(pause_ms, since)) return interrupted_by_stop(spec.label);
    }
    return catch_error_without_reply(spec.label, last, default_code(spec));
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
  // attempt loop, the reply in the return buffer.
  //
  // The reply is received as the bytes the service sent and copied into the
  // return buffer as they are, after a walk over their wire format has shown
  // that they parse as the reply type (rpc/wire_check.h): parsing them into
  // messages only to throw those away cost several times the call itself.
  template <auto Method>
  static int bytes(const CallSpec& spec, const void* request, int request_length, void** reply, int* reply_length) {
    check_method<Method>();
    if (int rc = check()) return rc;
    typename UnaryTraits<Method>::Request req;
    if (!req.ParseFromArray(request, request_length)) return ERR_PARSE_MESSAGE;
    grpc::ByteBuffer received;
    if (int rc = unary_attempts<Method>(spec, req, received, RetryRule::kLoop)) return rc;
    return checked_to_returnbuf<Method>(spec, received, reply, reply_length);
  }

  // One try whose reply goes into the return buffer as the bytes the
  // service sent, after the same check as above: for a caller that
  // completes the request itself and hands the reply on as bytes (order
  // placement), so the reply is not serialized a second time. The request
  // is the method's request message, or its bytes as the caller encoded
  // them (a grpc::ByteBuffer).
  template <auto Method, class Request>
  static int once_to_returnbuf(const CallSpec& spec, const Request& request, void** reply, int* reply_length) {
    check_method<Method>();
    check_request<Method, Request>();
    grpc::ByteBuffer received;
    if (int rc = unary_attempts<Method>(spec, request, received, RetryRule::kOnce)) return rc;
    return checked_to_returnbuf<Method>(spec, received, reply, reply_length);
  }

  // One try of a request the caller encoded itself, under the call policy,
  // its reply parsed into `reply`: 0 or the mapped code. Order placement
  // writes the fixed properties of its orders straight into the bytes
  // instead of into a map of every order.
  template <auto Method>
  static int once_encoded(const CallSpec& spec, const grpc::ByteBuffer& request,
                          typename UnaryTraits<Method>::Reply& reply) {
    check_method<Method>();
    return unary_attempts<Method>(spec, request, reply, RetryRule::kOnce);
  }

  // Raw form, for message-level callers that read a large reply piece by
  // piece instead of holding it whole as a message (a table of 100,000
  // records read one record at a time): the service check, the attempt
  // loop, and the reply as the bytes the service sent, not yet parsed. A
  // caller whose read finds them broken ends with not_parsed.
  template <auto Method>
  static int raw(const CallSpec& spec, const typename UnaryTraits<Method>::Request& request, grpc::ByteBuffer& reply) {
    check_method<Method>();
    if (int rc = check()) return rc;
    return unary_attempts<Method>(spec, request, reply, RetryRule::kLoop);
  }

  // The end of a call of Method whose reply does not parse
  // (reply_not_parsed), under the method's name.
  template <auto Method>
  static int not_parsed(const CallSpec& spec) {
    check_method<Method>();
    return reply_not_parsed(stub_method_name<Method>(), spec.acts);
  }

  // One blocking call of Method on the row's channel under `ctx`, as every
  // form makes it. The reply is received as the bytes the service sent and,
  // for a message, parsed here rather than by gRPC, which reports a reply
  // it cannot parse as UNIMPLEMENTED, the status of a method the service
  // lacks: a reply that does not parse leaves the status OK (the service
  // answered; nothing is tried again), the reply cleared and `unparsed` set.
  template <auto Method, class Request, class Reply>
  static grpc::Status call(grpc::ClientContext& ctx, const Request& request, Reply& reply, bool& unparsed) {
    check_method<Method>();
    check_request<Method, Request>();
    const std::shared_ptr<grpc::Channel> ch = channel();
    const grpc::internal::RpcMethod& method = rpc_method<Method>(ch);
    using grpc::internal::BlockingUnaryCall;
    unparsed = false;
    if constexpr (std::is_same<Reply, grpc::ByteBuffer>::value) {
      reply.Clear();
      return BlockingUnaryCall<Request, grpc::ByteBuffer, WireBase<Request>, grpc::ByteBuffer>(ch.get(), method, &ctx,
                                                                                              request, &reply);
    } else {
      static_assert(std::is_same<Reply, typename UnaryTraits<Method>::Reply>::value, "the method's reply message");
      grpc::ByteBuffer received;
      const grpc::Status status = BlockingUnaryCall<Request, grpc::ByteBuffer, WireBase<Request>, grpc::ByteBuffer>(
          ch.get(), method, &ctx, request, &received);
      if (status.ok() && !parse_reply(received, reply)) {
        reply.Clear();  // nothing half read reaches the caller
        unparsed = true;
      }
      return status;
    }
  }

 private:
  enum class RetryRule { kOnce, kLoop };

  // What gRPC serializes a request or reply type through: bytes as they
  // are, a message as a message.
  template <class T>
  using WireBase = typename std::conditional<std::is_same<T, grpc::ByteBuffer>::value, grpc::ByteBuffer,
                                             google::protobuf::MessageLite>::type;

  template <auto Method, class Request>
  static constexpr void check_request() {
    static_assert(std::is_same<Request, typename UnaryTraits<Method>::Request>::value ||
                      std::is_same<Request, grpc::ByteBuffer>::value,
                  "the method's request message or its bytes");
  }

  // The method as registered on the channel the call uses.
  template <auto Method>
  static const grpc::internal::RpcMethod& rpc_method(const std::shared_ptr<grpc::Channel>& ch) {
    // Never freed: a call on a detached thread may still register it while
    // static destructors run at exit.
    static const std::string& path = *new std::string(std::string("/") + Service::service_full_name() + "/" +
                                                      std::string(stub_method_name<Method>()));
    // A registration belongs to its channel, and a channel is made again
    // when its address changes: each thread keeps the registration on the
    // channel it last called and registers again on another one.
    thread_local std::weak_ptr<grpc::Channel> registered_on;
    thread_local std::unique_ptr<grpc::internal::RpcMethod> method;
    if (!method || registered_on.lock() != ch) {
      method.reset(new grpc::internal::RpcMethod(path.c_str(), grpc::internal::RpcMethod::NORMAL_RPC, ch));
      registered_on = ch;
    }
    return *method;
  }

  // A request message or its bytes sent, the reply received as the bytes
  // the service sent or parsed into a message, under one try or the attempt
  // loop.
  template <auto Method, class Request, class Reply>
  static int unary_attempts(const CallSpec& spec, const Request& request, Reply& reply, RetryRule rule) {
    bool unparsed = false;
    Attempt attempt = [&](grpc::ClientContext& ctx) {
      set_deadline(ctx, spec);
      return call<Method>(ctx, request, reply, unparsed);
    };
    const int rc = rule == RetryRule::kOnce
                       ? call_once(spec.label, default_code(spec), attempt, spec.with_code, on_stop())
                       : call_with_retry(spec.label, default_code(spec), attempt, spec.with_code, spec.max_counted,
                                         on_stop());
    // An unparsed reply came with an OK status, which ended the attempts.
    return unparsed ? not_parsed<Method>(spec) : rc;
  }

  // The received bytes into the return buffer once they parse as the reply.
  template <auto Method>
  static int checked_to_returnbuf(const CallSpec& spec, grpc::ByteBuffer& received, void** reply, int* reply_length) {
    const int rc = raw_reply_to_returnbuf(received, wire_check_of<typename UnaryTraits<Method>::Reply>(), reply,
                                          reply_length);
    return rc == ERR_PARSE_NETWORK_MESSAGE ? not_parsed<Method>(spec) : rc;
  }

  // A backtest run goes on to its end whatever kqi_stop says, so the calls
  // of its own channels (the backtest service, its history loads, its
  // calendar and instruments) are never cut short by one.
  static constexpr OnStop on_stop() {
    constexpr ChannelId ch = ServiceRow<Service>::channel;
    return ch == ChannelId::Backtest || ch == ChannelId::BacktestData || ch == ChannelId::BacktestReference
               ? OnStop::kRunOn
               : OnStop::kEnd;
  }

  template <auto Method>
  static constexpr void check_method() {
    static_assert(std::is_same<typename UnaryTraits<Method>::Stub, Stub>::value, "method of another service");
  }

  static void set_deadline(grpc::ClientContext& ctx, const CallSpec& spec) {
    if (spec.deadline_seconds != kCallDeadlineSeconds)
      ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(spec.deadline_seconds));
  }

  static int prepare(grpc::ClientContext& ctx, const CallSpec& spec) {
    if (int rc = set_sysinfo(ctx, spec.with_code, kCallDeadlineSeconds)) return rc;
    set_deadline(ctx, spec);
    return 0;
  }
};

// Runs `try_once` up to `tries` times until it gives 0, pausing `pause_ms`
// after every failed try, the last one included. Returns 0 or the code of
// the last try. For operations whose retry covers more than one call (an
// all-accounts query starts again from the first account): the tries are
// one operation, so a kqi_stop made after it began (unless `on_stop` runs
// it on) cancels the call in flight, ends the pause and leaves the tries to
// come untried: 1022 with "interrupted by kqi_stop", as the standard loop.
// A reply that does not parse (1012) ends the tries at once: the service
// answered, and may have acted on what it was asked.
template <class F>
int repeat_tries(const char* label, int tries, int64_t pause_ms, OnStop on_stop, F&& try_once) {
  const OperationSince operation(on_stop);
  int rc = 0;
  for (int i = 0; i < tries; ++i) {
    rc = try_once();
    if (rc == 0 || rc == ERR_PARSE_NETWORK_MESSAGE) return rc;
    if (stopped_since(operation.since()) || (pause_ms > 0 && retry_sleep(pause_ms, operation.since())))
      return interrupted_by_stop(label);
  }
  return rc;
}

}  // namespace kq
