/*
 * Both factories call own_session before gRPC creates a channel. The keep-alive one collects its
 * settings in a ChannelArguments and hands them to CreateCustomChannel; the plain one takes gRPC's
 * defaults.
 */
#include "rpc/channels.h"

#include "core/fork_guard.h"

namespace kq {

std::shared_ptr<grpc::Channel> make_keepalive_channel(const std::string& address, int max_receive_bytes,
                                                      bool gzip) {
  own_session();  // gRPC's own threads start with its first channel
  grpc::ChannelArguments args;
  args.SetInt("grpc.keepalive_time_ms", 3000);
  args.SetInt("grpc.keepalive_timeout_ms", 9000);
  args.SetInt("grpc.keepalive_permit_without_calls", 1);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, kMaxReconnectBackoffMs);
  // A reply larger than this limit fails the call rather than being received.
  args.SetMaxReceiveMessageSize(max_receive_bytes);
  if (gzip) args.SetCompressionAlgorithm(GRPC_COMPRESS_GZIP);
  return grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), args);
}

std::shared_ptr<grpc::Channel> make_plain_channel(const std::string& address) {
  own_session();
  return grpc::CreateChannel(address, grpc::InsecureChannelCredentials());
}

}  // namespace kq
