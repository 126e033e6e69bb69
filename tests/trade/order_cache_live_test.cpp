// The order cache in a live process: kqi_init starts it, the trade
// connection's first connect loads every account's orders, and after the
// broker dies and comes back the reconnection loads them again.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "kqcsdk.h"
#include "log_capture.h"
#include "trade/order_cache.h"
#include "trade/smart_reorder.h"
#include "trading_fakes.h"
#include "trading_platform.h"
#include "watchdog.h"

namespace {

using kqfake::Response;
using kqfake::wait_until;
using namespace std::chrono_literals;

core::api::Orders orders_of(std::initializer_list<std::tuple<const char*, int, int64_t>> rows) {
  core::api::Orders out;
  for (const auto& [id, status, filled] : rows) {
    auto* o = out.add_data();
    o->set_account_id("acc-live");
    o->set_cl_ord_id(id);
    o->set_status(status);
    o->set_filled_volume(filled);
  }
  return out;
}

bool cached(const char* id, int status, int64_t filled) {
  core::api::Order o;
  return kq::get_mem_context()->get_order(id, o) == 0 && o.status() == status && o.filled_volume() == filled;
}

TEST(OrderCacheLive, ReloadsEveryAccountAfterTheTradeConnectionComesBack) {
  kqtest::LogCapture log;
  kqfake::TradingPlatform live;
  ASSERT_TRUE(live.start({"acc-live"}));
  auto& [broker, platform, fakes, server] = live;
  fakes.rtconf.script.set_default("DelParameters", Response::ok(google::protobuf::Empty()));
  platform.term.script.set_default("GetInstruments", Response::ok(data::api::Instruments()));
  fakes.trade.script.set_default("GetOrders", Response::ok(orders_of({{"O1", 1, 0}})));

  kqi_set_token("tok-live");
  kqi_set_strategy_id("strat-live");
  kqi_set_serv_addr(server.address().c_str());
  kqi_set_mode(1);
  ASSERT_EQ(kqi_init(), 0) << kqi_get_ext_errormsg();
  // Start-up made the manager too (its instrument table from the terminal).
  ASSERT_NE(kq::smart_reorder_manager_if_created(), nullptr);
  EXPECT_TRUE(kq::smart_reorder_manager_if_created()->thread_started());

  ASSERT_TRUE(wait_until([] { return cached("O1", 1, 0); }, 60s))
      << fakes.trade.script.count("GetOrders") << " " << kq::get_mem_context()->size() << " "
      << log.lines("INFO", "trade server connected.").size();
  const size_t first_loads = fakes.trade.script.count("GetOrders");
  EXPECT_GE(first_loads, 1u);

  // While the connection is down O1 fills and O2 is placed; the reload
  // after the reconnection brings both.
  broker.kill();
  fakes.trade.script.set_default("GetOrders", Response::ok(orders_of({{"O1", 3, 100}, {"O2", 1, 0}})));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(broker.start());
  ASSERT_TRUE(wait_until([] { return cached("O1", 3, 100) && cached("O2", 1, 0); }, 60s));
  auto calls = fakes.trade.script.calls("GetOrders");
  ASSERT_GT(calls.size(), first_loads);
  trade::api::GetOrdersReq req;
  ASSERT_TRUE(req.ParseFromString(calls.back().request));
  EXPECT_EQ(req.account_id(), "acc-live");

  // A reload that comes back with an older state changes nothing.
  fakes.trade.script.set_default("GetOrders", Response::ok(orders_of({{"O1", 1, 0}})));
  kq::get_mem_context()->post_trade_rebuild();
  ASSERT_TRUE(kq::get_mem_context()->flush(60000));
  EXPECT_TRUE(cached("O1", 3, 100));
  kqi_stop();
}

}  // namespace
