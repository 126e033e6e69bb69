// The bare baseline of the SDK's protobuf-bytes forms: one unary call whose
// reply is handed back as the bytes the service sent, copied into one
// buffer reused from call to call, with no check at all. The request is a
// message (gRPC encodes it) or bytes the caller encoded (grpc::ByteBuffer).
#pragma once

#include <google/protobuf/message_lite.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kqbench {

class BareBytes {
 public:
  // `prepare` sets up each call's context (deadline, headers) as the
  // SDK's call of the same method does.
  BareBytes(std::shared_ptr<grpc::Channel> channel, const char* service, const char* rpc,
            std::function<void(grpc::ClientContext&)> prepare)
      : channel_(std::move(channel)),
        path_(std::string("/") + service + "/" + rpc),
        method_(path_.c_str(), grpc::internal::RpcMethod::NORMAL_RPC, channel_),
        prepare_(std::move(prepare)) {}

  // The reply's length, 0 when the call failed.
  template <class Request>
  size_t call(const Request& request) {
    using RequestBase = typename std::conditional<std::is_same<Request, grpc::ByteBuffer>::value, grpc::ByteBuffer,
                                                  google::protobuf::MessageLite>::type;
    grpc::ClientContext ctx;
    prepare_(ctx);
    grpc::ByteBuffer received;
    if (!grpc::internal::BlockingUnaryCall<Request, grpc::ByteBuffer, RequestBase, grpc::ByteBuffer>(
             channel_.get(), method_, &ctx, request, &received)
             .ok())
      return 0;
    std::vector<grpc::Slice> slices;
    if (!received.Dump(&slices).ok()) return 0;
    const size_t size = received.Length();
    if (buffer_.size() < size) buffer_.resize(size);
    size_t at = 0;
    for (const auto& slice : slices) {
      std::memcpy(buffer_.data() + at, slice.begin(), slice.size());
      at += slice.size();
    }
    return size;
  }

 private:
  std::shared_ptr<grpc::Channel> channel_;
  std::string path_;  // before method_, which keeps a pointer into it
  grpc::internal::RpcMethod method_;
  std::function<void(grpc::ClientContext&)> prepare_;
  std::vector<char> buffer_;
};

}  // namespace kqbench
