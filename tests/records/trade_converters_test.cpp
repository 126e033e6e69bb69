// Trading messages <-> records: filled fixtures both ways, what each
// direction leaves out, map entries, cut texts and the algo parameter text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "records/converters.h"
#include "records_fixtures.h"

namespace {

// A record of any type is filled with 0xAB bytes, so a field a converter skips shows up as garbage
// rather than a lucky zero.
template <typename T>
T dirty() {
  T r;
  std::memset(&r, 0xAB, sizeof r);
  return r;
}

TEST(OrderRecord, FromMessageCarriesEveryField) {
  auto m = kqtest::filled_order();
  auto r = dirty<Order>();
  ASSERT_EQ(kq::copy_msg_to_order(m, r), 0);
  EXPECT_STREQ(r.strategy_id, "strategy-1");
  // Multi-byte text arrives whole.
  EXPECT_STREQ(r.account_name, "账户一");
  EXPECT_STREQ(r.ex_ord_id, "ex-1");
  EXPECT_STREQ(r.algo_order_id, "algo-1");
  EXPECT_EQ(r.order_business, 11);
  EXPECT_STREQ(r.symbol, "SZSE.000001");
  EXPECT_EQ(r.side, 1);
  EXPECT_EQ(r.position_src, 8);
  EXPECT_STREQ(r.debtsno, "debt-1");
  EXPECT_EQ(r.repay_type, 9);
  EXPECT_EQ(r.status, 12);
  EXPECT_STREQ(r.ord_rej_reason_detail, "rejected");
  EXPECT_DOUBLE_EQ(r.stop_price, 10.25);
  EXPECT_EQ(r.trigger_type, 14);
  EXPECT_EQ(r.order_style, 15);
  EXPECT_EQ(r.target_volume, 1800);
  EXPECT_DOUBLE_EQ(r.filled_commission, 2.3);
  // The 999 nanos are dropped, because record times hold whole seconds.
  EXPECT_EQ(r.created_at, 1700000001);
  EXPECT_EQ(r.updated_at, 1700000002);
  // The origin fields come from the properties map, and the extra "other" key goes nowhere.
  EXPECT_STREQ(r.origin_product, "product-x");
  EXPECT_STREQ(r.origin_module, "module-y");
}

TEST(OrderRecord, RoundTripLosesOnlyTheDocumentedFields) {
  Order r;
  ASSERT_EQ(kq::copy_msg_to_order(kqtest::filled_order(), r), 0);
  core::api::Order m;
  // The record goes to a message and back. The message side gets no trigger_type, no times and no
  // properties, so exactly five record fields come back zeroed.
  ASSERT_EQ(kq::copy_order_to_msg(r, m), 0);
  Order back;
  ASSERT_EQ(kq::copy_msg_to_order(m, back), 0);

  EXPECT_EQ(back.trigger_type, 0);
  EXPECT_EQ(back.created_at, 0);
  EXPECT_EQ(back.updated_at, 0);
  EXPECT_STREQ(back.origin_product, "");
  EXPECT_STREQ(back.origin_module, "");
  // Everything else survives: compare with those five fields reset.
  r.trigger_type = 0;
  r.created_at = r.updated_at = 0;
  std::memset(r.origin_product, 0, sizeof r.origin_product);
  std::memset(r.origin_module, 0, sizeof r.origin_module);
  // With those five reset, the two records must match byte for byte, so every other text and
  // number survived both directions.
  EXPECT_EQ(std::memcmp(&r, &back, sizeof r), 0);
  EXPECT_TRUE(m.properties().empty());
}

TEST(OrderRecord, OnlyOneOriginEntry) {
  core::api::Order m;
  (*m.mutable_properties())["origin_product"] = "x";
  auto r = dirty<Order>();
  // Only origin_product is present, so origin_module is written empty over the dirty bytes rather
  // than left as it was.
  ASSERT_EQ(kq::copy_msg_to_order(m, r), 0);
  EXPECT_STREQ(r.origin_product, "x");
  EXPECT_STREQ(r.origin_module, "");
}

TEST(TradingTexts, LongTextsAreCutToWidth) {
  core::api::Order m;
  m.set_ord_rej_reason_detail(std::string(200, 'r'));
  m.set_symbol(std::string(40, 's'));
  auto r = dirty<Order>();
  ASSERT_EQ(kq::copy_msg_to_order(m, r), 0);
  // ord_rej_reason_detail keeps 127 bytes and symbol keeps 31, each leaving one byte for the
  // terminator.
  EXPECT_EQ(std::string(r.ord_rej_reason_detail), std::string(127, 'r'));
  EXPECT_EQ(std::string(r.symbol), std::string(31, 's'));

  // A record filled by the user without terminators: the message gets the
  // whole array, nothing beyond it.
  Order u;
  std::memset(&u, 0, sizeof u);
  // These arrays are filled to the last byte with no terminator, so the message texts are
  // LEN_SYMBOL and LEN_ID bytes long and the copy stops at the array end.
  std::memset(u.symbol, 'u', sizeof u.symbol);
  std::memset(u.debtsno, 'd', sizeof u.debtsno);
  core::api::Order out;
  ASSERT_EQ(kq::copy_order_to_msg(u, out), 0);
  EXPECT_EQ(out.symbol(), std::string(LEN_SYMBOL, 'u'));
  EXPECT_EQ(out.debtsno(), std::string(LEN_ID, 'd'));
}

TEST(ExecRptCashAccount, FromMessage) {
  core::api::ExecRpt e;
  e.set_exec_id("exec-1");
  e.set_symbol("SHSE.600000");
  e.set_position_effect(1);
  e.set_side(2);
  e.set_exec_type(15);
  e.set_price(10.5);
  e.set_volume(300);
  e.set_amount(3150);
  e.set_commission(1.5);
  e.set_cost(3151.5);
  e.set_order_business(21);
  kqtest::set_time(e.mutable_created_at(), 1700000005, 7);
  auto er = dirty<ExecRpt>();
  ASSERT_EQ(kq::copy_msg_to_execrpt(e, er), 0);
  EXPECT_STREQ(er.exec_id, "exec-1");
  EXPECT_EQ(er.side, 2);
  EXPECT_EQ(er.exec_type, 15);
  EXPECT_EQ(er.volume, 300);
  EXPECT_DOUBLE_EQ(er.cost, 3151.5);
  // The 7 nanos are dropped, leaving whole seconds.
  EXPECT_EQ(er.created_at, 1700000005);
  EXPECT_EQ(er.order_business, 21);
  // account_id is not set in the message and reads empty, not dirty.
  EXPECT_STREQ(er.account_id, "");

  core::api::Cash c;
  c.set_account_id("acc");
  c.set_currency(1);
  c.set_nav(1.0);
  c.set_fpnl_diluted(2.0);
  c.set_balance(3.0);
  c.set_enable_bail(4.0);
  c.set_last_inout(5.0);
  c.set_change_reason(6);
  kqtest::set_time(c.mutable_updated_at(), 1700000006);
  auto cr = dirty<Cash>();
  ASSERT_EQ(kq::copy_msg_to_cash(c, cr), 0);
  EXPECT_EQ(cr.currency, 1);
  EXPECT_DOUBLE_EQ(cr.nav, 1.0);
  EXPECT_DOUBLE_EQ(cr.fpnl_diluted, 2.0);
  EXPECT_DOUBLE_EQ(cr.balance, 3.0);
  EXPECT_DOUBLE_EQ(cr.enable_bail, 4.0);
  EXPECT_DOUBLE_EQ(cr.last_inout, 5.0);
  EXPECT_EQ(cr.change_reason, 6);
  EXPECT_STREQ(cr.change_event_id, "");
  // Cash has no created_at, so it reads 0. updated_at is present and reads its seconds.
  EXPECT_EQ(cr.created_at, 0);
  EXPECT_EQ(cr.updated_at, 1700000006);

  core::api::Account a;
  a.set_account_id("id");
  a.set_title("title");
  // At 130 bytes, intro is cut to 127.
  a.set_intro(std::string(130, 'i'));
  a.set_comment("comment");
  auto ar = dirty<Account>();
  ASSERT_EQ(kq::copy_msg_to_account(a, ar), 0);
  EXPECT_STREQ(ar.title, "title");
  EXPECT_EQ(std::string(ar.intro).size(), 127u);
  EXPECT_STREQ(ar.comment, "comment");
  EXPECT_STREQ(ar.account_name, "");
}

TEST(PositionRecord, FieldsAndSellableVolume) {
  core::api::Position m;
  m.set_symbol("SHSE.600000");
  m.set_side(1);
  m.set_volume(1000);
  m.set_vwap_open(9.5);
  m.set_fpnl_open(12.5);
  m.set_available_now(800);
  m.set_has_dividend(1);
  m.set_last_inout(-200);
  kqtest::set_time(m.mutable_created_at(), 1700000007);
  auto r = dirty<Position>();
  ASSERT_EQ(kq::copy_msg_to_position(m, r), 0);
  EXPECT_EQ(r.volume, 1000);
  EXPECT_DOUBLE_EQ(r.vwap_open, 9.5);
  EXPECT_DOUBLE_EQ(r.fpnl_open, 12.5);
  EXPECT_EQ(r.available_now, 800);
  EXPECT_EQ(r.has_dividend, 1);
  EXPECT_EQ(r.last_inout, -200);
  EXPECT_EQ(r.created_at, 1700000007);
  EXPECT_EQ(r.credit_position_sellable_volume, 0);  // entry absent

  // The whole value: past 32 bits it must not wrap into a small volume;
  // past 64 bits it stops at the end of the range.
  struct Case {
    const char* value;
    long long expected;
  };
  // The entry is text read as a signed 64-bit number. Leading digits count and the rest is
  // ignored, so "12abc" gives 12, and text with no digits gives 0.
  const Case cases[] = {
      {"1200", 1200},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-7", -7},
      {"2147483647", 2147483647LL},
      {"2147483648", 2147483648LL},
      {"-2147483649", -2147483649LL},
      {"4294967297", 4294967297LL},
      {"4294968496", 4294968496LL},  // 2^32 + 1200
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"-9223372036854775809", INT64_MIN},
  };
  // m and r are reused, so each case overwrites the single properties entry and converts again. A
  // value left over from the previous case would show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    (*m.mutable_properties())["credit_position_sellable_volume"] = c.value;
    ASSERT_EQ(kq::copy_msg_to_position(m, r), 0);
    EXPECT_EQ(r.credit_position_sellable_volume, c.expected);
  }
}

