// The account queries against the fake trading service: the all-accounts
// rule and its restart from the first account, the record forms, the
// single-account forms with their pauses, simulated trading, child orders
// and the backtest's answers.
#include "backtest_stand_in.h"
#include "trade/trade_queries.h"
#include "trade_fixture.h"

namespace {

using kqfake::Response;
using kqtest::call_bytes;

// Every position gets volume 100 under the given account.
core::api::Positions positions_of(const std::string& account, std::initializer_list<const char*> symbols) {
  core::api::Positions p;
  for (const char* s : symbols) {
    auto* pos = p.add_data();
    pos->set_account_id(account);
    pos->set_symbol(s);
    pos->set_volume(100);
  }
  return p;
}

// Answers each positions query with the positions of the account it names.
Response positions_by_account() {
  return Response::compute([](const std::string& in, std::string* out) {
    trade::api::GetPositionsReq req;
    req.ParseFromString(in);
    *out = positions_of(req.account_id(), {"SHSE.600000", "SZSE.000001"}).SerializeAsString();
    return grpc::Status::OK;
  });
}

// asked_accounts lists the account of each positions request in the order sent, failed tries
// included.
class Queries : public kqtest::TradePlatform {
 protected:
  std::vector<std::string> asked_accounts() {
    std::vector<std::string> ids;
    for (const auto& r : sent<trade::api::GetPositionsReq>(fakes.trade.script, "GetPositions"))
      ids.push_back(r.account_id());
    return ids;
  }
};

// With no account in the request each configured account is asked in turn and the replies are
// joined in that order: two positions from A, then two from B.
TEST_F(Queries, AllAccountsAreAskedInOrderAndJoined) {
  use_accounts({"A", "B"});
  fakes.trade.script.set_default("GetPositions", positions_by_account());
  trade::api::GetPositionsReq req;
  req.set_symbol("SHSE.600000");
  std::string reply;
  ASSERT_EQ(call_bytes(kqi_get_positions_pb, req, &reply), 0);
  core::api::Positions joined;
  ASSERT_TRUE(joined.ParseFromString(reply));
  ASSERT_EQ(joined.data_size(), 4);
  EXPECT_EQ(joined.data(0).account_id(), "A");
  EXPECT_EQ(joined.data(1).account_id(), "A");
  EXPECT_EQ(joined.data(2).account_id(), "B");
  EXPECT_EQ(asked_accounts(), (std::vector<std::string>{"A", "B"}));
  // The second request, the one for B, carries the caller's symbol and the added properties.
  auto sent_req = sent<trade::api::GetPositionsReq>(fakes.trade.script, "GetPositions")[1];
  EXPECT_EQ(sent_req.symbol(), "SHSE.600000");
  EXPECT_EQ(sent_req.properties().at("origin_product"), "TALVERN");

  // A named account is asked alone.
  req.set_account_id("C");
  ASSERT_EQ(call_bytes(kqi_get_positions_pb, req, &reply), 0);
  EXPECT_EQ(asked_accounts().back(), "C");
}

TEST_F(Queries, AFailedAccountStartsTheQueryAgainFromTheFirst) {
  use_accounts({"A", "B"});
  // Pushed answers are used, in the order pushed, before the default: A succeeds, B fails, and the
  // retry from A uses the default.
  fakes.trade.script.push("GetPositions", positions_by_account());
  fakes.trade.script.push("GetPositions", Response::fail(grpc::StatusCode::UNAVAILABLE, "flaky"));
  fakes.trade.script.set_default("GetPositions", positions_by_account());
  std::string reply;
  ASSERT_EQ(call_bytes(kqi_get_positions_pb, trade::api::GetPositionsReq(), &reply), 0);
  EXPECT_EQ(asked_accounts(), (std::vector<std::string>{"A", "B", "A", "B"}));
  core::api::Positions joined;
  ASSERT_TRUE(joined.ParseFromString(reply));
  EXPECT_EQ(joined.data_size(), 4);  // nothing of the failed try is kept
  EXPECT_TRUE(recorded_sleeps().empty());  // tries follow one right after the other
}

// Five rounds in which A succeeds and B fails: ten requests in all. The last failure,
// DEADLINE_EXCEEDED, comes back as KQ_ERR_TIMEOUT, and the count keeps its -7.
TEST_F(Queries, FiveFailedTriesGiveTheLastCode) {
  use_accounts({"A", "B"});
  fakes.trade.script.set_default("GetPositions", positions_by_account());
  for (int i = 0; i < 4; ++i) {
    fakes.trade.script.push("GetPositions", positions_by_account());
    fakes.trade.script.push("GetPositions", Response::fail(grpc::StatusCode::INTERNAL, "no"));
  }
  fakes.trade.script.push("GetPositions", positions_by_account());
  fakes.trade.script.push("GetPositions", Response::fail(grpc::StatusCode::DEADLINE_EXCEEDED, "slow"));
  Position* rows = nullptr;
  int count = -7;
  EXPECT_EQ(kqi_get_positions(nullptr, nullptr, 0, &rows, &count), KQ_ERR_TIMEOUT);
  EXPECT_EQ(count, -7);
  EXPECT_EQ(asked_accounts().size(), 10u);
}

// The record forms split their comma lists, dropping empty pieces, and take the one configured
// account when none is given.
TEST_F(Queries, RecordFormsCarryTheirArguments) {
  use_accounts({"A"});
  core::api::Orders orders;
  orders.add_data()->set_symbol("SHSE.600000");
  orders.add_data()->set_symbol("SZSE.000001");
  fakes.trade.script.set_default("GetOrders", Response::ok(orders));
  fakes.trade.script.set_default("GetUnfinishedOrders", Response::ok(orders));
  core::api::Cashes cashes;
  cashes.add_data()->set_nav(1234.5);
  fakes.trade.script.set_default("GetCash", Response::ok(cashes));
  core::api::ExecRpts rpts;
  rpts.add_data()->set_exec_id("e1");
  fakes.trade.script.set_default("GetExecrpts", Response::ok(rpts));

  Order* o = nullptr;
  int n = 0;
  // The second argument is the symbol list, so "A,,B" becomes symbols A and B, and no cl_ord_ids
  // are sent.
  ASSERT_EQ(kqi_get_orders(nullptr, "A,,B", nullptr, &o, &n), 0);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(o[1].symbol, "SZSE.000001");
  auto req = sent<trade::api::GetOrdersReq>(fakes.trade.script, "GetOrders")[0];
  EXPECT_EQ(std::vector<std::string>(req.symbols().begin(), req.symbols().end()),
            (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(req.cl_ord_ids_size(), 0);
  EXPECT_EQ(req.account_id(), "A");

  ASSERT_EQ(kqi_get_unfinished_orders("X", &o, &n), 0);
  EXPECT_EQ(n, 2);
  Cash* c = nullptr;
  ASSERT_EQ(kqi_get_cash("", &c, &n), 0);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(c[0].nav, 1234.5);
  ExecRpt* e = nullptr;
  // The cl_ord_id and the exec type 15 are copied into the request.
  ASSERT_EQ(kqi_get_execution_reports("A", "cl-1", 15, &e, &n), 0);
  EXPECT_STREQ(e[0].exec_id, "e1");
  auto ereq = sent<trade::api::GetExecrptsReq>(fakes.trade.script, "GetExecrpts")[0];
  EXPECT_EQ(ereq.cl_ord_id(), "cl-1");
  EXPECT_EQ(ereq.exec_type(), 15);
  // A null output pointer is refused.
  EXPECT_EQ(kqi_get_cash("A", nullptr, &n), KQ_ERR_INVALID_PARAMETER);
}

// A trading service whose cash reply is not a message.
class MalformedCash
    : public trade::api::TradeService::WithRawCallbackMethod_GetCash<trade::api::TradeService::Service> {
 public:
  // Answers every GetCash with bytes that do not parse as Cashes.
  grpc::ServerUnaryReactor* GetCash(grpc::CallbackServerContext* ctx, const grpc::ByteBuffer*,
                                    grpc::ByteBuffer* reply) override {
    grpc::Slice bad(std::string("\x0a\x05" "ab", 4));
    *reply = grpc::ByteBuffer(&bad, 1);
    auto* r = ctx->DefaultReactor();
    r->Finish(grpc::Status::OK);
    return r;
  }
};

// The record form converts the message it received: a reply that does not
// parse fails the call; it never passes as success with no record.
TEST(MalformedReplies, RecordFormsReportThemAsErrors) {
  // Runs without the fixture: the config is pointed at this server directly.
  MalformedCash service;
  kqfake::FakeServer server;
  server.add(&service);
  ASSERT_TRUE(server.start());
  kq::CConfig* cfg = kq::get_config();
  cfg->term_serv_addr = server.address();
  cfg->addr_query_ok.store(true);
  cfg->query_result = 0;
  cfg->mode = kq::kModeLive;
  kqi_set_account_id("A");
  Cash* rows = nullptr;
  int count = -1;
  // A reply that does not parse, never a service that is missing.
  EXPECT_EQ(kqi_get_cash(nullptr, &rows, &count), KQ_ERR_PARSE_NETWORK_MESSAGE);
  // A failed conversion leaves both outputs as they were.
  EXPECT_EQ(count, -1);
  EXPECT_EQ(rows, nullptr);
}

// With simtrade_only, order queries go to GetIntradayOrders. Symbols and channel are dropped,
// cl_ord_ids are kept, and the default account and properties are added.
TEST_F(Queries, SimulatedTradingAsksForTheDaysOrders) {
  cfg->simtrade_only = true;
  fakes.trade.script.set_default("GetIntradayOrders", Response::ok(core::api::Orders()));
  trade::api::GetOrdersReq req;
  req.add_symbols("SHSE.600000");
  req.add_cl_ord_ids("c1");
  req.set_channel_id("ch");
  std::string reply;
  ASSERT_EQ(call_bytes(kqi_get_orders_pb, req, &reply), 0);
  EXPECT_EQ(fakes.trade.script.count("GetOrders"), 0u);
  auto sent_req = sent<trade::api::GetIntradayOrdersReq>(fakes.trade.script, "GetIntradayOrders");
  ASSERT_EQ(sent_req.size(), 1u);
  EXPECT_EQ(sent_req[0].symbols_size(), 0);
  EXPECT_EQ(sent_req[0].channel_id(), "");
  EXPECT_EQ(sent_req[0].account_id(), "acc-A");
  EXPECT_EQ(sent_req[0].cl_ord_ids(0), "c1");
  EXPECT_EQ(sent_req[0].properties().at("origin_module"), "API");
}

// The single-account forms take the one configured account and add no properties. With two
// accounts they refuse before sending, and a failing call is tried five times with a pause of 1000
// after each.
TEST_F(Queries, SingleAccountFormsUseTheDefaultAndPause) {
  core::api::Cashes cashes;
  cashes.add_data()->set_account_id("acc-A");
  fakes.trade.script.set_default("GetCash", Response::ok(cashes));
  std::string reply;
  ASSERT_EQ(call_bytes(kqi_get_cash_pb_v2, trade::api::GetCashReq(), &reply), 0);
  auto req = sent<trade::api::GetCashReq>(fakes.trade.script, "GetCash")[0];
  EXPECT_EQ(req.account_id(), "acc-A");
  EXPECT_TRUE(req.properties().empty());

  use_accounts({"A", "B"});
  EXPECT_EQ(call_bytes(kqi_get_cash_pb_v2, trade::api::GetCashReq(), &reply), KQ_ERR_INVALID_ACCOUNT_ID);
  EXPECT_EQ(fakes.trade.script.count("GetCash"), 1u);

  // Unlike the all-accounts retry, which has no pauses, each of these tries is followed by a
  // recorded sleep.
  fakes.trade.script.set_default("GetPositions", Response::fail(grpc::StatusCode::UNAVAILABLE, "down"));
  trade::api::GetPositionsReq preq;
  preq.set_account_id("B");
  EXPECT_EQ(call_bytes(kqi_get_positions_pb_v2, preq, &reply), KQ_ERR_CALL_TRADE_SERVICE);
  EXPECT_EQ(fakes.trade.script.count("GetPositions"), 5u);
  EXPECT_EQ(recorded_sleeps(), (std::vector<int64_t>(5, 1000)));
}

// The fake gives each account four orders, two under algo-1. Their cl_ord_ids are numbered from 1
// in list order, so the children of algo-1 come back as A-1, A-3, B-1 and B-3.
TEST_F(Queries, ChildOrdersOfAnAlgoOrder) {
  use_accounts({"A", "B"});
  fakes.trade.script.set_default("GetOrders", Response::compute([](const std::string& in, std::string* out) {
    trade::api::GetOrdersReq req;
    req.ParseFromString(in);
    core::api::Orders orders;
    for (const char* algo : {"algo-1", "algo-2", "algo-1", ""}) {
      auto* o = orders.add_data();
      o->set_account_id(req.account_id());
      o->set_algo_order_id(algo);
      o->set_cl_ord_id(req.account_id() + "-" + std::to_string(orders.data_size()));
      o->mutable_created_at()->set_seconds(1700000000);
    }
    *out = orders.SerializeAsString();
    return grpc::Status::OK;
  }));
  Order* rows = nullptr;
  int count = 0;
  ASSERT_EQ(kqi_get_child_orders(nullptr, "algo-1", &rows, &count), 0);
  ASSERT_EQ(count, 4);
  const char* expected[] = {"A-1", "A-3", "B-1", "B-3"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(rows[i].cl_ord_id, expected[i]);

  // An algo id with no children gives success with a count of 0.
  ASSERT_EQ(kqi_get_child_orders("A", "no-such-algo", &rows, &count), 0);
  EXPECT_EQ(count, 0);

  void* reply = nullptr;
  int len = 0;
  ASSERT_EQ(kqi_get_child_orders_pb("B", "algo-2", &reply, &len), 0);
  core::api::Orders children;
  ASSERT_TRUE(children.ParseFromArray(reply, len));
  ASSERT_EQ(children.data_size(), 1);
  EXPECT_EQ(children.data(0).cl_ord_id(), "B-2");
  EXPECT_EQ(children.data(0).algo_order_id(), "algo-2");
}

// In backtest mode the queries are answered by the engine object, which the service never sees.
// While only the base object exists, cash is refused.
TEST_F(Queries, BacktestAnswersFromTheSimulatedBook) {
  cfg->mode = kq::kModeBacktest;
  std::string reply;
  {
    kqtest::BacktestStandIn none;  // in place of the engine linked into this test
    EXPECT_EQ(call_bytes(kqi_get_cash_pb, trade::api::GetCashReq(), &reply), KQ_ERR_MODE_NOT_SUPPORT);
  }
  struct Engine : kqtest::BacktestStandIn {
    int get_cash(const trade::api::GetCashReq&, core::api::Cashes& out) override {
      out.add_data()->set_account_id("strat-1");
      return 0;
    }
    int get_positions(const trade::api::GetPositionsReq& req, core::api::Positions& out) override {
      *out.add_data() = positions_of("strat-1", {"SHSE.600000"}).data(0);
      // Echoes the requested symbol, which shows the request reaches the engine unchanged.
      out.mutable_data(0)->set_symbol(req.symbol());
      return 0;
    }
  } engine;
  ASSERT_EQ(call_bytes(kqi_get_cash_pb, trade::api::GetCashReq(), &reply), 0);
  core::api::Cashes cashes;
  ASSERT_TRUE(cashes.ParseFromString(reply));
  EXPECT_EQ(cashes.data(0).account_id(), "strat-1");

  kq::set_ext_errormsg("earlier");
  trade::api::GetPositionsReq preq;
  preq.set_symbol("SZSE.000001");
  ASSERT_EQ(call_bytes(kqi_get_positions_pb_v2, preq, &reply), 0);
  // A successful single-account query leaves the earlier message in place.
  EXPECT_STREQ(kqi_get_ext_errormsg(), "earlier");
  core::api::Positions positions;
  ASSERT_TRUE(positions.ParseFromString(reply));
  EXPECT_EQ(positions.data(0).symbol(), "SZSE.000001");
  Position* rows = nullptr;
  int count = 0;
  ASSERT_EQ(kqi_get_positions(nullptr, "SHSE.600000", 0, &rows, &count), 0);
  EXPECT_EQ(count, 1);
  for (const char* m : {"GetCash", "GetPositions"}) EXPECT_EQ(fakes.trade.script.count(m), 0u) << m;
}

// _get_single_orders makes one try, sends no properties and keeps the account as given.
TEST_F(Queries, TheOrderCacheQueryIsOneUnchangedCall) {
  fakes.trade.script.push("GetOrders", Response::fail(grpc::StatusCode::UNAVAILABLE, "x"));
  trade::api::GetOrdersReq req;
  req.set_account_id("acc-Z");
  core::api::Orders orders;
  EXPECT_EQ(kq::_get_single_orders(req, orders).status.error_code(), grpc::StatusCode::UNAVAILABLE);
  auto sent_req = sent<trade::api::GetOrdersReq>(fakes.trade.script, "GetOrders");
  ASSERT_EQ(sent_req.size(), 1u);
  EXPECT_TRUE(sent_req[0].properties().empty());
  EXPECT_EQ(sent_req[0].account_id(), "acc-Z");
}

}  // namespace
