// The statement and indicator tables: rows in reply order, the key columns
// of each layout before the items, dates and codes as text, and the empty
// and failed cases.
#include "fund.stk.service.pb.h"
#include "fund_fixture.h"
#include "kqfundamentals.h"

namespace {

using kqfake::Response;

// Each test scripts the platform's FundStkService replies first, then calls the C query functions
// and reads the DataSet each one returns.
class FundTables : public kqtest::FundPlatform {
 protected:
  // Makes `reply`, serialized, the default answer for the method's path, so every call to it gets
  // the same reply unless a one-off reply is pushed.
  void serve(const char* method, const google::protobuf::Message& reply) {
    fund.script.set_default(kqfake::method_path("data.fund.api.FundStkService", method), Response::ok(reply));
  }
};

TEST_F(FundTables, RowsComeInReplyOrderWithKeyColumnsFirstAndStandOnTheFirstRow) {
  data::fund::api::GetFinancePrimeRsp reply;
  // symbol[10] is each symbol's last digit, so eps is "0.50", "0.54" and "0.51", and each row's
  // eps shows which record it came from.
  for (const char* symbol : {"SHSE.600000", "SHSE.600004", "SZSE.000001"}) {
    auto* r = reply.add_data();
    r->set_symbol(symbol);
    r->mutable_pub_date()->set_seconds(1704124799);  // 2024-01-01 15:59:59 UTC
    r->mutable_rpt_date()->set_seconds(1704124800);  // 16:00 UTC: the next China day
    r->set_rpt_type(-1);
    (*r->mutable_data())["eps"] = std::string("0.5") + symbol[10];
    (*r->mutable_data())["symbol"] = "not the symbol";  // dropped: the key column keeps the record's
  }
  serve("GetFinancePrime", reply);
  DataSet* table = stk_get_finance_prime("SHSE.600000", "eps", 1, 0, nullptr, nullptr);
  ASSERT_EQ(table->status(), 0);
  EXPECT_STREQ(table->errer_msg(), "");
  for (const char* symbol : {"SHSE.600000", "SHSE.600004", "SZSE.000001"}) {
    ASSERT_FALSE(table->is_end());
    EXPECT_STREQ(table->get_string("symbol"), symbol);
    // 1704124799 is 23:59:59 on Jan 1 in China time and one second later is Jan 2, so the date
    // texts follow the China day, not the UTC day.
    EXPECT_STREQ(table->get_string("pub_date"), "2024-01-01");
    EXPECT_STREQ(table->get_string("rpt_date"), "2024-01-02");
    // rpt_type is read both as a number and as its text; data_type, never set in the records,
    // still reads "0".
    EXPECT_EQ(table->get_integer("rpt_type"), -1);
    EXPECT_STREQ(table->get_string("rpt_type"), "-1");
    EXPECT_STREQ(table->get_string("data_type"), "0");
    EXPECT_DOUBLE_EQ(table->get_real("eps"), std::stod(std::string("0.5") + symbol[10]));
    table->next();
  }
  // Past the last row, reads do not fail: a string column gives "" and an integer column gives 0.
  EXPECT_TRUE(table->is_end());
  EXPECT_STREQ(table->get_string("symbol"), "");
  EXPECT_EQ(table->get_integer("rpt_type"), 0);
  table->release();
}

// The balance statement has pub_date, rpt_date and symbol; the derived indicators add data_type
// and rpt_type; the daily value has symbol and trade_date, so an item named pub_date there is an
// ordinary column.
TEST_F(FundTables, EachLayoutHasItsKeyColumnsAndAnItemNamedLikeAnotherLayoutsKeyIsAColumn) {
  data::fund::api::GetFundamentalsBalanceRsp statement;
  statement.add_data()->set_symbol("A");  // no dates: the columns are there, empty
  serve("GetFundamentalsBalancePt", statement);
  data::fund::api::GetFinanceDerivRsp indicator;
  indicator.add_data()->set_symbol("B");
  serve("GetFinanceDeriv", indicator);
  data::fund::api::GetDailyMktvalueRsp daily;
  auto* d = daily.add_data();
  d->set_symbol("C");
  (*d->mutable_data())["pub_date"] = "item";
  serve("GetDailyMktvalue", daily);

  struct {
    DataSet* table;
    const char* cells;
  } cases[] = {
      {stk_get_fundamentals_balance_pt("A", nullptr, 0, 0, nullptr), "pub_date: , rpt_date: , symbol: A, \r\n"},
      {stk_get_finance_deriv("B", nullptr, 0, 0, nullptr, nullptr),
       "data_type: 0, pub_date: , rpt_date: , rpt_type: 0, symbol: B, \r\n"},
      {stk_get_daily_mktvalue("C", nullptr, nullptr, nullptr), "pub_date: item, symbol: C, trade_date: , \r\n"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.table->status(), 0);
    // The expected strings list the cells as "name: value, " in column-name order, each row ending
    // in "\r\n"; key columns with no value are empty but present.
    EXPECT_STREQ(c.table->debug_string(), c.cells);
    c.table->release();
  }
}

TEST_F(FundTables, AnEmptyReplyHasNoRowsAndAFailedCallCarriesItsCodeAndText) {
  // A reply with no records gives status 0 and no rows, and debug_string is then "".
  serve("GetDailyBasicPt", data::fund::api::GetDailyBasicPtRsp());
  DataSet* empty = stk_get_daily_basic_pt("SHSE.600000", "tclose", "2024-01-02");
  EXPECT_EQ(empty->status(), 0);
  EXPECT_TRUE(empty->is_end());
  EXPECT_STREQ(empty->debug_string(), "");
  empty->release();

  // The pushed failure answers only the next call; PERMISSION_DENIED arrives as status 2001 with
  // the server's text as the message.
  fund.script.push(kqfake::method_path("data.fund.api.FundStkService", "GetDailyValuation"),
                   Response::fail(grpc::StatusCode::PERMISSION_DENIED, "无权限"));
  DataSet* refused = stk_get_daily_valuation("SHSE.600000", nullptr, nullptr, nullptr);
  EXPECT_EQ(refused->status(), 2001);
  EXPECT_STREQ(refused->errer_msg(), "无权限");
  EXPECT_TRUE(refused->is_end());
  // A failed table has no rows, so a numeric column reads 0.0.
  EXPECT_DOUBLE_EQ(refused->get_real("pe"), 0.0);
  refused->release();

  // With no fundamentals address the query gives status 1028 and an empty message.
  cfg->fund_addr = "";
  DataSet* unsupported = stk_get_fundamentals_income("SHSE.600000", nullptr, 0, 0, nullptr, nullptr);
  EXPECT_EQ(unsupported->status(), 1028);
  EXPECT_STREQ(unsupported->errer_msg(), "");
  EXPECT_TRUE(unsupported->is_end());
  unsupported->release();
}

TEST_F(FundTables, RecordsAreReadOneByOneFromTheReplyAndABrokenReplyGivesNoRows) {
  const std::string path = kqfake::method_path("data.fund.api.FundStkService", "GetDailyBasic");
  data::fund::api::GetDailyBasicRsp two;
  for (const char* symbol : {"SHSE.600000", "SZSE.000001"}) {
    auto* r = two.add_data();
    r->set_symbol(symbol);
    (*r->mutable_data())["tclose"] = "9.5";
    (*r->mutable_data())["tclose"] = "10.5";  // one value per item: the later one
  }
  struct {
    const char* name;
    std::string reply;
    int status;
    int rows;
  } cases[] = {
      // A field this client does not know, between and after the records.
      {"unknown fields", std::string("\x48\x07", 2) + two.SerializeAsString() + std::string("\x52\x01z", 3), 0, 2},
      {"truncated", two.SerializeAsString().substr(0, 20), 1012, 0},
      // A record whose length runs past the end of the reply, or is beyond
      // what an int holds, cut where its own fields end.
      {"record longer than the reply", [] {
         data::fund::api::DailyBasic record;
         record.set_symbol("SHSE.600000");
         const std::string bytes = record.SerializeAsString();
         // static_cast<char> writes the length as a single byte, which stays a one-byte length
         // only while it is below 128.
         return std::string("\x0a") + static_cast<char>(bytes.size() + 20) + bytes;
       }(), 1012, 0},
      {"record length beyond an int", [] {
         data::fund::api::DailyBasic record;
         record.set_symbol("SHSE.600000");
         return std::string("\x0a\xff\xff\xff\xff\x0f") + record.SerializeAsString();
       }(), 1012, 0},
      {"not UTF-8", [] {
         data::fund::api::GetDailyBasicRsp bad;
         bad.add_data()->set_symbol("SHSE.600000");
         (*bad.add_data()->mutable_data())["tclose"] = "\xff\xfe";
         // The second record's item is not valid UTF-8; the expected result is status 1012 with no
         // rows, so the first, valid record is not returned either.
         return bad.SerializePartialAsString();
       }(), 1012, 0},
  };
  for (const auto& c : cases) {
    // Only the reply bytes are set; pushing the Response makes it the answer to the next call
    // alone.
    Response r;
    r.reply = c.reply;
    fund.script.push(path, r);
    DataSet* table = stk_get_daily_basic("SHSE.600000", nullptr, nullptr, nullptr);
    EXPECT_EQ(table->status(), c.status) << c.name;
    int rows = 0;
    for (; !table->is_end(); table->next()) {
      // Every row reads "10.5" because the second assignment to tclose replaced "9.5".
      EXPECT_STREQ(table->get_string("tclose"), "10.5");
      ++rows;
    }
    EXPECT_EQ(rows, c.rows) << c.name;
    table->release();
  }
}

}  // namespace
