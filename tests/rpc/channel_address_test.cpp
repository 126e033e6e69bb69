// The kept channels follow their address: a call made before discovery
// knew the address leaves nothing behind, and a channel whose address
// changed is made again, with its stubs.
#include <gtest/gtest.h>

#include "core/config.h"
#include "kqcsdk.h"
#include "rpc/call.h"
#include "trading_platform.h"

namespace {

using kqfake::Response;

int place_one_order() {
  core::api::Orders orders;
  auto* o = orders.add_data();
  o->set_symbol("SHSE.600000");
  o->set_side(1);
  o->set_position_effect(1);
  o->set_order_type(2);
  o->set_volume(100);
  o->set_account_id("acc-1");
  const std::string bytes = orders.SerializeAsString();
  void* reply = nullptr;
  int length = 0;
  return kqi_place_order_pb(bytes.data(), static_cast<int>(bytes.size()), &reply, &length);
}

// A smart re-order before kqi_init reaches the terminal service while its
// address is still empty; the trading channel made then used to be kept,
// and every order and parameter call of the process failed after a
// successful kqi_init.
TEST(ChannelAddress, ACallBeforeDiscoveryLeavesNoChannelBehind) {
  kqfake::TradingPlatform live;
  ASSERT_TRUE(live.start({"acc-1"}));
  auto& fakes = live.fakes;
  fakes.rtconf.script.set_default("DelParameters", Response::ok(google::protobuf::Empty()));
  fakes.rtconf.script.set_default("GetParameters", Response::ok(rtconf::api::Parameters()));
  fakes.trade.script.set_default("PlaceOrders", Response::ok(core::api::Orders()));

  kqi_set_token("tok-1");
  kqi_set_strategy_id("strat-1");
  kqi_set_serv_addr(live.server.address().c_str());
  kqi_set_mode(1);
  kqi_set_account_id("acc-1");
  EXPECT_NE(kqi_smart_reorder("SHSE.600000", 10.0, 100, 1, 1, 1, 3, 2, 5, 1, "acc-1"), 0);
  EXPECT_EQ(kq::get_config()->term_serv_addr, "");

  ASSERT_EQ(kqi_init(), 0) << kqi_get_ext_errormsg();
  EXPECT_EQ(place_one_order(), 0) << kqi_get_ext_errormsg();
  EXPECT_EQ(fakes.trade.script.count("PlaceOrders"), 1u);
  void* reply = nullptr;
  int length = 0;
  EXPECT_EQ(kqi_get_parameters_pb(nullptr, 0, &reply, &length), 0) << kqi_get_ext_errormsg();
  kqi_stop();
}

// A stub held by a call keeps its channel; the next call after the address
// changed gets a new channel and a new stub on it.
TEST(ChannelAddress, AChangedAddressMakesTheChannelAndItsStubsAgain) {
  kqfake::FakeServer first, second;
  kqfake::TradingFakes at_first, at_second;
  at_first.add_to(first);
  at_second.add_to(second);
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(second.start());
  at_first.answer_empty();
  at_second.answer_empty();
  kq::CConfig* cfg = kq::get_config();
  cfg->addr_query_ok.store(true);
  cfg->query_result = 0;
  cfg->mode = kq::kModeLive;

  using Trade = trade::api::TradeService;
  cfg->term_serv_addr = first.address();
  auto held = kq::Rpc<Trade>::stub();
  auto held_channel = kq::Rpc<Trade>::channel();
  core::api::Orders orders, result;
  EXPECT_EQ(kq::Rpc<Trade>::once<&Trade::Stub::PlaceOrders>(kq::CallSpec{"PlaceOrders"}, orders, result), 0);
  EXPECT_EQ(kq::Rpc<Trade>::stub(), held);

  cfg->term_serv_addr = second.address();
  EXPECT_EQ(kq::Rpc<Trade>::once<&Trade::Stub::PlaceOrders>(kq::CallSpec{"PlaceOrders"}, orders, result), 0);
  EXPECT_EQ(at_first.trade.script.count("PlaceOrders"), 1u);
  EXPECT_EQ(at_second.trade.script.count("PlaceOrders"), 1u);
  EXPECT_NE(kq::Rpc<Trade>::stub(), held);
  EXPECT_NE(kq::Rpc<Trade>::channel(), held_channel);
  EXPECT_EQ(kq::Rpc<trade::api::AlgoService>::channel(), kq::Rpc<Trade>::channel());

  // The old stub still works on its own channel while someone holds it.
  grpc::ClientContext ctx;
  EXPECT_TRUE(held->PlaceOrders(&ctx, orders, &result).ok());
  EXPECT_EQ(at_first.trade.script.count("PlaceOrders"), 2u);

  // The raw form registers its method on the channel it calls.
  void* reply = nullptr;
  int length = 0;
  cfg->term_serv_addr = first.address();
  EXPECT_EQ(kq::Rpc<Trade>::once_to_returnbuf<&Trade::Stub::PlaceOrders>(kq::CallSpec{"PlaceOrders"}, orders,
                                                                          &reply, &length),
            0);
  cfg->term_serv_addr = second.address();
  EXPECT_EQ(kq::Rpc<Trade>::once_to_returnbuf<&Trade::Stub::PlaceOrders>(kq::CallSpec{"PlaceOrders"}, orders,
                                                                          &reply, &length),
            0);
  EXPECT_EQ(at_first.trade.script.count("PlaceOrders"), 3u);
  EXPECT_EQ(at_second.trade.script.count("PlaceOrders"), 2u);
}

}  // namespace
