// Strategy's query methods and the C++ free functions are wrappers: each
// must hand back exactly what the C function under it answers (status,
// count and records), against the same fake platform. The services
// themselves are tested with the C API.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "account.pb.h"
#include "data.pb.h"
#include "kqstrategy.h"
#include "strategy/cxx_internal.h"
#include "trading_fakes.h"
#include "trading_platform.h"

namespace {

using kqfake::Response;

// What each wrapper call and each C call are reduced to: the status, the record count and the raw
// bytes of the records. Equality needs all three to match, so a wrapper that drops, reorders or
// alters any record fails the row.
struct Outcome {
  int status;
  int count;
  std::string bytes;
  bool operator==(const Outcome& o) const { return status == o.status && count == o.count && bytes == o.bytes; }
};

// Reads status, count and data before release(), since the array is not touched after it. The byte
// length is sizeof(T) times count: for two Order records it is 2 * sizeof(Order).
template <class T>
Outcome of(DataArray<T>* a) {
  Outcome o{a->status(), a->count(), std::string(reinterpret_cast<const char*>(a->data()), sizeof(T) * a->count())};
  a->release();
  return o;
}

// On a failing rc the out-parameters are not read at all and the outcome is {rc, 0, ""}. A C
// failure therefore matches only a wrapper that reports the same status with zero records.
template <class T>
Outcome of_c(int rc, T* rows, int count) {
  if (rc != 0) return {rc, 0, ""};
  return {rc, count, std::string(reinterpret_cast<const char*>(rows), sizeof(T) * count)};
}

// Every fake starts out answering empty, and the SDK points at this platform with "acc-A" as its
// account. Each test then scripts only the methods it exercises.
class StrategyQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(live.start({"acc-A"}));
    fakes.answer_empty();
    kqi_set_serv_addr(server.address().c_str());
    kqi_set_account_id("acc-A");
  }

  kqfake::TradingPlatform live;
  // These bind to members of live, which is declared above them and so is already constructed when
  // they bind.
  kqfake::TradingFakes& fakes = live.fakes;
  kqfake::FakeServer& server = live.server;
};

