// The broker-side services against their fakes: the shared frame (account
// default, fresh request id, call properties), the raw broker function and
// its decompression limit, margin trading, IPO, the entrustable volume and
// options, in both forms.
#include <zlib.h>

#include <set>

#include "backtest_stand_in.h"
#include "trade/broker_calls.h"
#include "trade_fixture.h"

namespace {

using kqfake::Response;
using kqtest::call_bytes;

std::string zlib_of(const std::string& plain) {
  // compressBound gives the largest size compress2 can produce for this input, so the buffer can
  // never be too small.
  uLongf size = compressBound(plain.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(plain.data()),
                      plain.size(), Z_BEST_SPEED),
            Z_OK);
  // compress2 has rewritten size to the bytes it actually wrote; trimming leaves exactly the zlib
  // stream. A failed compress2 is recorded by EXPECT_EQ, but the helper still returns.
  out.resize(size);
  return out;
}

// Builds the broker's reply to a raw function call. With the default code 0 and empty info it is a
// success reply carrying data unchanged, so compressed or not is up to the caller.
trade::api::RawFuncRsp raw_answer(const std::string& data, int code = 0, const std::string& info = "") {
  trade::api::RawFuncRsp rsp;
  rsp.set_data(data);
  rsp.mutable_error()->set_code(code);
  rsp.mutable_error()->set_info(info);
  return rsp;
}

// The reply's own quota, superseded by its rows but still passed through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void set_top_level_quota(trade::api::GetIPOQuotaRsp& rsp, double q) { rsp.set_quota(q); }
double top_level_quota(const trade::api::GetIPOQuotaRsp& rsp) { return rsp.quota(); }
#pragma GCC diagnostic pop

// Adds nothing to the platform fixture. The tests below rely on its fakes, on sent<> and
// use_accounts, and on acc-A being the account filled in when a request names none.
class Broker : public kqtest::TradePlatform {};

// Checks what the shared frame does to each request. An absent account becomes acc-A, and an
// explicit account such as acc-Q is kept. The caller's rid is always replaced by a new
// 36-character id. Credit-cash requests get call.sync=true next to the caller's own call.timeout,
// while entrustable-volume and option-combination requests leave with no properties.
TEST_F(Broker, TheFrameCompletesEveryRequest) {
  // set_default answers every call to the method with the same empty success reply, so any number
  // of calls succeed.
  fakes.credit.script.set_default("GetCreditCash", Response::ok(trade::api::GetCreditCashRsp()));
  fakes.query.script.set_default("GetEntrustableVolumeBySymbol",
                                 Response::ok(trade::api::GetEntrustableVolumeBySymbolRsp()));
  fakes.option.script.set_default("OptionCombEntrust", Response::ok(trade::api::OptionCombEntrustRsp()));

  trade::api::GetCreditCashReq cash;
  cash.set_rid("mine");
  (*cash.mutable_properties())["call.timeout"] = "5s";
  std::string reply;
  // The same request is sent twice so the two recorded rids can be compared with each other and
  // with the caller's "mine".
  ASSERT_EQ(call_bytes(kqi_get_credit_cash_pb, cash, &reply), 0);
  ASSERT_EQ(call_bytes(kqi_get_credit_cash_pb, cash, &reply), 0);
  trade::api::GetEntrustableVolumeBySymbolReq volume;
  volume.set_symbol("SHSE.600000");
  ASSERT_EQ(call_bytes(kqi_get_entrustable_volume_by_symbol_pb, volume, &reply), 0);
  trade::api::OptionCombEntrustReq comb;
  comb.set_account_id("acc-Q");
  ASSERT_EQ(call_bytes(kqi_option_comb_entrust_pb, comb, &reply), 0);

  auto cash_sent = sent<trade::api::GetCreditCashReq>(fakes.credit.script, "GetCreditCash");
  ASSERT_EQ(cash_sent.size(), 2u);
  std::set<std::string> rids;
  for (const auto& r : cash_sent) {
    EXPECT_EQ(r.account_id(), "acc-A");
    // Every generated rid has this fixed length, whatever the caller put in the field.
    EXPECT_EQ(r.rid().size(), 36u);
    EXPECT_NE(r.rid(), "mine");
    rids.insert(r.rid());
    EXPECT_EQ(r.properties().at("call.sync"), "true");
    EXPECT_EQ(r.properties().at("call.timeout"), "5s");
  }
  // Two distinct entries in the set prove each send drew its own id instead of reusing one.
  EXPECT_EQ(rids.size(), 2u);
  auto volume_sent = sent<trade::api::GetEntrustableVolumeBySymbolReq>(fakes.query.script,
                                                                       "GetEntrustableVolumeBySymbol")[0];
  EXPECT_EQ(volume_sent.account_id(), "acc-A");
  EXPECT_EQ(volume_sent.rid().size(), 36u);
  // No call properties are added to this request, unlike the credit-cash requests above.
  EXPECT_TRUE(volume_sent.properties().empty());
  auto comb_sent = sent<trade::api::OptionCombEntrustReq>(fakes.option.script, "OptionCombEntrust")[0];
  // An account given in the request is kept rather than replaced by the default.
  EXPECT_EQ(comb_sent.account_id(), "acc-Q");
  EXPECT_TRUE(comb_sent.properties().empty());
  EXPECT_EQ(comb_sent.rid().size(), 36u);
}

