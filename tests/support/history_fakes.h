// Fake history service.
#pragma once

#include "history.service.grpc.pb.h"
#include "market_data_gen.h"
#include "scripted.h"

namespace kqfake {

class FakeHistory : public history::api::HistoryService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(GetCurrentTicks, history::api::GetCurrentTicksReq, data::api::Ticks)
  KQ_FAKE_UNARY(GetHistoryTicks, history::api::GetHistoryTicksReq, data::api::Ticks)
  KQ_FAKE_UNARY(GetHistoryBars, history::api::GetHistoryBarsReq, data::api::Bars)
  KQ_FAKE_UNARY(GetHistoryTicksN, history::api::GetHistoryTicksNReq, data::api::Ticks)
  KQ_FAKE_UNARY(GetHistoryBarsN, history::api::GetHistoryBarsNReq, data::api::Bars)

  // Every method answers generated data (market_data_gen.h) from now on:
  // `rows` ticks or bars derived from the seed and the request bytes.
  void serve_generated(uint64_t seed, int rows) {
    script.set_default("GetCurrentTicks", generated_response<data::api::Ticks>(seed, rows));
    script.set_default("GetHistoryTicks", generated_response<data::api::Ticks>(seed, rows));
    script.set_default("GetHistoryBars", generated_response<data::api::Bars>(seed, rows));
    script.set_default("GetHistoryTicksN", generated_response<data::api::Ticks>(seed, rows));
    script.set_default("GetHistoryBarsN", generated_response<data::api::Bars>(seed, rows));
  }
};

}  // namespace kqfake
