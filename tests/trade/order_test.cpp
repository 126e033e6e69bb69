// Order placement and cancellation against the fake trading service: what
// an order becomes on its way out (strategy id, order properties and
// terminal pairs, account default, conditional orders, market-making
// completion), the price grid, the refusals that send nothing, and the
// hand-over to the backtest.
#include <cmath>
#include <limits>

#include "records/converters.h"
#include "backtest_stand_in.h"
#include "trade/order_properties.h"
#include "trade/orders.h"
#include "trade/price_tick.h"
#include "trade_fixture.h"

namespace {

using kqfake::Response;
using kqtest::call_bytes;
using kqtest::call_request;

// Fixture whose defaults make every order call succeed, so a test pushes a response only when it
// wants a failure. PlaceOrders echoes its request, which makes the caller's reply the very list
// the service received.
class Orders : public kqtest::TradePlatform {
 protected:
  void SetUp() override {
    TradePlatform::SetUp();
    // Because the reply is the request's own bytes, a test can parse the reply as Orders and find
    // each order exactly as it went out.
    fakes.trade.script.set_default("PlaceOrders", Response::compute([](const std::string& in, std::string* out) {
      *out = in;  // accepts every order as sent
      return grpc::Status::OK;
    }));
    fakes.trade.script.set_default("CancelOrders", Response::ok(google::protobuf::Empty()));
    fakes.trade.script.set_default("CancelAllOrders", Response::ok(google::protobuf::Empty()));
    // An empty Orders reply is why a close-all through the record form reports a count of 0.
    fakes.trade.script.set_default("CloseAllPositions", Response::ok(core::api::Orders()));
  }

