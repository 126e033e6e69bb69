// history::api::HistoryService once more, on the backtest data channel: the
// backtest loads history from its own address ("ds-backtest-rpc") with a
// larger receive limit, while the live history queries keep theirs. A type
// of its own (the generated service class is final) gives it its own row,
// channel and stub in services.h.
#pragma once

#include "backtest.stream.query.service.grpc.pb.h"
#include "backtest.stream.service.grpc.pb.h"
#include "history.service.grpc.pb.h"

namespace kq {

struct BacktestHistoryService {
  using Stub = history::api::HistoryService::Stub;
  static constexpr char const* service_full_name() { return history::api::HistoryService::service_full_name(); }
};

}  // namespace kq
