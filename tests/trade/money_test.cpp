// The prices, amounts and volumes a caller hands the trading functions, in
// every form (records, plain arguments, messages, bytes, Strategy): a
// number that is not finite, or a quantity below 0, is refused with 1027
// and an extended message naming the field, and nothing reaches the
// platform. What only the platform can judge (a price of 0 or less, an
// amount or volume of 0) still goes.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kqstrategy.h"
#include "records/converters.h"
#include "trade_fixture.h"

namespace {

using google::protobuf::FieldDescriptor;
using kqtest::call_bytes;

// NaN, +infinity and -infinity are the three non-finite doubles. bad_values builds every list of
// refused values from them, plus -1.0.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A price may be any finite number; a quantity also not below 0. An
// integer quantity can only be wrong by its sign.
enum class Kind { Price, Quantity, IntQuantity };

// Gives the values every row of that kind must be refused for. A price gets only the non-finite
// values, because any finite price, even a negative one, is left to the platform. A double
// quantity adds -1.0. An integer quantity gets only -1.0, because `with` casts to an integer type,
// and converting NaN or infinity to an integer is undefined in C++.
std::vector<double> bad_values(Kind kind) {
  switch (kind) {
    case Kind::Price: return {kNaN, kInf, -kInf};
    case Kind::Quantity: return {kNaN, kInf, -kInf, -1.0};
    case Kind::IntQuantity: return {-1.0};
  }
  // Reached only for a value outside the three enumerators; it keeps control from falling off the
  // end of a non-void function.
  return {};
}

// `m` with `field` (a double, int64 or int32 field) set to `v`.
template <class M>
M with(M m, const char* field, double v) {
  // Precondition: `field` must name a field of M, because the descriptor is used below without a
  // null check.
  const FieldDescriptor* f = M::descriptor()->FindFieldByName(field);
  const auto* r = M::GetReflection();
  // The field's C++ type picks the setter. For integer fields the cast truncates toward zero, so
  // -1.0 becomes -1, and `with(good_order(), "order_type", 2)` stores 2. A field of any other type
  // is returned unchanged.
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) r->SetDouble(&m, f, v);
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_INT64) r->SetInt64(&m, f, static_cast<int64_t>(v));
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_INT32) r->SetInt32(&m, f, static_cast<int32_t>(v));
  return m;
}

// This order passes every client-side check. Each row alters exactly one field of a copy, so a
// refusal can be laid on that one field.
core::api::Order good_order() {
  core::api::Order o;
  o.set_symbol("SHSE.600000");
  o.set_side(1);
  o.set_order_type(1);
  o.set_price(10.0);
  o.set_volume(100);
  return o;
}

// This is the algo-order counterpart of good_order, with the same symbol, price and volume, and it
// is used the same way.
core::api::AlgoOrder good_algo_order() {
  core::api::AlgoOrder a;
  a.set_symbol("SHSE.600000");
  a.set_price(10.0);
  a.set_volume(100);
  return a;
}

// The code a Strategy method reports through the order it returns.
template <class R>
int code_of(const R& r) {
  // An order with any status other than 8 counts as 0. A status-8 order counts as 1027 only if its
  // detail text equals the text kqi_strerror gives for KQ_ERR_INVALID_PARAMETER. Otherwise it
  // counts as -1, so a rejection for some other reason fails the EXPECT_EQ against 1027.
  if (r.status != 8) return 0;
  return std::string(r.ord_rej_reason_detail) == kqi_strerror(KQ_ERR_INVALID_PARAMETER) ? KQ_ERR_INVALID_PARAMETER
                                                                                       : -1;
}
template <class R>
int code_of(DataArray<R>* a) {
  // The status is read before release() frees the array, so the result never comes from freed
  // memory.
  const int rc = a->status();
  a->release();
  return rc;
}

// Each row pairs one call path with one number field. `call` and `field` feed the trace, and
// `field` must also appear in the extended message.
struct Row {
  std::string call;   // the function and its form
  std::string field;  // what the extended message must name
  Kind kind;
  std::function<int(double)> send;  // the call with the value in that field
};

class Money : public kqtest::TradePlatform {
 protected:
  // The base SetUp runs first, so the fakes exist before they are told to answer empty.
  void SetUp() override {
    TradePlatform::SetUp();
    fakes.answer_empty();
  }

