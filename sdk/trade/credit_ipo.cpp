// The record forms of the margin-trading and IPO functions: a request built
// from plain arguments, the broker-side frame with the call properties, the
// reply's rows as C records in the return buffer.
#include <cstdio>

#include "core/c_boundary.h"
#include "core/errors.h"
#include "core/timeutil.h"
#include "kqcsdk.h"
#include "records/converters.h"
#include "records/text_copy.h"
#include "rpc/return_buffer.h"
#include "trade/broker_calls.h"
#include "trade/request_checks.h"

namespace kq {

namespace {

// One broker-side call whose reply rows (`data`) become records.
template <class Service, auto Method, class Record, class Convert>
int broker_rows(const char* name, typename UnaryTraits<Method>::Request& request, Convert convert, Record** rows,
                int* count) {
  // Null output pointers are refused with ERR_INVALID_PARAMETER before anything is sent, so no
  // broker call is made for a call that could not hand back rows.
  if (!rows || !count) return ERR_INVALID_PARAMETER;
  typename UnaryTraits<Method>::Reply reply;
  // broker_call checks the numbers, resolves the account, applies the single-account default, sets
  // a fresh rid and adds "call.sync" and "call.timeout". A nonzero code from any of these steps is
  // returned with rows and count left untouched.
  if (int rc = broker_call<Service, Method>(CallSpec{name}, SyncProperties::kAdd, request, reply)) return rc;
  // Each element of the reply's data is passed through convert to make one Record, and
  // records_to_returnbuf hands the results out through rows and count.
  return records_to_returnbuf<Record>(reply.data(), convert, rows, count);
}

// These expand to the service and method pair that broker_call and broker_rows take as template
// arguments. For example, broker_call<KQ_CREDIT(GetCreditCash)> reads as
// broker_call<TradeCreditService, &TradeCreditService::Stub::GetCreditCash>.
#define KQ_CREDIT(rpc) TradeCreditService, &TradeCreditService::Stub::rpc
#define KQ_IPO(rpc) TradeIPOService, &TradeIPOService::Stub::rpc

template <class Request>
void set_account(Request& request, const char* account_id) {
  // A NULL account_id leaves the field unset, so the account comes from the single-account default
  // that broker_call applies.
  if (account_id) request.set_account_id(account_id);
}

// YYYYMMDD of a "%d-%d-%d" text; an unset date (0) for NULL or empty.
template <class Request>
void set_dates(Request& request, const char* start_date, const char* end_date) {
  // Each bound is set on its own, so a request may carry only a start date, only an end date, or
  // neither.
  if (start_date && *start_date) request.set_start_date(strdate2int(start_date));
  if (end_date && *end_date) request.set_end_date(strdate2int(end_date));
}

}  // namespace

}  // namespace kq

using namespace kq;

// Sends one direct cash repayment and reports the amount repaid. An error code carried inside the
// reply is returned as it stands, and its text is copied into error_msg when a buffer is given.
KQ_API int kqi_repay_cash_directly(const char* account_id, double amount, int position_src, const char* debtsno,
                                   int repay_type, double* actual_repay_amount, char* error_msg,
                                   int error_msg_len) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    // Both texts are checked before the request is built, so a refused text means nothing is sent.
    if (int rc = check_request_texts({account_id, debtsno})) return rc;
    trade::api::RepayCashDirectlyReq request;
    set_account(request, account_id);
    request.set_amount(amount);
    // The debt number is sent twice, as the "debtsno" property and as the field. NULL leaves both
    // unset.
    if (debtsno) {
      (*request.mutable_properties())["debtsno"] = debtsno;
      request.set_debtsno(debtsno);
    }
    (*request.mutable_properties())["bond_fee_only"] = std::to_string(repay_type);
    request.set_repay_type(repay_type);
    request.set_position_src(position_src);
    trade::api::RepayCashDirectlyRsp reply;
    // This call is built with acting_call, as the BrokerEffect::Acts rows are, because it makes
    // the broker pay rather than only read.
    if (int rc = broker_call<KQ_CREDIT(RepayCashDirectly)>(acting_call("RepayCashDirectly"), SyncProperties::kAdd,
                                                           request, reply))
      return rc;
    // A nonzero code inside the reply wins over the transport's success. That code becomes the
    // return value, and actual_repay_amount is not written.
    if (reply.error().code() != 0) {
      // The message is copied only when a buffer and a positive length are both given, and
      // error_msg_len is the limit passed to strcpy_max.
      if (error_msg && error_msg_len > 0) strcpy_max(error_msg, error_msg_len, reply.error().info().c_str());
      return static_cast<int>(reply.error().code());
    }
    // The output pointer is optional: a NULL pointer still returns 0 after a successful repayment.
    if (actual_repay_amount) *actual_repay_amount = reply.actual_repay_amount();
    return 0;
  });
}

KQ_API int kqi_get_credit_cash(const char* account_id, CreditCash* cash) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    // Unlike the repayment's optional outputs, the CreditCash record is required.
    if (!cash) return static_cast<int>(ERR_INVALID_PARAMETER);
    if (int rc = check_request_texts({account_id})) return rc;
    trade::api::GetCreditCashReq request;
    set_account(request, account_id);
    trade::api::GetCreditCashRsp reply;
    if (int rc = broker_call<KQ_CREDIT(GetCreditCash)>(CallSpec{"GetCreditCash"}, SyncProperties::kAdd, request, reply))
      return rc;
    // The whole reply becomes one CreditCash record, and the converter's code is the function's
    // result.
    return copy_msg_to_credit_cash(reply, *cash);
  });
}

