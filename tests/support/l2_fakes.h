// Fake level-2 history service.
#pragma once

#include "history-l2.service.grpc.pb.h"
#include "market_data_gen.h"
#include "scripted.h"

namespace kqfake {

// One row per method: X(method, request, reply). The class body and serve_generated both expand
// this list, so a row added here gets a method and a generated default.
#define KQ_FAKE_HISTORY_L2_METHODS(X)                                                  \
  X(GetHistoryTicks, history::api::GetHistoryL2TicksReq, data::api::Ticks)             \
  X(GetHistoryBars, history::api::GetHistoryL2BarsReq, data::api::Bars)                \
  X(GetHistoryOrders, history::api::GetHistoryL2OrdersReq, data::api::L2Orders)        \
  X(GetHistoryOrderQueues, history::api::GetHistoryL2OrderQueuesReq, data::api::L2OrderQueues) \
  X(GetHistoryTransactions, history::api::GetHistoryL2TransactionsReq, data::api::L2Transactions)

class FakeHistoryL2 : public history::api::HistoryL2Service::Service {
 public:
  // Keyed by bare method name, since serve_generated sets defaults under #method.
  Script script;
  KQ_FAKE_HISTORY_L2_METHODS(KQ_FAKE_UNARY)

  // Every method answers generated data (generated_reply) from now on.
  void serve_generated(uint64_t seed, int rows);
};

}  // namespace kqfake
