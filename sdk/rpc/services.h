// The platform's gRPC services as rows: which channel each service lives on
// and the code a failed call gives when its status has no mapping of its
// own. Channels are rows too (services.cpp): the address they open, the
// check a call runs first, their receive limit, compression and kind.
//
// A new service is one row of KQ_SERVICES (and, on a new address, one row of
// the channel table). A kept channel and its stubs are created on first use
// under a lock and kept while their address stays the same; a per-call
// channel and its stub are made for one call and dropped after it.
#pragma once

#include <grpcpp/grpcpp.h>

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
namespace discovery::api {
class DiscoveryService;
}
namespace discovery::v5::api {
class discoveryService;
}
namespace term::api {
class TermextService;
}
namespace auth::api {
class V5TokenService;
}
namespace kq {
// Services of the backtest on channels of their own (rpc/backtest_services.h).
struct BacktestHistoryService;
struct BacktestReferenceService;
// The terminal service as discovery reads its version information
// (rpc/discovery_services.h).
struct TermInfoService;
}  // namespace kq

namespace kq {

// X(name, target address, check, receive limit, gzip, kind)
//   History      the live history service; in run mode 2 the backtest data
//                address instead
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
//   Discovery    the service list and the user-centre entry, at the one
//                address known before discovery ("127.0.0.1:7001" unless
//                kqi_set_serv_addr changed it)
//   UserCentre   the encrypted-token exchange and the site's service list
//   TermInfo     the terminal's version information, read once at the end
//                of discovery
// The discovery-side channels run no check (discovery is what the checks
// wait for) and are plain channels with gRPC's default arguments, made for
// each call and dropped after it: a discovery that fails is never repeated,
// and the token exchange runs once per renewal, so nothing is gained by
// keeping a connection open to an address that may be wrong.
#define KQ_CHANNELS(X)                                                                                      \
  X(History, history_channel_address, check_history_address, kDataReceiveBytes, true, kKept)                \
  X(HistoryL2, history_l2_address, check_history_l2_address, kDataReceiveBytes, true, kKept)                \
  X(Separate, separate_address, check_separate_address, kDataReceiveBytes, true, kKept)                     \
  X(Fundamental, fundamental_address, check_fundamental_address, kDataReceiveBytes, true, kKept)            \
  X(Term, term_address, check_discovery, kTermReceiveBytes, false, kKept)                                   \
  X(Fund, fund_address, fund_init, kDataReceiveBytes, true, kKept)                                          \
  X(Instrument, instrument_address, instrument_init, kDataReceiveBytes, true, kKept)                         \
  X(Backtest, term_address, check_discovery, kTermReceiveBytes, false, kKept)                               \
  X(BacktestData, backtest_data_address, check_backtest_data_address, kBacktestDataReceiveBytes, true, kKept) \
  X(BacktestReference, fundamental_address, check_fundamental_address, kBacktestReferenceReceiveBytes, true, kKept) \
  X(Discovery, discovery_address, no_check, 0, false, kPerCall)                                             \
  X(UserCentre, user_center_address, no_check, 0, false, kPerCall)                                          \
  X(TermInfo, term_address, no_check, 0, false, kPerCall)

// kKept: keep-alive arguments (channels.h), made once and kept.
// kPerCall: gRPC's default arguments, made for one call.
enum class ChannelKind { kKept, kPerCall };

enum class ChannelId : int {
#define KQ_CHANNEL_ID(name, address, check, limit, gzip, kind) name,
  KQ_CHANNELS(KQ_CHANNEL_ID)
#undef KQ_CHANNEL_ID
      kCount
};

constexpr int kDataReceiveBytes = 16 * 1024 * 1024;
constexpr int kTermReceiveBytes = 32 * 1024 * 1024;
constexpr int kBacktestDataReceiveBytes = 128 * 1024 * 1024;
constexpr int kBacktestReferenceReceiveBytes = 32 * 1024 * 1024;

// The channel of a row. A kept row's channel is made on first use and kept
// while the row's address stays the same; a changed address makes a new one
// (the old one is freed when the last stub and call holding it let go). No
// channel is kept while the address is empty: the call gets one of its own.
// A per-call row gets a new channel every time. `kept` tells which.
std::shared_ptr<grpc::Channel> get_channel(ChannelId id, bool* kept = nullptr);

ChannelKind channel_kind(ChannelId id);

// The one-time discovery the checks of the kept rows wait for: 0, or the
// code of the discovery that failed. Registered by discovery
// (discovery/discovery.cpp) when the library loads; before that every check
// gives 1010.
void set_discovery_run(int (*run)());
int run_discovery();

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
  X(trade::api::TradeOptionService, Term, ERR_CALL_TRADE_SERVICE)                      \
  X(discovery::api::DiscoveryService, Discovery, ERR_QUERY_SERVER_ADDR)                \
  X(term::api::TermextService, Discovery, ERR_GET_ORGCODE)                             \
  X(discovery::v5::api::discoveryService, UserCentre, ERR_QUERY_SERVER_ADDR)           \
  X(auth::api::V5TokenService, UserCentre, ERR_UPDATE_TOKEN)                           \
  X(kq::TermInfoService, TermInfo, ERR_CALL_TRADE_SERVICE)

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

// The stub of a service on its row's current channel: a kept channel's stub
// is made on first use (concurrent first uses make exactly one) and again
// when its channel was made again; a channel that is not kept gets a stub
// for one call. A caller holds the stub for the length of its call: the
// stub owns its channel, so neither is freed under a call, and the slots
// themselves are never freed (detached threads may still be inside a call
// while the process exits).
template <class Service>
std::shared_ptr<typename Service::Stub> service_stub() {
  using Stub = typename Service::Stub;
  struct Slot {
    std::shared_ptr<grpc::Channel> channel;
    std::shared_ptr<Stub> stub;
  };
  static auto* slot = new Slot;
  bool kept = false;
  std::shared_ptr<grpc::Channel> channel = get_channel(ServiceRow<Service>::channel, &kept);
  if (!kept) return std::make_shared<Stub>(channel);
  std::lock_guard<std::mutex> guard(service_creation_lock());
  if (!slot->stub || slot->channel != channel) {
    slot->stub = std::make_shared<Stub>(channel);
    slot->channel = std::move(channel);
  }
  return slot->stub;
}

}  // namespace kq
