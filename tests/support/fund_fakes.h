// The platform's fund-data services (stock, futures, fund, bond and general)
// and its instrument service as one scripted gRPC service: every method of
// the six services is served, as raw bytes, from one Script keyed by the
// method's full path ("/data.fund.api.FundStkService/GetDividend").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raw_services.h"

namespace kqfake {

class FakeFundData : public RawServices {
 public:
  FakeFundData();

  // Every method answers generated data from now on: its reply type filled by
  // generated_reply from `seed` and the request bytes (`rows` records).
  void serve_generated(uint64_t seed, int rows);

  // The full names of the six services.
  static const std::vector<std::string>& service_names();
};

}  // namespace kqfake
