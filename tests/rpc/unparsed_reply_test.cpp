// A reply the platform answers OK but whose bytes do not parse (here a
// string field holding "ff fe", GBK text from a gateway), in every family
// and form: 1012 with the method named, and for a request that asks the
// platform to act, word that it may have acted; one request sent, never a
// second. A server that lacks the method still gives 1028.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "algo.service.grpc.pb.h"
#include "discovery.service.grpc.pb.h"
#include "fund.stk.service.grpc.pb.h"
#include "fundamental.service.grpc.pb.h"
#include "history.service.grpc.pb.h"
#include "instrument.service.grpc.pb.h"
#include "kqcsdk.h"
#include "kqfundamentals.h"
#include "kqstrategy.h"
#include "raw_services.h"
#include "separate.bandwidth.service.grpc.pb.h"
#include "termext.service.grpc.pb.h"
#include "trade.credit.service.grpc.pb.h"
#include "trade.option.service.grpc.pb.h"
#include "trade.service.grpc.pb.h"
#include "trade_fixture.h"

namespace {

// What a call told its caller: the code, and its text (the extended
// message, or a container's errer_msg()).
struct Outcome {
  int code;
  std::string text;
};

Outcome c_call(int code) { return {code, kqi_get_ext_errormsg()}; }

template <class Container>
Outcome container(Container* c) {
  Outcome o{c->status(), c->errer_msg()};
  c->release();
  return o;
}

template <class Fn>
Outcome bytes_call(Fn fn, const google::protobuf::Message& request) {
  return c_call(kqtest::call_bytes(fn, request, nullptr));
}

struct Row {
  const char* form;
  const char* service;
  const char* method;
  bool acts;  // placement, cancellation, close-all, algo orders, what a broker is asked to do
  std::function<Outcome()> call;
};

// The trading platform's set-up (live mode, one account "acc-A", retry
// pauses recorded), every service the rows reach served by `raw` instead.
class UnparsedReply : public kqtest::TradePlatform {
 protected:
  void SetUp() override {
    TradePlatform::SetUp();
    raw_server.add(&raw);
    ASSERT_TRUE(raw_server.start());
    for (std::string kq::CConfig::*address :
         {&kq::CConfig::term_serv_addr, &kq::CConfig::history_addr, &kq::CConfig::separate_addr,
          &kq::CConfig::fundamental_addr, &kq::CConfig::fund_addr, &kq::CConfig::instrument_addr})
      cfg->*address = raw_server.address();
  }

  std::vector<Row> rows() {
    core::api::Orders one;
    one.add_data()->set_symbol("SHSE.600000");
    return {
        {"trading records", "trade.api.TradeService", "GetOrders", false,
         [] {
           Order* rows = nullptr;
           int count = 0;
           return c_call(kqi_get_orders(nullptr, nullptr, nullptr, &rows, &count));
         }},
        {"placement bytes", "trade.api.TradeService", "PlaceOrders", true,
         [one] { return bytes_call(kqi_place_order_pb, one); }},
        {"close-all records", "trade.api.TradeService", "CloseAllPositions", true,
         [] {
           Order* rows = nullptr;
           int count = 0;
           return c_call(kqi_close_all_positions(nullptr, &rows, &count));
         }},
        {"cancellation (an empty reply type)", "trade.api.TradeService", "CancelOrders", true,
         [] {
           Order order{};
           std::snprintf(order.cl_ord_id, sizeof order.cl_ord_id, "c-1");
           return c_call(kqi_cancel_orders(&order, 1));
         }},
        {"algo order records", "trade.api.AlgoService", "PlaceAlgoOrders", true,
         [] {
           AlgoOrder algo{};
           std::snprintf(algo.symbol, sizeof algo.symbol, "SHSE.600000");
           std::snprintf(algo.algo_name, sizeof algo.algo_name, "TWAP");
           algo.volume = 100;
           AlgoOrder* rows = nullptr;
           int count = 0;
           return c_call(kqi_place_algo_orders(&algo, 1, &rows, &count));
         }},
        {"C++ order batch", "trade.api.TradeService", "PlaceOrders", true,
         [this] {
           OrderRequest request{};
           std::snprintf(request.symbol, sizeof request.symbol, "SHSE.600000");
           request.volume = 100;
           return container(strategy.order_batch(&request, 1));
         }},
        {"broker act records", "trade.api.TradeCreditService", "RepayCashDirectly", true,
         [] {
           double repaid = 0;
           char said[64] = {0};
           return c_call(kqi_repay_cash_directly(nullptr, 100.0, 0, nullptr, 0, &repaid, said, sizeof said));
         }},
        {"broker act bytes", "trade.api.TradeOptionService", "OptionSepEntrust", true,
         [] { return bytes_call(kqi_option_sep_entrust_pb, trade::api::OptionSepEntrustReq()); }},
        {"broker query bytes", "trade.api.TradeCreditService", "GetCreditCash", false,
         [] { return bytes_call(kqi_get_credit_cash_pb, trade::api::GetCreditCashReq()); }},
        {"current ticks records", "history.api.HistoryService", "GetCurrentTicks", false,
         [] {
           Tick* ticks = nullptr;
           int count = 0;
           return c_call(kqi_current("SHSE.600000", false, &ticks, &count));
         }},
        {"history bytes", "history.api.HistoryService", "GetHistoryBars", false,
         [] { return bytes_call(kqi_history_bars_pb, history::api::GetHistoryBarsReq()); }},
        {"fundamentals bytes", "fundamental.api.FundamentalService", "GetInstruments", false,
         [] { return bytes_call(kqi_get_instruments, fundamental::api::GetInstrumentsReq()); }},
        {"instrument bytes", "instrument.api.InstrumentService", "GetSymbols", false,
         [] { return bytes_call(kqi_get_symbols_v2, instrument::api::GetSymbolsReq()); }},
        {"C++ current price", "separate.api.SeparateDataService", "LatestPrice", false,
         [] { return container(current_price("SHSE.600000")); }},
        {"C++ history", "history.api.HistoryService", "GetHistoryBars", false,
         [] { return container(history_bars("SHSE.600000", "60s", "2024-01-02 09:30:00", "2024-01-02 10:00:00")); }},
        {"C++ trading dates", "fundamental.api.FundamentalService", "GetTradingDates", false,
         [] { return container(get_trading_dates("SHSE", "2024-01-01", "2024-01-31")); }},
        {"C++ table read record by record", "data.fund.api.FundStkService", "GetDailyBasic", false,
         [] { return container(stk_get_daily_basic("SHSE.600000", "tclose", "2024-01-01", "2024-01-31")); }},
    };
  }

