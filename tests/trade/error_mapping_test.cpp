// How a failed call maps to a code, once for each call frame of the
// trading functions (placement, the all-accounts queries, the
// single-account queries, algo orders, logs, runtime config, instrument
// pools, the broker-side frame): the service's default code, and the
// statuses that have codes of their own.
#include <functional>

#include "trade_fixture.h"

namespace {

using kqfake::Response;
using kqtest::call_bytes;
using kqtest::call_request;

// A protobuf-bytes export called with `request`.
template <class Fn, class Msg>
std::function<int()> bytes_of(Fn fn, Msg request) {
  // Captures fn and request by value, so each call keeps its own copy of the request after
  // families() returns. The reply is thrown away, since only the return code is compared.
  return [fn, request] {
    std::string reply;
    return call_bytes(fn, request, &reply);
  };
}

// One call frame under test. call reaches method on script, and default_code is the code for every
// failed status that has no code of its own.
struct Family {
  const char* name;
  // Held by reference, so a Family is usable only while the fixture's fakes are alive.
  kqfake::Script& script;
  const char* method;
  int default_code;
  std::function<int()> call;
};

class ErrorMapping : public kqtest::TradePlatform {
 protected:
  // Builds a new list on each call. Placement is given a one-order basket, and every other frame
  // gets an empty request.
  std::vector<Family> families() {
    kqfake::Script& trade = fakes.trade.script;
    kqfake::Script& algo = fakes.algo.script;
    kqfake::Script& strat = strategy.script;
    kqfake::Script& rtconf = fakes.rtconf.script;
    kqfake::Script& pools = fakes.pools.script;
    kqfake::Script& credit = fakes.credit.script;
    core::api::Orders one;
    one.add_data()->set_symbol("SHSE.600000");
    return {
        {"placement", trade, "PlaceOrders", KQ_ERR_CALL_TRADE_SERVICE, bytes_of(kqi_place_order_pb, one)},
        {"all-accounts query", trade, "GetCash", KQ_ERR_CALL_TRADE_SERVICE,
         bytes_of(kqi_get_cash_pb, trade::api::GetCashReq())},
        {"single-account query", trade, "GetPositions", KQ_ERR_CALL_TRADE_SERVICE,
         bytes_of(kqi_get_positions_pb_v2, trade::api::GetPositionsReq())},
        {"algo orders", algo, "GetAlgoOrders", KQ_ERR_CALL_TRADE_SERVICE,
         bytes_of(kqi_get_algo_orders_pb, trade::api::GetAlgoOrdersReq())},
        {"logs", strat, "AddStrategyLogs", KQ_ERR_CALL_STRATEGY_SERVICE,
         [] { return kqi_log("m", nullptr, nullptr, nullptr, 0); }},
        {"runtime config", rtconf, "GetSymbols", KQ_ERR_CALL_RTCONFIG_SERVICE,
         bytes_of(kqi_get_symbols_pb, rtconf::api::GetSymbolsReq())},
        {"instrument pools", pools, "GetInstrumentPools", KQ_ERR_CALL_TRADE_SERVICE,
         bytes_of(kqi_get_instrument_pools_pb, instrument_pool::api::GetInstrumentPoolsReq())},
        {"broker-side", credit, "GetCreditCash", KQ_ERR_CALL_TRADE_SERVICE,
         bytes_of(kqi_get_credit_cash_pb, trade::api::GetCreditCashReq())},
    };
  }
};

// Each family is failed with each status in turn, and set_default makes every call fail the same
// way. A code of 0 in the table means the family's default. INVALID_ARGUMENT gives
// KQ_ERR_INVALID_PARAMETER in every frame, while INTERNAL gives KQ_ERR_CALL_STRATEGY_SERVICE for
// logs and KQ_ERR_CALL_TRADE_SERVICE for placement.
TEST_F(ErrorMapping, EachCallFrameMapsStatusesToCodes) {
  const struct {
    grpc::StatusCode status;
    const char* message;
    int code;  // 0: the family's default
    const char* ext;  // the extended message afterwards (nullptr: not checked)
  } statuses[] = {
      {grpc::StatusCode::INTERNAL, "boom", 0, ""},
      {grpc::StatusCode::UNAVAILABLE, "down", 0, nullptr},
      {grpc::StatusCode::INVALID_ARGUMENT, "bad \xe4\xbb\xb7 price", KQ_ERR_INVALID_PARAMETER, "bad \xe4\xbb\xb7 price"},
      {grpc::StatusCode::DEADLINE_EXCEEDED, "late", KQ_ERR_TIMEOUT, nullptr},
      {grpc::StatusCode::UNAUTHENTICATED, "who", KQ_ERR_INVALID_TOKEN, "who"},
      {grpc::StatusCode::PERMISSION_DENIED, "no", KQ_ERR_NO_DATA_PERMISSION, "no"},
      {grpc::StatusCode::CANCELLED, "429 slow down", KQ_ERR_TOO_MANY_REQUESTS, nullptr},
      {grpc::StatusCode::UNIMPLEMENTED, "", KQ_ERR_NOT_SUPPORT, nullptr},
  };
  for (const auto& f : families()) {
    kqfake::Script& script = f.script;
    for (const auto& s : statuses) {
      script.set_default(f.method, Response::fail(s.status, s.message));
      // For example, logs under UNAVAILABLE expect KQ_ERR_CALL_STRATEGY_SERVICE, and logs under
      // DEADLINE_EXCEEDED expect KQ_ERR_TIMEOUT.
      const int expected = s.code ? s.code : f.default_code;
      EXPECT_EQ(f.call(), expected) << f.name << " / " << s.message;
      if (s.ext) {
        EXPECT_STREQ(kqi_get_ext_errormsg(), s.ext) << f.name << " / " << s.message;
      }
    }
    // At least one call per status must have reached the method. GE allows a frame to send more
    // than once.
    EXPECT_GE(script.count(f.method), std::size(statuses)) << f.name;
  }
}

}  // namespace
