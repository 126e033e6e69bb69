// The trading queries in run mode 2 answer from the simulated book what the
// request asks for, as the trading service does: the account, the symbols,
// the client order ids, the side, the execution type; the unfinished orders
// are those not filled, canceled, rejected or expired. Without a filter
// every record comes back. Asked through the C API, as a strategy asks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "backtest/book.h"
#include "backtest/engine.h"
#include "backtest/run.h"
#include "kqcsdk.h"
#include "kqdef.h"
#include "trade.service.pb.h"

namespace {

// The strategy id and the account of every book record are the same. A query naming this account,
// or naming none, therefore matches them all.
const char* const kAccount = "strategy-q";

class BookQueries : public ::testing::Test {
 protected:
  // In run mode 2 the queries answer from the engine's current book. Overwriting it with a fresh
  // Book leaves only the records added below.
  void SetUp() override {
    kqi_set_strategy_id(kAccount);
    kqi_set_mode(2);
    kq::Book& book = kq::backtest_engine().current().book;
    book = kq::Book();
    book.cash.set_account_id(kAccount);
    book.cash.set_account_name(kAccount);
    // Client order id, symbol, status.
    const struct {
      const char* id;
      const char* symbol;
      int status;
    } orders[] = {
        {"000000001", "SHSE.600000", 3},  // filled
        {"000000002", "SZSE.000001", 1},  // new
        {"000000003", "SZSE.000001", 8},  // rejected
        {"000000004", "SHSE.600000", 2},  // partially filled
        {"000000005", "SHSE.600000", 5},  // canceled
        {"000000006", "SZSE.000001", 10},  // pending new
        {"000000007", "SZSE.000001", 12},  // expired
    };
    for (const auto& o : orders) {
      // Records are keyed by client order id. Results follow the book's order, not the request's:
      // asking for "000000004,000000001" gives "000000001 000000004".
      core::api::Order& e = book.orders[o.id];
      e.set_account_id(kAccount);
      e.set_account_name(kAccount);
      e.set_cl_ord_id(o.id);
      e.set_symbol(o.symbol);
      e.set_status(o.status);
    }
    // Symbol, side, volume.
    const struct {
      const char* symbol;
      int side;
      int volume;
    } positions[] = {
        {"SHSE.600000", 1, 1000}, {"SZSE.000001", 1, 500}, {"SZSE.000001", 2, 300}, {"SZSE.000002", 1, 0}};
    // SZSE.000001 is held on both sides and both rows come back, so the key separates sides.
    // SZSE.000002 has volume 0 and is never listed.
    for (const auto& p : positions) {
      core::api::Position e;
      e.set_account_id(kAccount);
      e.set_account_name(kAccount);
      e.set_symbol(p.symbol);
      e.set_side(p.side);
      e.set_volume(p.volume);
      book.positions[kq::build_positions_key(e)] = e;
    }
    // Client order id, execution type (15 trade, 5 canceled).
    const struct {
      const char* id;
      int type;
    } reports[] = {{"000000001", 15}, {"000000004", 15}, {"000000005", 5}};
    // Reports are kept in push order, which is the order the queries return them in.
    for (const auto& r : reports) {
      core::api::ExecRpt e;
      e.set_account_id(kAccount);
      e.set_account_name(kAccount);
      e.set_cl_ord_id(r.id);
      e.set_exec_type(r.type);
      book.execrpts.push_back(e);
    }
  }
  // The book is reset so that no later test in the process sees these records.
  void TearDown() override { kq::backtest_engine().current().book = kq::Book(); }
};

// The rows a C-record query gives, as "cl_ord_id" or "symbol:side" joined
// by spaces; "error N" when it fails.
template <class Row, class Query, class Key>
std::string listed(Query query, Key key) {
  Row* rows = nullptr;
  int count = 0;
  // A nonzero code becomes "error N". An empty result becomes "", so a filter that matches nothing
  // is told apart from a failure.
  if (const int rc = query(&rows, &count)) return "error " + std::to_string(rc);
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? " " : "") + key(rows[i]);
  return out;
}

std::string id_of(const Order& o) { return o.cl_ord_id; }

// A null argument means no filter. Ids are a comma-separated list, and an empty entry such as the
// one in "000000002,,000000005" matches nothing extra.
std::string orders(const char* account, const char* symbols, const char* ids) {
  return listed<Order>([&](Order** r, int* n) { return kqi_get_orders(account, symbols, ids, r, n); }, id_of);
}

// The C form filters only by account. Symbols and ids are tested through the bytes form below.
std::string unfinished(const char* account) {
  return listed<Order>([&](Order** r, int* n) { return kqi_get_unfinished_orders(account, r, n); }, id_of);
}