  // Every function and form with each of its number fields.
  std::vector<Row> rows() {
    // The list is rebuilt on every call. Lambdas capture `name` by value because `f` and its
    // string do not outlive the iteration.
    std::vector<Row> out;
    struct Field {
      const char* name;
      Kind kind;
      bool in_record;  // the C records do not hold the quote fields
    };
    // The quote fields are marked false, so they get only the kqi_place_order_pb row. The record
    // and both algo forms are skipped for them.
    const Field order_fields[] = {
        {"price", Kind::Price, true},          {"stop_price", Kind::Price, true},
        {"volume", Kind::IntQuantity, true},   {"value", Kind::Quantity, true},
        {"percent", Kind::Quantity, true},     {"target_volume", Kind::IntQuantity, true},
        {"target_value", Kind::Quantity, true}, {"target_percent", Kind::Quantity, true},
        {"buy_price", Kind::Price, false},     {"sell_price", Kind::Price, false},
        {"float_br", Kind::Price, false},
    };
    for (const Field& f : order_fields) {
      const std::string name = f.name;
      // The list holds a good order ahead of the bad one. Expecting no fake call at all means one
      // bad order stops the whole list, including the good order before it.
      out.push_back({"kqi_place_order_pb", name, f.kind, [name](double v) {
                       core::api::Orders list;
                       *list.add_data() = good_order();
                       *list.add_data() = with(good_order(), name.c_str(), v);
                       return call_bytes(kqi_place_order_pb, list, nullptr);
                     }});
      if (!f.in_record) continue;
      out.push_back({"kqi_place_order", name, f.kind, [name](double v) {
                       Order record;
                       // The message goes through copy_msg_to_order, so the C record carries the
                       // same bad value. The converter's return code is not checked.
                       kq::copy_msg_to_order(with(good_order(), name.c_str(), v), record);
                       Order* rows = nullptr;
                       int n = 0;
                       return kqi_place_order(&record, 1, 0, &rows, &n);
                     }});
      out.push_back({"kqi_place_algo_orders_pb", name, f.kind, [name](double v) {
                       core::api::AlgoOrders basket;
                       *basket.add_data() = with(good_algo_order(), name.c_str(), v);
                       return call_bytes(kqi_place_algo_orders_pb, basket, nullptr);
                     }});
      out.push_back({"kqi_algo_order_batch_pb", name, f.kind, [name](double v) {
                       core::api::AlgoOrders basket;
                       *basket.add_data() = with(good_algo_order(), name.c_str(), v);
                       const std::string bytes = basket.SerializeAsString();
                       void* reply = nullptr;
                       int len = 0;
                       // `reply` and `len` are out parameters that are never read; only the return
                       // code is judged.
                       return kqi_algo_order_batch_pb(bytes.data(), static_cast<int>(bytes.size()), "twap", "a&1",
                                                      &reply, &len);
                     }});
      out.push_back({"kqi_place_algo_orders", name, f.kind, [name](double v) {
                       AlgoOrder record;
                       kq::copy_msg_to_algo_order(with(good_algo_order(), name.c_str(), v), record);
                       AlgoOrder* rows = nullptr;
                       int n = 0;
                       return kqi_place_algo_orders(&record, 1, &rows, &n);
                     }});
    }

    // The broker-side services.
    out.push_back({"kqi_repay_cash_directly", "amount", Kind::Quantity, [](double v) {
                     // `repaid` starts at -1 and `text` is a 32-byte buffer, both as out
                     // parameters. Only the return code matters for these rows.
                     double repaid = -1;
                     char text[32] = "";
                     return kqi_repay_cash_directly("acc-A", v, 1, "d-1", 0, &repaid, text, sizeof text);
                   }});
    out.push_back({"kqi_repay_cash_directly_pb", "amount", Kind::Quantity, [](double v) {
                     return call_bytes(kqi_repay_cash_directly_pb,
                                       with(trade::api::RepayCashDirectlyReq(), "amount", v), nullptr);
                   }});
    out.push_back({"kqi_get_entrustable_volume_by_symbol_pb", "price", Kind::Price, [](double v) {
                     return call_bytes(kqi_get_entrustable_volume_by_symbol_pb,
                                       with(trade::api::GetEntrustableVolumeBySymbolReq(), "price", v), nullptr);
                   }});
    out.push_back({"kqi_option_comb_entrust_pb", "volume", Kind::IntQuantity, [](double v) {
                     return call_bytes(kqi_option_comb_entrust_pb, with(trade::api::OptionCombEntrustReq(), "volume", v),
                                       nullptr);
                   }});
    out.push_back({"kqi_option_sep_entrust_pb", "volume", Kind::IntQuantity, [](double v) {
                     return call_bytes(kqi_option_sep_entrust_pb, with(trade::api::OptionSepEntrustReq(), "volume", v),
                                       nullptr);
                   }});
    // The same call appears twice, once with a bad price and a sound volume, and once the other
    // way round (next row), so each refusal can be laid on its own argument.
    out.push_back({"kqi_smart_reorder", "price", Kind::Price, [](double v) {
                     return kqi_smart_reorder("SHSE.600000", v, 100, 1, 1, 1, 3, 5, 60, 5, "acc-A");
                   }});
    out.push_back({"kqi_smart_reorder", "volume", Kind::IntQuantity, [](double v) {
                     return kqi_smart_reorder("SHSE.600000", 10.0, static_cast<int>(v), 1, 1, 1, 3, 5, 60, 5, "acc-A");
                   }});

    // Strategy, over the C functions and the trading layer's messages.
    Strategy* s = &cxx;
    // The "Strategy::" prefix keeps these trace names apart from the C-function rows. `out` is
    // captured by reference, which holds only while rows() runs.
    const auto add = [&](const char* call, const char* field, Kind kind, std::function<int(double)> send) {
      out.push_back({std::string("Strategy::") + call, field, kind, std::move(send)});
    };
    const char* sym = "SHSE.600000";
    // This casts to int as the Strategy signatures take it; -1.0 becomes -1.
    const auto vol = [](double v) { return static_cast<int>(v); };
    // `[=]` copies `s` and `sym` into each lambda. `s` points at the fixture's `cxx`, so the rows
    // are only valid while the fixture lives.
    add("order_volume", "volume", Kind::IntQuantity,
        [=](double v) { return code_of(s->order_volume(sym, vol(v), 1, 1, 1, 10.0)); });
    add("order_volume", "price", Kind::Price, [=](double v) { return code_of(s->order_volume(sym, 100, 1, 1, 1, v)); });
    add("order_value", "value", Kind::Quantity, [=](double v) { return code_of(s->order_value(sym, v, 1, 1, 1, 10.0)); });
    add("order_percent", "percent", Kind::Quantity,
        [=](double v) { return code_of(s->order_percent(sym, v, 1, 1, 1, 10.0)); });
    add("order_target_volume", "target_volume", Kind::IntQuantity,
        [=](double v) { return code_of(s->order_target_volume(sym, vol(v), 1, 1, 10.0)); });
    add("order_target_value", "target_value", Kind::Quantity,
        [=](double v) { return code_of(s->order_target_value(sym, v, 1, 1, 10.0)); });
    add("order_target_percent", "target_percent", Kind::Quantity,
        [=](double v) { return code_of(s->order_target_percent(sym, v, 1, 1, 10.0)); });
    add("place_order", "stop_price", Kind::Price,
        [=](double v) { return code_of(s->place_order(sym, 100, 1, 1, 1, 10.0, 0, 0, v, 0)); });
    add("order_after_hour", "price", Kind::Price, [=](double v) { return code_of(s->order_after_hour(sym, 100, 1, v)); });
    // `{}` zero-fills the request, and only symbol, volume and price are set. "SHSE.600000" needs
    // 12 bytes with its terminator.
    add("order_batch", "price", Kind::Price, [=](double v) {
      OrderRequest r{};
      std::strcpy(r.symbol, sym);
      r.volume = 100;
      r.price = v;
      return code_of(s->order_batch(&r, 1));
    });
    add("order_batch", "volume", Kind::IntQuantity, [=](double v) {
      OrderRequest r{};
      std::strcpy(r.symbol, sym);
      r.volume = static_cast<long long>(v);
      return code_of(s->order_batch(&r, 1));
    });
    add("algo_order", "price", Kind::Price,
        [=](double v) { return code_of(s->algo_order(sym, 100, 1, 1, 1, v, "p", "twap", "")); });
    add("algo_order", "volume", Kind::IntQuantity,
        [=](double v) { return code_of(s->algo_order(sym, vol(v), 1, 1, 1, 10.0, "p", "twap", "")); });
    add("algo_order_batch", "price", Kind::Price, [=](double v) {
      AlgoOrderRequest r{};
      std::strcpy(r.symbol, sym);
      r.volume = 100;
      r.price = v;
      return code_of(s->algo_order_batch(&r, 1, "p", "twap", ""));
    });
    // smart_reorder returns an int code, not an order, so its result is compared as it stands
    // without code_of.
    add("smart_reorder", "price", Kind::Price, [=](double v) {
      SmartReorderParameter p{};
      std::strcpy(p.symbol, sym);
      p.price = v;
      p.volume = 100;
      p.side = p.order_type = p.position_effect = 1;
      p.repeat_n = 3;
      p.max_price_offset = 5;
      p.time_out = 60;
      p.time_wait = 5;
      return s->smart_reorder(p);
    });
    add("credit_buying_on_margin", "price", Kind::Price,
        [=](double v) { return code_of(s->credit_buying_on_margin(1, sym, 100, v)); });
    add("credit_short_selling", "volume", Kind::IntQuantity,
        [=](double v) { return code_of(s->credit_short_selling(1, sym, vol(v), 10.0)); });
    add("credit_repay_share_by_buying_share_on_debt", "price", Kind::Price,
        [=](double v) { return code_of(s->credit_repay_share_by_buying_share_on_debt(1, sym, 100, v, "d-1")); });
    add("credit_repay_cash_by_selling_share_on_debt", "volume", Kind::IntQuantity, [=](double v) {
      return code_of(s->credit_repay_cash_by_selling_share_on_debt(1, sym, vol(v), 10.0, "d-1", 1));
    });
    // The credit repayment calls here also return a plain int code.
    add("credit_repay_cash_directly", "amount", Kind::Quantity,
        [=](double v) { return s->credit_repay_cash_directly(1, v); });
    add("credit_repay_cash_directly_ex", "amount", Kind::Quantity,
        [=](double v) { return s->credit_repay_cash_directly_ex(1, v, "d-1", 1); });
    add("ipo_buy", "price", Kind::Price, [=](double v) { return code_of(s->ipo_buy(sym, 100, v)); });
    add("ipo_buy", "volume", Kind::IntQuantity, [=](double v) { return code_of(s->ipo_buy(sym, vol(v), 10.0)); });
    add("bond_convertible_call", "price", Kind::Price,
        [=](double v) { return code_of(s->bond_convertible_call(sym, 100, v)); });
    add("option_covered_open", "price", Kind::Price,
        [=](double v) { return code_of(s->option_covered_open(sym, 100, 1, v)); });
    add("option_exercise", "volume", Kind::IntQuantity,
        [=](double v) { return code_of(s->option_exercise(sym, vol(v))); });
    // `volume` is an out parameter preset to -1; only the returned code is checked.
    add("option_preorder_valid_volume", "price", Kind::Price, [=](double v) {
      OptionPreorderValidVolumeRequest r{};
      std::strcpy(r.symbol, sym);
      r.price = v;
      r.side = 1;
      int volume = -1;
      return s->option_preorder_valid_volume(r, volume);
    });
    return out;
  }