TEST(AccountStatusRecord, AbsentPartsReadAsDefaults) {
  core::api::AccountStatus m;
  m.set_account_id("acc");
  auto r = dirty<AccountStatus>();
  // With no status submessage, state, error code and info read as defaults over the dirty record.
  ASSERT_EQ(kq::copy_msg_to_account_status(m, r), 0);
  EXPECT_EQ(r.state, 0);
  EXPECT_EQ(r.error_code, 0);
  EXPECT_STREQ(r.error_info, "");

  m.mutable_status()->set_state(core::api::ConnectionStatus::State_LOGGEDIN);
  m.mutable_status()->mutable_error()->set_code(42);
  m.mutable_status()->mutable_error()->set_info("登录失败");
  ASSERT_EQ(kq::copy_msg_to_account_status(m, r), 0);
  // State_LOGGEDIN is stored as its enum number, 3.
  EXPECT_EQ(r.state, 3);
  EXPECT_EQ(r.error_code, 42);
  EXPECT_STREQ(r.error_info, "登录失败");
}

TEST(AlgoOrderRecord, ProviderTravelsOutwardOnly) {
  auto m = kqtest::filled_algo_order();
  auto r = dirty<AlgoOrder>();
  ASSERT_EQ(kq::copy_msg_to_algo_order(m, r), 0);
  // algo_provider is set in the message but is not copied into the record.
  EXPECT_STREQ(r.algo_provider, "");
  EXPECT_STREQ(r.algo_name, "TWAP");
  EXPECT_STREQ(r.algo_param, "start&0930|end&1500");
  EXPECT_EQ(r.algo_status, 22);
  EXPECT_STREQ(r.algo_comment, "comment-2");
  EXPECT_EQ(r.order_business, 23);
  EXPECT_EQ(r.position_src, 24);
  EXPECT_DOUBLE_EQ(r.filled_commission, 21.5);
  EXPECT_EQ(r.created_at, 1700000003);
  EXPECT_EQ(r.updated_at, 1700000004);
  EXPECT_STREQ(r.origin_product, "");
  EXPECT_STREQ(r.origin_module, "module-2");

  // Set in the record, algo_provider does reach the message.
  kq::copy_text(r.algo_provider, std::string("provider-3"));
  core::api::AlgoOrder out;
  ASSERT_EQ(kq::copy_algo_order_to_msg(r, out), 0);
  EXPECT_EQ(out.algo_provider(), "provider-3");
  EXPECT_EQ(out.algo_param(), "start&0930|end&1500");
  // algo_params is filled from the algo_param text. "start&0930|end&1500" splits on '|' into two
  // pairs and on '&' into key and value.
  EXPECT_EQ(out.algo_params().size(), 2u);
  EXPECT_EQ(out.algo_params().at("start"), "0930");
  EXPECT_EQ(out.algo_params().at("end"), "1500");
  EXPECT_EQ(out.symbol(), "SHSE.600519");
  EXPECT_EQ(out.target_volume(), 1500);
  // The record's times are not written back, and neither are the origin fields in properties.
  EXPECT_FALSE(out.has_created_at());
  EXPECT_TRUE(out.properties().empty());
}

