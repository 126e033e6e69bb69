// A batch of orders is encoded by the SDK itself (the fixed properties of
// an order with an empty map written as map entries behind its fields): the
// service must read exactly the request that completing every order's map
// would have sent, in every form of placement.
#include <google/protobuf/util/message_differencer.h>

#include "records/converters.h"
#include "trade/order_properties.h"
#include "trade/orders.h"
#include "trade_fixture.h"

namespace {

using kqfake::Response;

class OrderBatch : public kqtest::TradePlatform {
 protected:
  void SetUp() override {
    TradePlatform::SetUp();
    fakes.trade.script.set_default("PlaceOrders", Response::compute([](const std::string& in, std::string* out) {
      *out = in;
      return grpc::Status::OK;
    }));
    // Two pairs of one key: the first wins.
    kqi_set_mfp("CPU=batch|cpu=other|MAC=00-11");
  }

  // What the service must see: every order and the list completed through
  // their maps.
  core::api::Orders completed(core::api::Orders orders) {
    for (auto& order : *orders.mutable_data()) {
      order.set_strategy_id("strat-1");
      if (order.account_id().empty()) order.set_account_id("acc-A");
      kq::set_properties(order.mutable_properties());
    }
    kq::set_properties(orders.mutable_properties());
    return orders;
  }

  void expect_sent(const core::api::Orders& expected) {
    auto lists = sent<core::api::Orders>(fakes.trade.script, "PlaceOrders");
    ASSERT_FALSE(lists.empty());
    std::string differences;
    google::protobuf::util::MessageDifferencer differ;
    differ.ReportDifferencesToString(&differences);
    EXPECT_TRUE(differ.Compare(expected, lists.back())) << differences;
  }
};

TEST_F(OrderBatch, TheServiceReadsTheRequestTheMapsWouldHaveSent) {
  core::api::Orders orders;
  for (int i = 0; i < 100; ++i) {
    auto* order = orders.add_data();
    order->set_symbol(i % 2 ? "SZSE.000001" : "SHSE.600000");
    order->set_price(10 + i * 0.01);
    order->set_volume(100 + i);
  }
  auto* own = orders.mutable_data(7);
  (*own->mutable_properties())["origin_module"] = "mine";
  (*own->mutable_properties())["mfp.cpu"] = "mine";
  (*own->mutable_properties())["extra"] = "kept";
  orders.mutable_data(8)->set_account_id("acc-X");
  // Fields this build does not know travel on, in an order and in the list.
  orders.mutable_data(9)->GetReflection()->MutableUnknownFields(orders.mutable_data(9))->AddVarint(999, 5);
  orders.GetReflection()->MutableUnknownFields(&orders)->AddLengthDelimited(998, "later");
  orders.set_is_combined(1);
  (*orders.mutable_properties())["origin_product"] = "caller";

  {
    SCOPED_TRACE("bytes form");
    std::string reply;
    ASSERT_EQ(kqtest::call_bytes(kqi_place_order_pb, orders, &reply), 0) << kqi_get_ext_errormsg();
    expect_sent(completed(orders));
    core::api::Orders accepted;
    ASSERT_TRUE(accepted.ParseFromString(reply));
    EXPECT_EQ(accepted.data_size(), 100);
  }
  {
    SCOPED_TRACE("message form");
    core::api::Orders request = orders;
    core::api::Orders reply;
    ASSERT_EQ(kq::_place_order(request, reply), 0) << kqi_get_ext_errormsg();
    expect_sent(completed(orders));
    EXPECT_EQ(reply.data_size(), 100);
  }
  {
    SCOPED_TRACE("record form");
    std::vector<Order> records(100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(kq::copy_msg_to_order(orders.data(i), records[i]), 0);
    Order* rows = nullptr;
    int count = 0;
    ASSERT_EQ(kqi_place_order(records.data(), 100, 1, &rows, &count), 0) << kqi_get_ext_errormsg();
    // Records carry no properties and no unknown fields.
    core::api::Orders plain;
    for (const Order& r : records) ASSERT_EQ(kq::copy_order_to_msg(const_cast<Order&>(r), *plain.add_data()), 0);
    plain.set_is_combined(1);
    expect_sent(completed(plain));
    ASSERT_EQ(count, 100);
    EXPECT_STREQ(rows[99].symbol, "SZSE.000001");
    EXPECT_STREQ(rows[0].origin_product, "TALVERN");
  }
}

}  // namespace
