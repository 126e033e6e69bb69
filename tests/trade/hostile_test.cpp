// The trading functions as a hostile caller meets them: texts with CR/LF
// and invalid UTF-8, NULL and absurd sizes, and several threads placing
// orders while terminal information is still being registered. Every call
// answers with a code; no call crashes, hangs or hands one thread's reply
// to another.
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "records/converters.h"
#include "trade/order_properties.h"
#include "trade_fixture.h"

namespace {

using kqfake::Response;

// answer_empty gives the fakes empty success replies, and AddStrategyLogs gets a default empty
// Response, so a call that passes its own checks ends in success.
class Hostile : public kqtest::TradePlatform {
 protected:
  void SetUp() override {
    TradePlatform::SetUp();
    fakes.answer_empty();
    strategy.script.set_default("AddStrategyLogs", Response());
  }
};

// Counts as a code only 0 or a value from 1000 up to 999999. A negative or wild return fails the
// check.
bool is_code(int rc) { return rc == 0 || (rc >= 1000 && rc < 1000000); }

// Every text, including invalid byte sequences, CR/LF, bare separators and a 5000-character
// string, goes into each text argument of many functions and must give a code. Null pointers and
// out-of-range counts must then give KQ_ERR_INVALID_PARAMETER.
TEST_F(Hostile, BadTextsAndSizesGiveCodes) {
  const std::string big(5000, 'x');
  // Two of these entries are byte sequences that are not valid UTF-8. The 5000-character text is
  // built at run time, and its c_str stays valid while big lives.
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
    // The largest long long is passed as the last argument to see that it too only yields a code.
    EXPECT_TRUE(is_code(kqi_log(t, t, t, t, LLONG_MAX)));
    EXPECT_TRUE(is_code(kqi_set_symbols(t)));
    EXPECT_TRUE(is_code(kqi_del_parameters(t)));
    EXPECT_TRUE(is_code(kqi_get_ipo_match_number(t, t, t, &matches, &n)));
    EXPECT_TRUE(is_code(kqi_raw_func(t, t, t, &text, &n)));
    // kqi_set_mfp's result is not checked; it only has to return.
    kqi_set_mfp(t);
  }
  EXPECT_EQ(kqi_get_orders(nullptr, nullptr, nullptr, nullptr, &n), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_raw_func(nullptr, nullptr, nullptr, nullptr, &n), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_get_symbols(nullptr), KQ_ERR_INVALID_PARAMETER);
  // A null record pointer with an INT_MAX count is refused before any record is read.
  EXPECT_EQ(kqi_place_order(nullptr, INT_MAX, 0, &orders, &n), KQ_ERR_INVALID_PARAMETER);
  // A negative count, here INT_MIN, is refused even with no records to read.
  EXPECT_EQ(kqi_cancel_orders(nullptr, INT_MIN), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_add_parameters(nullptr, 3), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_place_algo_orders(nullptr, -1, &algo, &n), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_log_pb(nullptr, 10), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_set_symbols_pb(nullptr, -5), KQ_ERR_INVALID_PARAMETER);
  void* reply = nullptr;
  EXPECT_EQ(kqi_get_credit_cash_pb(nullptr, INT_MAX, &reply, &n), KQ_ERR_INVALID_PARAMETER);
  // The request bytes are present but the reply pointer is null, and that alone is refused.
  EXPECT_EQ(kqi_get_cash_pb_v2("x", 1, nullptr, &n), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(kqi_get_child_orders_pb(nullptr, nullptr, nullptr, &n), KQ_ERR_INVALID_PARAMETER);
  // An empty request is a valid empty message.
  EXPECT_EQ(kqi_get_instrument_pools_pb(nullptr, 0, &reply, &n), 0);
}

// Text that is not UTF-8 cannot travel in a request (protobuf will not
// serialise it): every text argument and every record text is refused with
// 1027 where it enters, before any call; the bytes forms refuse it with
// 1011, protobuf refusing such text as it parses.
TEST_F(Hostile, TextThatIsNotUtf8IsRefusedWhereItEnters) {
  const char* bad = "\xd6\xd5\xb6\xcb";  // a GBK text
  Order* orders = nullptr;
  Cash* cash = nullptr;
  Position* positions = nullptr;
  ExecRpt* reports = nullptr;
  AlgoOrder* algos = nullptr;
  AccountStatus* statuses = nullptr;
  IPOInstruments* ipo = nullptr;
  IPOQI* quota = nullptr;
  CreditCash credit{};
  char* text = nullptr;
  int n = 0;
  void* reply = nullptr;
  Order record{};
  AlgoOrder algo_record{};
  Parameter parameter{};
  core::api::Orders bad_orders;
  bad_orders.add_data()->set_symbol(bad);
  // This encoded basket carries the non-UTF-8 symbol into the bytes form of placement.
  const std::string bad_orders_bytes = bad_orders.SerializePartialAsString();
  core::api::AlgoOrders algo_basket;
  algo_basket.add_data()->set_symbol("SHSE.600000");
  // The basket itself is valid, so the algo batch cases fail only on their name or parameter text.
  const std::string algo_bytes = algo_basket.SerializeAsString();
  const auto bytes_len = [](const std::string& b) { return static_cast<int>(b.size()); };
  // Besides the expected code, each case names the fake script and method that must stay uncalled.
  struct Case {
    const char* what;
    std::function<int()> call;
    const kqfake::Script* script;
    const char* method;
    int code;
  } cases[] = {
      {"orders: account", [&] { return kqi_get_orders(bad, nullptr, nullptr, &orders, &n); }, &fakes.trade.script,
       "GetOrders", 1027},
      {"orders: symbols", [&] { return kqi_get_orders(nullptr, bad, nullptr, &orders, &n); }, &fakes.trade.script,
       "GetOrders", 1027},
      {"orders: client ids", [&] { return kqi_get_orders(nullptr, nullptr, bad, &orders, &n); },
       &fakes.trade.script, "GetOrders", 1027},
      {"unfinished orders", [&] { return kqi_get_unfinished_orders(bad, &orders, &n); }, &fakes.trade.script,
       "GetUnfinishedOrders", 1027},
      {"cash", [&] { return kqi_get_cash(bad, &cash, &n); }, &fakes.trade.script, "GetCash", 1027},
      {"positions: symbol", [&] { return kqi_get_positions(nullptr, bad, 0, &positions, &n); },
       &fakes.trade.script, "GetPositions", 1027},
      {"execution reports: client id", [&] { return kqi_get_execution_reports(nullptr, bad, 0, &reports, &n); },
       &fakes.trade.script, "GetExecrpts", 1027},
      {"child orders", [&] { return kqi_get_child_orders(bad, "algo-1", &orders, &n); }, &fakes.trade.script,
       "GetOrders", 1027},
      {"cancel all", [&] { return kqi_cancel_all_orders(bad); }, &fakes.trade.script, "CancelAllOrders", 1027},
      {"close all", [&] { return kqi_close_all_positions(bad, &orders, &n); }, &fakes.trade.script,
       "CloseAllPositions", 1027},
      {"algo orders: symbols", [&] { return kqi_get_algo_orders(nullptr, bad, nullptr, &algos, &n); },
       &fakes.algo.script, "GetAlgoOrders", 1027},
      {"algo batch: name",
       [&] { return kqi_algo_order_batch_pb(algo_bytes.data(), bytes_len(algo_bytes), bad, nullptr, &reply, &n); },
       &fakes.algo.script, "PlaceAlgoOrders", 1027},
      {"algo batch: parameters",
       [&] { return kqi_algo_order_batch_pb(algo_bytes.data(), bytes_len(algo_bytes), nullptr, bad, &reply, &n); },
       &fakes.algo.script, "PlaceAlgoOrders", 1027},
      {"log: message", [&] { return kqi_log(bad, nullptr, nullptr, nullptr, 0); }, &strategy.script,
       "AddStrategyLogs", 1027},
      {"log: source", [&] { return kqi_log("m", nullptr, bad, nullptr, 0); }, &strategy.script, "AddStrategyLogs",
       1027},
      {"symbols", [&] { return kqi_set_symbols(bad); }, &fakes.rtconf.script, "SetSymbols", 1027},
      {"delete parameters", [&] { return kqi_del_parameters(bad); }, &fakes.rtconf.script, "DelParameters", 1027},
      {"raw function: arguments", [&] { return kqi_raw_func(nullptr, "f", bad, &text, &n); },
       &fakes.raw_func.script, "RawFunc", 1027},
      {"repay cash: debt number",
       [&] { return kqi_repay_cash_directly(nullptr, 1.0, 0, bad, 0, nullptr, nullptr, 0); }, &fakes.credit.script,
       "RepayCashDirectly", 1027},
      {"credit cash", [&] { return kqi_get_credit_cash(bad, &credit); }, &fakes.credit.script, "GetCreditCash",
       1027},
      {"IPO instruments", [&] { return kqi_get_ipo_instruments(bad, 1, &ipo, &n); }, &fakes.ipo.script,
       "GetIPOInstruments", 1027},
      {"IPO quota", [&] { return kqi_get_ipo_quota(bad, &quota, &n); }, &fakes.ipo.script, "GetIPOQuota", 1027},
      {"account status", [&] { return kqi_get_account_status(bad, &statuses, &n); }, &tradegw.script,
       "GetAccountStatuses", 1027},
      {"order record: symbol",
       [&] {
         // The record is shared by the record cases. copy_text writes the bad text into the
         // fixed-size symbol field before the call.
         kq::copy_text(record.symbol, bad);
         return kqi_place_order(&record, 1, 0, &orders, &n);
       },
       &fakes.trade.script, "PlaceOrders", 1027},
      {"order record: client id",
       [&] {
         // A single 0xff byte is enough to make the client id invalid.
         kq::copy_text(record.cl_ord_id, "\xff");
         return kqi_cancel_orders(&record, 1);
       },
       &fakes.trade.script, "CancelOrders", 1027},
      {"algo order record: parameters",
       [&] {
         kq::copy_text(algo_record.algo_param, bad);
         return kqi_place_algo_orders(&algo_record, 1, &algos, &n);
       },
       &fakes.algo.script, "PlaceAlgoOrders", 1027},
      {"parameter record: name",
       [&] {
         kq::copy_text(parameter.name, bad);
         return kqi_add_parameters(&parameter, 1);
       },
       &fakes.rtconf.script, "AddParameters", 1027},
      {"orders as bytes",
       [&] { return kqi_place_order_pb(bad_orders_bytes.data(), bytes_len(bad_orders_bytes), &reply, &n); },
       &fakes.trade.script, "PlaceOrders", 1011},
  };
  // Each case must return its code and leave its method's count at 0, so the refusal happened
  // before sending.
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.code) << c.what;
    EXPECT_EQ(c.script->count(c.method), 0u) << c.what;
  }
  // The same calls with good texts do reach the services.
  EXPECT_EQ(kqi_get_orders(nullptr, "SHSE.600000", nullptr, &orders, &n), 0);
  // A non-ASCII message that is valid UTF-8 is accepted and sent.
  EXPECT_EQ(kqi_log("终端", nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(fakes.trade.script.count("GetOrders"), 1u);
  EXPECT_EQ(strategy.script.count("AddStrategyLogs"), 1u);
}

// Numbers no order can mean are refused before anything is sent, in the
// record and bytes forms of order and algo placement. What only the
// platform can judge still goes: a negative price, an absent quote side
// (no volume, zero or less, which the completion may fill in).
TEST_F(Hostile, OrderNumbersThatNoOrderCanMeanAreRefused) {
  // Echoing the request back as the reply makes every accepted placement succeed, so the call
  // counts alone show what was sent.
  fakes.trade.script.set_default("PlaceOrders", Response::compute([](const std::string& in, std::string* out) {
    *out = in;
    return grpc::Status::OK;
  }));
  fakes.algo.script.set_default("PlaceAlgoOrders", Response::compute([](const std::string& in, std::string* out) {
    *out = in;
    return grpc::Status::OK;
  }));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::function<void(core::api::Order&)> set;
    bool refused;
    bool quote_only;  // fields the Order and AlgoOrder records do not hold
  } cases[] = {
      {"NaN price", [&](core::api::Order& o) { o.set_price(nan); }, true, false},
      {"infinite price", [&](core::api::Order& o) { o.set_price(inf); }, true, false},
      {"infinite stop price", [&](core::api::Order& o) { o.set_stop_price(-inf); }, true, false},
      {"NaN value", [&](core::api::Order& o) { o.set_value(nan); }, true, false},
      {"infinite percent", [&](core::api::Order& o) { o.set_percent(inf); }, true, false},
      {"NaN target value", [&](core::api::Order& o) { o.set_target_value(nan); }, true, false},
      {"infinite target percent", [&](core::api::Order& o) { o.set_target_percent(-inf); }, true, false},
      {"volume LLONG_MIN", [&](core::api::Order& o) { o.set_volume(LLONG_MIN); }, true, false},
      {"volume -1", [&](core::api::Order& o) { o.set_volume(-1); }, true, false},
      {"target volume -1", [&](core::api::Order& o) { o.set_target_volume(-1); }, true, false},
      {"NaN buy price", [&](core::api::Order& o) { o.set_buy_price(nan); }, true, true},
      {"infinite sell price", [&](core::api::Order& o) { o.set_sell_price(inf); }, true, true},
      {"NaN quote distance", [&](core::api::Order& o) { o.set_float_br(nan); }, true, true},
      {"negative price", [&](core::api::Order& o) { o.set_price(-5.0); }, false, false},
      {"absent sell side", [&](core::api::Order& o) { o.set_sell_volume(-1); }, false, true},
  };
  // placed counts the PlaceOrders calls expected so far. algo_placed grows by two per accepted
  // case, one for the bytes form and one for the record form.
  size_t placed = 0, algo_placed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::api::Order o;
    o.set_symbol("SHSE.600000");
    o.set_volume(100);
    o.set_price(10.0);
    c.set(o);
    // 1027 is the code for a refused number, and 0 for an order that goes through.
    const int expected = c.refused ? 1027 : 0;
    core::api::Orders list;
    *list.add_data() = o;
    EXPECT_EQ(kqtest::call_bytes(kqi_place_order_pb, list, nullptr), expected);
    placed += c.refused ? 0 : 1;
    EXPECT_EQ(fakes.trade.script.count("PlaceOrders"), placed);
    // Buy, sell and quote-distance fields exist only in the message, so these cases test only the
    // bytes form of placement.
    if (c.quote_only) continue;

    Order record;
    // The conversion must succeed even for NaN and infinite values, so the record form gets the
    // same numbers to judge.
    ASSERT_EQ(kq::copy_msg_to_order(o, record), 0);
    Order* rows = nullptr;
    int n = 0;
    EXPECT_EQ(kqi_place_order(&record, 1, 0, &rows, &n), expected);
    placed += c.refused ? 0 : 1;
    EXPECT_EQ(fakes.trade.script.count("PlaceOrders"), placed);

    // Only the fields an AlgoOrder record can hold are copied, which keeps the bytes and record
    // forms of algo placement on equal input.
    core::api::AlgoOrders basket;
    auto* a = basket.add_data();
    a->set_symbol(o.symbol());
    a->set_price(o.price());
    a->set_stop_price(o.stop_price());
    a->set_value(o.value());
    a->set_percent(o.percent());
    a->set_target_value(o.target_value());
    a->set_target_percent(o.target_percent());
    a->set_volume(o.volume());
    a->set_target_volume(o.target_volume());
    EXPECT_EQ(kqtest::call_bytes(kqi_place_algo_orders_pb, basket, nullptr), expected);
    AlgoOrder algo;
    ASSERT_EQ(kq::copy_msg_to_algo_order(*a, algo), 0);
    AlgoOrder* algo_rows = nullptr;
    EXPECT_EQ(kqi_place_algo_orders(&algo, 1, &algo_rows, &n), expected);
    // Both algo forms were sent for an accepted case, and neither for a refused one.
    algo_placed += c.refused ? 0 : 2;
    EXPECT_EQ(fakes.algo.script.count("PlaceAlgoOrders"), algo_placed);
  }
}

