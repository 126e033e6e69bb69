// The platform's gRPC services as rows: which channel each service lives on
// and the code a failed call gives when its status has no mapping of its
// own. Channels are rows too (services.cpp): the discovered address they
// open, the check a call runs first, their receive limit and compression.
//
// A new service is one row of KQ_SERVICES (and, on a new address, one row of
// the channel table). Its channel and stub are created on first use under a
// lock and kept until the process ends.
#pragma once

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/errors.h"

// The service classes, declared only: a row needs the name, a call site
// includes the generated header of the service it calls.
namespace history::api {
class HistoryService;
class HistoryL2Service;
}  // namespace history::api
namespace separate::api {
class SeparateDataService;
}
namespace fundamental::api {
class FundamentalService;
}
namespace trade::api {
class TradeService;
class AlgoService;
class TradeRawFuncService;
class TradeCreditService;
class TradeIPOService;
class TradeQueryService;
class TradeOptionService;
}  // namespace trade::api
namespace strategy::api {
class StrategyService;
}
namespace rtconf::api {
class RuntimeConfigService;
}
namespace tradegw::api {
class TradegwService;
}
namespace instrument_pool::api {
class InstrumentPoolService;
}
namespace term::api {
class TermService;
}
namespace tradeaccount::api {
class TermAccountService;
}
namespace instrument::api {
class InstrumentService;
}
namespace data::fund::api {
class FundStkService;
class FundFutService;
class FundFndService;
class FundBndService;
class FundGeneralService;
}  // namespace data::fund::api
namespace backtest::api {
class BacktestStreamService;
class BacktestStreamQueryService;
}  // namespace backtest::api
namespace kq {
// Services of the backtest on channels of their own (rpc/backtest_services.h).
struct BacktestHistoryService;
struct BacktestReferenceService;
}  // namespace kq

