// Services the backtest reaches on channels of their own: the history
// service at the backtest data address ("ds-backtest-rpc", 128 MiB), and the
// fundamentals service for the calendar and the whole instrument table
// (32 MiB), while the live queries keep their channels and limits. A type of
// its own (the generated service classes are final) gives each its own row,
// channel and stub in services.h.
#pragma once

#include "backtest.stream.query.service.grpc.pb.h"
#include "backtest.stream.service.grpc.pb.h"
#include "fundamental.service.grpc.pb.h"
#include "history.service.grpc.pb.h"

namespace kq {

struct BacktestHistoryService {
  using Stub = history::api::HistoryService::Stub;
  static constexpr char const* service_full_name() { return history::api::HistoryService::service_full_name(); }
};

struct BacktestReferenceService {
  using Stub = fundamental::api::FundamentalService::Stub;
  static constexpr char const* service_full_name() {
    return fundamental::api::FundamentalService::service_full_name();
  }
};

}  // namespace kq
