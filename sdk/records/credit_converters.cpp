// Margin-trading and IPO response records -> their C records. Plain copies:
// dates stay the service's integers, one-letter codes take the first byte.
#include <cstring>

#include "records/converters.h"

namespace kq {

// Each macro ends in its own semicolon, so a body can chain several on one line with nothing
// between them. KQ_TEXT copies the message's text into the record's field of the same name, cut to
// that field's width.
#define KQ_TEXT(f) copy_text(r.f, m.f());
// A plain assignment from the accessor of the same name, with no range check of its own.
#define KQ_NUM(f) r.f = m.f();
// For fields the record keeps as one character while the message carries text.
#define KQ_CHAR(f) r.f = string_to_char(m.f());

// Every converter below has the same shape: zero the record, copy each field the message carries,
// return 0.
int copy_msg_to_collateral_instrument(const trade::api::GetCollateralInstrumentsRsp::CI& m,
                                      CollateralInstrument& r) noexcept {
  // Zeroing first means a record reused from an earlier call keeps nothing of it, and fields the
  // message leaves out read as 0.
  std::memset(&r, 0, sizeof r);
  KQ_TEXT(symbol) KQ_TEXT(name) KQ_NUM(pledge_rate)
  return 0;
}

int copy_msg_to_borrowable_instrument(const trade::api::GetBorrowableInstrumentsRsp::BI& m,
                                      BorrowableInstrument& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_TEXT(symbol) KQ_TEXT(name) KQ_NUM(margin_rate_for_cash) KQ_NUM(margin_rate_for_security)
  return 0;
}

int copy_msg_to_borrowable_instrument_position(
    const trade::api::GetBorrowableInstrumentsPositionsRsp::BIP& m,
    BorrowableInstrumentPosition& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_TEXT(symbol) KQ_TEXT(name) KQ_NUM(balance) KQ_NUM(available)
  return 0;
}

// Both lifestatus and creditdirect go through KQ_CHAR; the *date fields are copied as the integers
// they already are.
int copy_msg_to_credit_contract(const trade::api::GetCreditContractsRsp::CC& m,
                                CreditContract& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_TEXT(symbol) KQ_TEXT(name) KQ_NUM(orderdate) KQ_TEXT(ordersno) KQ_CHAR(creditdirect)
  KQ_NUM(orderqty) KQ_NUM(matchqty) KQ_NUM(orderamt) KQ_NUM(orderfrzamt) KQ_NUM(matchamt)
  KQ_NUM(clearamt) KQ_CHAR(lifestatus) KQ_NUM(enddate) KQ_NUM(oldenddate) KQ_NUM(creditrepay)
  KQ_NUM(creditrepayunfrz) KQ_NUM(fundremain) KQ_NUM(stkrepay) KQ_NUM(stkrepayunfrz)
  KQ_NUM(stkremain) KQ_NUM(stkremainvalue) KQ_NUM(fee) KQ_NUM(overduefee) KQ_NUM(fee_repay)
  KQ_NUM(punifee) KQ_NUM(punifee_repay) KQ_NUM(rights) KQ_NUM(overduerights)
  KQ_NUM(rights_repay) KQ_NUM(lastprice) KQ_NUM(profitcost) KQ_NUM(sysdate) KQ_TEXT(sno)
  KQ_NUM(lastdate) KQ_NUM(closedate) KQ_NUM(punidebts) KQ_NUM(punidebts_repay)
  KQ_NUM(punidebtsunfrz) KQ_NUM(punifeeunfrz) KQ_NUM(punirights) KQ_NUM(punirights_repay)
  KQ_NUM(punirightsunfrz) KQ_NUM(feeunfrz) KQ_NUM(overduefeeunfrz) KQ_NUM(rightsqty)
  KQ_NUM(overduerightsqty)
  return 0;
}

// A single response converts to a single record, since the credit cash of an account is not a
// list.
int copy_msg_to_credit_cash(const trade::api::GetCreditCashRsp& m, CreditCash& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_NUM(fundintrrate) KQ_NUM(stkintrrate) KQ_NUM(punishintrrate) KQ_CHAR(creditstatus)
  KQ_NUM(marginrates) KQ_NUM(realrate) KQ_NUM(asset) KQ_NUM(liability) KQ_NUM(marginavl)
  KQ_NUM(fundbal) KQ_NUM(fundavl) KQ_NUM(dsaleamtbal) KQ_NUM(guaranteeout) KQ_NUM(gagemktavl)
  KQ_NUM(fdealavl) KQ_NUM(ffee) KQ_NUM(ftotaldebts) KQ_NUM(dealfmktavl) KQ_NUM(dfee)
  KQ_NUM(dtotaldebts) KQ_NUM(fcreditbal) KQ_NUM(fcreditavl) KQ_NUM(fcreditfrz)
  KQ_NUM(dcreditbal) KQ_NUM(dcreditavl) KQ_NUM(dcreditfrz) KQ_NUM(rights)
  KQ_NUM(serviceuncomerqrights) KQ_NUM(rightsqty) KQ_NUM(serviceuncomerqrightsqty)
  KQ_NUM(acreditbal) KQ_NUM(acreditavl) KQ_NUM(acashcapital) KQ_NUM(astkmktvalue)
  KQ_NUM(withdrawable) KQ_NUM(netcapital) KQ_NUM(fcreditpnl) KQ_NUM(dcreditpnl)
  KQ_NUM(fcreditmarginoccupied) KQ_NUM(dcreditmarginoccupied) KQ_NUM(collateralbuyableamt)
  KQ_NUM(repayableamt) KQ_NUM(dcreditcashavl)
  return 0;
}

int copy_msg_to_ipo_qi(const trade::api::GetIPOQuotaRsp::IPOQI& m, IPOQI& r) noexcept {
  std::memset(&r, 0, sizeof r);
  // The macros use one name for both the record field and the message accessor, so SSE_STAR_quota,
  // whose accessor is sse_star_quota, is copied by hand after them.
  KQ_TEXT(exchange) KQ_NUM(quota)
  r.SSE_STAR_quota = m.sse_star_quota();
  // Nothing in these bodies reports a failure, so the answer here is 0 in every case.
  return 0;
}

int copy_msg_to_ipo_instruments(const trade::api::GetIPOInstrumentsRsp::IPOI& m,
                                IPOInstruments& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_TEXT(symbol) KQ_NUM(price) KQ_NUM(min_vol) KQ_NUM(max_vol)
  return 0;
}

// order_id and match_number are texts; order_at and match_at are copied as numbers.
int copy_msg_to_ipo_match_number(const trade::api::GetIPOMatchNumberRsp::IMN& m,
                                 IPOMatchNumber& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_TEXT(order_id) KQ_TEXT(symbol) KQ_NUM(volume) KQ_TEXT(match_number) KQ_NUM(order_at)
  KQ_NUM(match_at)
  return 0;
}

// The lot record mixes volumes and amounts; each one is copied under its own name, unchanged.
int copy_msg_to_ipo_lot_info(const trade::api::GetIPOLotInfoRsp::ILI& m, IPOLotInfo& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_TEXT(symbol) KQ_NUM(order_at) KQ_NUM(lot_at) KQ_NUM(lot_volume) KQ_NUM(give_up_volume)
  KQ_NUM(price) KQ_NUM(amount) KQ_NUM(pay_volume) KQ_NUM(pay_amount)
  return 0;
}

#undef KQ_TEXT
#undef KQ_NUM
#undef KQ_CHAR

}  // namespace kq
