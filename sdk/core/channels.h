// Channels of the data, trading and terminal services share one set of
// arguments: 3-second keep-alive pings (9-second timeout) even without calls,
// a receive limit, and optionally gzip.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

namespace kq {

std::shared_ptr<grpc::Channel> make_keepalive_channel(const std::string& address, int max_receive_bytes,
                                                      bool gzip);

}  // namespace kq
