// Margin-trading and IPO records: every field lands in its own slot, codes
// keep their first byte, texts are cut.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "records/converters.h"
#include "trade.credit.service.pb.h"
#include "trade.ipo.service.pb.h"

namespace {

template <typename T>
T dirty() {
  // Every byte starts as 0xAB, so a member the converter leaves unwritten shows as garbage instead
  // of passing as zero or empty.
  T r;
  std::memset(&r, 0xAB, sizeof r);
  return r;
}

TEST(CreditContractRecord, EveryFieldInPlace) {
  trade::api::GetCreditContractsRsp::CC m;
  m.set_symbol("SHSE.600000");
  m.set_name("浦发银行");
  m.set_orderdate(20240102);
  m.set_ordersno("sno-1");
  // A code keeps only the first byte of its text: "0" becomes '0' and "closed" below becomes 'c'.
  m.set_creditdirect("0");
  m.set_lifestatus("closed");
  m.set_enddate(20240701);
  m.set_oldenddate(20240601);
  m.set_sysdate(20240103);
  m.set_sno("s-2");
  m.set_lastdate(20240104);
  m.set_closedate(20240105);
  // Every double gets a distinct value: its field number.
  const auto* d = m.GetDescriptor();
  const auto* refl = m.GetReflection();
  // Set through reflection so no double is missed: field 5 becomes 5.5 and field 36 becomes 36.5.
  // A value copied into the wrong member therefore shows up as the wrong number.
  for (int i = 0; i < d->field_count(); ++i) {
    const auto* f = d->field(i);
    if (f->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_DOUBLE)
      refl->SetDouble(&m, f, f->number() + 0.5);
  }
  auto r = dirty<CreditContract>();
  ASSERT_EQ(kq::copy_msg_to_credit_contract(m, r), 0);
  EXPECT_STREQ(r.symbol, "SHSE.600000");
  EXPECT_STREQ(r.name, "浦发银行");
  EXPECT_EQ(r.orderdate, 20240102);
  EXPECT_STREQ(r.ordersno, "sno-1");
  EXPECT_EQ(r.creditdirect, '0');
  EXPECT_EQ(r.lifestatus, 'c');
  EXPECT_EQ(r.enddate, 20240701);
  EXPECT_EQ(r.oldenddate, 20240601);
  EXPECT_EQ(r.sysdate, 20240103);
  EXPECT_STREQ(r.sno, "s-2");
  EXPECT_EQ(r.lastdate, 20240104);
  EXPECT_EQ(r.closedate, 20240105);
  // Each double member is paired with the field number it must come from. Numbers missing here,
  // such as 10 or 32 to 35, are not checked as doubles.
  const struct {
    double CreditContract::*field;
    int number;
  } doubles[] = {
      {&CreditContract::orderqty, 5},          {&CreditContract::matchqty, 6},
      {&CreditContract::orderamt, 7},          {&CreditContract::orderfrzamt, 8},
      {&CreditContract::matchamt, 9},          {&CreditContract::clearamt, 11},
      {&CreditContract::creditrepay, 15},      {&CreditContract::creditrepayunfrz, 16},
      {&CreditContract::fundremain, 17},       {&CreditContract::stkrepay, 18},
      {&CreditContract::stkrepayunfrz, 19},    {&CreditContract::stkremain, 20},
      {&CreditContract::stkremainvalue, 21},   {&CreditContract::fee, 22},
      {&CreditContract::overduefee, 23},       {&CreditContract::fee_repay, 24},
      {&CreditContract::punifee, 25},          {&CreditContract::punifee_repay, 26},
      {&CreditContract::rights, 27},           {&CreditContract::overduerights, 28},
      {&CreditContract::rights_repay, 29},     {&CreditContract::lastprice, 30},
      {&CreditContract::profitcost, 31},       {&CreditContract::punidebts, 36},
      {&CreditContract::punidebts_repay, 37},  {&CreditContract::punidebtsunfrz, 38},
      {&CreditContract::punifeeunfrz, 39},     {&CreditContract::punirights, 40},
      {&CreditContract::punirights_repay, 41}, {&CreditContract::punirightsunfrz, 42},
      {&CreditContract::feeunfrz, 43},         {&CreditContract::overduefeeunfrz, 44},
      {&CreditContract::rightsqty, 45},        {&CreditContract::overduerightsqty, 46},
  };
  // The streamed number names the failing field.
  for (const auto& x : doubles) EXPECT_DOUBLE_EQ(r.*x.field, x.number + 0.5) << x.number;

  // An empty code has no first byte and gives 0, not a leftover from the earlier copy into r.
  m.set_creditdirect("");
  ASSERT_EQ(kq::copy_msg_to_credit_contract(m, r), 0);
  EXPECT_EQ(r.creditdirect, 0);
}

TEST(CreditCashRecord, EmptyIsAllZeroAndFieldsKeepTheirOrder) {
  trade::api::GetCreditCashRsp m;
  auto r = dirty<CreditCash>();
  ASSERT_EQ(kq::copy_msg_to_credit_cash(m, r), 0);
  CreditCash zero;
  std::memset(&zero, 0, sizeof zero);
  // memcmp checks every byte, padding included, so an empty reply must clear the whole dirty
  // record, not just its members.
  EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);