// This function takes sec_type after account_id, an argument shape none of the row tables below
// has, so it is written out by hand. The null check on rows and count happens in broker_rows,
// after the text check.
KQ_API int kqi_get_ipo_instruments(const char* account_id, int sec_type, IPOInstruments** rows, int* count) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (int rc = check_request_texts({account_id})) return rc;
    trade::api::GetIPOInstrumentsReq request;
    set_account(request, account_id);
    request.set_sec_type(sec_type);
    return broker_rows<KQ_IPO(GetIPOInstruments), IPOInstruments>("GetIPOInstruments", request,
                                                                  &copy_msg_to_ipo_instruments, rows, count);
  });
}

// The record functions that differ only in their service, method and record,
// by the shape of their arguments.
// X(export, service, RPC, record, converter): (account_id, rows, count)
#define KQ_ACCOUNT_ROW_FUNCS(X)                                                                  \
  X(kqi_get_collateral_instruments, TradeCreditService, GetCollateralInstruments,                \
    CollateralInstrument, copy_msg_to_collateral_instrument)                                     \
  X(kqi_get_ipo_quota, TradeIPOService, GetIPOQuota, IPOQI, copy_msg_to_ipo_qi)
// (position_src, account_id, rows, count)
#define KQ_POSITION_SRC_ROW_FUNCS(X)                                                             \
  X(kqi_get_borrowable_instruments, TradeCreditService, GetBorrowableInstruments,                \
    BorrowableInstrument, copy_msg_to_borrowable_instrument)                                     \
  X(kqi_get_borrowable_instruments_positions, TradeCreditService,                                \
    GetBorrowableInstrumentsPositions, BorrowableInstrumentPosition,                             \
    copy_msg_to_borrowable_instrument_position)                                                  \
  X(kqi_get_credit_contracts, TradeCreditService, GetCreditContracts, CreditContract,            \
    copy_msg_to_credit_contract)
// (start_date, end_date, account_id, rows, count)
#define KQ_DATED_ROW_FUNCS(X)                                                                    \
  X(kqi_get_ipo_match_number, TradeIPOService, GetIPOMatchNumber, IPOMatchNumber,                \
    copy_msg_to_ipo_match_number)                                                                \
  X(kqi_get_ipo_lot_info, TradeIPOService, GetIPOLotInfo, IPOLotInfo, copy_msg_to_ipo_lot_info)

// The body of one row's entry.
#define KQ_ROW_FUNC_CALL(service, rpc, record, convert, fill)                                                \
  [&] {                                                                                                      \
    if (int rc = check_request_texts({account_id})) return rc;                                               \
    UnaryTraits<&service::Stub::rpc>::Request request;                                                       \
    set_account(request, account_id);                                                                        \
    fill;                                                                                                    \
    return broker_rows<service, &service::Stub::rpc, record>(#rpc, request, &convert, rows, count);         \
  }

// Each definer fixes one argument list and passes its own fill step into KQ_ROW_FUNC_CALL: (void)0
// here, set_position_src or set_dates below. The body is a lambda that captures by reference, so
// every shape must name its parameters account_id, rows and count, exactly as the body uses them.
#define KQ_DEFINE_ACCOUNT_ROW_FUNC(export_name, service, rpc, record, convert)                               \
  KQ_API int export_name(const char* account_id, record** rows, int* count) {                               \
    return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE,                                                  \
                      KQ_ROW_FUNC_CALL(service, rpc, record, convert, (void)0));                             \
  }
// position_src is passed to the request unchecked.
#define KQ_DEFINE_POSITION_SRC_ROW_FUNC(export_name, service, rpc, record, convert)                          \
  KQ_API int export_name(int position_src, const char* account_id, record** rows, int* count) {             \
    return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE,                                                  \
                      KQ_ROW_FUNC_CALL(service, rpc, record, convert, request.set_position_src(position_src))); \
  }
// A NULL or empty start_date or end_date leaves that bound unset, through set_dates.
#define KQ_DEFINE_DATED_ROW_FUNC(export_name, service, rpc, record, convert)                                 \
  KQ_API int export_name(const char* start_date, const char* end_date, const char* account_id, record** rows, \
                         int* count) {                                                                       \
    return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE,                                                  \
                      KQ_ROW_FUNC_CALL(service, rpc, record, convert, set_dates(request, start_date, end_date))); \
  }
// Each table row expands into one exported function. For example, the kqi_get_ipo_quota row gives
// kqi_get_ipo_quota(account_id, rows, count), which calls GetIPOQuota and converts each row with
// copy_msg_to_ipo_qi into IPOQI records.
KQ_ACCOUNT_ROW_FUNCS(KQ_DEFINE_ACCOUNT_ROW_FUNC)
KQ_POSITION_SRC_ROW_FUNCS(KQ_DEFINE_POSITION_SRC_ROW_FUNC)
KQ_DATED_ROW_FUNCS(KQ_DEFINE_DATED_ROW_FUNC)