// A terminal pair that is not UTF-8 (a terminal name in GBK) is refused
// where it is set: orders and queries still leave, and a later good value
// of its key is the one they carry.
TEST_F(Hostile, TerminalInformationThatIsNotUtf8IsRefused) {
  // Echoing the placement back makes its properties readable from the recorded request.
  fakes.trade.script.set_default("PlaceOrders", Response::compute([](const std::string& in, std::string* out) {
    *out = in;
    return grpc::Status::OK;
  }));
  // Within one call the pair with the GBK name is dropped while cpu=Intel is kept, stored under
  // the mfp. prefix.
  kqi_set_mfp("name=\xd6\xd5\xb6\xcb|cpu=Intel");
  EXPECT_EQ(kq::terminal_info(), (kq::TerminalPairs{{"mfp.cpu", "Intel"}}));
  // The key is given in upper case, yet it is stored and sent as mfp.name.
  kqi_set_mfp("NAME=终端");
  core::api::Orders list;
  list.add_data()->set_symbol("SHSE.600000");
  ASSERT_EQ(kqtest::call_bytes(kqi_place_order_pb, list, nullptr), 0);
  const auto placed = sent<core::api::Orders>(fakes.trade.script, "PlaceOrders");
  ASSERT_EQ(placed.size(), 1u);
  // Placed orders carry every registered terminal pair as an order property.
  EXPECT_EQ(placed[0].data(0).properties().at("mfp.name"), "终端");
  EXPECT_EQ(placed[0].data(0).properties().at("mfp.cpu"), "Intel");
  Order* rows = nullptr;
  int n = 0;
  // Queries still succeed after the refused pair.
  EXPECT_EQ(kqi_get_orders(nullptr, nullptr, nullptr, &rows, &n), 0);
}

// Four threads each place 50 baskets while the main thread keeps registering terminal pairs. The
// echoed reply must have t+1 orders with symbol SYM-t, and any failure or mismatch is counted.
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
        // Thread t sends t+1 orders: thread 0 sends one and thread 3 sends four. A reply handed to
        // the wrong thread therefore shows as a wrong size or symbol.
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
  // The 200 distinct keys are registered while the placements are still running.
  for (int i = 0; i < 200; ++i) kqi_set_mfp(("k" + std::to_string(i) + "=v").c_str());
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  // 4 threads times 50 placements gives 200 calls, so every placement was sent exactly once.
  EXPECT_EQ(fakes.trade.script.count("PlaceOrders"), 200u);
}

}  // namespace