  // Every service the rows reach, on one server; a method without an
  // answer is one the server lacks.
  kqfake::RawServices raw{{kqfake::service_of<trade::api::TradeService>(),
                           kqfake::service_of<trade::api::AlgoService>(),
                           kqfake::service_of<trade::api::TradeCreditService>(),
                           kqfake::service_of<trade::api::TradeOptionService>(),
                           kqfake::service_of<history::api::HistoryService>(),
                           kqfake::service_of<separate::api::SeparateDataService>(),
                           kqfake::service_of<fundamental::api::FundamentalService>(),
                           kqfake::service_of<data::fund::api::FundStkService>(),
                           kqfake::service_of<instrument::api::InstrumentService>(),
                           kqfake::service_of<discovery::api::DiscoveryService>(),
                           kqfake::service_of<term::api::TermextService>()}};
  kqfake::FakeServer raw_server;
  Strategy strategy;
};

TEST_F(UnparsedReply, EveryFamilyAndFormGives1012NamingTheMethodAfterOneRequest) {
  // First without the method on the server: a genuine UNIMPLEMENTED.
  for (const Row& r : rows()) EXPECT_EQ(r.call().code, KQ_ERR_NOT_SUPPORT) << r.form;

  for (const Row& r : rows()) {
    SCOPED_TRACE(r.form);
    const std::string path = kqfake::method_path(r.service, r.method);
    raw.script.set_default(path, kqfake::unparsable_reply(path));
    const size_t before = raw.script.count(path);
    const Outcome o = r.call();
    EXPECT_EQ(o.code, KQ_ERR_PARSE_NETWORK_MESSAGE);
    EXPECT_NE(o.text.find(r.method), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("does not parse"), std::string::npos) << o.text;
    EXPECT_EQ(o.text.find("may have acted") != std::string::npos, r.acts) << o.text;
    EXPECT_EQ(raw.script.count(path) - before, 1u);
  }
  EXPECT_TRUE(recorded_sleeps().empty()) << recorded_sleeps().size() << " retries";
}

// The C++ order methods hand back a rejected record: its reason must carry
// the warning, since the platform may have booked the order.
TEST_F(UnparsedReply, ARejectedOrderOfTheCxxInterfaceSaysThePlatformMayHaveBookedIt) {
  const std::string path = kqfake::method_path("trade.api.TradeService", "PlaceOrders");
  raw.script.set_default(path, kqfake::unparsable_reply(path));
  const Order o = strategy.order_volume("SHSE.600000", 100, 1, 1, 1, 10.0);
  EXPECT_EQ(o.status, 8);
  EXPECT_NE(std::string(o.ord_rej_reason_detail).find("may have acted"), std::string::npos)
      << o.ord_rej_reason_detail;
}

// Discovery makes single calls of its own: the service list that does not
// parse ends discovery with 1012, the user centre's genuine UNIMPLEMENTED
// still choosing the readable token.
TEST_F(UnparsedReply, DiscoveryWhoseServiceListDoesNotParseFailsWith1012) {
  cfg->discovery_addr = raw_server.address();
  cfg->addr_query_ok.store(false);
  cfg->query_result = -1;
  const std::string path = kqfake::method_path("discovery.api.DiscoveryService", "GetServices");
  raw.script.set_default(path, kqfake::unparsable_reply(path));
  void* reply = nullptr;
  int length = 0;
  EXPECT_EQ(kqi_history_bars_pb(nullptr, 0, &reply, &length), KQ_ERR_PARSE_NETWORK_MESSAGE);
  EXPECT_NE(std::string(kqi_get_ext_errormsg()).find("GetServices"), std::string::npos) << kqi_get_ext_errormsg();
  EXPECT_EQ(raw.script.count(path), 1u);
  EXPECT_EQ(raw.script.count("/term.api.TermextService/GetEntry"), 1u);
}

}  // namespace
