// Algo orders: a parent order worked by an execution algorithm of the
// trading service, in the message form the C and C++ APIs share.
#pragma once

#include "account.pb.h"
#include "algo.service.pb.h"

namespace kq {

// Completes and places a basket: `algo_name` (when not NULL) replaces each
// order's algorithm, `algo_params` ("k&v|k&v", when not NULL) adds to its
// parameters, a "price" parameter is added from the order's price unless
// present, the strategy id and the single-account default are applied. A
// basket that repeats a symbol is refused with 1027 and an extended message
// naming each repetition. Run mode 2: `result` is the request as given.
int _place_algo_orders(core::api::AlgoOrders& orders, const char* algo_name, const char* algo_params,
                       core::api::AlgoOrders& result);
int _cancel_algo_orders(core::api::AlgoOrders& orders);
int _pause_algo_orders(core::api::AlgoOrders& orders);
int _get_algo_orders(trade::api::GetAlgoOrdersReq& request, core::api::AlgoOrders& result);

}  // namespace kq
