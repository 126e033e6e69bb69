// What no trading request may carry, refused with 1027 where it enters,
// before anything is sent:
// - text that is not UTF-8: protobuf will not serialise it (an error line on
//   stderr for every message, then a call that fails with no explanation);
// - numbers no request can mean: a price, amount or volume that is not a
//   finite number (NaN travels as a valid double and means nothing to a
//   broker), or a quantity below 0.
// Business limits (lots, price bands, the sign of a price, what a zero
// means) stay the platform's to judge. Requests parsed from bytes need no
// text check: protobuf refuses such text when it parses them.
#pragma once

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "account.pb.h"
#include "trade.credit.service.pb.h"
#include "trade.option.service.pb.h"
#include "trade.query.service.pb.h"

namespace kq {

// Whether `text` can travel in a text field of a request; NULL counts as
// empty.
bool is_request_text(const char* text) noexcept;
bool is_request_text(std::string_view text) noexcept;

// 0, or 1027 when one of the texts cannot travel.
int check_request_texts(std::initializer_list<const char*> texts) noexcept;

// ---------------------------------------------------------------------------
// The numbers of the requests

enum class NumberRule : unsigned char {
  kPrice,     // any finite value: zero and below are the platform's to judge
              // (market orders carry 0, some futures trade below zero)
  kQuantity,  // a volume or an amount: finite and not below 0 (what 0 means,
              // "all" or "nothing", is the platform's)
};

template <class M>
struct NumberField {
  const char* name;
  NumberRule rule;
  double (*read)(const M&);
};

// The number fields of a request message. A message without a list here
// carries no number a caller sets (account queries, dates, enum codes).
template <class M>
struct RequestNumbers {
  static constexpr std::array<NumberField<M>, 0> fields{};
};

// The message whose items (`data`) carry the numbers of a batch.
template <class M>
struct RequestItems {
  using Item = void;
};
template <>
struct RequestItems<core::api::Orders> {
  using Item = core::api::Order;
};
template <>
struct RequestItems<core::api::AlgoOrders> {
  using Item = core::api::AlgoOrder;
};

#define KQ_NUMBER_FIELD(M, field, rule) \
  NumberField<M> { #field, NumberRule::rule, [](const M& m) { return static_cast<double>(m.field()); } }

// The fields an order and an algo order share.
#define KQ_ORDER_NUMBER_FIELDS(M)               \
  KQ_NUMBER_FIELD(M, price, kPrice),            \
  KQ_NUMBER_FIELD(M, stop_price, kPrice),       \
  KQ_NUMBER_FIELD(M, volume, kQuantity),        \
  KQ_NUMBER_FIELD(M, value, kQuantity),         \
  KQ_NUMBER_FIELD(M, percent, kQuantity),       \
  KQ_NUMBER_FIELD(M, target_volume, kQuantity), \
  KQ_NUMBER_FIELD(M, target_value, kQuantity),  \
  KQ_NUMBER_FIELD(M, target_percent, kQuantity)

// The one list of the numbers a caller puts into a trading request, in every
// form (records and plain arguments are converted to these messages; bytes
// are parsed into them). The quote volumes of a market-making order are not
// here: a side with no volume (zero or less) is an absent side that the
// completion fills in. A smart re-order is checked as the order it places.
template <>
struct RequestNumbers<core::api::Order> {
  using M = core::api::Order;
  static constexpr std::array<NumberField<M>, 11> fields{{
      KQ_ORDER_NUMBER_FIELDS(M),
      KQ_NUMBER_FIELD(M, buy_price, kPrice),
      KQ_NUMBER_FIELD(M, sell_price, kPrice),
      KQ_NUMBER_FIELD(M, float_br, kPrice),
  }};
};
template <>
struct RequestNumbers<core::api::AlgoOrder> {
  using M = core::api::AlgoOrder;
  static constexpr std::array<NumberField<M>, 8> fields{{KQ_ORDER_NUMBER_FIELDS(M)}};
};
template <>
struct RequestNumbers<trade::api::RepayCashDirectlyReq> {
  using M = trade::api::RepayCashDirectlyReq;
  static constexpr std::array<NumberField<M>, 1> fields{{KQ_NUMBER_FIELD(M, amount, kQuantity)}};
};
template <>
struct RequestNumbers<trade::api::GetEntrustableVolumeBySymbolReq> {
  using M = trade::api::GetEntrustableVolumeBySymbolReq;
  static constexpr std::array<NumberField<M>, 1> fields{{KQ_NUMBER_FIELD(M, price, kPrice)}};
};
template <>
struct RequestNumbers<trade::api::OptionCombEntrustReq> {
  using M = trade::api::OptionCombEntrustReq;
  static constexpr std::array<NumberField<M>, 1> fields{{KQ_NUMBER_FIELD(M, volume, kQuantity)}};
};
template <>
struct RequestNumbers<trade::api::OptionSepEntrustReq> {
  using M = trade::api::OptionSepEntrustReq;
  static constexpr std::array<NumberField<M>, 1> fields{{KQ_NUMBER_FIELD(M, volume, kQuantity)}};
};

#undef KQ_ORDER_NUMBER_FIELDS
#undef KQ_NUMBER_FIELD

// Sets the extended message that names the refused field (`item`: its
// place in a batch, from 1; 0 outside a batch) and returns 1027.
int refuse_request_number(const std::string& message, const char* field, int item, double value,
                          NumberRule rule) noexcept;

template <class M>
int check_item_numbers(const M& message, int item) noexcept {
  for (const auto& f : RequestNumbers<M>::fields) {
    const double v = f.read(message);
    if (!std::isfinite(v) || (f.rule == NumberRule::kQuantity && v < 0))
      return refuse_request_number(M::descriptor()->full_name(), f.name, item, v, f.rule);
  }
  return 0;
}

// 0, or 1027 with an extended message naming the field, for a request (or
// any item of a batch) with a number of the list above that breaks its
// rule.
template <class M>
int check_request_numbers(const M& request) noexcept {
  using Item = typename RequestItems<M>::Item;
  if constexpr (std::is_void_v<Item>) {
    return check_item_numbers(request, 0);
  } else {
    int item = 0;
    for (const Item& i : request.data())
      if (int rc = check_item_numbers(i, ++item)) return rc;
    return 0;
  }
}

}  // namespace kq
