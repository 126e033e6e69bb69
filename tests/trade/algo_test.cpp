// Algo orders against the fake algo service: what a basket becomes on its
// way out, the repeated-symbol refusal, which calls carry the order
// properties, the account default and the backtest's echo.
#include "records/converters.h"
#include "trade_fixture.h"

namespace {

using kqfake::Response;
using kqtest::call_bytes;
using kqtest::call_request;

// PlaceAlgoOrders echoes the request bytes as its reply, so the test sees what the library sent.
// The other algo methods answer empty.
class Algo : public kqtest::TradePlatform {
 protected:
  void SetUp() override {
    TradePlatform::SetUp();
    fakes.algo.script.set_default("PlaceAlgoOrders", Response::compute([](const std::string& in, std::string* out) {
      *out = in;
      return grpc::Status::OK;
    }));
    fakes.algo.script.set_default("CancelAlgoOrders", Response::ok(google::protobuf::Empty()));
    fakes.algo.script.set_default("PauseAlgoOrders", Response::ok(google::protobuf::Empty()));
    fakes.algo.script.set_default("GetAlgoOrders", Response::ok(core::api::AlgoOrders()));
  }
};

// Every order gets price 12.34 and the algo "twap" but no algo_params. Any "price" parameter seen
// later comes from the library.
core::api::AlgoOrders basket(std::initializer_list<const char*> symbols) {
  core::api::AlgoOrders orders;
  for (const char* s : symbols) {
    auto* o = orders.add_data();
    o->set_symbol(s);
    o->set_price(12.34);
    o->set_algo_name("twap");
  }
  return orders;
}

TEST_F(Algo, BasketIsCompletedBeforeItLeaves) {
  auto orders = basket({"A", "B"});
  (*orders.mutable_data(1)->mutable_algo_params())["price"] = "99";
  std::string reply;
  ASSERT_EQ(call_bytes(kqi_place_algo_orders_pb, orders, &reply), 0);
  // Fails because the reply pointers are null, and nothing is sent. That is why only two baskets
  // reach the fake below.
  ASSERT_EQ(kqi_algo_order_batch_pb(orders.SerializeAsString().data(), static_cast<int>(orders.ByteSizeLong()),
                                    "vwap", "start&0930|end&1500|bad|price&1", nullptr, nullptr),
            KQ_ERR_INVALID_PARAMETER);  // no place for the reply
  std::string bytes = orders.SerializeAsString();
  void* out = nullptr;
  int len = 0;
  // The entry "bad" has no '&', so it is dropped rather than becoming a parameter.
  ASSERT_EQ(kqi_algo_order_batch_pb(bytes.data(), static_cast<int>(bytes.size()), "vwap",
                                    "start&0930|end&1500|bad|price&1", &out, &len),
            0);

  auto sent_baskets = sent<core::api::AlgoOrders>(fakes.algo.script, "PlaceAlgoOrders");
  ASSERT_EQ(sent_baskets.size(), 2u);
  const auto& plain = sent_baskets[0];
  EXPECT_EQ(plain.properties().at("origin_product"), "TALVERN");
  // The price is written with "%f", so 12.34 becomes "12.340000".
  EXPECT_EQ(plain.data(0).algo_params().at("price"), "12.340000");
  EXPECT_EQ(plain.data(1).algo_params().at("price"), "99");
  EXPECT_EQ(plain.data(0).algo_name(), "twap");
  EXPECT_EQ(plain.data(0).strategy_id(), "strat-1");
  EXPECT_EQ(plain.data(0).account_id(), "acc-A");
  EXPECT_TRUE(plain.data(0).properties().empty());  // the single algo orders are not decorated
  const auto& batch = sent_baskets[1];
  for (const auto& o : batch.data()) {
    EXPECT_EQ(o.algo_name(), "vwap");
    EXPECT_EQ(o.algo_params().at("start"), "0930");
    EXPECT_EQ(o.algo_params().count("bad"), 0u);
  }
  EXPECT_EQ(batch.data(0).algo_params().at("price"), "1");  // added before the order's own price
  EXPECT_EQ(batch.data(1).algo_params().at("price"), "99");

  // Covers the struct path. No account is given, so acc-A is filled in, and 10.5 is sent as
  // "10.500000".
  AlgoOrder records[1] = {};
  kq::copy_text(records[0].symbol, "C");
  records[0].price = 10.5;
  AlgoOrder* rows = nullptr;
  int count = 0;
  ASSERT_EQ(kqi_place_algo_orders(records, 1, &rows, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(rows[0].account_id, "acc-A");
  EXPECT_EQ(sent<core::api::AlgoOrders>(fakes.algo.script, "PlaceAlgoOrders")[2].data(0).algo_params().at("price"),
            "10.500000");
}

// The "price" parameter is the price as "%f" writes it, however many
// digits that takes; a 64-byte text sent 1e308 as 1e62.
TEST_F(Algo, ThePriceParameterIsThePriceWhole) {
  // Both prices need far more than 64 characters under "%f". Parsing the text back must give
  // exactly the price that was set.
  for (double price : {1e308, -1e100}) {
    SCOPED_TRACE(price);
    auto orders = basket({"A"});
    orders.mutable_data(0)->set_price(price);
    std::string reply;
    ASSERT_EQ(call_bytes(kqi_place_algo_orders_pb, orders, &reply), 0);
    const std::string sent_price = sent<core::api::AlgoOrders>(fakes.algo.script, "PlaceAlgoOrders")
                                       .back()
                                       .data(0)
                                       .algo_params()
                                       .at("price");
    EXPECT_EQ(std::stod(sent_price), price) << sent_price;
  }
}

TEST_F(Algo, RepeatedSymbolsAreRefusedByName) {
  std::string reply;
  // "A" appears three times, and the message lists it once for each repeat after the first.
  EXPECT_EQ(call_bytes(kqi_place_algo_orders_pb, basket({"A", "B", "A", "A"}), &reply), KQ_ERR_INVALID_PARAMETER);
  EXPECT_STREQ(kqi_get_ext_errormsg(), "算法单篮子中有重复的委托标的: A A ");
  // The refusal happens before any request reaches the algo service.
  EXPECT_EQ(fakes.algo.script.count("PlaceAlgoOrders"), 0u);
}

TEST_F(Algo, CancelCarriesThePropertiesPauseDoesNot) {
  auto orders = basket({"A"});
  // The algo status must pass through unchanged on the pause path.
  orders.mutable_data(0)->set_algo_status(3);
  ASSERT_EQ(call_request(kqi_cancel_algo_orders_pb, orders), 0);
  ASSERT_EQ(call_request(kqi_pause_algo_orders_pb, orders), 0);
  auto cancelled = sent<core::api::AlgoOrders>(fakes.algo.script, "CancelAlgoOrders");
  auto paused = sent<core::api::AlgoOrders>(fakes.algo.script, "PauseAlgoOrders");
  ASSERT_EQ(cancelled.size(), 1u);
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_EQ(cancelled[0].properties().at("origin_module"), "API");
  EXPECT_TRUE(paused[0].properties().empty());
  EXPECT_EQ(paused[0].data(0).algo_status(), 3);
  EXPECT_EQ(paused[0].data(0).account_id(), "acc-A");
  EXPECT_EQ(paused[0].data(0).strategy_id(), "strat-1");
}

TEST_F(Algo, QueryNeedsOneAccount) {
  AlgoOrder* rows = nullptr;
  int count = -1;
  // "A,,B" yields two symbols because the empty entry is skipped. A single account gives the
  // default acc-A.
  ASSERT_EQ(kqi_get_algo_orders(nullptr, "A,,B", "c1", &rows, &count), 0);
  EXPECT_EQ(count, 0);
  auto req = sent<trade::api::GetAlgoOrdersReq>(fakes.algo.script, "GetAlgoOrders")[0];
  EXPECT_EQ(req.account_id(), "acc-A");
  EXPECT_EQ(req.symbols_size(), 2);
  EXPECT_EQ(req.cl_ord_ids(0), "c1");
  EXPECT_EQ(req.properties().at("origin_product"), "TALVERN");

  // With two accounts there is no single default, so the query is refused before a request is
  // sent.
  use_accounts({"acc-A", "acc-B"});
  EXPECT_EQ(kqi_get_algo_orders("", nullptr, nullptr, &rows, &count), KQ_ERR_INVALID_ACCOUNT_ID);
  EXPECT_EQ(fakes.algo.script.count("GetAlgoOrders"), 1u);
}

TEST_F(Algo, BacktestEchoesPlacementAndSendsNothing) {
  // In backtest mode no algo call reaches the service.
  cfg->mode = kq::kModeBacktest;
  auto orders = basket({"A", "A"});  // not even checked
  std::string reply;
  ASSERT_EQ(call_bytes(kqi_place_algo_orders_pb, orders, &reply), 0);
  // The placement reply is the request bytes unchanged.
  EXPECT_EQ(reply, orders.SerializeAsString());
  EXPECT_EQ(call_request(kqi_cancel_algo_orders_pb, orders), 0);
  EXPECT_EQ(call_request(kqi_pause_algo_orders_pb, orders), 0);
  ASSERT_EQ(call_bytes(kqi_get_algo_orders_pb, trade::api::GetAlgoOrdersReq(), &reply), 0);
  // The algo-order query answers with an empty reply.
  EXPECT_TRUE(reply.empty());
  for (const char* m : {"PlaceAlgoOrders", "CancelAlgoOrders", "PauseAlgoOrders", "GetAlgoOrders"})
    EXPECT_EQ(fakes.algo.script.count(m), 0u) << m;
}

}  // namespace