  // Field n (a double) lands in the n-th member; creditstatus (4) is a code.
  const auto* d = m.GetDescriptor();
  // Fields 1 to 43 must all exist in the reply type. Each double gets its own number as value,
  // while field 4 is the text code creditstatus.
  for (int n = 1; n <= 43; ++n) {
    const auto* f = d->FindFieldByNumber(n);
    ASSERT_NE(f, nullptr) << n;
    if (n == 4) m.set_creditstatus("Normal");
    else m.GetReflection()->SetDouble(&m, f, n);
  }
  // A field outside 1 to 43, set only to show that it does not disturb the record.
  m.set_account_id("not carried");
  ASSERT_EQ(kq::copy_msg_to_credit_cash(m, r), 0);
  EXPECT_EQ(r.creditstatus, 'N');
  // Reads the members as a run of doubles: fields 1 to 3 from fundintrrate on, and field n from 5
  // on at marginrates plus n minus 5, so field 43 sits at index 38. This holds only while the
  // members follow field order with no gap.
  const double* first = &r.fundintrrate;
  EXPECT_DOUBLE_EQ(first[0], 1);
  EXPECT_DOUBLE_EQ(first[2], 3);
  const double* after_status = &r.marginrates;
  for (int n = 5; n <= 43; ++n) EXPECT_DOUBLE_EQ(after_status[n - 5], n) << n;
}

TEST(InstrumentRecords, CollateralBorrowable) {
  trade::api::GetCollateralInstrumentsRsp::CI ci;
  ci.set_symbol("SHSE.600000");
  ci.set_name(std::string(70, 'n'));
  ci.set_pledge_rate(0.7);
  auto c = dirty<CollateralInstrument>();
  ASSERT_EQ(kq::copy_msg_to_collateral_instrument(ci, c), 0);
  // A 70-byte name is cut to 63 bytes, leaving room for the terminating null.
  EXPECT_EQ(std::string(c.name), std::string(63, 'n'));
  EXPECT_DOUBLE_EQ(c.pledge_rate, 0.7);

  trade::api::GetBorrowableInstrumentsRsp::BI bi;
  bi.set_symbol("S1");
  bi.set_margin_rate_for_cash(0.5);
  bi.set_margin_rate_for_security(0.6);
  auto b = dirty<BorrowableInstrument>();
  ASSERT_EQ(kq::copy_msg_to_borrowable_instrument(bi, b), 0);
  EXPECT_STREQ(b.symbol, "S1");
  // The unset name comes out empty, overwriting the dirty bytes.
  EXPECT_STREQ(b.name, "");
  EXPECT_DOUBLE_EQ(b.margin_rate_for_cash, 0.5);
  EXPECT_DOUBLE_EQ(b.margin_rate_for_security, 0.6);

  trade::api::GetBorrowableInstrumentsPositionsRsp::BIP bip;
  bip.set_name("N");
  bip.set_balance(100);
  bip.set_available(50);
  auto p = dirty<BorrowableInstrumentPosition>();
  ASSERT_EQ(kq::copy_msg_to_borrowable_instrument_position(bip, p), 0);
  EXPECT_STREQ(p.name, "N");
  EXPECT_DOUBLE_EQ(p.balance, 100);
  EXPECT_DOUBLE_EQ(p.available, 50);
}