TEST_F(StrategyQueries, EachMethodAnswersWhatItsCFunctionAnswers) {
  // The Strategy is built before kqi_init. The events tests show that construction registers it.
  Strategy s("tok", "strat-q", 1);
  ASSERT_EQ(kqi_init(), 0) << kqi_get_ext_errormsg();
  core::api::Orders orders;
  for (const char* id : {"o-1", "o-2"}) {
    auto* o = orders.add_data();
    o->set_cl_ord_id(id);
    o->set_account_id("acc-A");
    o->set_symbol("SHSE.600000");
  }
  core::api::Cashes cashes;
  cashes.add_data()->set_account_id("acc-A");
  core::api::Positions positions;
  positions.add_data()->set_symbol("SZSE.000001");
  core::api::ExecRpts rpts;
  rpts.add_data()->set_cl_ord_id("o-1");
  // One two-order list answers the order queries and close-all alike, so those C calls and their
  // wrappers read the same records.
  for (const char* m : {"GetOrders", "GetUnfinishedOrders"}) fakes.trade.script.set_default(m, Response::ok(orders));
  fakes.trade.script.set_default("CloseAllPositions", Response::ok(orders));
  fakes.trade.script.set_default("GetCash", Response::ok(cashes));
  fakes.trade.script.set_default("GetPositions", Response::ok(positions));
  fakes.trade.script.set_default("GetExecrpts", Response::ok(rpts));

  // Each row gives the C function the arguments the wrapper is expected to pass on, with nulls and
  // zeros where the wrapper takes no such argument.
  struct Row {
    const char* name;
    std::function<Outcome()> method;
    std::function<Outcome()> c_function;
  } rows[] = {
      {"get_orders", [&] { return of(s.get_orders("acc-A")); },
       [] { Order* r; int n; int rc = kqi_get_orders("acc-A", nullptr, nullptr, &r, &n); return of_c(rc, r, n); }},
      {"get_unfinished_orders", [&] { return of(s.get_unfinished_orders("acc-A")); },
       [] { Order* r; int n; int rc = kqi_get_unfinished_orders("acc-A", &r, &n); return of_c(rc, r, n); }},
      {"get_cash", [&] { return of(s.get_cash("acc-A")); },
       [] { Cash* r; int n; int rc = kqi_get_cash("acc-A", &r, &n); return of_c(rc, r, n); }},
      {"get_position", [&] { return of(s.get_position("acc-A")); },
       [] { Position* r; int n; int rc = kqi_get_positions("acc-A", nullptr, 0, &r, &n); return of_c(rc, r, n); }},
      {"get_execution_reports", [&] { return of(s.get_execution_reports("acc-A")); },
       [] { ExecRpt* r; int n; int rc = kqi_get_execution_reports("acc-A", nullptr, 0, &r, &n); return of_c(rc, r, n); }},
      {"get_algo_orders", [&] { return of(s.get_algo_orders("acc-A")); },
       [] { AlgoOrder* r; int n; int rc = kqi_get_algo_orders("acc-A", nullptr, nullptr, &r, &n); return of_c(rc, r, n); }},
      {"get_algo_child_orders", [&] { return of(s.get_algo_child_orders("algo-1", "acc-A")); },
       [] { Order* r; int n; int rc = kqi_get_child_orders("acc-A", "algo-1", &r, &n); return of_c(rc, r, n); }},
      {"get_accounts", [&] { return of(s.get_accounts()); },
       [] { Account* r; int n; int rc = kqi_get_account_info(&r, &n); return of_c(rc, r, n); }},
      {"order_close_all", [&] { return of(s.order_close_all()); },
       [] { Order* r; int n; int rc = kqi_close_all_positions(nullptr, &r, &n); return of_c(rc, r, n); }},
      {"get_parameters", [&] { return of(s.get_parameters()); },
       [] { Parameter* r; int n; int rc = kqi_get_parameters(&r, &n); return of_c(rc, r, n); }},
      {"ipo_get_quota", [&] { return of(s.ipo_get_quota("acc-A")); },
       [] { IPOQI* r; int n; int rc = kqi_get_ipo_quota("acc-A", &r, &n); return of_c(rc, r, n); }},
      {"credit_get_contracts", [&] { return of(s.credit_get_contracts(1, "acc-A")); },
       [] { CreditContract* r; int n; int rc = kqi_get_credit_contracts(1, "acc-A", &r, &n); return of_c(rc, r, n); }},
      {"credit_get_collateral_instruments", [&] { return of(s.credit_get_collateral_instruments("acc-A")); },
       [] { CollateralInstrument* r; int n; int rc = kqi_get_collateral_instruments("acc-A", &r, &n); return of_c(rc, r, n); }},
  };
  int with_records = 0;
  for (auto& row : rows) {
    // The C function runs first and the method second, against the same scripted answers.
    const Outcome c = row.c_function();
    const Outcome m = row.method();
    EXPECT_EQ(m.status, c.status) << row.name;
    EXPECT_EQ(m.count, c.count) << row.name;
    EXPECT_TRUE(m.bytes == c.bytes) << row.name << ": records differ";
    // Only rows whose C call succeeded with records count. The answers scripted above feed six
    // rows, and the threshold asks for five of them.
    if (c.status == 0 && c.count > 0) ++with_records;
  }
  // The fixture is only worth something when the C functions answered.
  EXPECT_GE(with_records, 5);
}

// The single-order path: a refused placement comes back as an otherwise
// empty order with status 8 and the reason; texts longer than their fields
// are cut, never written past them.
TEST_F(StrategyQueries, RefusedOrderCarriesTheReasonAndLongTextsAreCut) {
  Strategy s("tok", "strat-q", 1);
  ASSERT_EQ(kqi_init(), 0) << kqi_get_ext_errormsg();
  fakes.trade.script.set_default("PlaceOrders", Response::fail(grpc::StatusCode::INVALID_ARGUMENT, "bad order"));
  // The 200-character symbol is longer than the Order's symbol field. The refused order still
  // comes back with an empty symbol and a terminated reason text.
  const std::string long_symbol(200, 'S');
  Order o = s.order_volume(long_symbol.c_str(), 100, 1, 2, 1, 0, "acc-A");
  EXPECT_EQ(o.status, 8);
  EXPECT_STREQ(o.symbol, "");
  EXPECT_NE(std::string(o.ord_rej_reason_detail), "");
  EXPECT_LT(strnlen(o.ord_rej_reason_detail, sizeof o.ord_rej_reason_detail), sizeof o.ord_rej_reason_detail);

  OrderRequest req{};
  // With the symbol array full and no terminator, the batch must fail with a nonzero status and
  // hand back no records.
  std::memset(req.symbol, 'Z', sizeof req.symbol);  // unterminated
  req.volume = 100;
  DataArray<Order>* batch = s.order_batch(&req, 1, "acc-A");
  EXPECT_NE(batch->status(), 0);
  EXPECT_EQ(batch->count(), 0);
  batch->release();
}

