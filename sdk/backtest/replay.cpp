#include "backtest/replay.h"

#include <errno.h>
#include <sys/stat.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <queue>
#include <system_error>
#include <thread>

#include "backtest/book.h"
#include "backtest/clock.h"
#include "backtest/engine.h"
#include "backtest/events.h"
#include "backtest/market_lookups.h"
#include "backtest/replay_cache.h"
#include "backtest/run.h"
#include "core/c_boundary.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/fork_guard.h"
#include "core/logging.h"
#include "core/timeutil.h"
#include "live/subscribe_manage.h"
#include "records/converters.h"
#include "runtime/runtime_state.h"
#include "runtime/signal_counter.h"

namespace kq {

namespace {

// A replayed record: the C callback gets `c_record`, the protobuf callback
// the message `fill` makes, built only when that callback is registered (and
// reused: a message per record would allocate per record).
template <class Msg, class Fill>
void deliver_replayed(const char* name, const void* c_record, int c_size, Fill fill) {
  if (!g_data_pb_cb.load(std::memory_order_relaxed)) {
    // The C callback alone (the common case, once per record): the record
    // goes to it as it is, as deliver_event would hand it.
    EventCallback c = g_data_cb.load(std::memory_order_relaxed);
    if (c && c_record) call_user_callback(c, name, c_record, c_size);
    return;
  }
  BtEvent ev{name};
  ev.record = c_record;
  ev.record_size = c_size;
  thread_local Msg msg;
  fill(msg);
  ev.msg = &msg;
  deliver_event(ev);
}

void deliver_bar(Bar& bar) {
  deliver_replayed<data::api::Bar>("data.api.Bar", &bar, static_cast<int>(sizeof bar),
                                   [&bar](data::api::Bar& m) { copy_bar_to_msg(bar, m); });
}

void deliver_tick(BackTestTick& bt) {
  ::Tick tick;
  const bool to_c = g_data_cb.load(std::memory_order_relaxed) != nullptr;
  if (to_c) copy_backtesttick_to_tick(bt, tick);
  deliver_replayed<data::api::Tick>("data.api.Tick", to_c ? &tick : nullptr, static_cast<int>(sizeof tick),
                                    [&bt](data::api::Tick& m) { copy_backtest_tick_to_msg(bt, m); });
}

}  // namespace

bool isResub_time(BacktestRun& run, double t) {
  if (run.last_subscription_change <= 0) return false;
  if (double2ll(run.last_subscription_change) >= double2ll(t)) return false;
  const std::string before = g_subscribe_manage.get_pb_symbol_string();
  g_subscribe_manage.subscribe_batch(run.subscription_changes);
  g_subscribe_manage.subscribe(kTimeSymbol, kTimeSymbolFreq);
  const std::string after = g_subscribe_manage.get_pb_symbol_string();
  if (before == after) {
    run.last_subscription_change = -1.0;
    run.subscription_changes.clear();
    return false;
  }
  return true;
}

int replay_one(BacktestRun& run, ReplayRecord& r, uint32_t symbol, bool live) {
  // A child forked in a callback has none of the run's threads or services:
  // its run ends at the next record.
  if (int rc = refuse_in_forked_child("kqi_run")) return rc;
  const double t = r.time();
  if (live && isResub_time(run, t)) return kResubscribed;
  if (r.kind == kBarRecord && symbol == run.clock_symbol) {
    if (int rc = update_becktest_time(run, t)) {
      run.trade_error = rc;
      if (!live) return rc;
    }
    if (live && isResub_time(run, t)) return kResubscribed;
    return run.trade_error;
  }
  if (int rc = update_becktest_time(run, t)) {
    if (!live) return ERR_CALL_BACKTEST_SERVICE;
    run.trade_error = rc;
  }
  const double price = r.kind == kBarRecord ? r.bar.close : r.tick.price;
  // A record without a trade (price 0) is delivered, but neither prices
  // orders nor values positions (the valuation passes it by).
  if (usable_price(price)) run.last_prices.set(symbol, price);
  if (!run.book.positions.empty()) update_backtest_position_and_cash_from_price(run, run.symbols.name(symbol), price);
  if (live && r.kind == kTickRecord) set_pending_tick(run.last_ticks, r.tick);
  if (live && isResub_time(run, t)) return kResubscribed;
  if (r.kind == kBarRecord) {
    deliver_bar(r.bar);
  } else {
    deliver_tick(r.tick);
  }
  if (!run.trade_events.empty())
    if (int rc = invoke_backtest_trade(run)) return rc;
  return run.trade_error;
}

// ---------------------------------------------------------------------------
// The prefetcher
// ---------------------------------------------------------------------------

struct CBacktestQuantData::Pool {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
};

namespace {

struct Slot {
  std::atomic<int> code{0};
  std::string message;
  QList records;
};

}  // namespace

struct CBacktestQuantData::Shared {
  int request_id = -1;
  std::vector<std::string> groups;
  std::vector<int> frequencies;
  std::string start, end;
  std::unique_ptr<Slot[]> slots;
  std::shared_ptr<CSignalCounter> counter;
};

namespace {

// The counter's early stop: false once a group has failed.
bool chech_result(void* arg) {
  const auto* slots = static_cast<const std::pair<const Slot*, size_t>*>(arg);
  for (size_t i = 0; i < slots->second; ++i)
    if (slots->first[i].code.load(std::memory_order_acquire) != 0) return false;
  return true;
}

template <class Msgs, class Convert>
void convert_records(const Msgs& msgs, RecordKind kind, int64_t lo, int64_t hi, QList& out, Convert convert) {
  out.reserve(static_cast<size_t>(msgs.data_size()));
  ReplayRecord r;
  r.kind = kind;
  for (const auto& m : msgs.data()) {
    convert(m, r);
    const double t = r.time();
    if (static_cast<double>(lo) < t && t <= static_cast<double>(hi)) out.push_back(r);
  }
  // The merge of the groups takes each reply to be in time order; one that
  // is not would hand the strategy records going back in time (and record
  // them so). Put in order, keeping the reply's order at equal times.
  auto earlier = [](const ReplayRecord& a, const ReplayRecord& b) { return a.time() < b.time(); };
  if (!std::is_sorted(out.begin(), out.end(), earlier)) std::stable_sort(out.begin(), out.end(), earlier);
}

void down_thread_func_new(int i, const std::string& group, int frequency, const std::string& start,
                          const std::string& end, Slot& slot, const std::atomic<bool>& cancel) {
  if (cancel.load(std::memory_order_acquire)) return;
  KQ_LOG_INFO("LoadDataThread[" << i << "] begin.");
  const int64_t lo = strtime2utc(start.c_str());
  const int64_t hi = strtime2utc(end.c_str());
  int rc = 0;
  if (frequency != 0) {
    KQ_LOG_INFO("LoadDataThread[" << i << "]" << " get_bar: " << group << ", " << frequency << ", " << start << ", "
                                  << end);
    data::api::Bars bars;
    if (group == kTimeSymbol) {
      rc = _md_get_bars1(start, end, bars);
    } else if (frequency == 86400) {
      rc = _md_get_dailybars(group, 86400, start, end, bars);
    } else {
      rc = _md_get_bars(group, frequency, start, end, bars);
    }
    if (rc == 0) {
      KQ_LOG_INFO("LoadDataThread[" << i << "]" << " get_bar: " << bars.data_size());
      convert_records(bars, kBarRecord, lo, hi, slot.records,
                      [](const data::api::Bar& m, ReplayRecord& r) { copy_msg_to_bar(m, r.bar); });
    }
  } else {
    KQ_LOG_INFO("LoadDataThread[" << i << "]" << " get_tick: " << group << ", " << start << ", " << end);
    data::api::Ticks ticks;
    rc = _md_get_ticks(group, start, end, ticks);
    if (rc == 0) {
      KQ_LOG_INFO("LoadDataThread[" << i << "]" << " get_tick: " << ticks.data_size());
      convert_records(ticks, kTickRecord, lo, hi, slot.records,
                      [](const data::api::Tick& m, ReplayRecord& r) { copy_msg_to_backtest_tick(m, r.tick); });
    }
  }
  if (rc != 0) {
    slot.message = ext_errormsg();
    slot.records.clear();
    slot.code.store(rc, std::memory_order_release);
  }
  KQ_LOG_INFO("LoadDataThread[" << i << "] end.");
}

}  // namespace

void data_array_sort(std::vector<QList>& lists, QList& merged) {
  size_t total = 0;
  for (const QList& l : lists) total += l.size();
  merged.clear();
  merged.reserve(total);
  using Head = std::pair<double, size_t>;  // (time, list index)
  auto later = [](const Head& a, const Head& b) { return a.first > b.first || (a.first == b.first && a.second > b.second); };
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
  std::vector<size_t> pos(lists.size(), 0);
  for (size_t i = 0; i < lists.size(); ++i)
    if (!lists[i].empty()) heads.push({lists[i][0].time(), i});
  while (!heads.empty()) {
    const size_t i = heads.top().second;
    heads.pop();
    merged.push_back(lists[i][pos[i]]);
    if (++pos[i] < lists[i].size()) heads.push({lists[i][pos[i]].time(), i});
  }
  lists.clear();
}

void CBacktestQuantData::init(int threads) {
  if (pool_) return;
  pool_ = new Pool;
  for (int i = 0; i < threads; ++i) {
    Pool* p = pool_;
    start_library_thread([p] { p->io.run(); });
  }
}

int CBacktestQuantData::request_data(int request_id, const std::vector<std::string>& groups,
                                     const std::vector<int>& frequencies, const std::string& start,
                                     const std::string& end) {
  if (status() != kIdle) return -1;
  auto sh = std::make_shared<Shared>();
  sh->request_id = request_id;
  sh->groups = groups;
  sh->frequencies = frequencies;
  sh->start = start;
  sh->end = end;
  m_requesting_id.store(request_id);
  m_status.store(kBusy, std::memory_order_release);
  try {
    start_library_thread([this, sh] { do_request_data(sh); });
  } catch (const std::system_error&) {
    // No thread, no request: the loader must not stay busy for ever.
    m_requesting_id.store(-1);
    m_status.store(kIdle, std::memory_order_release);
    return -1;
  }
  return 0;
}

void CBacktestQuantData::do_request_data(std::shared_ptr<Shared> sh) {
  const size_t k = std::min(sh->groups.size(), sh->frequencies.size());
  sh->slots.reset(new Slot[k]);
  sh->counter = std::make_shared<CSignalCounter>(static_cast<int>(k));
  // The handler's view of the slots; it lives in `sh`, which every task
  // keeps alive.
  auto view = std::make_shared<std::pair<const Slot*, size_t>>(sh->slots.get(), k);
  sh->counter->set_event_handler(&chech_result, view.get());
  KQ_LOG_INFO("DataLoadThreadNum:" << k << ", " << sh->start << " - " << sh->end);
  for (size_t i = 0; i < k; ++i) {
    boost::asio::post(pool_->io, [this, sh, view, i] {
      down_thread_func_new(static_cast<int>(i), sh->groups[i], sh->frequencies[i], sh->start, sh->end,
                           sh->slots[i], m_cancel);
      sh->counter->signal();
    });
  }
  if (k > 0) sh->counter->wait();

  std::unique_ptr<QList> list;
  int code = 0;
  std::string message;
  std::vector<QList> lists;
  for (size_t i = 0; i < k; ++i) {
    const int c = sh->slots[i].code.load(std::memory_order_acquire);
    if (c != 0) {
      code = c;
      message = sh->slots[i].message;
      break;
    }
  }
  if (code == 0) {
    // Every task has signalled: the slots are complete.
    lists.reserve(k);
    for (size_t i = 0; i < k; ++i) lists.push_back(std::move(sh->slots[i].records));
    list.reset(new QList);
    data_array_sort(lists, *list);
  }
  m_finish_list = std::move(list);
  m_finish_code = code;
  m_finish_message = message;
  m_finish_request_id = m_requesting_id.load();
  m_requesting_id.store(-1);
  m_status.store(kFinish, std::memory_order_release);
}

void CBacktestQuantData::wait() const {
  // A forked child has no prefetch threads to finish the load.
  while (status() == kBusy && !in_forked_child()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::unique_ptr<QList> CBacktestQuantData::get_data(int request_id, int& code, std::string& message) {
  int st = status();
  if (st == kBusy && request_id == m_requesting_id.load()) {
    wait();
    st = status();
  }
  if (st == kFinish && request_id == m_finish_request_id) {
    code = m_finish_code;
    message = m_finish_message;
    return std::move(m_finish_list);
  }
  if (st == kFinish) {
    KQ_LOG_ERROR("CBacktestQuantData::get_data fail: w_status_finish, request_id = "
                 << request_id << ", m_finish_request_id = " << m_finish_request_id);
  } else if (st == kBusy) {
    KQ_LOG_ERROR("CBacktestQuantData::get_data fail: w_status_busy, request_id = "
                 << request_id << ", m_requesting_id = " << m_requesting_id.load());
  } else {
    KQ_LOG_ERROR("CBacktestQuantData::get_data fail: m_status = " << st);
  }
  code = -1;
  message = "no request_id";
  return nullptr;
}

void CBacktestQuantData::clear_finish_data() {
  if (status() != kFinish) return;
  m_finish_request_id = -1;
  m_finish_list.reset();
  m_finish_code = -1;
  m_finish_message.clear();
  m_status.store(kIdle, std::memory_order_release);
}

void CBacktestQuantData::reset() {
  if (status() == kBusy) {
    m_cancel.store(true, std::memory_order_release);
    wait();
  }
  clear_finish_data();
  m_requesting_id.store(-1);
  m_cancel.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Passes
// ---------------------------------------------------------------------------

namespace {

std::vector<uint32_t> symbol_ids(BacktestRun& run, const QList& list) {
  std::vector<uint32_t> ids(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const char* s = list[i].symbol();
    ids[i] = run.symbols.intern(s, strnlen(s, LEN_SYMBOL - 1));
  }
  return ids;
}

// Marks in a loaded park the records that a damaged cache file already
// replayed: within a symbol records come in time order, so those are the
// symbol's records before its last replayed time and the first ones at it.
void mark_replayed(ReplayResume& resume, const QList& list, const std::vector<uint32_t>& ids,
                   std::vector<char>& replayed) {
  replayed.assign(list.size(), 0);
  for (size_t i = 0; i < list.size(); ++i) {
    const uint32_t id = ids[i];
    const double t = list[i].time();
    if (t > resume.max_time || id >= resume.last_time.size()) continue;
    if (t < resume.last_time[id]) {
      replayed[i] = 1;
    } else if (t == resume.last_time[id] && resume.at_last[id] > 0) {
      --resume.at_last[id];
      replayed[i] = 1;
    }
  }
}

}  // namespace

int on_quant(BacktestRun& run, QList& list, const std::vector<uint32_t>& ids, const std::vector<char>* skip) {
  run.price_map.set_chunk(list, ids.data());
  for (size_t i = 0; i < list.size(); ++i) {
    if (skip && (*skip)[i]) continue;
    if (int rc = replay_one(run, list[i], ids[i], true)) return rc;
  }
  return 0;
}

int load_data_plus_new(BacktestRun& run, const LoadPlan& plan, CacheWriter* file) {
  const std::vector<BacktestTimePark>& parks = plan.parks;
  if (parks.empty()) return 0;
  CBacktestQuantData& loader = run.engine.loader();
  auto request = [&](const BacktestTimePark& p) {
    // A park loads what lies after `after_utc`: its own start, or the end of
    // the park before when the plan left a gap between the two.
    const std::string from = p.after_utc == p.start_utc ? p.start_text : utc2str(p.after_utc);
    loader.request_data(p.request_id, plan.groups, plan.frequencies, from, p.end_text);
  };
  request(parks[0]);
  for (size_t i = 1; i <= parks.size(); ++i) {
    int code = 0;
    std::string message;
    std::unique_ptr<QList> list = loader.get_data(parks[i - 1].request_id, code, message);
    if (code != 0 || !list) {
      if (!message.empty()) set_ext_errormsg_raw(message);
      return code != 0 ? code : -1;
    }
    loader.clear_finish_data();
    if (i < parks.size()) request(parks[i]);
    const std::vector<uint32_t> ids = symbol_ids(run, *list);
    // After a damaged cache file: what it replayed is neither replayed nor
    // recorded again (the recording already holds it), but stays in the
    // park's price map, as it was when the file was recorded.
    std::vector<char> skip;
    if (run.resume.active) mark_replayed(run.resume, *list, ids, skip);
    const std::vector<char>* skipped = run.resume.active ? &skip : nullptr;
    const int rc = on_quant(run, *list, ids, skipped);
    run.price_map.keep(run.symbols);  // the park's records go below
    settle_pending_ticks(run.last_ticks);
    if (file)
      for (size_t k = 0; k < list->size(); ++k)
        if (!skipped || !skip[k]) file->write((*list)[k]);
    list.reset();
    if (rc != 0) return rc;
  }
  return 0;
}

int wait_for_message_new(BacktestRun& run, CacheWriter* file) {
  CConfig* cfg = get_config();
  CBacktestQuantData& loader = run.engine.loader();
  for (;;) {
    // A pass that ended early (an error, a change) may have left a prefetch
    // running or a result waiting; the new pass starts from an idle loader.
    loader.reset();
    g_subscribe_manage.subscribe(kTimeSymbol, kTimeSymbolFreq);
    run.symbol_list = g_subscribe_manage.get_pb_symbol_string();
    LoadPlan plan;
    if (cfg->use_ds_proxy) {
      split_filter_plus_new(run.symbol_list, run.load_from, run.load_to, plan);
      cdn_resplit(run.symbol_list, static_cast<int64_t>(time(nullptr)), plan);
    } else {
      split_filter_new(run.symbol_list, run.load_from, run.load_to, plan);
    }
    if (run.resume.active) {
      // After a damaged cache file: the parks that end before its last
      // replayed time hold only replayed records (a recording is in time
      // order); the same plan as the recording's keeps its clock records.
      auto& parks = plan.parks;
      size_t first = 0;
      while (first < parks.size() && static_cast<double>(parks[first].end_utc) < run.resume.max_time) ++first;
      parks.erase(parks.begin(), parks.begin() + static_cast<std::ptrdiff_t>(first));
    }
    const int rc = load_data_plus_new(run, plan, file);
    if (rc != kResubscribed) return rc;
    loader.reset();
    run.last_subscription_change = -1.0;
    run.subscription_changes.clear();
  }
}

int play_on_live(BacktestRun& run, bool record) {
  // A cache file refused part-way stays open until what it replayed is
  // copied into the new recording.
  struct Release {
    CacheFile& file;
    ~Release() { file = CacheFile(); }
  } release{run.cache_file};
  if (!record) return wait_for_message_new(run, nullptr);
  const std::string info = run.cache_path + ".inf";
  struct stat st;
  if (::lstat(info.c_str(), &st) != 0 && errno == ENOENT && !create_empty_file(run, info))
    return wait_for_message_new(run, nullptr);
  InfoFileLock lock;
  if (!lock.acquire(info)) return wait_for_message_new(run, nullptr);  // another process records this key
  CacheWriter writer;
  if (!writer.open(run.cache_path)) return wait_for_message_new(run, nullptr);
  if (run.resume.active && !copy_replayed_records(run, writer)) {
    writer.abort();
    return wait_for_message_new(run, nullptr);
  }
  run.cache_file = CacheFile();
  const int rc = wait_for_message_new(run, &writer);
  if (rc == 0) {
    writer.complete(run.subscription_change_count > 0);
  } else {
    writer.abort();
  }
  return rc;
}

}  // namespace kq