TEST(IpoRecords, AllFour) {
  trade::api::GetIPOQuotaRsp::IPOQI q;
  q.set_exchange("0123456789");
  q.set_quota(1000);
  q.set_sse_star_quota(500);
  auto qr = dirty<IPOQI>();
  ASSERT_EQ(kq::copy_msg_to_ipo_qi(q, qr), 0);
  // Ten characters are cut to seven.
  EXPECT_STREQ(qr.exchange, "0123456");
  EXPECT_DOUBLE_EQ(qr.quota, 1000);
  EXPECT_DOUBLE_EQ(qr.SSE_STAR_quota, 500);

  trade::api::GetIPOInstrumentsRsp::IPOI i;
  i.set_symbol("SHSE.787001");
  i.set_price(12.5);
  i.set_min_vol(500);
  i.set_max_vol(10000);
  auto ir = dirty<IPOInstruments>();
  ASSERT_EQ(kq::copy_msg_to_ipo_instruments(i, ir), 0);
  EXPECT_STREQ(ir.symbol, "SHSE.787001");
  EXPECT_EQ(ir.min_vol, 500);
  EXPECT_EQ(ir.max_vol, 10000);

  trade::api::GetIPOMatchNumberRsp::IMN n;
  n.set_symbol("S");
  n.set_volume(1000);
  n.set_order_id("o-1");
  n.set_match_number("m-1");
  n.set_order_at(20240101);
  n.set_match_at(20240103);
  auto nr = dirty<IPOMatchNumber>();
  ASSERT_EQ(kq::copy_msg_to_ipo_match_number(n, nr), 0);
  EXPECT_STREQ(nr.order_id, "o-1");
  EXPECT_EQ(nr.volume, 1000);
  EXPECT_STREQ(nr.match_number, "m-1");
  EXPECT_EQ(nr.order_at, 20240101);
  EXPECT_EQ(nr.match_at, 20240103);

  // Each number gets a distinct value from 1 to 8, so two swapped members would fail.
  trade::api::GetIPOLotInfoRsp::ILI l;
  l.set_symbol("S");
  l.set_order_at(1);
  l.set_lot_at(2);
  l.set_lot_volume(3);
  l.set_give_up_volume(4);
  l.set_price(5);
  l.set_amount(6);
  l.set_pay_volume(7);
  l.set_pay_amount(8);
  auto lr = dirty<IPOLotInfo>();
  ASSERT_EQ(kq::copy_msg_to_ipo_lot_info(l, lr), 0);
  EXPECT_EQ(lr.order_at, 1);
  EXPECT_EQ(lr.lot_at, 2);
  EXPECT_EQ(lr.lot_volume, 3);
  EXPECT_EQ(lr.give_up_volume, 4);
  EXPECT_DOUBLE_EQ(lr.price, 5);
  EXPECT_DOUBLE_EQ(lr.amount, 6);
  EXPECT_DOUBLE_EQ(lr.pay_volume, 7);
  EXPECT_DOUBLE_EQ(lr.pay_amount, 8);
}

}  // namespace
