// kqi_smart_reorder and kqi_smart_reorder_cancel: the run-mode branch, the
// account and the tick subscription, then the manager.
#include <string>

#include "core/c_boundary.h"
#include "core/config.h"
#include "core/errors.h"
#include "kqcsdk.h"
#include "live/subscribe_api.h"
#include "live/subscribe_manage.h"
#include "trade/orders.h"
#include "trade/request_checks.h"
#include "trade/smart_reorder.h"
#include "trade/trade_channel.h"
#include "trade/trade_common.h"

namespace kq {
namespace {

// Every backtest re-order returns this same id, because no task is kept there; the backtest branch
// of kqi_smart_reorder_cancel answers 0 for any id.
constexpr int kBacktestReorderId = 1000001;

// The backtest has no tasks: one plain order of the given type.
int backtest_reorder(const char* symbol, double price, int volume, int side, int order_type, int position_effect,
                     const char* account) {
  // Refused texts return their code before any order is built, so nothing reaches the backtest.
  if (int rc = check_request_texts({symbol, account})) return rc;
  core::api::Orders orders, result;
  auto* o = orders.add_data();
  o->set_order_style(1);
  if (symbol) o->set_symbol(symbol);
  o->set_side(side);
  o->set_order_type(order_type);
  o->set_position_effect(position_effect);
  o->set_price(price);
  o->set_volume(volume);
  if (account) o->set_account_id(account);
  // A refused placement hands back its own code rather than the id, so a caller sees
  // kBacktestReorderId only for a placed order.
  if (int rc = _place_order(orders, result)) return rc;
  return kBacktestReorderId;
}

// A re-order is checked as the order it places, in every run mode.
int check_reorder_numbers(double price, int volume) {
  // Only price and volume are set, so only those two take part in the numeric checks.
  core::api::Order order;
  order.set_price(price);
  order.set_volume(volume);
  return check_request_numbers(order);
}

}  // namespace
}  // namespace kq

using namespace kq;

KQ_API int kqi_smart_reorder(const char* symbol, double price, int volume, int side, int order_type,
                             int position_effect, int repeat_n, int max_price_offset, int time_out, int time_wait,
                             const char* account) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    // The numbers are checked before the run-mode branch, so backtest and live refuse the same
    // price and volume alike.
    if (int rc = check_reorder_numbers(price, volume)) return rc;
    if (in_backtest()) return backtest_reorder(symbol, price, volume, side, order_type, position_effect, account);
    // A null account becomes empty, which the next line either replaces with the strategy's only
    // account or refuses with its code.
    std::string account_id = account ? account : "";
    if (int rc = apply_single_account_default(account_id)) return rc;
    // A task that will not start leaves no subscription behind.
    if (!CSmartReorderManager::check_parameters(symbol, price, volume, side, order_type, position_effect, repeat_n,
                                                max_price_offset, time_out, time_wait, account_id.c_str()))
      return static_cast<int>(ERR_INVALID_PARAMETER);
    // The manager is started before the tick subscription, so a manager that cannot run tasks
    // returns its code and leaves no subscription behind.
    CSmartReorderManager* manager = get_smart_reorder_manager();
    if (int rc = manager->ensure_started()) return rc;
    // The symbol's tick feed is subscribed only when the subscription check accepts it and it is
    // not already subscribed; trace_order uses these ticks.
    if (CSubscribeManage::check_symbols_and_frequency(symbol, "tick") && !issubscribe(symbol, "tick"))
      subscribe_symbols(symbol, "tick", false);
    return manager->smart_reorder(symbol, price, volume, side, order_type, position_effect, repeat_n,
                                  max_price_offset, time_out, time_wait, account_id.c_str());
  });
}

KQ_API int kqi_smart_reorder_cancel(int reorder_id) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    // Backtest re-orders are plain orders with no task to mark, so cancelling always answers 0
    // there.
    if (in_backtest()) return 0;
    return get_smart_reorder_manager()->smart_reorder_cancel(reorder_id);
  });
}