// The C++ order helpers refuse what the C functions refuse, before any
// call, whether they place a record or build the order message themselves:
// a price that is not finite, a negative volume, a text that is not UTF-8.
TEST_F(StrategyQueries, OrderHelpersRefuseWhatTheCFunctionsRefuse) {
  Strategy s("tok", "strat-q", 1);
  ASSERT_EQ(kqi_init(), 0) << kqi_get_ext_errormsg();
  // These bytes are not valid UTF-8, which is the property the refusals below depend on.
  const char* gbk = "\xd6\xd5\xb6\xcb";
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  // strcpy needs the symbol to fit r.symbol. Side, order type and position effect are fixed at 1,
  // so only symbol, volume and price vary between cases.
  const auto request = [](const char* symbol, int volume, double price) {
    OrderRequest r{};
    std::strcpy(r.symbol, symbol);
    r.volume = volume;
    r.price = price;
    r.side = 1;
    r.order_type = 1;
    r.position_effect = 1;
    return r;
  };
  struct Case {
    const char* what;
    std::function<Order()> place;
  } orders[] = {
      {"order_volume: NaN price", [&] { return s.order_volume("SHSE.600000", 100, 1, 1, 1, nan, "acc-A"); }},
      {"order_volume: negative volume", [&] { return s.order_volume("SHSE.600000", -100, 1, 1, 1, 10, "acc-A"); }},
      {"order_volume: GBK symbol", [&] { return s.order_volume(gbk, 100, 1, 1, 1, 10, "acc-A"); }},
      {"order_value: infinite value", [&] { return s.order_value("SHSE.600000", inf, 1, 1, 1, 10, "acc-A"); }},
      {"order_target_volume: negative", [&] { return s.order_target_volume("SHSE.600000", -1, 1, 1, 10, "acc-A"); }},
      {"place_order: GBK account", [&] { return s.place_order("SHSE.600000", 100, 1, 1, 1, 10, 0, 0, 0, 0, gbk); }},
      {"place_order(request): NaN price",
       [&] {
         OrderRequest r = request("SHSE.600000", 100, nan);
         return s.place_order(r, "acc-A");
       }},
      {"place_order(request): GBK symbol",
       [&] {
         OrderRequest r = request(gbk, 100, 10);
         return s.place_order(r, "acc-A");
       }},
      {"repay on debt: GBK debt number",
       [&] { return s.credit_repay_share_by_buying_share_on_debt(1, "SHSE.600000", 100, 10, gbk, 1, 1, 0, "acc-A"); }},
      {"covered open: infinite price", [&] { return s.option_covered_open("SHSE.600000", 1, 1, inf, "acc-A"); }},
  };
  // Each bad input must come back as a refused order with status 8.
  for (const Case& c : orders) {
    const Order o = c.place();
    EXPECT_EQ(o.status, 8) << c.what;
  }
  // Zero PlaceOrders calls shows the refusals happened before any request left the process.
  EXPECT_EQ(fakes.trade.script.count("PlaceOrders"), 0u);
  OrderRequest batch_request = request("SHSE.600000", 100, 10);
  DataArray<Order>* batch = s.order_batch(&batch_request, 1, gbk);
  // A bad account on the batch path is reported as status 1027, not as a refused order record.
  EXPECT_EQ(batch->status(), 1027);
  batch->release();
  // No array behind a count: refused as the C functions refuse it, never an
  // empty batch sent and reported as placed.
  batch = s.order_batch(nullptr, 3, "acc-A");
  // A null array with count 3 gets the same 1027.
  EXPECT_EQ(batch->status(), 1027);
  batch->release();
  DataArray<AlgoOrder>* algos = s.algo_order_batch(nullptr, 3, "p", "TWAP", "", "acc-A");
  EXPECT_EQ(algos->status(), 1027);
  algos->release();
  EXPECT_EQ(fakes.trade.script.count("PlaceOrders"), 0u);
  // The algo path refuses a NaN price in the same way, and the algo service never sees
  // PlaceAlgoOrders.
  EXPECT_EQ(s.algo_order("SHSE.600000", 100, 1, 1, 1, nan, "p", "TWAP", "", "acc-A").status, 8);
  EXPECT_EQ(fakes.algo.script.count("PlaceAlgoOrders"), 0u);
  OptionPreorderValidVolumeRequest valid{};
  std::strcpy(valid.symbol, gbk);
  std::strcpy(valid.account, "acc-A");
  int volume = -1;
  // The refusal leaves the output volume at its -1 sentinel and makes no entrustable-volume query.
  EXPECT_EQ(s.option_preorder_valid_volume(valid, volume), 1027);
  EXPECT_EQ(volume, -1);
  EXPECT_EQ(fakes.query.script.count("GetEntrustableVolumeBySymbol"), 0u);
}

