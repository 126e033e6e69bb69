#include "backtest/engine.h"

#include <utility>

#include "backtest/book.h"
#include "backtest/market_lookups.h"
#include "backtest/order_placement.h"
#include "backtest/playback_run.h"
#include "backtest/replay.h"
#include "backtest/replay_cache.h"
#include "backtest/run.h"
#include "backtest/service_exchange.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/fork_guard.h"
#include "core/logging.h"
#include "discovery/discovery.h"
#include "live/subscribe_manage.h"

namespace kq {

BacktestEngine::BacktestEngine() : run_(new BacktestRun(*this)) {}

BacktestEngine::~BacktestEngine() = default;

CBacktestQuantData& BacktestEngine::loader() {
  if (!loader_) loader_ = new CBacktestQuantData;
  return *loader_;
}

char* BacktestEngine::replay_buffer() {
  if (!replay_buffer_) replay_buffer_.reset(new char[kCacheBufferRecords * kFileRecordSize]);
  return replay_buffer_.get();
}

int BacktestEngine::run() {
  // One backtest at a time: a second kqi_run (another thread, or a callback
  // of the running one) is refused.
  if (running_.exchange(true)) {
    KQ_LOG_WARN("kqi_run: a backtest is already running");
    return ERR_INVALID_PARAMETER;
  }
  struct Done {
    std::atomic<bool>& running;
    ~Done() { running.store(false); }
  } done{running_};
  CConfig* cfg = get_config();
  if (int rc = query_data_service_addr()) return rc;  // the registrations wait for the next try
  // Only kqi_run in run mode 2 starts the engine.
  KQ_LOG_INFO("strategy run -> strategy_id:" << cfg->strategy_id << ", mode:" << kModeBacktest);
  // The run takes what was registered for it and the book; anything else
  // done between runs (an order placed, its answer or failure) stays behind.
  std::unique_ptr<BacktestRun> run(new BacktestRun(*this));
  std::unique_ptr<BacktestRun> after(new BacktestRun(*this));
  run->schedules = std::move(run_->schedules);
  run->subscription_changes = std::move(run_->subscription_changes);
  run->book = std::move(run_->book);
  run_ = std::move(run);
  // A backtest starts from the subscriptions it is given: what a live
  // session of the process left in the registry is not its data.
  g_subscribe_manage.remove_all();
  // Every exit from here on ends the run, also an exception: the registry
  // of subscriptions empties (changes queued too late to be applied would
  // otherwise become the next run's), and the next run is a new object that
  // starts from this run's book.
  struct End {
    std::unique_ptr<BacktestRun>& current;
    std::unique_ptr<BacktestRun> after;
    ~End() {
      // A forked child leaves the registry, whose lock a parent thread may
      // have held at the fork, as it is.
      if (!in_forked_child()) g_subscribe_manage.remove_all();
      after->book = std::move(current->book);
      current = std::move(after);
    }
  } end{run_, std::move(after)};
  return md_playback_run(*run_);
}

int BacktestEngine::schedule(const char* date_rule, const char* time_rule) {
  return backtest_schedule(*run_, date_rule, time_rule);
}

void BacktestEngine::subscription_change(bool unsubscribe, const std::string& symbols, const std::string& frequency,
                                         bool unsubscribe_previous) {
  BacktestRun& run = *run_;
  SubOptContext change;
  change.unsubscribe = unsubscribe ? 1 : 0;
  change.symbols = symbols;
  change.frequency = frequency;
  change.unsubscribe_previous = unsubscribe_previous;
  run.subscription_changes.push_back(std::move(change));
  ++run.subscription_change_count;
  run.last_subscription_change = clock();
  reset_pb_time(run);
}

int BacktestEngine::exchange_close(const std::string& symbol) { return get_close_of_exchange_from_symbol(symbol); }

int BacktestEngine::current_ticks(const char* symbols, const char* fields, data::api::Ticks& ticks) {
  return backtest_current_ticks(*run_, symbols, fields, ticks);
}

int BacktestEngine::latest_prices(const char* symbols, separate::api::LatestPriceRsp& prices) {
  return backtest_current_prices(*run_, symbols, prices);
}

int BacktestEngine::get_ticks(const char* symbols, data::api::Ticks& ticks, bool include_call_auction) {
  return backtest_get_ticks(*run_, symbols, ticks, include_call_auction);
}

int BacktestEngine::place_order(const core::api::Orders& orders, core::api::Orders& result) {
  return backtest_place_order(*run_, orders, result);
}

int BacktestEngine::close_all_positions(const trade::api::CloseAllPositionsReq& request, core::api::Orders& result) {
  return backtest_close_all_positions(*run_, request, result);
}

int BacktestEngine::get_entrustable_volume(const trade::api::GetEntrustableVolumeBySymbolReq& request,
                                           trade::api::GetEntrustableVolumeBySymbolRsp& reply) {
  return backtest_get_entrustable_volume_by_symbol(*run_, request, reply);
}

int BacktestEngine::get_orders(const trade::api::GetOrdersReq& request, core::api::Orders& reply) {
  return backtest_get_orders(run_->book, request, reply);
}

int BacktestEngine::get_unfinished_orders(const trade::api::GetUnfinishedOrdersReq& request,
                                          core::api::Orders& reply) {
  return backtest_get_unfinished_orders(run_->book, request, reply);
}

int BacktestEngine::get_cash(const trade::api::GetCashReq& request, core::api::Cashes& reply) {
  return backtest_get_cash(run_->book, request, reply);
}

int BacktestEngine::get_positions(const trade::api::GetPositionsReq& request, core::api::Positions& reply) {
  return backtest_get_positions(run_->book, request, reply);
}

int BacktestEngine::get_execrpts(const trade::api::GetExecrptsReq& request, core::api::ExecRpts& reply) {
  return backtest_get_execrpt(run_->book, request, reply);
}

BacktestEngine& backtest_engine() {
  // Never destroyed: a callback or a loader thread may still reach it while
  // the process exits.
  static BacktestEngine* engine = new BacktestEngine;
  return *engine;
}

namespace {

// The backtest is registered while the library loads, before any kqi_
// function can be called.
const bool g_registered = (set_backtest_mode(&backtest_engine()), true);

}  // namespace

}  // namespace kq