// With two accounts and none named there is no single account to default to, so both forms of the
// IPO quota call fail with KQ_ERR_INVALID_ACCOUNT_ID. Bytes that do not parse fail with
// KQ_ERR_PARSE_MESSAGE, and none of these calls reaches a fake.
TEST_F(Broker, WithoutOneAccountOrAParsableRequestNothingIsSent) {
  use_accounts({"acc-A", "acc-B"});
  std::string reply;
  EXPECT_EQ(call_bytes(kqi_get_ipo_quota_pb, trade::api::GetIPOQuotaReq(), &reply), KQ_ERR_INVALID_ACCOUNT_ID);
  IPOQI* rows = nullptr;
  int count = -1;
  EXPECT_EQ(kqi_get_ipo_quota(nullptr, &rows, &count), KQ_ERR_INVALID_ACCOUNT_ID);
  // The count output keeps its -1, so a refused call writes nothing to its outputs.
  EXPECT_EQ(count, -1);
  void* out = nullptr;
  int len = 0;
  // Four bytes that do not parse as the request message. They are used for two different exports
  // to show each one parses before doing anything else.
  const std::string broken("\x0a\x05" "ab", 4);
  EXPECT_EQ(kqi_raw_func_pb(broken.data(), 4, &out, &len), KQ_ERR_PARSE_MESSAGE);
  EXPECT_EQ(kqi_get_option_combinable_pb(broken.data(), 4, &out, &len), KQ_ERR_PARSE_MESSAGE);
  // Zero recorded calls show the refusals happen before anything is sent.
  EXPECT_EQ(fakes.ipo.script.count("GetIPOQuota"), 0u);
  EXPECT_EQ(fakes.raw_func.script.count("RawFunc"), 0u);
}