  // Each bad value of each row: 1027, the field named, nothing sent.
  void expect_all_refused() {
    // `before` is taken for each value, so each send is judged on its own. The field check is a
    // substring search in the extended message; for example, "price" is also found inside
    // "stop_price".
    for (const Row& row : rows()) {
      for (double v : bad_values(row.kind)) {
        // The trace shows the value through std::to_string, so -1.0 reads as -1.000000.
        SCOPED_TRACE(row.call + " with " + row.field + " = " + std::to_string(v));
        const size_t before = fakes.calls();
        EXPECT_EQ(row.send(v), KQ_ERR_INVALID_PARAMETER);
        EXPECT_NE(std::string(kqi_get_ext_errormsg()).find(row.field), std::string::npos) << kqi_get_ext_errormsg();
        EXPECT_EQ(fakes.calls(), before);
      }
    }
  }

  // This is the Strategy instance every "Strategy::" row calls through the pointer `s`.
  Strategy cxx;
};

TEST_F(Money, NumbersNoRequestCanMeanAreRefusedInEveryFormBeforeAnythingIsSent) { expect_all_refused(); }

// The same check in a backtest: nothing goes to the backtest service, and
// the options functions, which answer an empty reply there, refuse too.
TEST_F(Money, TheCheckIsTheSameInABacktest) {
  // The mode is switched before the rows are built and sent, so every row runs in backtest mode.
  cfg->mode = kq::kModeBacktest;
  expect_all_refused();
}

