// Fake separated latest-price service.
#pragma once

#include "market_data_gen.h"
#include "scripted.h"
#include "separate.bandwidth.service.grpc.pb.h"

namespace kqfake {

class FakeLatestPrice : public separate::api::SeparateDataService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(LatestPrice, separate::api::LatestPriceReq, separate::api::LatestPriceRsp)

  // Answers generated data (generated_reply) from now on.
  void serve_generated(uint64_t seed, int rows) {
    script.set_default("LatestPrice", generated_response<separate::api::LatestPriceRsp>(seed, rows));
  }
};

}  // namespace kqfake