TEST(AlgoParamText, PairsFirstWinsOthersSkipped) {
  struct Case {
    const char* label;
    const char* text;
    std::map<std::string, std::string> expected;
  };
  // In "mixed junk", "a&1" gives a=1 and the empty segment is skipped. "b&2" gives b=2, while "c"
  // has no '&' and "d&4&5" has two, so both are skipped. "a&9" loses to the earlier a.
  const Case cases[] = {
      {"two pairs", "ratio&0.5|mode&twap", {{"ratio", "0.5"}, {"mode", "twap"}}},
      {"mixed junk", "a&1||b&2|c|d&4&5|a&9", {{"a", "1"}, {"b", "2"}}},
      {"empty key and value", "&x|y&", {{"", "x"}, {"y", ""}}},
      {"empty text", "", {}},
      {"separators only", "|||", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    google::protobuf::Map<std::string, std::string> map;
    ASSERT_EQ(kq::copy_algo_param_to_google_map(c.text, &map), 0);
    std::map<std::string, std::string> got(map.begin(), map.end());
    EXPECT_EQ(got, c.expected);
  }
  google::protobuf::Map<std::string, std::string> map;
  map["a"] = "kept";
  // An entry already in the map is kept, so "a&new" does not replace it.
  ASSERT_EQ(kq::copy_algo_param_to_google_map("a&new|b&1", &map), 0);
  EXPECT_EQ(map.at("a"), "kept");
  // A null text or a null map changes nothing and still returns 0.
  EXPECT_EQ(kq::copy_algo_param_to_google_map(nullptr, &map), 0);
  EXPECT_EQ(kq::copy_algo_param_to_google_map("a&1", nullptr), 0);
}

TEST(ParameterRecord, BothWaysAndNoStaleText) {
  rtconf::api::Parameter m;
  m.set_key("k");
  m.set_value(1.5);
  m.set_min(-2.5);
  m.set_max(3.5);
  m.set_name("参数");
  m.set_intro("intro");
  m.set_group("g");
  m.set_readonly(true);
  Parameter r;
  std::memset(&r, 0, sizeof r);
  // The longer earlier text checks that copying "intro" over it zeroes every byte after its five
  // characters.
  kq::copy_text(r.intro, std::string(100, 'o'));  // an older, longer text
  ASSERT_EQ(kq::copy_msg_to_parameter(m, r), 0);
  EXPECT_STREQ(r.intro, "intro");
  for (size_t i = 5; i < sizeof r.intro; ++i) ASSERT_EQ(r.intro[i], '\0') << i;
  EXPECT_TRUE(r.readonly);

  rtconf::api::Parameter back;
  ASSERT_EQ(kq::copy_parameter_to_msg(r, back), 0);
  // Equal serialized bytes show that the record kept every field the message had, the floats and
  // readonly included.
  EXPECT_EQ(back.SerializeAsString(), m.SerializeAsString());

  // C code may leave any byte in the bool (a memset, a char cast): every
  // byte but 0 reads as true, and the message carries a plain true.
  for (unsigned char byte : {0x5A, 0xFF, 0x01}) {
    std::memcpy(&r.readonly, &byte, 1);
    rtconf::api::Parameter odd;
    ASSERT_EQ(kq::copy_parameter_to_msg(r, odd), 0);
    EXPECT_EQ(odd.SerializeAsString(), m.SerializeAsString()) << int(byte);
  }
}

TEST(IndicatorRecord, FromMessage) {
  performance::api::Indicator m;
  m.set_account_id("acc");
  m.set_pnl_ratio(0.1);
  m.set_pnl_ratio_annual(0.2);
  m.set_sharp_ratio(0.3);
  m.set_max_drawdown(0.4);
  m.set_risk_ratio(0.5);
  m.set_open_count(6);
  m.set_close_count(7);
  m.set_win_count(8);
  m.set_lose_count(9);
  m.set_win_ratio(0.6);
  kqtest::set_time(m.mutable_created_at(), 1700000010);
  kqtest::set_time(m.mutable_updated_at(), 1700000011);
  auto r = dirty<Indicator>();
  ASSERT_EQ(kq::copy_msg_to_indicator(m, r), 0);
  EXPECT_STREQ(r.account_id, "acc");
  EXPECT_DOUBLE_EQ(r.pnl_ratio_annual, 0.2);
  EXPECT_DOUBLE_EQ(r.risk_ratio, 0.5);
  EXPECT_EQ(r.open_count, 6);
  EXPECT_EQ(r.lose_count, 9);
  EXPECT_DOUBLE_EQ(r.win_ratio, 0.6);
  // Both times keep their whole seconds.
  EXPECT_EQ(r.created_at, 1700000010);
  EXPECT_EQ(r.updated_at, 1700000011);
}

}  // namespace
