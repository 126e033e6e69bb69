// The backtest as every layer below it sees it: one interface. The backtest
// (sdk/backtest) sits above all of them; it implements this interface and
// registers it once while the library loads (backtest/engine.cpp). What a
// member serves is asked only in run mode 2 (in_backtest). Nothing
// registered, every member answers as without a backtest: 1030, a clock of
// 0, no exchange close time, a subscription change dropped.
//
// Every member runs on the caller's thread; all but clock() and
// exchange_close() belong to the strategy's thread (the backtest's state is
// not locked), those two may be asked from any thread.
#pragma once

#include <string>

namespace core {
namespace api {
class Cashes;
class ExecRpts;
class Orders;
class Positions;
}  // namespace api
}  // namespace core
namespace data {
namespace api {
class Ticks;
}  // namespace api
}  // namespace data
namespace separate {
namespace api {
class LatestPriceRsp;
}  // namespace api
}  // namespace separate
namespace trade {
namespace api {
class CloseAllPositionsReq;
class GetCashReq;
class GetEntrustableVolumeBySymbolReq;
class GetEntrustableVolumeBySymbolRsp;
class GetExecrptsReq;
class GetOrdersReq;
class GetPositionsReq;
class GetUnfinishedOrdersReq;
}  // namespace api
}  // namespace trade

namespace kq {

class BacktestMode {
 public:
  // ---- the run (runtime) ----
  // kqi_run: the whole backtest on the calling thread; 0 or the code that
  // ended it.
  virtual int run();
  // kqi_now and kqi_now_plus: the backtest clock, UTC seconds.
  virtual double clock();
  // kqi_schedule, with the rules already checked.
  virtual int schedule(const char* date_rule, const char* time_rule);

  // ---- subscriptions (live) ----
  // kqi_subscribe / kqi_unsubscribe: the change is queued for the backtest
  // to apply (`frequency` already in seconds); the registry is not touched.
  virtual void subscription_change(bool unsubscribe, const std::string& symbols, const std::string& frequency,
                                   bool unsubscribe_previous);

  // ---- the bar converter (records) ----
  // The closing second of the day of the symbol's exchange, 0 when unknown:
  // the end of a daily Bar made from a message.
  virtual int exchange_close(const std::string& symbol);

  // ---- quotes at the backtest clock (data) ----
  // One tick per symbol of the comma list (`fields` as the live query takes
  // it); 0 or the failure code.
  virtual int current_ticks(const char* symbols, const char* fields, data::api::Ticks& ticks);
  // The latest price of each symbol of the comma list.
  virtual int latest_prices(const char* symbols, separate::api::LatestPriceRsp& prices);
  // The last replayed tick of each symbol; the ticks appended before a
  // failure stay.
  virtual int get_ticks(const char* symbols, data::api::Ticks& ticks, bool include_call_auction);

  // ---- trading (trade): the simulated book and the backtest service ----
  // The orders as placed are appended to `result`.
  virtual int place_order(const core::api::Orders& orders, core::api::Orders& result);
  // One closing order per held position.
  virtual int close_all_positions(const trade::api::CloseAllPositionsReq& request, core::api::Orders& result);
  virtual int get_entrustable_volume(const trade::api::GetEntrustableVolumeBySymbolReq& request,
                                     trade::api::GetEntrustableVolumeBySymbolRsp& reply);
  virtual int get_orders(const trade::api::GetOrdersReq& request, core::api::Orders& reply);
  virtual int get_unfinished_orders(const trade::api::GetUnfinishedOrdersReq& request, core::api::Orders& reply);
  virtual int get_cash(const trade::api::GetCashReq& request, core::api::Cashes& reply);
  virtual int get_positions(const trade::api::GetPositionsReq& request, core::api::Positions& reply);
  virtual int get_execrpts(const trade::api::GetExecrptsReq& request, core::api::ExecRpts& reply);

 protected:
  BacktestMode() = default;
  ~BacktestMode() = default;
  BacktestMode(const BacktestMode&) = delete;
  BacktestMode& operator=(const BacktestMode&) = delete;
};

// The registered backtest, or the answers without one.
BacktestMode& backtest_mode();
// Registers `mode` (null: none) and returns what was registered before. The
// backtest calls it once; a test may put a stand-in in its place and the
// previous one back. Also points the bar converter's exchange-close lookup
// (records/records_hooks.h) at the registered backtest.
BacktestMode* set_backtest_mode(BacktestMode* mode);

// kqi_set_backtest_config's cache flag: whether a backtest may replay its
// cache file (1, the default) or not (0).
void set_backtest_cache_check(int check_cache);
int backtest_cache_check();

}  // namespace kq