// A re-order that does not start leaves reorder_id as it was and hands back
// the code; the struct's texts may fill their arrays.
TEST_F(StrategyQueries, SmartReorderThatDoesNotStartKeepsTheId) {
  Strategy s("tok", "strat-q", 1);
  ASSERT_EQ(kqi_init(), 0) << kqi_get_ext_errormsg();
  SmartReorderParameter p{};
  std::strcpy(p.symbol, "SHSE.600000");
  std::strcpy(p.account, "acc-A");
  p.price = 10.5;
  p.side = 1;
  p.order_type = 1;
  p.position_effect = 1;
  p.repeat_n = 3;
  p.max_price_offset = 5;
  p.time_out = 60;
  p.time_wait = 5;
  // Preset to 7 so that any write to reorder_id by a call that does not start shows up.
  p.reorder_id = 7;
  struct Case {
    const char* what;
    std::function<void(SmartReorderParameter&)> change;
    int code;
  };
  // Each change runs after volume is set to 100, so "no volume" puts it back to 0. The unchanged
  // case still fails with -1 because the fake gateway answers with no order.
  const Case cases[] = {
      {"no volume", [](SmartReorderParameter& q) { q.volume = 0; }, 1027},
      {"unterminated symbol", [](SmartReorderParameter& q) { std::memset(q.symbol, 'S', sizeof q.symbol); }, -1},
      {"first order yields no order", [](SmartReorderParameter&) {}, -1},  // the fake gateway answers no order
  };
  // The terminal does not list instruments yet: the manager cannot run tasks.
  SmartReorderParameter first = p;
  first.volume = 100;
  // Before GetInstruments is scripted, the call is refused with 1028 and the id stays 7.
  EXPECT_EQ(s.smart_reorder(first), 1028);
  EXPECT_EQ(first.reorder_id, 7);
  // An empty instrument list lets the manager run, so the cases below reach their own checks.
  live.platform.term.script.set_default("GetInstruments", Response::ok(data::api::Instruments()));
  for (const auto& c : cases) {
    SmartReorderParameter q = p;
    q.volume = 100;
    c.change(q);
    EXPECT_EQ(s.smart_reorder(q), c.code) << c.what;
    EXPECT_EQ(q.reorder_id, 7) << c.what;
  }
  // Cancelling an id no re-order was given returns -1.
  EXPECT_EQ(s.smart_reorder_cancel(1000001), -1);
}

// last_tick before any run mode is refused without a call; the C++ run
// mode follows set_mode only.
TEST(StrategyFunctions, LastTickWithoutModeAndVersion) {
  // With no run mode set, last_tick is refused with 1030. It returns no records and an empty
  // message.
  DataArray<Tick>* t = last_tick("SHSE.600000");
  EXPECT_EQ(t->status(), 1030);
  EXPECT_EQ(t->count(), 0);
  EXPECT_STREQ(t->errer_msg(), "");
  t->release();
  EXPECT_STREQ(get_version(), "3.9.3");
  Strategy s;
  // A freshly built Strategy leaves the C++ run mode at 0 until set_mode is called.
  EXPECT_EQ(kq::cxx_run_mode(), 0);
  s.set_mode(2);
  EXPECT_EQ(kq::cxx_run_mode(), 2);
  // Setting the C API's mode afterwards must not overwrite the mode that set_mode chose.
  kqi_set_mode(1);  // the C API's mode alone leaves the C++ one
  EXPECT_EQ(kq::cxx_run_mode(), 2);
}

}  // namespace