  // Places one order through the bytes form; the order the service saw.
  core::api::Order place_one(const core::api::Order& order) {
    core::api::Orders orders;
    *orders.add_data() = order;
    std::string reply;
    EXPECT_EQ(call_bytes(kqi_place_order_pb, orders, &reply), 0) << kqi_get_ext_errormsg();
    // The last recorded list is taken, since earlier placements in the same test stay in the
    // record; only its first order is returned.
    auto sent_lists = sent<core::api::Orders>(fakes.trade.script, "PlaceOrders");
    EXPECT_FALSE(sent_lists.empty());
    // A default Order comes back when nothing was sent, so the caller's checks fail instead of
    // indexing an empty vector.
    return sent_lists.empty() ? core::api::Order() : sent_lists.back().data(0);
  }
};

// Builds a quote on one symbol with business code 6. A zero price and volume leave a side empty
// for completion to fill, and auto_fill defaults to 1.
core::api::Order quote(double buy_price, int64_t buy_volume, double sell_price, int64_t sell_volume,
                       double float_br, int auto_fill = 1) {
  core::api::Order o;
  o.set_symbol("SHSE.600000");
  o.set_order_business(6);
  o.set_order_auto_fill(auto_fill);
  o.set_buy_price(buy_price);
  o.set_buy_volume(buy_volume);
  o.set_sell_price(sell_price);
  o.set_sell_volume(sell_volume);
  o.set_float_br(float_br);
  return o;
}

// Checks what placement adds to each order and to the list: the configured strategy id, the
// account when the strategy has only one, and the properties, where keys the caller set are kept
// and missing ones are filled in.
TEST_F(Orders, EveryOrderLeavesWithStrategyAccountAndProperties) {
  // Of the six '|'-separated pieces only three reach the expected map: CPU and MAC become
  // lower-case keys under mfp., mfp.HD keeps its prefix with a lower-cased key, and the empty
  // piece, a=b=c and abc add nothing.
  kqi_set_mfp("CPU=Intel|MAC=00-11||mfp.HD=x|a=b=c|abc");
  core::api::Orders orders;
  auto* plain = orders.add_data();
  plain->set_symbol("SHSE.600000");
  // The caller's strategy id is not kept; this order goes out with "strat-1".
  plain->set_strategy_id("someone-else");
  auto* own = orders.add_data();
  own->set_symbol("SZSE.000001");
  own->set_account_id("acc-X");
  (*own->mutable_properties())["origin_module"] = "X";
  (*own->mutable_properties())["mfp.cpu"] = "mine";
  // is_combined belongs to the list and passes through unchanged.
  orders.set_is_combined(1);
  std::string reply;
  ASSERT_EQ(call_bytes(kqi_place_order_pb, orders, &reply), 0);

  auto lists = sent<core::api::Orders>(fakes.trade.script, "PlaceOrders");
  ASSERT_EQ(lists.size(), 1u);
  const auto& list = lists[0];
  EXPECT_EQ(list.is_combined(), 1);
  // The list-level properties and those of an order that set none are the same map.
  const std::map<std::string, std::string> expected = {{"origin_product", "TALVERN"}, {"origin_module", "API"},
                                                       {"mfp.cpu", "Intel"},          {"mfp.mac", "00-11"},
                                                       {"mfp.hd", "x"}};
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(Map(list.properties().begin(), list.properties().end()), expected);
  ASSERT_EQ(list.data_size(), 2);
  EXPECT_EQ(list.data(0).strategy_id(), "strat-1");
  EXPECT_EQ(list.data(0).account_id(), "acc-A");  // the strategy's only account
  EXPECT_EQ(Map(list.data(0).properties().begin(), list.data(0).properties().end()), expected);
  EXPECT_EQ(list.data(1).account_id(), "acc-X");
  EXPECT_EQ(list.data(1).properties().at("origin_module"), "X");
  // origin_product is still added, although the order brought its own origin_module and mfp.cpu.
  EXPECT_EQ(list.data(1).properties().at("origin_product"), "TALVERN");
  EXPECT_EQ(list.data(1).properties().at("mfp.cpu"), "mine");

  // Both orders come back in the reply because the default PlaceOrders answer echoes the request.
  core::api::Orders accepted;
  ASSERT_TRUE(accepted.ParseFromString(reply));
  EXPECT_EQ(accepted.data_size(), 2);
  // The request carries an authorization metadata value built from the fixture's trade token.
  EXPECT_EQ(fakes.trade.script.calls("PlaceOrders")[0].value("authorization"), "bearer tok-trade");
}

// kqi_set_mfp appends to one registered list that survives across the cases, so each case checks
// only the tail after the pairs the earlier cases left.
TEST_F(Orders, TerminalInformationIsParsedAsRegistered) {
  const struct {
    std::vector<const char*> calls;
    // Pairs expected after this case's calls, in the order they were registered.
    std::vector<std::pair<std::string, std::string>> pairs;
  } cases[] = {
      {{"a==b"}, {{"mfp.a", "b"}}},
      {{"=v"}, {{"mfp.", "v"}}},
      {{"xmfp.y=1"}, {{"xmfp.y", "1"}}},
      {{"K=1", "k=2"}, {{"mfp.k", "1"}, {"mfp.k", "2"}}},
      {{"a=b=c", "abc", "", nullptr, "|", "=", "a="}, {{"mfp.", ""}, {"mfp.a", ""}}},
      // A pair that is not UTF-8 could not be sent: it is not kept.
      {{"|x=\r\n|Y=\xff"}, {{"mfp.x", "\r\n"}}},
  };
  // Count of pairs registered by the earlier cases. In the fifth case only "=" and "a=" add pairs,
  // and a null text adds nothing.
  size_t before = 0;
  for (const auto& c : cases) {
    for (const char* text : c.calls) kqi_set_mfp(text);
    auto all = kq::terminal_info();
    // The first text of the case is streamed to say which case failed.
    ASSERT_EQ(all.size(), before + c.pairs.size()) << c.calls[0];
    for (size_t i = 0; i < c.pairs.size(); ++i) EXPECT_EQ(all[before + i], c.pairs[i]) << c.calls[0];
    before = all.size();
  }
  // Of two pairs with one key the first wins.
  google::protobuf::Map<std::string, std::string> props;
  // The fourth case registered mfp.k twice, with "1" and then "2".
  kq::set_properties(&props);
  EXPECT_EQ(props.at("mfp.k"), "1");
}

// A trigger type turns business 0 into 18 and trigger 0 leaves it at 0. A non-zero business goes
// out unchanged whatever the trigger.
TEST_F(Orders, ConditionalOrdersAndBusinessCodes) {
  const struct {
    int business, trigger, sent;
  } cases[] = {{0, 3, 18}, {0, 0, 0}, {10, 3, 10}, {18, 1, 18}};
  for (const auto& c : cases) {
    core::api::Order o;
    o.set_symbol("SHSE.600000");
    o.set_order_business(c.business);
    o.set_trigger_type(c.trigger);
    EXPECT_EQ(place_one(o).order_business(), c.sent) << c.business << "/" << c.trigger;
  }
}

// The zero-tick and tiny-tick rows show the unsnapped completion: a missing sell is
// buy/(1-float_br), 10.00/0.99 ≈ 10.101. With a 0.01 tick that sell goes out as 10.10. A sell
// closer to the buy than two ticks is raised to buy + 0.02, as with 10.00/0.9999 ≈ 10.001, which
// becomes 10.02. The completed side gets volume 1000 in both one-sided rows, and auto_fill 0 or a
// filled or empty pair is left as given.
TEST_F(Orders, MarketMakingQuotesAreCompleted) {
  const struct {
    const char* name;
    core::api::Order in;
    double tick;
    double buy_price, sell_price;
    int64_t buy_volume, sell_volume;
  } cases[] = {
      {"sell side from buy", quote(10.00, 500, 0, 0, 0.01), 0.01, 10.00, 10.10, 500, 1000},
      {"buy side from sell", quote(0, 0, 10.00, 500, 0.01), 0.01, 9.90, 10.00, 1000, 500},
      {"on the grid after conversion", quote(10.00, 500, 0, 0, 0.002), 0.01, 10.00, 10.00 / 0.998, 500, 1000},
      {"two ticks at least", quote(10.00, 500, 0, 0, 0.0001), 0.01, 10.00, 10.02, 500, 1000},
      {"not asked for", quote(10.00, 500, 0, 0, 0.01, 0), 0.01, 10.00, 0, 500, 0},
      {"both sides", quote(10.00, 500, 10.50, 300, 0.01), 0.01, 10.00, 10.50, 500, 300},
      {"no side", quote(0, 0, 0, 0, 0.01), 0.01, 0, 0, 0, 0},
      // A tick of 0 gives no grid: the completed price goes out as computed.
      {"zero tick", quote(10.00, 500, 0, 0, 0.01), 0.0, 10.00, 10.00 / 0.99, 500, 1000},
      {"tick below the grid unit", quote(10.00, 500, 0, 0, 0.01), 0.00001, 10.00, 10.00 / 0.99, 500, 1000},
  };
  // Static so that the captureless lambda can read the value that each case sets before it places
  // the order.
  static double tick = 0.01;
  kq::price_tick_hook().get_price_tick = [](const char*) { return tick; };
  for (const auto& c : cases) {
    tick = c.tick;
    core::api::Order out = place_one(c.in);
    EXPECT_NEAR(out.buy_price(), c.buy_price, 1e-9) << c.name;
    EXPECT_NEAR(out.sell_price(), c.sell_price, 1e-9) << c.name;
    EXPECT_EQ(out.buy_volume(), c.buy_volume) << c.name;
    EXPECT_EQ(out.sell_volume(), c.sell_volume) << c.name;
  }
}

// With the hook cleared no tick is looked up, yet the two-tick floor still applies: 10.00/0.9999 ≈
// 10.001 goes out as 10.02.
TEST_F(Orders, UnknownSymbolsHaveTheDefaultTick) {
  kq::price_tick_hook().get_price_tick = nullptr;
  core::api::Order out = place_one(quote(10.00, 500, 0, 0, 0.0001));
  EXPECT_NEAR(out.sell_price(), 10.02, 1e-9);  // two ticks of 0.01
}

// Up moves to the next multiple of the tick and down to the previous one. A price on the grid
// stays put, and a zero, negative or very small tick (0.00004) leaves the price as is. 1e300 stays
// 1e300, which no integer could hold. A tick of 1e300 rounds 10.015 down to 0.
TEST(PriceGrid, SnapsToTheTickWithoutIntegerArithmetic) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double price, tick;
    bool up;
    double expected;
  } cases[] = {
      {10.015, 0.01, true, 10.02}, {10.015, 0.01, false, 10.01}, {10.01, 0.01, true, 10.01},
      {10.01, 0.01, false, 10.01}, {10.015, 0.0, true, 10.015},  {10.015, 0.00004, false, 10.015},
      {10.015, -0.01, true, 10.015}, {1e300, 0.01, true, 1e300}, {10.015, 1e300, false, 0.0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(kq::format_by_price_tick(c.price, c.tick, c.up), c.expected, 1e-9) << c.price << " " << c.tick;
  // An infinite price stays infinite. With a NaN tick either NaN or the unchanged price is
  // accepted.
  EXPECT_TRUE(std::isinf(kq::format_by_price_tick(inf, 0.01, true)));
  EXPECT_TRUE(std::isnan(kq::format_by_price_tick(10.0, std::nan(""), true)) ||
              kq::format_by_price_tick(10.0, std::nan(""), true) == 10.0);
  // Counts the digits after the decimal point: three for 10.015, none for 10.0.
  EXPECT_EQ(kq::getDexOfDouble(10.015), 3);
  EXPECT_EQ(kq::getDexOfDouble(10.0), 0);
  // Rounds to the nearest 0.001: 10.01567 gives 10.016.
  EXPECT_NEAR(kq::formatPrice(10.01567, 0.001), 10.016, 1e-9);
  // With zero digits 2.5 rounds up to 3.
  EXPECT_NEAR(kq::formatfloat(2.5, 0), 3.0, 1e-9);
  EXPECT_NEAR(kq::formatfloat(1.005, 400), 1.005, 1e-9);  // no overflow for absurd digits
}

// Every call here fails before any request leaves; the counts at the end prove that nothing
// reached the service.
TEST_F(Orders, RefusalsSendNothing) {
  core::api::Orders one;
  one.add_data()->set_symbol("SHSE.600000");
  std::string reply;

  // The mode is put back to live at once, so the refusals that follow come from their own checks.
  cfg->mode = kq::kModeNone;
  EXPECT_EQ(call_bytes(kqi_place_order_pb, one, &reply), KQ_ERR_MODE_NOT_SUPPORT);
  cfg->mode = kq::kModeLive;

  // With two accounts there is no single default to fill in, so an order without an account is
  // refused, and cancellation is refused the same way.
  use_accounts({"acc-A", "acc-B"});
  one.add_data()->set_symbol("SZSE.000001");
  EXPECT_EQ(call_bytes(kqi_place_order_pb, one, &reply), KQ_ERR_INVALID_ACCOUNT_ID);
  EXPECT_EQ(call_request(kqi_cancel_orders_pb, one), KQ_ERR_INVALID_ACCOUNT_ID);

  // Four bytes that do not parse as Orders give KQ_ERR_PARSE_MESSAGE, while a null buffer, a
  // negative length or a null output pointer each give KQ_ERR_INVALID_PARAMETER.
  const std::string broken("\x0a\x05" "ab", 4);
  void* out = nullptr;
  int len = 0;
  EXPECT_EQ(kqi_place_order_pb(broken.data(), 4, &out, &len), KQ_ERR_PARSE_MESSAGE);
  EXPECT_EQ(kqi_place_order_pb(nullptr, 4, &out, &len), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_place_order_pb(broken.data(), -1, &out, &len), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_place_order_pb(broken.data(), 4, nullptr, &len), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_cancel_orders_pb(broken.data(), 4), KQ_ERR_PARSE_MESSAGE);
  Order* rows = nullptr;
  int count = 0;
  // The record form refuses a null array even with a count of 2, and refuses a negative count.
  EXPECT_EQ(kqi_place_order(nullptr, 2, 0, &rows, &count), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_place_order(nullptr, -1, 0, &rows, &count), KQ_ERR_INVALID_PARAMETER);

  // Close-all with no account at all is refused, unlike cancel-all, which still goes out.
  use_accounts({});
  trade::api::CloseAllPositionsReq close;
  EXPECT_EQ(call_bytes(kqi_close_all_positions_pb, close, &reply), KQ_ERR_INVALID_ACCOUNT_ID);

  EXPECT_EQ(fakes.trade.script.count("PlaceOrders"), 0u);
  EXPECT_EQ(fakes.trade.script.count("CancelOrders"), 0u);
  EXPECT_EQ(fakes.trade.script.count("CloseAllPositions"), 0u);
}

// Rows go out through the record form and come back through the echo, with account, strategy and
// origin_product filled in. in[1] carries only a symbol.
TEST_F(Orders, RecordFormRoundTrip) {
  Order in[2] = {};
  kq::copy_text(in[0].symbol, "SHSE.600000");
  in[0].price = 10.5;
  in[0].volume = 300;
  kq::copy_text(in[1].symbol, "SZSE.000001");
  Order* rows = nullptr;
  int count = 0;
  // The third argument 1 comes out as is_combined 1 on the list sent.
  ASSERT_EQ(kqi_place_order(in, 2, 1, &rows, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(rows[0].symbol, "SHSE.600000");
  EXPECT_STREQ(rows[0].account_id, "acc-A");
  EXPECT_STREQ(rows[0].strategy_id, "strat-1");
  EXPECT_STREQ(rows[0].origin_product, "TALVERN");
  EXPECT_EQ(rows[0].volume, 300);
  EXPECT_EQ(sent<core::api::Orders>(fakes.trade.script, "PlaceOrders")[0].is_combined(), 1);

  // The returned rows are cancelled as they are. The cancel list gets origin_module "API", and
  // each order's properties are left empty.
  ASSERT_EQ(kqi_cancel_orders(rows, count), 0);
  auto cancelled = sent<core::api::Orders>(fakes.trade.script, "CancelOrders");
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].properties().at("origin_module"), "API");
  EXPECT_TRUE(cancelled[0].data(1).properties().empty());  // the single orders are not decorated
}

TEST_F(Orders, CancelAllAndCloseAllNameTheAccounts) {
  use_accounts({"acc-A", "acc-B"});
  // "A,,B" is split on commas with the empty piece dropped. A null or empty text means every
  // configured account.
  ASSERT_EQ(kqi_cancel_all_orders("A,,B"), 0);
  ASSERT_EQ(kqi_cancel_all_orders(nullptr), 0);
  ASSERT_EQ(kqi_cancel_all_orders(""), 0);
  auto reqs = sent<trade::api::CancelAllOrdersReq>(fakes.trade.script, "CancelAllOrders");
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(reqs[0].account_ids().begin(), reqs[0].account_ids().end()),
            (std::vector<std::string>{"A", "B"}));
  for (int i : {1, 2})
    EXPECT_EQ(std::vector<std::string>(reqs[i].account_ids().begin(), reqs[i].account_ids().end()),
              (std::vector<std::string>{"acc-A", "acc-B"}));
  EXPECT_EQ(reqs[0].properties().at("origin_product"), "TALVERN");

  Order* rows = nullptr;
  // -1 shows that the call writes the count: 0, from the empty Orders the fake answers with.
  int count = -1;
  // The empty pieces on both sides of the text are dropped, leaving one account.
  ASSERT_EQ(kqi_close_all_positions(",acc-B,", &rows, &count), 0);
  EXPECT_EQ(count, 0);
  auto close = sent<trade::api::CloseAllPositionsReq>(fakes.trade.script, "CloseAllPositions");
  ASSERT_EQ(close.size(), 1u);
  ASSERT_EQ(close[0].account_ids_size(), 1);
  EXPECT_EQ(close[0].account_ids(0), "acc-B");

  // Without accounts cancel-all still goes out, with an empty list, and
  // keeps an earlier explanation.
  use_accounts({});
  // Cancel-all succeeds here without touching the earlier message.
  kq::set_ext_errormsg("earlier");
  ASSERT_EQ(call_request(kqi_cancel_all_orders_pb, trade::api::CancelAllOrdersReq()), 0);
  EXPECT_EQ(sent<trade::api::CancelAllOrdersReq>(fakes.trade.script, "CancelAllOrders").back().account_ids_size(), 0);
  EXPECT_STREQ(kqi_get_ext_errormsg(), "earlier");
}