// What the platform judges still goes, each to its service: prices of 0 or
// less, zero amounts and volumes, an absent quote side.
TEST_F(Money, WhatThePlatformJudgesStillGoes) {
  // Each case must return 0 and reach exactly one fake service, the opposite of the refused rows.
  struct Kept {
    const char* what;
    std::function<int()> send;
  } kept[] = {
      {"negative limit price",
       [] {
         core::api::Orders list;
         *list.add_data() = with(good_order(), "price", -5.0);
         return call_bytes(kqi_place_order_pb, list, nullptr);
       }},
      {"market order without a price",
       [] {
         // Two nested `with` calls set price 0 and then order_type 2 on the same copy.
         core::api::Orders list;
         *list.add_data() = with(with(good_order(), "price", 0), "order_type", 2);
         return call_bytes(kqi_place_order_pb, list, nullptr);
       }},
      {"absent sell side of a quote",
       [] {
         core::api::Orders list;
         *list.add_data() = with(good_order(), "sell_volume", -1);
         return call_bytes(kqi_place_order_pb, list, nullptr);
       }},
      {"algo order at a negative price",
       [] {
         core::api::AlgoOrders basket;
         *basket.add_data() = with(good_algo_order(), "price", -1.0);
         return call_bytes(kqi_place_algo_orders_pb, basket, nullptr);
       }},
      {"repayment of 0",
       [] {
         double repaid = -1;
         // A null text buffer with size 0 and a null optional id must still be accepted for an
         // amount of 0.
         return kqi_repay_cash_directly("acc-A", 0.0, 1, nullptr, 0, &repaid, nullptr, 0);
       }},
      {"entrustable volume at a negative price",
       [] {
         return call_bytes(kqi_get_entrustable_volume_by_symbol_pb,
                           with(trade::api::GetEntrustableVolumeBySymbolReq(), "price", -0.5), nullptr);
       }},
      {"option combination of volume 0",
       [] { return call_bytes(kqi_option_comb_entrust_pb, trade::api::OptionCombEntrustReq(), nullptr); }},
  };
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.what);
    const size_t before = fakes.calls();
    // The extended message is streamed only to explain a failure.
    EXPECT_EQ(k.send(), 0) << kqi_get_ext_errormsg();
    // Exactly one call is expected, so neither a refusal (no call) nor a retry (two calls) passes.
    EXPECT_EQ(fakes.calls(), before + 1);
  }
}

// Before kqi_init, and after kqi_stop, a repayment of NaN is refused the
// same way: the check needs no platform.
TEST(MoneyWithoutAPlatform, RepaymentOfNaNIsRefusedBeforeInitAndAfterStop) {
  // The -1 sentinel in `repaid` shows that a refused call writes nothing to its out parameter.
  double repaid = -1;
  EXPECT_EQ(kqi_repay_cash_directly("acc-A", kNaN, 1, nullptr, 0, &repaid, nullptr, 0), KQ_ERR_INVALID_PARAMETER);
  EXPECT_NE(std::string(kqi_get_ext_errormsg()).find("amount"), std::string::npos);
  EXPECT_EQ(repaid, -1);
  // kqi_stop runs with no platform started, and the second refusal still returns 1027 with
  // `repaid` untouched.
  kqi_stop();
  EXPECT_EQ(kqi_repay_cash_directly("acc-A", -kInf, 1, nullptr, 0, &repaid, nullptr, 0), KQ_ERR_INVALID_PARAMETER);
  EXPECT_EQ(repaid, -1);
}

}  // namespace
