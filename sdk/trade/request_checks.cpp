#include "trade/request_checks.h"

#include <google/protobuf/stubs/common.h>

#include <climits>
#include <cmath>

#include "core/errors.h"

namespace kq {

namespace {

bool finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// The fields an order and an algo order share.
template <class O>
bool usable_common_numbers(const O& o) {
  return finite({o.price(), o.stop_price(), o.value(), o.percent(), o.target_value(), o.target_percent()}) &&
         o.volume() >= 0 && o.target_volume() >= 0;
}

}  // namespace

bool is_request_text(std::string_view text) noexcept {
  if (text.size() > static_cast<size_t>(INT_MAX)) return false;  // no message holds it
  // protobuf's own test, the one its serialiser applies.
  return google::protobuf::internal::IsStructurallyValidUTF8(text.data(), static_cast<int>(text.size()));
}

bool is_request_text(const char* text) noexcept { return !text || is_request_text(std::string_view(text)); }

int check_request_texts(std::initializer_list<const char*> texts) noexcept {
  for (const char* t : texts)
    if (!is_request_text(t)) return ERR_INVALID_PARAMETER;
  return 0;
}

int check_order_numbers(const core::api::Orders& orders) noexcept {
  for (const auto& o : orders.data())
    if (!usable_common_numbers(o) || !finite({o.buy_price(), o.sell_price(), o.float_br()}))
      return ERR_INVALID_PARAMETER;
  return 0;
}

int check_algo_order_numbers(const core::api::AlgoOrders& orders) noexcept {
  for (const auto& o : orders.data())
    if (!usable_common_numbers(o)) return ERR_INVALID_PARAMETER;
  return 0;
}

}  // namespace kq
