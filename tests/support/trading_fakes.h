// Fake trading platform: the trading, algo, raw-function, runtime-config,
// instrument-pool, credit, IPO, entrustable-volume and option services
// (scripted and recording, like every fake), and LoopbackExchange, a small
// matching engine that answers placed orders and reports what becomes of
// them as the platform's trade events would.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "account.pb.h"
#include "algo.service.grpc.pb.h"
#include "instrument_pool.service.grpc.pb.h"
#include "rtconf.service.grpc.pb.h"
#include "scripted.h"
#include "trade.credit.service.grpc.pb.h"
#include "trade.ipo.service.grpc.pb.h"
#include "trade.option.service.grpc.pb.h"
#include "trade.query.service.grpc.pb.h"
#include "trade.rawfunc.service.grpc.pb.h"
#include "trade.service.grpc.pb.h"

namespace kqfake {

class FakeTrade : public trade::api::TradeService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(PlaceOrders, core::api::Orders, core::api::Orders)
  KQ_FAKE_UNARY(CancelOrders, core::api::Orders, google::protobuf::Empty)
  KQ_FAKE_UNARY(CancelAllOrders, trade::api::CancelAllOrdersReq, google::protobuf::Empty)
  KQ_FAKE_UNARY(CloseAllPositions, trade::api::CloseAllPositionsReq, core::api::Orders)
  KQ_FAKE_UNARY(GetCash, trade::api::GetCashReq, core::api::Cashes)
  KQ_FAKE_UNARY(GetPositions, trade::api::GetPositionsReq, core::api::Positions)
  KQ_FAKE_UNARY(GetOrders, trade::api::GetOrdersReq, core::api::Orders)
  KQ_FAKE_UNARY(GetIntradayOrders, trade::api::GetIntradayOrdersReq, core::api::Orders)
  KQ_FAKE_UNARY(GetUnfinishedOrders, trade::api::GetUnfinishedOrdersReq, core::api::Orders)
  KQ_FAKE_UNARY(GetExecrpts, trade::api::GetExecrptsReq, core::api::ExecRpts)
};

class FakeAlgo : public trade::api::AlgoService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(PlaceAlgoOrders, core::api::AlgoOrders, core::api::AlgoOrders)
  KQ_FAKE_UNARY(CancelAlgoOrders, core::api::AlgoOrders, google::protobuf::Empty)
  KQ_FAKE_UNARY(PauseAlgoOrders, core::api::AlgoOrders, google::protobuf::Empty)
  KQ_FAKE_UNARY(GetAlgoOrders, trade::api::GetAlgoOrdersReq, core::api::AlgoOrders)
};

class FakeRawFunc : public trade::api::TradeRawFuncService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(RawFunc, trade::api::RawFuncReq, trade::api::RawFuncRsp)
};

class FakeRtconf : public rtconf::api::RuntimeConfigService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(AddParameters, rtconf::api::Parameters, google::protobuf::Empty)
  KQ_FAKE_UNARY(SetParameters, rtconf::api::Parameters, google::protobuf::Empty)
  KQ_FAKE_UNARY(GetParameters, rtconf::api::GetParametersReq, rtconf::api::Parameters)
  KQ_FAKE_UNARY(DelParameters, rtconf::api::DelParametersReq, google::protobuf::Empty)
  KQ_FAKE_UNARY(SetSymbols, rtconf::api::Symbols, google::protobuf::Empty)
  KQ_FAKE_UNARY(GetSymbols, rtconf::api::GetSymbolsReq, rtconf::api::Symbols)
};

class FakeInstrumentPool : public instrument_pool::api::InstrumentPoolService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(AddInstrumentPool, instrument_pool::api::AddInstrumentPoolReq, instrument_pool::api::AddInstrumentPoolRsp)
  KQ_FAKE_UNARY(DelInstrumentPool, instrument_pool::api::DelInstrumentPoolReq, google::protobuf::Empty)
  KQ_FAKE_UNARY(SetInstrumentPoolSymbols, instrument_pool::api::SetInstrumentPoolSymbolsReq, google::protobuf::Empty)
  KQ_FAKE_UNARY(GetInstrumentPools, instrument_pool::api::GetInstrumentPoolsReq, instrument_pool::api::GetInstrumentPoolsRsp)
  KQ_FAKE_UNARY(GetInstrumentPoolById, instrument_pool::api::GetInstrumentPoolByIdReq, instrument_pool::api::InstrumentPool)
};

class FakeCredit : public trade::api::TradeCreditService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(RepayCashDirectly, trade::api::RepayCashDirectlyReq, trade::api::RepayCashDirectlyRsp)
  KQ_FAKE_UNARY(GetCollateralInstruments, trade::api::GetCollateralInstrumentsReq, trade::api::GetCollateralInstrumentsRsp)
  KQ_FAKE_UNARY(GetBorrowableInstruments, trade::api::GetBorrowableInstrumentsReq, trade::api::GetBorrowableInstrumentsRsp)
  KQ_FAKE_UNARY(GetBorrowableInstrumentsPositions, trade::api::GetBorrowableInstrumentsPositionsReq,
                trade::api::GetBorrowableInstrumentsPositionsRsp)
  KQ_FAKE_UNARY(GetCreditContracts, trade::api::GetCreditContractsReq, trade::api::GetCreditContractsRsp)
  KQ_FAKE_UNARY(GetCreditCash, trade::api::GetCreditCashReq, trade::api::GetCreditCashRsp)
};