// The record form inflates the broker's zlib data. Up to kRawFuncAnswerLimit bytes are returned,
// and one byte more is refused with KQ_ERR_PARSE_MESSAGE, as are data that is not zlib and a cut
// stream. A broker error code becomes the return value, and every failure leaves both outputs
// untouched.
TEST_F(Broker, RawFunctionAnswersUpToTheLimit) {
  const std::string exact(kq::kRawFuncAnswerLimit, 'r');
  const std::string over(kq::kRawFuncAnswerLimit + 1, 'r');
  // The explicit length keeps the embedded NUL and the text after it, so the result must be taken
  // by result_len and not as a C string.
  const std::string small("answer\0with nul", 15);
  // Each case pairs a scripted reply with the expected return code and inflated length. The cut
  // stream keeps only the first 50 bytes of a compressed 100000-byte text, and the refusal carries
  // a valid small answer with code 5 to show the code wins over the data.
  const struct {
    const char* name;
    trade::api::RawFuncRsp reply;
    int rc;
    size_t length;
  } cases[] = {
      {"small answer", raw_answer(zlib_of(small)), 0, small.size()},
      {"empty answer", raw_answer(zlib_of("")), 0, 0},
      {"exactly the limit", raw_answer(zlib_of(exact)), 0, exact.size()},
      {"one byte more", raw_answer(zlib_of(over)), KQ_ERR_PARSE_MESSAGE, 0},
      {"not zlib", raw_answer("plain text"), KQ_ERR_PARSE_MESSAGE, 0},
      {"cut stream", raw_answer(zlib_of(std::string(100000, 'x')).substr(0, 50)), KQ_ERR_PARSE_MESSAGE, 0},
      {"broker refusal", raw_answer(zlib_of(small), 5, "no such function"), 5, 0},
  };
  for (const auto& c : cases) {
    // push queues one reply per case, and it is used by the next call to RawFunc, so cases and
    // replies stay in step.
    fakes.raw_func.script.push("RawFunc", Response::ok(c.reply));
    char sentinel = 0;
    // The sentinel pointer and the -1 length make any write by a failing call visible.
    char* result = &sentinel;
    int result_len = -1;
    EXPECT_EQ(kqi_raw_func(nullptr, "f1", "a=1\r\n", &result, &result_len), c.rc) << c.name;
    if (c.rc == 0) {
      ASSERT_EQ(static_cast<size_t>(result_len), c.length) << c.name;
      // Content is compared only for the small and exact answers. The empty answer has only its
      // length of 0 to check.
      if (c.length == small.size()) {
        EXPECT_EQ(std::string(result, result_len), small);
      }
      if (c.length == exact.size()) {
        EXPECT_EQ(std::string(result, result_len), exact);
      }
    } else {
      // On failure result still points at the local sentinel, so no buffer was handed out.
      EXPECT_EQ(result, &sentinel) << c.name;
      EXPECT_EQ(result_len, -1) << c.name;
    }
  }
  // All cases send the same arguments, so the first recorded request stands for all of them.
  auto req = sent<trade::api::RawFuncReq>(fakes.raw_func.script, "RawFunc")[0];
  EXPECT_EQ(req.func_id(), "f1");
  EXPECT_EQ(req.func_args(), "a=1\r\n");
  EXPECT_EQ(req.account_id(), "acc-A");
  // call.sync=true is added to raw function requests as it is to credit-cash requests.
  EXPECT_EQ(req.properties().at("call.sync"), "true");
}

// The bytes form returns the broker's RawFuncRsp unchanged: still compressed, with its error code,
// and with return code 0.
TEST_F(Broker, RawFunctionBytesFormPassesTheReplyAsReceived) {
  auto answer = raw_answer(zlib_of("x"), 7, "refused");
  fakes.raw_func.script.push("RawFunc", Response::ok(answer));
  std::string reply;
  // Returns 0 although the reply carries code 7. The record form, by contrast, returns the
  // broker's code.
  ASSERT_EQ(call_bytes(kqi_raw_func_pb, trade::api::RawFuncReq(), &reply), 0);
  trade::api::RawFuncRsp got;
  ASSERT_TRUE(got.ParseFromString(reply));
  EXPECT_EQ(got.data(), answer.data());
  EXPECT_EQ(got.error().code(), 7);
}