// The bytes form, which also carries symbols and client order ids.
std::string unfinished_of(const char* symbol, const char* id) {
  trade::api::GetUnfinishedOrdersReq req;
  if (symbol) req.add_symbols(symbol);
  if (id) req.add_cl_ord_ids(id);
  // The request carries no account, so it covers the strategy's accounts. An unparsable reply is
  // reported apart from an error code.
  const std::string bytes = req.SerializeAsString();
  void* reply = nullptr;
  int len = 0;
  const int rc = kqi_get_unfinished_orders_pb(bytes.data(), static_cast<int>(bytes.size()), &reply, &len);
  if (rc != 0) return "error " + std::to_string(rc);
  core::api::Orders got;
  if (!got.ParseFromArray(reply, len)) return "unparsable";
  std::string out;
  for (const auto& o : got.data()) out += (out.empty() ? "" : " ") + o.cl_ord_id();
  return out;
}

// Side 0 lists both sides, as the "both positions of a symbol" case shows. Each row is written as
// "symbol:side".
std::string positions(const char* account, const char* symbol, int side) {
  return listed<Position>([&](Position** r, int* n) { return kqi_get_positions(account, symbol, side, r, n); },
                          [](const Position& p) { return std::string(p.symbol) + ":" + std::to_string(p.side); });
}

// Type 0 lists every execution type. 15 keeps only the two trades, so the canceled order's report
// drops out.
std::string reports(const char* account, const char* id, int type) {
  return listed<ExecRpt>([&](ExecRpt** r, int* n) { return kqi_get_execution_reports(account, id, type, r, n); },
                         [](const ExecRpt& r) { return std::string(r.cl_ord_id); });
}

// Cash is one row per account, shown by its account id.
std::string cash(const char* account) {
  return listed<Cash>([&](Cash** r, int* n) { return kqi_get_cash(account, r, n); },
                      [](const Cash& c) { return std::string(c.account_id); });
}

// Each case runs lazily inside the loop, after SetUp has filled the book. A foreign account gives
// an empty answer, never an error.
TEST_F(BookQueries, AnswerWhatTheRequestAsksFor) {
  const struct {
    const char* what;
    std::function<std::string()> query;
    const char* expected;
  } cases[] = {
      {"all orders", [] { return orders(nullptr, nullptr, nullptr); },
       "000000001 000000002 000000003 000000004 000000005 000000006 000000007"},
      {"orders of one symbol", [] { return orders(nullptr, "SZSE.000001", nullptr); },
       "000000002 000000003 000000006 000000007"},
      {"orders by id", [] { return orders(nullptr, nullptr, "000000004,000000001"); }, "000000001 000000004"},
      {"orders by symbols and ids", [] { return orders("", "SHSE.600000,SZSE.000001", "000000002,,000000005"); },
       "000000002 000000005"},
      {"orders of an id of another symbol", [] { return orders(nullptr, "SHSE.600000", "000000002"); }, ""},
      {"orders of the account", [] { return orders(kAccount, "SHSE.600000", nullptr); },
       "000000001 000000004 000000005"},
      {"orders of another account", [] { return orders("acc-other", nullptr, nullptr); }, ""},
      {"unfinished orders", [] { return unfinished(nullptr); }, "000000002 000000004 000000006"},
      {"unfinished orders of another account", [] { return unfinished("acc-other"); }, ""},
      {"unfinished orders of one symbol", [] { return unfinished_of("SHSE.600000", nullptr); }, "000000004"},
      {"unfinished orders by id", [] { return unfinished_of(nullptr, "000000006"); }, "000000006"},
      {"unfinished orders by the id of a filled one", [] { return unfinished_of(nullptr, "000000001"); }, ""},
      {"all held positions", [] { return positions(nullptr, nullptr, 0); },
       "SHSE.600000:1 SZSE.000001:1 SZSE.000001:2"},
      {"the long position of a symbol", [] { return positions(nullptr, "SZSE.000001", 1); }, "SZSE.000001:1"},
      {"both positions of a symbol", [] { return positions(nullptr, "SZSE.000001", 0); },
       "SZSE.000001:1 SZSE.000001:2"},
      {"short positions", [] { return positions(nullptr, nullptr, 2); }, "SZSE.000001:2"},
      {"a symbol held by nobody", [] { return positions(nullptr, "SHSE.600001", 0); }, ""},
      {"a position of volume 0", [] { return positions(nullptr, "SZSE.000002", 0); }, ""},
      {"positions of the account", [] { return positions(kAccount, "SHSE.600000", 1); }, "SHSE.600000:1"},
      {"positions of another account", [] { return positions("acc-other", nullptr, 0); }, ""},
      {"all execution reports", [] { return reports(nullptr, nullptr, 0); }, "000000001 000000004 000000005"},
      {"execution reports of an order", [] { return reports(nullptr, "000000004", 0); }, "000000004"},
      {"trades", [] { return reports(nullptr, nullptr, 15); }, "000000001 000000004"},
      {"trades of a canceled order", [] { return reports(nullptr, "000000005", 15); }, ""},
      {"execution reports of another account", [] { return reports("acc-other", nullptr, 0); }, ""},
      {"cash", [] { return cash(nullptr); }, kAccount},
      {"cash of the account", [] { return cash(kAccount); }, kAccount},
      {"cash of another account", [] { return cash("acc-other"); }, ""},
  };
  // EXPECT rather than ASSERT lets every case report, and `what` names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(c.query(), c.expected) << c.what;
}

}  // namespace
