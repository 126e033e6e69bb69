// The replay: every record advances the backtest clock, updates the last
// prices and the book, reaches the strategy's callbacks and lets the trade
// answers it caused be applied. The records come from the replay cache or
// from the history service, downloaded park by park, all groups of a park in
// parallel on a pool of threads while the previous park is replayed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backtest/load_plan.h"
#include "backtest/replay_record.h"

namespace kq {

class CacheWriter;
struct BacktestRun;

// The strategy changed its subscriptions: loading restarts from the clock.
constexpr int kResubscribed = -1000;

// One record, of the run's symbol id `symbol`, through the replay. `live`:
// from the history service (checks for subscription changes, keeps the last
// ticks); otherwise from the cache file. 0, kResubscribed, or the code that stops the replay.
int replay_one(BacktestRun& run, ReplayRecord& r, uint32_t symbol, bool live);
// Applies the subscription changes queued before time t; true when they
// changed the subscriptions (loading restarts from the clock).
bool isResub_time(BacktestRun& run, double t);
inline int64_t double2ll(double x) { return static_cast<int64_t>((x + 0.0005) * 1000); }

// The prefetcher: one request (the groups of one park) at a time, its
// result waiting until the replay takes it.
class CBacktestQuantData {
 public:
  enum Status : int { kIdle = 0, kFinish = 1, kBusy = 2 };

  // Starts `threads` pool threads (detached, for the life of the process).
  void init(int threads);
  // 0 when started, -1 when a request runs or a result waits.
  int request_data(int request_id, const std::vector<std::string>& groups, const std::vector<int>& frequencies,
                   const std::string& start, const std::string& end);
  // The result of `request_id`, waiting for it when it is still running;
  // none, with `code` set, after a failure or for an unknown id (-1).
  std::unique_ptr<QList> get_data(int request_id, int& code, std::string& message);
  void clear_finish_data();
  // Cancels a running request and drops any result.
  void reset();
  int status() const { return m_status.load(std::memory_order_acquire); }

 private:
  struct Shared;
  void do_request_data(std::shared_ptr<Shared> request);
  void wait() const;

  std::atomic<int> m_status{kIdle};
  int m_finish_request_id = -1;
  std::unique_ptr<QList> m_finish_list;
  int m_finish_code = -1;
  std::string m_finish_message;
  std::atomic<int> m_requesting_id{-1};
  std::atomic<bool> m_cancel{false};
  struct Pool;
  Pool* pool_ = nullptr;  // never freed: its threads live until the process ends
};

// The live replay from the run's load window, recording to the cache when
// `record` (after what a cache file refused part-way replayed, run.resume):
// 0 or the code that ended it.
int play_on_live(BacktestRun& run, bool record);
int wait_for_message_new(BacktestRun& run, CacheWriter* file);
int load_data_plus_new(BacktestRun& run, const LoadPlan& plan, CacheWriter* file);
// One park through the replay; `skip` (when given) marks records not to
// replay.
int on_quant(BacktestRun& run, QList& list, const std::vector<uint32_t>& ids, const std::vector<char>* skip);

// Merges lists that are each in time order; equal times keep the lower
// list's record first.
void data_array_sort(std::vector<QList>& lists, QList& merged);

}  // namespace kq