class FakeIPO : public trade::api::TradeIPOService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(GetIPOQuota, trade::api::GetIPOQuotaReq, trade::api::GetIPOQuotaRsp)
  KQ_FAKE_UNARY(GetIPOInstruments, trade::api::GetIPOInstrumentsReq, trade::api::GetIPOInstrumentsRsp)
  KQ_FAKE_UNARY(GetIPOMatchNumber, trade::api::GetIPOMatchNumberReq, trade::api::GetIPOMatchNumberRsp)
  KQ_FAKE_UNARY(GetIPOLotInfo, trade::api::GetIPOLotInfoReq, trade::api::GetIPOLotInfoRsp)
};

class FakeTradeQuery : public trade::api::TradeQueryService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(GetEntrustableVolumeBySymbol, trade::api::GetEntrustableVolumeBySymbolReq,
                trade::api::GetEntrustableVolumeBySymbolRsp)
};

class FakeOption : public trade::api::TradeOptionService::Service {
 public:
  Script script;
  KQ_FAKE_UNARY(OptionCombEntrust, trade::api::OptionCombEntrustReq, trade::api::OptionCombEntrustRsp)
  KQ_FAKE_UNARY(OptionSepEntrust, trade::api::OptionSepEntrustReq, trade::api::OptionSepEntrustRsp)
  KQ_FAKE_UNARY(GetOptionCombinable, trade::api::GetOptionCombinableReq, trade::api::GetOptionCombinableRsp)
  KQ_FAKE_UNARY(GetOptionCombPosition, trade::api::GetOptionCombPositionReq, trade::api::GetOptionCombPositionRsp)
};

// Every trading fake in one place, for a test or a program that stands for
// the whole trading side of the platform.
struct TradingFakes {
  FakeTrade trade;
  FakeAlgo algo;
  FakeRawFunc raw_func;
  FakeRtconf rtconf;
  FakeInstrumentPool pools;
  FakeCredit credit;
  FakeIPO ipo;
  FakeTradeQuery query;
  FakeOption option;
  // Every method of every trading fake answers OK with an empty reply from
  // now on (a scripted answer still comes first).
  void answer_empty();
  // The calls all of them received.
  size_t calls() const {
    size_t n = 0;
    for (const Script* s : {&trade.script, &algo.script, &raw_func.script, &rtconf.script, &pools.script,
                            &credit.script, &ipo.script, &query.script, &option.script})
      n += s->total();
    return n;
  }
  template <class Server>
  void add_to(Server& server) {
    for (grpc::Service* s : std::initializer_list<grpc::Service*>{&trade, &algo, &raw_func, &rtconf, &pools, &credit,
                                                                   &ipo, &query, &option})
      server.add(s);
  }
};

// The time now, as the platform stamps its events.
void stamp_now(google::protobuf::Timestamp* at);
// The execution report of a fill of `volume` of `order` at `price`, stamped
// now, as the platform publishes it.
core::api::ExecRpt fill_of(const core::api::Order& order, const std::string& exec_id, double price, int64_t volume);

// Answers PlaceOrders of `trade` with `place` (the orders asked for, the
// reply to fill) and CancelOrders with `cancel`, as an exchange would.
void serve_orders(FakeTrade& trade, std::function<grpc::Status(const core::api::Orders&, core::api::Orders*)> place,
                  std::function<grpc::Status(const core::api::Orders&)> cancel);

// A matching engine for demos and end-to-end tests: PlaceOrders answers
// the orders accepted (ids given, status New), then reports each one as the
// platform's trade events do: "core.api.Order" New, then a fill at the last
// price seen of the symbol as one "core.api.ExecRpt" and the Order Filled.
// Events go to `publish(topic, payload)` on the strategy's trade topics
// (pb/users/<user>/strategies/<strategy>/order and .../execrpt), in that
// order, from the gRPC thread that placed the order.
class LoopbackExchange {
 public:
  using Publish = std::function<void(const std::string& topic, const std::string& payload)>;
  LoopbackExchange(std::string user, Publish publish) : user_(std::move(user)), publish_(std::move(publish)) {}

  // The price fills are made at.
  void set_last_price(const std::string& symbol, double price);
  // How much of each placed order fills at once: `fill(n, order)` for the
  // n-th order placed (from 0); the default fills everything. An order
  // filled in part is reported New, then its fill and PartiallyFilled; one
  // not filled at all only New. Either stays open for a cancel.
  using FillPlan = std::function<int64_t(int n, const core::api::Order& order)>;
  void set_fill_plan(FillPlan plan);
  // Answers PlaceOrders of `trade` (as its default) and CancelOrders: an
  // open order named by cl_ord_id is reported Canceled with what it had
  // filled; other ids are answered OK with no event.
  void serve(FakeTrade& trade);

 private:
  grpc::Status place(const core::api::Orders& orders, core::api::Orders* accepted);
  grpc::Status cancel(const core::api::Orders& orders);
  std::string topic(const core::api::Order& order, const char* kind) const;

  std::string user_;
  Publish publish_;
  std::mutex mu_;
  std::map<std::string, double> last_price_;
  std::map<std::string, core::api::Order> open_;
  FillPlan fill_plan_;
  int placed_ = 0;
  long next_id_ = 1;
};

}  // namespace kqfake