namespace kq {

// X(name, target address, check, receive limit, gzip)
//   History      the live history service; in run mode 2 at the moment the
//                channel is made, the backtest data address instead
//   Term         every trading call; the worker's reports and keep-alive
//   Fund         the stock, futures, fund, bond and general fund-data
//                services ("ds-fund-rpc")
//   Instrument   the instrument and trading-calendar service
//   Backtest     the backtest service: the terminal's address, a channel of
//                its own so that a long backtest never queues behind trading
//   BacktestData the backtest's history loads ("ds-backtest-rpc"): one request
//                carries up to 500 symbols over a whole park, hence 128 MiB
//   BacktestReference  the trading calendar and the whole instrument table a
//                backtest loads first, from the fundamentals address: 32 MiB
#define KQ_CHANNELS(X)                                                                     \
  X(History, history_channel_address, check_history_address, kDataReceiveBytes, true)    \
  X(HistoryL2, history_l2_address, check_history_l2_address, kDataReceiveBytes, true)   \
  X(Separate, separate_address, check_separate_address, kDataReceiveBytes, true)        \
  X(Fundamental, fundamental_address, check_fundamental_address, kDataReceiveBytes, true) \
  X(Term, term_address, check_discovery, kTermReceiveBytes, false)                      \
  X(Fund, fund_address, fund_init, kDataReceiveBytes, true)                             \
  X(Instrument, instrument_address, instrument_init, kDataReceiveBytes, true)                      \
  X(Backtest, term_address, check_discovery, kTermReceiveBytes, false)                   \
  X(BacktestData, backtest_data_address, check_backtest_data_address, kBacktestDataReceiveBytes, true) \
  X(BacktestReference, fundamental_address, check_fundamental_address, kBacktestReferenceReceiveBytes, true)

enum class ChannelId : int {
#define KQ_CHANNEL_ID(name, address, check, limit, gzip) name,
  KQ_CHANNELS(KQ_CHANNEL_ID)
#undef KQ_CHANNEL_ID
      kCount
};

constexpr int kDataReceiveBytes = 16 * 1024 * 1024;
constexpr int kTermReceiveBytes = 32 * 1024 * 1024;
constexpr int kBacktestDataReceiveBytes = 128 * 1024 * 1024;
constexpr int kBacktestReferenceReceiveBytes = 32 * 1024 * 1024;

// The channel of a row, made on first use with the address known then and
// never re-made (a later change of the address does not replace it).
std::shared_ptr<grpc::Channel> get_channel(ChannelId id);

// 0 when calls on the channel can be made: discovery's code when discovery
// failed; 1028 (extended message cleared) when a data service has no
// address; the trading channel only needs discovery to have answered (1010).
int check_channel(ChannelId id);

// The one lock under which channels and stubs are created.
std::mutex& service_creation_lock();

// X(service class, channel, default failure code)
#define KQ_SERVICES(X)                                                                  \
  X(history::api::HistoryService, History, ERR_CALL_HISTORY_SERVICE)                   \
  X(history::api::HistoryL2Service, HistoryL2, ERR_CALL_HISTORY_SERVICE)               \
  X(separate::api::SeparateDataService, Separate, ERR_CALL_HISTORY_SERVICE)            \
  X(fundamental::api::FundamentalService, Fundamental, ERR_CALL_FUNDAMENTAL_SERVICE)   \
  X(trade::api::TradeService, Term, ERR_CALL_TRADE_SERVICE)                            \
  X(trade::api::AlgoService, Term, ERR_CALL_TRADE_SERVICE)                             \
  X(strategy::api::StrategyService, Term, ERR_CALL_STRATEGY_SERVICE)                   \
  X(rtconf::api::RuntimeConfigService, Term, ERR_CALL_RTCONFIG_SERVICE)                \
  X(tradegw::api::TradegwService, Term, ERR_CALL_TRADE_GW_SERVICE)                     \
  X(instrument_pool::api::InstrumentPoolService, Term, ERR_CALL_TRADE_SERVICE)         \
  X(term::api::TermService, Term, ERR_CALL_TRADE_SERVICE)                              \
  X(tradeaccount::api::TermAccountService, Term, ERR_CALL_TRADE_SERVICE)                \
  X(instrument::api::InstrumentService, Instrument, ERR_CALL_FUNDAMENTAL_SERVICE)       \
  X(data::fund::api::FundGeneralService, Fund, ERR_CALL_FUNDAMENTAL_SERVICE)            \
  X(data::fund::api::FundStkService, Fund, ERR_CALL_FUNDAMENTAL_SERVICE)                \
  X(data::fund::api::FundFutService, Fund, ERR_CALL_FUNDAMENTAL_SERVICE)                \
  X(data::fund::api::FundFndService, Fund, ERR_CALL_FUNDAMENTAL_SERVICE)                \
  X(data::fund::api::FundBndService, Fund, ERR_CALL_FUNDAMENTAL_SERVICE)            \
  X(backtest::api::BacktestStreamService, Backtest, ERR_CALL_BACKTEST_SERVICE)         \
  X(backtest::api::BacktestStreamQueryService, Backtest, ERR_CALL_BACKTEST_SERVICE)    \
  X(kq::BacktestHistoryService, BacktestData, ERR_CALL_HISTORY_SERVICE)                \
  X(kq::BacktestReferenceService, BacktestReference, ERR_CALL_FUNDAMENTAL_SERVICE)    \
  X(trade::api::TradeRawFuncService, Term, ERR_CALL_TRADE_SERVICE)                     \
  X(trade::api::TradeCreditService, Term, ERR_CALL_TRADE_SERVICE)                      \
  X(trade::api::TradeIPOService, Term, ERR_CALL_TRADE_SERVICE)                         \
  X(trade::api::TradeQueryService, Term, ERR_CALL_TRADE_SERVICE)                       \
  X(trade::api::TradeOptionService, Term, ERR_CALL_TRADE_SERVICE)

template <class Service>
struct ServiceRow;  // only the services of the table have a row

#define KQ_SERVICE_ROW(service, channel_name, code)         \
  template <>                                               \
  struct ServiceRow<service> {                              \
    static constexpr ChannelId channel = ChannelId::channel_name; \
    static constexpr int default_code = code;               \
  };
KQ_SERVICES(KQ_SERVICE_ROW)
#undef KQ_SERVICE_ROW

// The one stub of a service, created on its row's channel on first use
// (concurrent first uses make exactly one) and never freed: detached
// threads may still be inside a call while the process exits.
template <class Service>
typename Service::Stub* service_stub() {
  using Stub = typename Service::Stub;
  static std::atomic<Stub*> stub{nullptr};
  if (Stub* s = stub.load(std::memory_order_acquire)) return s;
  std::shared_ptr<grpc::Channel> channel = get_channel(ServiceRow<Service>::channel);
  std::lock_guard<std::mutex> guard(service_creation_lock());
  if (Stub* s = stub.load(std::memory_order_relaxed)) return s;
  Stub* made = new Stub(channel);
  stub.store(made, std::memory_order_release);
  return made;
}

}  // namespace kq
