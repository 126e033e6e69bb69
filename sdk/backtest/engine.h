// The backtest engine: the one object that holds the backtest's state, and
// the backtest as the lower layers see it (runtime/backtest_mode.h), which
// it registers once while the library loads. It owns the run object (the
// running one, or the one the next kqi_run will run) and what outlives a run
// on purpose: the clock, which kqi_now reads from any thread; the trading
// calendar and instrument table, which only grow; the order and execution
// id counters, so that ids stay unique in the process; the prefetcher and
// its pool threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "backtest/book.h"
#include "runtime/backtest_mode.h"

namespace kq {

struct BacktestRun;
class CBacktestQuantData;

class BacktestEngine final : public BacktestMode {
 public:
  BacktestEngine();
  ~BacktestEngine();

  // Trading dates as the UTC second of their midnight in China time.
  std::set<int64_t> trade_dates;
  // A symbol missing from it counts with multiplier 1.
  std::map<std::string, BacktestInstrument> instruments;
  int next_order_id = 1;
  int next_exec_id = 1;

  void set_clock(double t) { clock_.store(t, std::memory_order_relaxed); }
  bool exchanges_known() const { return exchanges_known_.load(std::memory_order_acquire); }
  void set_exchanges_known() { exchanges_known_.store(true, std::memory_order_release); }
  // Created by the first live replay of the process, never deleted.
  CBacktestQuantData& loader();
  // The buffer of a cache file replay (kCacheBufferRecords: a chunk and the
  // records checked ahead of it, about 31 MB), made by the first file replay
  // and kept: fresh memory is touched page by page, which costs a file
  // replay more than its records (and the allocator would keep the memory
  // anyway).
  char* replay_buffer();
  // The running run, or the one the next kqi_run will run.
  BacktestRun& current() { return *run_; }

  // ---- BacktestMode ----
  int run() override;
  double clock() override { return clock_.load(std::memory_order_relaxed); }
  int schedule(const char* date_rule, const char* time_rule) override;
  void subscription_change(bool unsubscribe, const std::string& symbols, const std::string& frequency,
                           bool unsubscribe_previous) override;
  int exchange_close(const std::string& symbol) override;
  int current_ticks(const char* symbols, const char* fields, data::api::Ticks& ticks) override;
  int latest_prices(const char* symbols, separate::api::LatestPriceRsp& prices) override;
  int get_ticks(const char* symbols, data::api::Ticks& ticks, bool include_call_auction) override;
  int place_order(const core::api::Orders& orders, core::api::Orders& result) override;
  int close_all_positions(const trade::api::CloseAllPositionsReq& request, core::api::Orders& result) override;
  int get_entrustable_volume(const trade::api::GetEntrustableVolumeBySymbolReq& request,
                             trade::api::GetEntrustableVolumeBySymbolRsp& reply) override;
  int get_orders(const trade::api::GetOrdersReq& request, core::api::Orders& reply) override;
  int get_unfinished_orders(const trade::api::GetUnfinishedOrdersReq& request, core::api::Orders& reply) override;
  int get_cash(const trade::api::GetCashReq& request, core::api::Cashes& reply) override;
  int get_positions(const trade::api::GetPositionsReq& request, core::api::Positions& reply) override;
  int get_execrpts(const trade::api::GetExecrptsReq& request, core::api::ExecRpts& reply) override;

 private:
  std::atomic<double> clock_{0.0};
  std::atomic<bool> exchanges_known_{false};
  std::atomic<bool> running_{false};
  std::unique_ptr<BacktestRun> run_;
  CBacktestQuantData* loader_ = nullptr;  // never freed: its threads live until the process ends
  std::unique_ptr<char[]> replay_buffer_;
};

// The one engine of the process.
BacktestEngine& backtest_engine();

}  // namespace kq
