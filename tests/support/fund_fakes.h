// The platform's fund-data services (stock, futures, fund, bond and general)
// and its instrument service as one scripted gRPC service: every method of
// the six services is served, as raw bytes, from one Script keyed by the
// method's full path ("/data.fund.api.FundStkService/GetDividend").
//
// Requests are recorded exactly as they arrived; scripted replies are sent
// exactly as scripted (so a reply that no client can parse can be sent too).
#pragma once

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/service_type.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "scripted.h"

namespace kqfake {

class FakeFundData : public grpc::Service {
 public:
  FakeFundData();

  Script script;

  // The full path of every method served, service by service in schema order.
  const std::vector<std::string>& paths() const { return paths_; }

  // Every method answers generated data from now on: its reply type filled by
  // generated_reply from `seed` and the request bytes (`rows` records).
  void serve_generated(uint64_t seed, int rows);

  // The full names of the six services.
  static const std::vector<std::string>& service_names();

 private:
  std::deque<std::string> path_storage_;  // the method table keeps pointers into it
  std::vector<std::string> paths_;
};

// "/<service full name>/<method>"
std::string method_path(const std::string& service, const std::string& method);

}  // namespace kqfake