// In backtest mode each order call goes to the engine object, never to the service. While only the
// base object exists, placement is refused.
TEST_F(Orders, BacktestTakesPlacementAndCloseAllAndIgnoresCancels) {
  cfg->mode = kq::kModeBacktest;
  core::api::Orders one;
  one.add_data()->set_symbol("SHSE.600000");
  std::string reply;
  {
    kqtest::BacktestStandIn none;  // in place of the engine linked into this test
    EXPECT_EQ(call_bytes(kqi_place_order_pb, one, &reply), KQ_ERR_MODE_NOT_SUPPORT);
  }

  struct Engine : kqtest::BacktestStandIn {
    int placed = 0;
    // Counts the orders it receives and answers with the first one, given a cl_ord_id, which comes
    // back to the caller as the reply.
    int place_order(const core::api::Orders& in, core::api::Orders& out) override {
      placed += in.data_size();
      *out.add_data() = in.data(0);
      out.mutable_data(0)->set_cl_ord_id("000000001");
      return 0;
    }
    // This code is handed back unchanged as the result of the close-all call.
    int close_all_positions(const trade::api::CloseAllPositionsReq&, core::api::Orders&) override { return 1018; }
  } engine;
  ASSERT_EQ(call_bytes(kqi_place_order_pb, one, &reply), 0);
  core::api::Orders answered;
  ASSERT_TRUE(answered.ParseFromString(reply));
  EXPECT_EQ(answered.data(0).cl_ord_id(), "000000001");
  EXPECT_EQ(engine.placed, 1);
  // What no order can carry never reaches the backtest either.
  core::api::Orders nan_price = one;
  // A NaN price is refused with KQ_ERR_INVALID_PARAMETER, and placed stays at 1.
  nan_price.mutable_data(0)->set_price(std::nan(""));
  EXPECT_EQ(call_bytes(kqi_place_order_pb, nan_price, &reply), KQ_ERR_INVALID_PARAMETER);
  // With this symbol, or with an infinite price, kqi_smart_reorder is refused the same way.
  EXPECT_EQ(kqi_smart_reorder("\xd6\xd5", 10.0, 100, 1, 1, 1, 5, 5, 100, 1, nullptr), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_smart_reorder("SHSE.600000", HUGE_VAL, 100, 1, 1, 1, 5, 5, 100, 1, nullptr),
            KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(engine.placed, 1);
  EXPECT_EQ(call_bytes(kqi_close_all_positions_pb, trade::api::CloseAllPositionsReq(), &reply), 1018);
  // Cancel and cancel-all return 0 in backtest but send nothing and reach no engine method.
  EXPECT_EQ(call_request(kqi_cancel_orders_pb, one), 0);
  EXPECT_EQ(kqi_cancel_all_orders(nullptr), 0);
  for (const char* m : {"PlaceOrders", "CancelOrders", "CancelAllOrders", "CloseAllPositions"})
    EXPECT_EQ(fakes.trade.script.count(m), 0u) << m;
}

// _place_single_order returns the service status itself. The first call meets the pushed
// UNAVAILABLE and the second meets the echo default.
TEST_F(Orders, SingleOrderCallsOfTheReorderTasksReportTheRawStatus) {
  kqi_set_mfp("term=1");
  core::api::Orders orders;
  orders.add_data()->set_symbol("SHSE.600000");
  core::api::Orders result;
  fakes.trade.script.push("PlaceOrders", Response::fail(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_EQ(kq::_place_single_order(orders, result).status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_TRUE(kq::_place_single_order(orders, result).ok());
  auto sent_orders = sent<core::api::Orders>(fakes.trade.script, "PlaceOrders").back();
  EXPECT_EQ(sent_orders.data(0).strategy_id(), "strat-1");
  // The order gets the strategy id and the terminal pairs, but no account is filled in.
  EXPECT_EQ(sent_orders.data(0).account_id(), "");  // no account rule here
  EXPECT_EQ(sent_orders.data(0).properties().at("mfp.term"), "1");
  EXPECT_EQ(sent_orders.properties().at("origin_module"), "API");

  core::api::Orders cancel;
  cancel.add_data()->set_cl_ord_id("c1");
  // A single cancel is sent with no list properties and no strategy id.
  EXPECT_TRUE(kq::_cancel_single_order(cancel).ok());
  auto cancelled = sent<core::api::Orders>(fakes.trade.script, "CancelOrders").back();
  EXPECT_TRUE(cancelled.properties().empty());
  EXPECT_EQ(cancelled.data(0).strategy_id(), "");
}

}  // namespace
