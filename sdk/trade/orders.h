// Order placement and cancellation: the message-level operations behind the
// placement, cancellation, cancel-all and close-all exports, the single-order
// calls of the smart re-order tasks, and the price-grid helpers of the
// market-making completion.
#pragma once

#include "account.pb.h"
#include "rpc/call.h"
#include "trade.service.pb.h"

namespace kq {

// Completes `orders` (strategy id, order properties, market-making
// completion, conditional-order business, single-account default) and
// places them; `result` receives the accepted orders. Run mode 0: 1030; run
// mode 2: the backtest's placement.
int _place_order(core::api::Orders& orders, core::api::Orders& result);
// Closes every position of the request's accounts (all accounts when it
// names none; 1020 without any); `result` receives the closing orders.
int _close_all_positions(trade::api::CloseAllPositionsReq& request, core::api::Orders& result);
// Cancels the orders (strategy id and single-account default completed);
// nothing in run mode 2.
int _cancel_orders(core::api::Orders& orders);
// Cancels every open order of the request's accounts (all accounts when it
// names none); nothing in run mode 2.
int _cancel_all_orders(trade::api::CancelAllOrdersReq& request);

// One PlaceOrders / CancelOrders call of a smart re-order task, in any run
// mode and on any thread: the gRPC status as it came, nothing mapped or
// logged, or the code of a reply that does not parse. Placement stamps the
// strategy id and the order properties; cancellation sends the orders
// unchanged.
TryEnd _place_single_order(core::api::Orders& orders, core::api::Orders& result);
TryEnd _cancel_single_order(const core::api::Orders& orders);

// Completes the missing side of a market-making quote that asks for it
// (order_auto_fill): the other side's price moved by float_br, at least two
// ticks, snapped to the tick grid away from the given side; volume 1000.
void _auto_fill_ordermm(core::api::Order& order);

// `price` snapped to the grid of `tick`, both counted in whole units of
// 0.0001: unchanged when on the grid, else the next grid point up or down.
// A tick below one unit gives no grid: the price comes back unchanged.
double format_by_price_tick(double price, double tick, bool up);
// `value` rounded half up to `digits` decimals (none for digits <= 0).
double formatfloat(double value, int digits);
// The number of decimals of `value`, 0 to 4.
int getDexOfDouble(double value);
// `price` rounded to the decimals of `reference`.
double formatPrice(double price, double reference);

}  // namespace kq
