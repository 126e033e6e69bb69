// Reference replies into containers: arrays, joined time lists, China-time
// dates, set columns and the JSON rows of the credit report.
#include <gtest/gtest.h>

#include <string>

#include "records/fillers.h"

namespace {

using kq::CDataArrayImp;
using kq::CDataSetImp;

// Releases the container when the test body returns, including the early return of a failed
// ASSERT, so no case leaks.
template <typename C>
struct Releaser {
  C* c;
  ~Releaser() { c->release(); }
};

TEST(ArrayFillers, VarietiesInOrderAndEmptyReply) {
  data::api::VarietyInfos rsp;
  auto* da = new CDataArrayImp<VarietyInfo>(0);
  Releaser<CDataArrayImp<VarietyInfo>> guard{da};
  // An empty reply allocates nothing: count 0 and a null data pointer.
  ASSERT_EQ(kq::copy_variety_infos_to_da(rsp, da), 0);
  EXPECT_EQ(da->count(), 0);
  EXPECT_EQ(da->data(), nullptr);

  for (const char* name : {"rb", "cu", "IO"}) {
    auto* v = rsp.add_data();
    v->set_variety_name(name);
    v->set_sec_type(4);
    v->set_sec_type_ext(5);
    v->set_exchange("SHFE.long");
    v->set_quote_unit("//元元");
    v->set_price_tick(0.5);
    v->set_multiplier(10);
    v->set_trade_n(1);
  }
  rsp.mutable_data(2)->set_option_type("C");
  // The same array is filled again, now with three entries in reply order, and "SHFE.long" is cut
  // to seven characters.
  ASSERT_EQ(kq::copy_variety_infos_to_da(rsp, da), 0);
  ASSERT_EQ(da->count(), 3);
  EXPECT_STREQ(da->at(0)->variety_name, "rb");
  EXPECT_STREQ(da->at(2)->variety_name, "IO");
  EXPECT_STREQ(da->at(0)->exchange, "SHFE.lo");
  // "//元元" is 8 bytes in UTF-8, each 元 taking three. It does not fit, and keeping more than 5
  // bytes would end inside the second 元, so the cut falls back to 5.
  EXPECT_STREQ(da->at(0)->quote_unit, "//元");  // never half a character
  EXPECT_EQ(da->at(0)->sec_type_ext, 5);
  EXPECT_DOUBLE_EQ(da->at(0)->price_tick, 0.5);
  // Only the third entry sets option_type: an unset code is 0, and "C" gives 'C'.
  EXPECT_EQ(da->at(0)->option_type, 0);
  EXPECT_EQ(da->at(2)->option_type, 'C');
}

TEST(ArrayFillers, TradingTimesJoined) {
  struct Case {
    const char* label;
    std::vector<std::string> sections;
    std::string expected;
  };
  std::vector<std::string> many;
  // 30 alternating times make 15 sections of 12 bytes each, 180 bytes in all. The join stops after
  // the last section that fits whole.
  for (int i = 0; i < 30; ++i) many.push_back(i % 2 ? "15:00" : "09:30");
  std::string kept;
  for (int i = 0; i < 10; ++i) kept += "09:30-15:00,";  // 120 bytes: 10 whole sections
  // Times are joined in pairs as start-end followed by a comma. An odd last time keeps its dash
  // with no end, and no times give empty text.
  const Case cases[] = {
      {"two sections", {"09:30", "11:30", "13:00", "15:00"}, "09:30-11:30,13:00-15:00,"},
      {"odd count", {"21:00"}, "21:00-"},
      {"empty", {}, ""},
      {"too long keeps whole sections", many, kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fundamental::api::GetTradingTimesExtRsp rsp;
    auto* e = rsp.add_data();
    e->set_symbol("not carried");
    e->set_variety_name("rb");
    for (const auto& s : c.sections) e->add_sections(s);
    auto* da = new CDataArrayImp<TradingTimes>(0);
    Releaser<CDataArrayImp<TradingTimes>> guard{da};
    ASSERT_EQ(kq::copy_trading_times_rsp_to_da(rsp, da), 0);
    ASSERT_EQ(da->count(), 1);
    EXPECT_EQ(std::string(da->at(0)->sections), c.expected);
    EXPECT_STREQ(da->at(0)->auctions, "");
    EXPECT_STREQ(da->at(0)->variety_name, "rb");
  }
}

TEST(ArrayFillers, DatesInChinaTimeAndPlainLists) {
  // 2024-01-01 16:00:00 UTC is midnight of 2024-01-02 in China.
  const long long boundary = 1704124800;
  fundamental::api::GetOptionDelistedDatesRsp rsp;
  rsp.add_delisted_date()->set_seconds(boundary);
  // One second earlier is still 2024-01-01 in China, so it prints as 23:59:59.
  rsp.add_delisted_date()->set_seconds(boundary - 1);
  // A zero or absent timestamp gives empty text, not a 1970 date.
  rsp.add_delisted_date()->set_seconds(0);
  rsp.add_delisted_date();  // seconds absent
  auto* da = new CDataArrayImp<char[LEN_ISO_DATATIME]>(0);
  Releaser<CDataArrayImp<char[LEN_ISO_DATATIME]>> guard{da};
  ASSERT_EQ(kq::copy_option_delisted_dates_rsp_to_da(rsp, da), 0);
  ASSERT_EQ(da->count(), 4);
  EXPECT_STREQ(*da->at(0), "2024-01-02 00:00:00");
  EXPECT_STREQ(*da->at(1), "2024-01-01 23:59:59");
  EXPECT_STREQ(*da->at(2), "");
  EXPECT_STREQ(*da->at(3), "");

  fundamental::api::GetTradingDatesRsp dates;
  dates.add_dates()->set_seconds(boundary);
  // Trading dates use the same China-time text, returned as a list of strings.
  EXPECT_EQ(kq::copy_tradeingdate_rsp_to_ls(dates), std::vector<std::string>{"2024-01-02 00:00:00"});

  fundamental::api::GetOptionExercisePricesRsp prices;
  prices.add_exercise_prices(2.5);
  prices.add_exercise_prices(2.75);
  auto* pa = new CDataArrayImp<double>(0);
  Releaser<CDataArrayImp<double>> pguard{pa};
  ASSERT_EQ(kq::copy_option_exercise_prices_rsp_to_da(prices, pa), 0);
  ASSERT_EQ(pa->count(), 2);
  EXPECT_DOUBLE_EQ(*pa->at(1), 2.75);

  fundamental::api::GetOptionSymbolsByExchangeRsp syms;
  // A 40-character symbol is cut to 31.
  syms.add_symbols(std::string(40, 'x'));
  auto* sa = new CDataArrayImp<char[LEN_SYMBOL]>(0);
  Releaser<CDataArrayImp<char[LEN_SYMBOL]>> sguard{sa};
  ASSERT_EQ(kq::copy_option_symbols_by_exchange_rsp_to_da(syms, sa), 0);
  EXPECT_EQ(std::string(*sa->at(0)), std::string(31, 'x'));

  fundamental::api::GetIndustryRsp industry;
  std::vector<std::string> out{"old1", "old2", "old3"};
  kq::copy_industry_rsp_to_ls(industry, out);  // empty reply: unchanged
  EXPECT_EQ(out.size(), 3u);
  industry.add_symbols("A");
  industry.add_symbols("B");
  // A non-empty reply replaces the list instead of appending to it. The overload that returns the
  // list gives the same two symbols.
  kq::copy_industry_rsp_to_ls(industry, out);
  EXPECT_EQ(out, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(kq::copy_industry_rsp_to_ls(industry), out);
}

// Copies the debug text into a std::string so it compares by content.
std::string row_text(CDataSetImp* ds) { return ds->debug_string(); }

TEST(SetFillers, ColumnsPerReply) {
  data::api::Instruments instruments;
  auto* i = instruments.add_data();
  i->set_symbol("SHSE.600000");
  i->set_sec_level(1);
  // 2 to the 40th, printed in full as 1099511627776, so the column keeps positions past the int
  // range.
  i->set_position(1LL << 40);
  i->set_settle_price(1.5f);
  i->mutable_created_at()->set_seconds(1700000000);
  auto* ds = new CDataSetImp;
  Releaser<CDataSetImp> guard{ds};
  ASSERT_EQ(kq::copy_instruments_to_ds(instruments, ds), 0);
  EXPECT_FALSE(ds->is_end());
  EXPECT_STREQ(ds->get_string("position"), "1099511627776");
  // Floats print with six decimals, and timestamps print as whole seconds.
  EXPECT_STREQ(ds->get_string("settle_price"), "1.500000");
  EXPECT_STREQ(ds->get_string("created_at"), "1700000000");
  EXPECT_STREQ(ds->get_string("conversion_start_date"), "0");  // no info
  EXPECT_STREQ(ds->get_string("underlying_symbol"), "");
  // The instrument row has 17 columns, even though the reply set only a few fields.
  EXPECT_EQ(ds->data()->at(0).size(), 17u);

  data::api::Dividends dividends;
  auto* d = dividends.add_data();
  d->set_symbol("SZSE.000001");
  d->set_cash_div(0.25);
  // The same set is reused: each fill replaces the earlier rows, as the size of 1 shows.
  ASSERT_EQ(kq::copy_dividends_to_ds(dividends, ds), 0);
  ASSERT_EQ(ds->data()->size(), 1u);
  // Dividend columns appear in name order, with unset numbers as 0.000000 and an unset timestamp
  // as 0.
  EXPECT_EQ(row_text(ds),
            "allotment_ratio: 0.000000, cash_div: 0.250000, created_at: 0, share_div_ratio: "
            "0.000000, share_trans_ratio: 0.000000, symbol: SZSE.000001, \r\n");

  fundamental::api::GetFundamentalsRsp fundamentals;
  auto* f = fundamentals.add_data();
  f->set_symbol("SHSE.600000");
  f->mutable_pub_date()->set_seconds(5);
  (*f->mutable_fields())["symbol"] = 1.0f;
  (*f->mutable_fields())["pe"] = 12.5f;
  ASSERT_EQ(kq::copy_fundamentals_rsp_to_ds(fundamentals, ds), 0);
  // The record's own symbol wins over the "symbol" entry in the fields map.
  EXPECT_STREQ(ds->get_string("symbol"), "SHSE.600000");
  EXPECT_STREQ(ds->get_string("pe"), "12.500000");
  EXPECT_STREQ(ds->get_string("pub_date"), "5");
  EXPECT_STREQ(ds->get_string("end_date"), "0");

  data::api::Constituents constituents;
  (*constituents.add_data()->mutable_constituents())["A"] = 0.5f;
  (*constituents.add_data()->mutable_constituents())["B"] = 0.25f;
  // Two entries with one constituent each give a single row here, holding A with weight 0.500000.
  ASSERT_EQ(kq::copy_constituents_to_ds(constituents, ds), 0);
  ASSERT_EQ(ds->data()->size(), 1u);
  EXPECT_STREQ(ds->get_string("symbol"), "A");
  EXPECT_STREQ(ds->get_string("weight"), "0.500000");

  data::api::ContinuousContracts contracts;
  // An empty reply leaves no rows and the cursor at the end.
  ASSERT_EQ(kq::copy_continuous_contracts_to_ds(contracts, ds), 0);
  EXPECT_TRUE(ds->data()->empty());
  EXPECT_TRUE(ds->is_end());

  data::api::InstrumentInfos infos;
  auto* info = infos.add_data();
  info->set_symbol("SHSE.510050");
  info->set_sec_name("50ETF");
  info->mutable_listed_date()->set_seconds(1000);
  infos.add_data()->set_symbol("SHSE.510300");
  // Two infos give two rows with the cursor on the first; the second row has only its symbol set.
  ASSERT_EQ(kq::copy_instrument_infos_to_ds(infos, ds), 0);
  EXPECT_EQ(ds->data()->size(), 2u);
  EXPECT_STREQ(ds->get_string("listed_date"), "1000");
  EXPECT_STREQ(ds->get_string("sec_name"), "50ETF");
  ds->next();
  EXPECT_STREQ(ds->get_string("symbol"), "SHSE.510300");
}

TEST(RawJsonRows, AcceptedAndRejectedShapes) {
  struct Case {
    const char* label;
    const char* json;
    int result;
    std::string rows;  // debug text after the call
  };
  // 100000 opening brackets, nested far deeper than any row needs; the reader must refuse this and
  // return -1.
  std::string deep(100000, '[');
  // Only an array of objects whose values are all strings is accepted, and a repeated name keeps
  // its first value.
  const Case cases[] = {
      {"rows", R"([{"b":"2","a":"1"},{"c":"3"}])", 0, "a: 1, b: 2, \r\nc: 3, \r\n"},
      {"duplicate name keeps first", R"([{"a":"1","a":"2"}])", 0, "a: 1, \r\n"},
      {"empty array", " [ ] ", 0, ""},
      {"empty object", "[{}]", 0, "\r\n"},
      {"not json", "credit report", -1, ""},
      {"empty text", "", -1, ""},
      {"trailing content", "[] []", -1, ""},
      {"root object", R"({"a":"1"})", -1, ""},
      {"element not object", R"([{"a":"1"}, "x"])", -1, ""},
      {"number value", R"([{"a":1}])", -1, ""},
      {"nested value", R"([{"a":{"b":"c"}}])", -1, ""},
      {"deep nesting", deep.c_str(), -1, ""},
      {"null text", nullptr, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto* ds = new CDataSetImp;
    Releaser<CDataSetImp> guard{ds};
    // A leftover row and a cursor past the end, so each case shows that the call drops the old
    // rows and resets the cursor, whether it succeeds or not.
    ds->data()->push_back({{"old", "row"}});
    ds->set_pos(5);
    EXPECT_EQ(kq::copy_raw_to_ds(c.json, ds), c.result);
    EXPECT_EQ(row_text(ds), c.rows);
    if (c.result == 0) {
      // After success the cursor is at the end only when there are no rows: "[{}]" gives one row
      // with no columns and is not at the end.
      EXPECT_EQ(ds->data()->empty(), ds->is_end());
    } else {
      // A rejected text leaves no rows at all, and the cursor at the end.
      EXPECT_TRUE(ds->is_end());
    }
  }
}

}  // namespace
