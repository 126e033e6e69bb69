// The two kinds of channel. The kept channels of the data, trading and
// terminal services share one set of arguments: 3-second keep-alive pings
// (9-second timeout) even without calls, reconnection attempts at most
// kMaxReconnectBackoffMs apart, a receive limit, and optionally gzip. The
// discovery-side calls open plain channels with gRPC's defaults, one per
// call.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

namespace kq {

// gRPC's own reconnection backoff grows to two minutes, so after a long
// outage a waiting call could resume up to two minutes after the service
// came back. Capped at the call policy's own one-second pace.
constexpr int kMaxReconnectBackoffMs = 1000;

std::shared_ptr<grpc::Channel> make_keepalive_channel(const std::string& address, int max_receive_bytes,
                                                      bool gzip);

std::shared_ptr<grpc::Channel> make_plain_channel(const std::string& address);

}  // namespace kq
