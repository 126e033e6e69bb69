// Services of the platform served as raw bytes from one Script keyed by
// each method's full path ("/trade.api.TradeService/PlaceOrders"): requests
// are recorded exactly as they arrived and replies sent exactly as
// scripted, so a reply that no client can parse can be sent too. A method
// with nothing scripted answers UNIMPLEMENTED, as a server without it does.
#pragma once

#include <google/protobuf/descriptor.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/service_type.h>

#include <deque>
#include <string>
#include <vector>

#include "scripted.h"

namespace kqfake {

class RawServices : public grpc::Service {
 public:
  explicit RawServices(const std::vector<const google::protobuf::ServiceDescriptor*>& services);

  Script script;

  // The full path of every method served, service by service in schema order.
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::deque<std::string> path_storage_;  // the method table keeps pointers into it
  std::vector<std::string> paths_;
};

// "/<service full name>/<method>"
std::string method_path(const std::string& service, const std::string& method);

// The service of a generated service class, its schema linked in.
template <class Service>
const google::protobuf::ServiceDescriptor* service_of() {
  return google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(Service::service_full_name());
}

// An OK answer of the method at `path` whose bytes do not parse as its
// reply type: a string field of the reply, or of a message in it, holding
// "ff fe" (a gateway's GBK text, not UTF-8); for a reply type without one
// (google.protobuf.Empty), a field whose length runs past the end.
Response unparsable_reply(const std::string& path);

}  // namespace kqfake
