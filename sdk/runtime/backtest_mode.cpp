/*
 * Keeps the one registered backtest behind an atomic pointer and gives the interface's default
 * answers when none is registered. backtest_mode() reads the pointer with acquire on every call,
 * pairing with the exchange in set_backtest_mode, so a later registration, or a null, takes effect
 * at once. With null it falls back to a function-local NoBacktest. Registering also hands the
 * records layer a lookup that goes back through backtest_mode(). The cache flag is kept apart, as
 * a relaxed atomic that starts at 1.
 */
#include "runtime/backtest_mode.h"

#include <atomic>

#include "core/errors.h"
#include "records/records_hooks.h"

namespace kq {

namespace {

std::atomic<BacktestMode*> g_registered{nullptr};
std::atomic<int> g_cache_check{1};

// Nothing registered: the default answers of the base class.
class NoBacktest final : public BacktestMode {};

// The backtest is looked up anew on each call, so this lookup keeps following set_backtest_mode.
// With nothing registered it answers 0.
int close_from_backtest(const std::string& symbol) { return backtest_mode().exchange_close(symbol); }

}  // namespace

int BacktestMode::run() { return ERR_MODE_NOT_SUPPORT; }
double BacktestMode::clock() { return 0.0; }
int BacktestMode::schedule(const char*, const char*) { return ERR_MODE_NOT_SUPPORT; }
void BacktestMode::subscription_change(bool, const std::string&, const std::string&, bool) {}
int BacktestMode::exchange_close(const std::string&) { return 0; }
int BacktestMode::current_ticks(const char*, const char*, data::api::Ticks&) { return ERR_MODE_NOT_SUPPORT; }
int BacktestMode::latest_prices(const char*, separate::api::LatestPriceRsp&) { return ERR_MODE_NOT_SUPPORT; }
int BacktestMode::get_ticks(const char*, data::api::Ticks&, bool) { return ERR_MODE_NOT_SUPPORT; }
int BacktestMode::place_order(const core::api::Orders&, core::api::Orders&) { return ERR_MODE_NOT_SUPPORT; }
int BacktestMode::close_all_positions(const trade::api::CloseAllPositionsReq&, core::api::Orders&) {
  return ERR_MODE_NOT_SUPPORT;
}
int BacktestMode::get_entrustable_volume(const trade::api::GetEntrustableVolumeBySymbolReq&,
                                         trade::api::GetEntrustableVolumeBySymbolRsp&) {
  return ERR_MODE_NOT_SUPPORT;
}
int BacktestMode::get_orders(const trade::api::GetOrdersReq&, core::api::Orders&) { return ERR_MODE_NOT_SUPPORT; }
int BacktestMode::get_unfinished_orders(const trade::api::GetUnfinishedOrdersReq&, core::api::Orders&) {
  return ERR_MODE_NOT_SUPPORT;
}
int BacktestMode::get_cash(const trade::api::GetCashReq&, core::api::Cashes&) { return ERR_MODE_NOT_SUPPORT; }
int BacktestMode::get_positions(const trade::api::GetPositionsReq&, core::api::Positions&) {
  return ERR_MODE_NOT_SUPPORT;
}
int BacktestMode::get_execrpts(const trade::api::GetExecrptsReq&, core::api::ExecRpts&) {
  return ERR_MODE_NOT_SUPPORT;
}

BacktestMode& backtest_mode() {
  static NoBacktest none;
  BacktestMode* m = g_registered.load(std::memory_order_acquire);
  return m ? *m : none;
}

BacktestMode* set_backtest_mode(BacktestMode* mode) {
  BacktestMode* previous = g_registered.exchange(mode, std::memory_order_acq_rel);
  // This is set again on every registration, null included. The lookup itself goes through
  // backtest_mode(), so it stays correct without being reset.
  set_exchange_close_lookup(&close_from_backtest);
  return previous;
}

void set_backtest_cache_check(int check_cache) { g_cache_check.store(check_cache, std::memory_order_relaxed); }
int backtest_cache_check() { return g_cache_check.load(std::memory_order_relaxed); }

}  // namespace kq