// The broker's error code becomes the return value. Its info goes into msg, cut to fit, and the
// amount output changes only on success. The debt number and repay type travel both as fields and
// as the debtsno and bond_fee_only properties.
TEST_F(Broker, RepaymentReportsTheBrokersVerdict) {
  trade::api::RepayCashDirectlyRsp refused;
  refused.mutable_error()->set_code(1);
  refused.mutable_error()->set_info(std::string(100, 'e'));
  trade::api::RepayCashDirectlyRsp paid;
  paid.set_actual_repay_amount(88.5);
  // Four replies are queued in call order: two refusals for the first two calls and two payments
  // for the last two.
  fakes.credit.script.push("RepayCashDirectly", Response::ok(refused));
  fakes.credit.script.push("RepayCashDirectly", Response::ok(refused));
  fakes.credit.script.push("RepayCashDirectly", Response::ok(paid));
  fakes.credit.script.push("RepayCashDirectly", Response::ok(paid));

  char msg[32];
  // Filling msg with 'z' first makes both a missing terminator and an over-long copy show in the
  // comparison.
  std::memset(msg, 'z', sizeof msg);
  double amount = -1;
  EXPECT_EQ(kqi_repay_cash_directly(nullptr, 100.0, 2, nullptr, 0, &amount, msg, sizeof msg), 1);
  // The 100-character info is cut to 31 characters plus the terminator in the 32-byte buffer.
  EXPECT_EQ(std::string(msg), std::string(31, 'e'));
  EXPECT_EQ(amount, -1);
  // With no message buffer and size 0, the refusal still returns the broker's code.
  EXPECT_EQ(kqi_repay_cash_directly(nullptr, 100.0, 2, nullptr, 0, &amount, nullptr, 0), 1);
  EXPECT_EQ(kqi_repay_cash_directly("acc-A", 50.0, 1, "D-7", 3, &amount, msg, sizeof msg), 0);
  EXPECT_EQ(amount, 88.5);
  // A null amount output is accepted on success.
  EXPECT_EQ(kqi_repay_cash_directly(nullptr, 1.0, 0, nullptr, 0, nullptr, nullptr, 0), 0);

  auto reqs = sent<trade::api::RepayCashDirectlyReq>(fakes.credit.script, "RepayCashDirectly");
  ASSERT_EQ(reqs.size(), 4u);
  // With no debt number given, the debtsno property is left out entirely rather than set to an
  // empty text.
  EXPECT_EQ(reqs[0].properties().count("debtsno"), 0u);
  EXPECT_EQ(reqs[0].debtsno(), "");
  // Repay type 0 appears as the text "0". In the third request, type 3 becomes "3".
  EXPECT_EQ(reqs[0].properties().at("bond_fee_only"), "0");
  EXPECT_EQ(reqs[0].amount(), 100.0);
  EXPECT_EQ(reqs[0].position_src(), 2);
  EXPECT_EQ(reqs[2].properties().at("debtsno"), "D-7");
  EXPECT_EQ(reqs[2].debtsno(), "D-7");
  EXPECT_EQ(reqs[2].properties().at("bond_fee_only"), "3");
  EXPECT_EQ(reqs[2].repay_type(), 3);
  EXPECT_EQ(reqs[2].properties().at("call.sync"), "true");
}

