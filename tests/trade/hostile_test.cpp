// The trading functions as a hostile caller meets them: texts with CR/LF
// and invalid UTF-8, NULL and absurd sizes, and several threads placing
// orders while terminal information is still being registered. Every call
// answers with a code; no call crashes, hangs or hands one thread's reply
// to another.
#include <climits>
#include <thread>

#include "trade_fixture.h"

namespace {

using kqfake::Response;

class Hostile : public kqtest::TradePlatform {
 protected:
  void SetUp() override {
    TradePlatform::SetUp();
    fakes.answer_empty();
    strategy.script.set_default("AddStrategyLogs", Response());
  }
};

bool is_code(int rc) { return rc == 0 || (rc >= 1000 && rc < 1000000); }

TEST_F(Hostile, BadTextsAndSizesGiveCodes) {
  const std::string big(5000, 'x');
  const char* texts[] = {"\xff\xfe", "A\r\nB", ",,,", "\xe4\xbb", big.c_str()};
  Order* orders = nullptr;
  Cash* cash = nullptr;
  AlgoOrder* algo = nullptr;
  IPOMatchNumber* matches = nullptr;
  char* text = nullptr;
  int n = 0;
  for (const char* t : texts) {
    EXPECT_TRUE(is_code(kqi_get_orders(t, t, t, &orders, &n))) << t;
    EXPECT_TRUE(is_code(kqi_get_cash(t, &cash, &n)));
    EXPECT_TRUE(is_code(kqi_cancel_all_orders(t)));
    EXPECT_TRUE(is_code(kqi_get_algo_orders(t, t, t, &algo, &n)));
    EXPECT_TRUE(is_code(kqi_log(t, t, t, t, LLONG_MAX)));
    EXPECT_TRUE(is_code(kqi_set_symbols(t)));
    EXPECT_TRUE(is_code(kqi_del_parameters(t)));
    EXPECT_TRUE(is_code(kqi_get_ipo_match_number(t, t, t, &matches, &n)));
    EXPECT_TRUE(is_code(kqi_raw_func(t, t, t, &text, &n)));
    kqi_set_mfp(t);
  }
  EXPECT_EQ(kqi_get_orders(nullptr, nullptr, nullptr, nullptr, &n), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_raw_func(nullptr, nullptr, nullptr, nullptr, &n), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_get_symbols(nullptr), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_place_order(nullptr, INT_MAX, 0, &orders, &n), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_cancel_orders(nullptr, INT_MIN), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_add_parameters(nullptr, 3), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_place_algo_orders(nullptr, -1, &algo, &n), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_log_pb(nullptr, 10), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_set_symbols_pb(nullptr, -5), KQ_ERR_INVALID_PARAMETER);
  void* reply = nullptr;
  EXPECT_EQ(kqi_get_credit_cash_pb(nullptr, INT_MAX, &reply, &n), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_get_cash_pb_v2("x", 1, nullptr, &n), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_get_child_orders_pb(nullptr, nullptr, nullptr, &n), KQ_ERR_INVALID_PARAMETER);
  // An empty request is a valid empty message.
  EXPECT_EQ(kqi_get_instrument_pools_pb(nullptr, 0, &reply, &n), 0);
}

TEST_F(Hostile, ThreadsPlacingOrdersEachGetTheirOwnReply) {
  fakes.trade.script.set_default("PlaceOrders", Response::compute([](const std::string& in, std::string* out) {
    *out = in;
    return grpc::Status::OK;
  }));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int i = 0; i < 50; ++i) {
        core::api::Orders orders;
        for (int k = 0; k <= t; ++k) orders.add_data()->set_symbol("SYM-" + std::to_string(t));
        std::string reply;
        if (kqtest::call_bytes(kqi_place_order_pb, orders, &reply) != 0) {
          mismatches.fetch_add(1);
          continue;
        }
        core::api::Orders back;
        if (!back.ParseFromString(reply) || back.data_size() != t + 1 ||
            back.data(0).symbol() != "SYM-" + std::to_string(t))
          mismatches.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 200; ++i) kqi_set_mfp(("k" + std::to_string(i) + "=v").c_str());
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(fakes.trade.script.count("PlaceOrders"), 200u);
}

}  // namespace
