// What no trading request may carry, refused with 1027 where it enters,
// before anything is sent:
// - text that is not UTF-8: protobuf will not serialise it (an error line on
//   stderr for every message, then a call that fails with no explanation);
// - order numbers no order can mean: a price that is not a finite number, a
//   negative volume.
// Business limits (lots, price bands, the sign of a price) stay the
// platform's to judge. Requests parsed from bytes need no text check:
// protobuf refuses such text when it parses them.
#pragma once

#include <initializer_list>
#include <string_view>

#include "account.pb.h"

namespace kq {

// Whether `text` can travel in a text field of a request; NULL counts as
// empty.
bool is_request_text(const char* text) noexcept;
bool is_request_text(std::string_view text) noexcept;

// 0, or 1027 when one of the texts cannot travel.
int check_request_texts(std::initializer_list<const char*> texts) noexcept;

// 0, or 1027 for an order of the list with a price, stop price, value,
// percent, target value or percent, quote price or quote distance that is
// not finite, or with a negative volume or target volume. Quote volumes
// are left alone: a side of a market-making quote with no volume (zero or
// less) is an absent side that the completion fills in.
int check_order_numbers(const core::api::Orders& orders) noexcept;
// The same for algo orders.
int check_algo_order_numbers(const core::api::AlgoOrders& orders) noexcept;

}  // namespace kq