// Credit and IPO rows become records in the reply's order, and an empty reply gives a count of 0.
// The record form of the IPO quota takes its rows, while the bytes form still carries the
// top-level quota. Date texts become yyyymmdd integers, empty or null dates become 0, and a null
// output record is refused.
TEST_F(Broker, CreditAndIpoRowsBecomeRecordsInOrder) {
  trade::api::GetCreditContractsRsp contracts;
  for (const char* s : {"A", "B", "C"}) contracts.add_data()->set_symbol(s);
  fakes.credit.script.set_default("GetCreditContracts", Response::ok(contracts));
  fakes.credit.script.set_default("GetCollateralInstruments", Response::ok(trade::api::GetCollateralInstrumentsRsp()));
  trade::api::GetIPOQuotaRsp quota;
  // The value 999 appears only in the top-level field, which lets the bytes-form check below tell
  // it apart from the rows.
  set_top_level_quota(quota, 999);
  quota.add_data()->set_exchange("SHSE");
  quota.add_data()->set_exchange("SZSE");
  fakes.ipo.script.set_default("GetIPOQuota", Response::ok(quota));
  fakes.ipo.script.set_default("GetIPOMatchNumber", Response::ok(trade::api::GetIPOMatchNumberRsp()));
  fakes.ipo.script.set_default("GetIPOLotInfo", Response::ok(trade::api::GetIPOLotInfoRsp()));
  trade::api::GetCreditCashRsp cash;
  cash.set_account_id("acc-A");
  fakes.credit.script.set_default("GetCreditCash", Response::ok(cash));

  CreditContract* cc = nullptr;
  int n = 0;
  // The first argument, 4, is the position source that the request is checked for below.
  ASSERT_EQ(kqi_get_credit_contracts(4, nullptr, &cc, &n), 0);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(cc[2].symbol, "C");
  EXPECT_EQ(sent<trade::api::GetCreditContractsReq>(fakes.credit.script, "GetCreditContracts")[0].position_src(), 4);
  CollateralInstrument* ci = nullptr;
  // Starting n at -1 proves the zero count was actually written for an empty reply.
  n = -1;
  ASSERT_EQ(kqi_get_collateral_instruments("acc-A", &ci, &n), 0);
  EXPECT_EQ(n, 0);

  IPOQI* q = nullptr;
  ASSERT_EQ(kqi_get_ipo_quota(nullptr, &q, &n), 0);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(q[1].exchange, "SZSE");
  std::string reply;
  ASSERT_EQ(call_bytes(kqi_get_ipo_quota_pb, trade::api::GetIPOQuotaReq(), &reply), 0);
  trade::api::GetIPOQuotaRsp whole;
  ASSERT_TRUE(whole.ParseFromString(reply));
  EXPECT_EQ(top_level_quota(whole), 999);

  IPOMatchNumber* m = nullptr;
  // An end date without zero padding, "2024-3-8", still becomes 20240308, just as "2024-03-01"
  // becomes 20240301.
  ASSERT_EQ(kqi_get_ipo_match_number("2024-03-01", "2024-3-8", nullptr, &m, &n), 0);
  IPOLotInfo* l = nullptr;
  // An empty start date and a null end date both become 0 in the request.
  ASSERT_EQ(kqi_get_ipo_lot_info("", nullptr, nullptr, &l, &n), 0);
  auto match = sent<trade::api::GetIPOMatchNumberReq>(fakes.ipo.script, "GetIPOMatchNumber")[0];
  EXPECT_EQ(match.start_date(), 20240301);
  EXPECT_EQ(match.end_date(), 20240308);
  auto lot = sent<trade::api::GetIPOLotInfoReq>(fakes.ipo.script, "GetIPOLotInfo")[0];
  EXPECT_EQ(lot.start_date(), 0);
  EXPECT_EQ(lot.end_date(), 0);

  CreditCash record;
  ASSERT_EQ(kqi_get_credit_cash(nullptr, &record), 0);
  // A null output record is refused with KQ_ERR_INVALID_PARAMETER instead of being written
  // through.
  EXPECT_EQ(kqi_get_credit_cash(nullptr, nullptr), KQ_ERR_INVALID_PARAMETER);
}

TEST_F(Broker, BacktestAnswersVolumeAndEmptyOptions) {
  cfg->mode = kq::kModeBacktest;
  // The reply starts as "x" so that the option call is seen to empty it.
  std::string reply = "x";
  {
    kqtest::BacktestStandIn none;  // in place of the engine linked into this test
    ASSERT_EQ(call_bytes(kqi_option_sep_entrust_pb, trade::api::OptionSepEntrustReq(), &reply), 0);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(
        call_bytes(kqi_get_entrustable_volume_by_symbol_pb, trade::api::GetEntrustableVolumeBySymbolReq(), &reply),
        KQ_ERR_MODE_NOT_SUPPORT);
  }
  // Answers 700 for SHSE.600000 and 0 for any other symbol, so the 700 checked below can only come
  // from this engine.
  struct Engine : kqtest::BacktestStandIn {
    int get_entrustable_volume(const trade::api::GetEntrustableVolumeBySymbolReq& req,
                               trade::api::GetEntrustableVolumeBySymbolRsp& rsp) override {
      rsp.set_max_entrustable_volume(req.symbol() == "SHSE.600000" ? 700 : 0);
      return 0;
    }
  } engine;
  trade::api::GetEntrustableVolumeBySymbolReq req;
  req.set_symbol("SHSE.600000");
  ASSERT_EQ(call_bytes(kqi_get_entrustable_volume_by_symbol_pb, req, &reply), 0);
  trade::api::GetEntrustableVolumeBySymbolRsp rsp;
  ASSERT_TRUE(rsp.ParseFromString(reply));
  EXPECT_EQ(rsp.max_entrustable_volume(), 700);
  // Neither backtest call went to the query or option fakes.
  EXPECT_EQ(fakes.query.script.count("GetEntrustableVolumeBySymbol"), 0u);
  EXPECT_EQ(fakes.option.script.count("OptionSepEntrust"), 0u);
}

}  // namespace
