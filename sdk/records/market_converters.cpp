// Market-data messages <-> Tick, BackTestTick, Bar, level-2 records, LatestPrice.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "records/converters.h"
#include "records/field_copy.h"
#include "records/record_pool.h"
#include "records/records_hooks.h"

namespace kq {

using records::seconds_of;
using records::set_seconds_and_nanos;
using records::set_text;
using records::truncate_to_i64;

namespace {

constexpr int kBackTestDepth = 5;
static_assert(sizeof(BackTestTick::quotes) / sizeof(BackTestQuote) == kBackTestDepth,
              "BackTestTick holds five levels");

std::atomic<ExchangeCloseLookup> g_exchange_close_lookup{nullptr};

int exchange_close_of(const std::string& symbol) noexcept {
  ExchangeCloseLookup lookup = g_exchange_close_lookup.load(std::memory_order_acquire);
  if (!lookup) return 0;
  try {
    return lookup(symbol);
  } catch (const std::exception&) {
    return 0;
  }
}

// Entries past the copied volumes are zeroed so that a reader overrunning
// volume_count sees zeros, not old heap contents.
void fill_block(OrderQueueBlock& block, const data::api::Quote::OrderQueue& q) noexcept {
  int n = q.queue_volumes_size();
  int kept = std::min(n, static_cast<int>(LEN_MAX_ORDER_QUEUE));
  block.total_orders = q.total_orders();
  block.volume_count = n;
  if (kept > 0) std::memcpy(block.queue_volumes, q.queue_volumes().data(), sizeof(int) * kept);
  std::memset(block.queue_volumes + kept, 0, sizeof(int) * (LEN_MAX_ORDER_QUEUE - kept));
}

bool has_volumes(bool present, const data::api::Quote::OrderQueue& q) {
  return present && q.queue_volumes_size() > 0;
}

// Fields 1-13, shared by Tick and BackTestTick.
template <typename Rec>
void copy_tick_head(const data::api::Tick& msg, Rec& rec) noexcept {
  copy_text(rec.symbol, msg.symbol());
  rec.created_at = seconds_of(msg.created_at());
  rec.price = msg.price();
  rec.open = msg.open();
  rec.high = msg.high();
  rec.low = msg.low();
  rec.cum_volume = static_cast<double>(msg.cum_volume());
  rec.cum_amount = msg.cum_amount();
  rec.cum_position = msg.cum_position();
  rec.last_amount = msg.last_amount();
  rec.last_volume = msg.last_volume();
  rec.trade_type = msg.trade_type();
  rec.iopv = msg.iopv();
}

template <typename Quote>
void copy_quote_prices(const data::api::Quote& q, Quote& d) noexcept {
  d.bid_p = q.bid_p();
  d.bid_v = q.bid_v();
  d.ask_p = q.ask_p();
  d.ask_v = q.ask_v();
}

// Tick and BackTestTick into a message: both carry exactly five levels.
template <typename Rec>
int copy_tick_record_to_msg(Rec& rec, data::api::Tick& msg) noexcept {
  try {
    set_text(msg.mutable_symbol(), rec.symbol);
    msg.set_open(rec.open);
    msg.set_high(rec.high);
    msg.set_low(rec.low);
    msg.set_price(rec.price);
    // Five levels only, order queues and flag never: stored ticks and the
    // backtest's replay files were written in this form and are read back
    // expecting it. A reused message is cleared first so that its old levels
    // are not taken for the top five.
    msg.clear_quotes();
    msg.mutable_quotes()->Reserve(kBackTestDepth);
    for (int i = 0; i < kBackTestDepth; ++i) {
      data::api::Quote* q = msg.add_quotes();
      q->set_bid_p(rec.quotes[i].bid_p);
      q->set_bid_v(rec.quotes[i].bid_v);
      q->set_ask_p(rec.quotes[i].ask_p);
      q->set_ask_v(rec.quotes[i].ask_v);
    }
    msg.set_cum_volume(truncate_to_i64(rec.cum_volume));
    msg.set_cum_amount(rec.cum_amount);
    msg.set_cum_position(rec.cum_position);
    msg.set_last_amount(rec.last_amount);
    msg.set_last_volume(rec.last_volume);
    msg.set_iopv(rec.iopv);
    msg.set_trade_type(rec.trade_type);
    set_seconds_and_nanos(msg.mutable_created_at(), rec.created_at);
    return 0;
  } catch (const std::exception&) {
    return kRecordConvertFailed;
  }
}

}  // namespace

void set_exchange_close_lookup(ExchangeCloseLookup lookup) noexcept {
  g_exchange_close_lookup.store(lookup, std::memory_order_release);
}

// All blocks of one Tick live in one array from the record pool: a reply of
// 100,000 ticks with queues on every level would otherwise cost two million
// separate allocations, and memory fresh from the system is faulted in page
// by page, several times the cost of parsing the reply. The first block
// in release order (level 0 ask, level 0 bid, level 1 ask, ...) is the start
// of the array; free_order_queue_in_tick relies on that.
int copy_msg_to_tick(const data::api::Tick& msg, Tick& tick) noexcept {
  std::memset(&tick, 0, sizeof tick);
  copy_tick_head(msg, tick);
  int levels = std::min(msg.quotes_size(), static_cast<int>(DEPTH_OF_QUOTE));
  int blocks = 0;
  for (int i = 0; i < levels; ++i) {
    const data::api::Quote& q = msg.quotes(i);
    copy_quote_prices(q, tick.quotes[i]);
    // A queue that lists no volumes gets no block, even with total_orders
    // set: readers test the pointer, not the count.
    blocks += has_volumes(q.has_ask_q(), q.ask_q()) + has_volumes(q.has_bid_q(), q.bid_q());
  }
  tick.flag = msg.flag();
  if (blocks == 0) return 0;

  auto* next = static_cast<OrderQueueBlock*>(record_pool_take(sizeof(OrderQueueBlock) * static_cast<size_t>(blocks)));
  if (!next) return kRecordConvertFailed;
  for (int i = 0; i < levels; ++i) {
    const data::api::Quote& q = msg.quotes(i);
    TickQuote& d = tick.quotes[i];
    if (has_volumes(q.has_ask_q(), q.ask_q())) {
      fill_block(*next, q.ask_q());
      d.ask_q = next++;
    }
    if (has_volumes(q.has_bid_q(), q.bid_q())) {
      fill_block(*next, q.bid_q());
      d.bid_q = next++;
    }
  }
  return 0;
}

int copy_msg_to_backtest_tick(const data::api::Tick& msg, BackTestTick& tick) noexcept {
  std::memset(&tick, 0, sizeof tick);
  copy_tick_head(msg, tick);
  int levels = std::min(msg.quotes_size(), kBackTestDepth);
  for (int i = 0; i < levels; ++i) copy_quote_prices(msg.quotes(i), tick.quotes[i]);
  return 0;
}

int copy_tick_to_msg(Tick& tick, data::api::Tick& msg) noexcept {
  return copy_tick_record_to_msg(tick, msg);
}

int copy_backtest_tick_to_msg(BackTestTick& tick, data::api::Tick& msg) noexcept {
  return copy_tick_record_to_msg(tick, msg);
}

int copy_backtesttick_to_tick(BackTestTick& bt, Tick& tick) noexcept {
  std::memset(&tick, 0, sizeof tick);
  std::memcpy(tick.symbol, bt.symbol, sizeof tick.symbol);
  tick.symbol[sizeof tick.symbol - 1] = '\0';
  tick.created_at = bt.created_at;
  tick.price = bt.price;
  tick.open = bt.open;
  tick.high = bt.high;
  tick.low = bt.low;
  tick.cum_volume = bt.cum_volume;
  tick.cum_amount = bt.cum_amount;
  tick.cum_position = bt.cum_position;
  tick.last_amount = bt.last_amount;
  tick.last_volume = bt.last_volume;
  tick.iopv = bt.iopv;
  tick.trade_type = bt.trade_type;
  for (int i = 0; i < kBackTestDepth; ++i) {
    tick.quotes[i].bid_p = bt.quotes[i].bid_p;
    tick.quotes[i].bid_v = bt.quotes[i].bid_v;
    tick.quotes[i].ask_p = bt.quotes[i].ask_p;
    tick.quotes[i].ask_v = bt.quotes[i].ask_v;
  }
  return 0;
}

void free_order_queue_in_tick(Tick& tick) noexcept {
  // The first pointer met in this order is the start of the Tick's block
  // array (see copy_msg_to_tick); the others point inside it.
  OrderQueueBlock* array = nullptr;
  for (TickQuote& q : tick.quotes) {
    if (!array) array = q.ask_q ? q.ask_q : q.bid_q;
    q.ask_q = nullptr;
    q.bid_q = nullptr;
  }
  record_pool_give(array);
}

void free_order_queue_in_ticks(void* ticks, int count) noexcept {
  if (!ticks || count <= 0) return;
  Tick* t = static_cast<Tick*>(ticks);
  for (int i = 0; i < count; ++i) free_order_queue_in_tick(t[i]);
}

int copy_msg_to_bar(const data::api::Bar& msg, Bar& bar) noexcept {
  std::memset(&bar, 0, sizeof bar);
  copy_text(bar.symbol, msg.symbol());
  int64_t bob = msg.bob().seconds();
  bar.bob = static_cast<double>(bob);
  if (msg.frequency() == "1d") {
    // A daily bar ends at its exchange's close; the platform sends the day's
    // start only. Unsigned arithmetic: a hostile close value must not make
    // the sum undefined.
    uint64_t eob = static_cast<uint64_t>(bob) +
                   static_cast<uint64_t>(static_cast<int64_t>(exchange_close_of(msg.symbol()))) + 1u;
    bar.eob = static_cast<double>(static_cast<int64_t>(eob));
  } else {
    bar.eob = static_cast<double>(msg.eob().seconds());
  }
  copy_text(bar.frequency, msg.frequency());
  bar.open = msg.open();
  bar.close = msg.close();
  bar.high = msg.high();
  bar.low = msg.low();
  bar.volume = static_cast<double>(msg.volume());
  bar.amount = msg.amount();
  bar.pre_close = msg.pre_close();
  bar.position = msg.position();
  return 0;
}

int copy_bar_to_msg(Bar& bar, data::api::Bar& msg) noexcept {
  try {
    set_text(msg.mutable_symbol(), bar.symbol);
    set_text(msg.mutable_frequency(), bar.frequency);
    msg.set_open(bar.open);
    msg.set_high(bar.high);
    msg.set_low(bar.low);
    msg.set_close(bar.close);
    msg.set_volume(truncate_to_i64(bar.volume));
    msg.set_amount(bar.amount);
    msg.set_position(bar.position);
    msg.set_pre_close(bar.pre_close);
    // Whole seconds only; the nanos already in the message stay.
    msg.mutable_bob()->set_seconds(truncate_to_i64(bar.bob));
    msg.mutable_eob()->set_seconds(truncate_to_i64(bar.eob));
    return 0;
  } catch (const std::exception&) {
    return kRecordConvertFailed;
  }
}

int copy_msg_to_l2transaction(const data::api::L2Transaction& msg, L2Transaction& rec) noexcept {
  std::memset(&rec, 0, sizeof rec);
  copy_text(rec.symbol, msg.symbol());
  rec.created_at = seconds_of(msg.created_at());
  rec.price = msg.price();
  rec.volume = msg.volume();
  rec.side = string_to_char(msg.side());
  rec.exec_type = string_to_char(msg.exec_type());
  rec.exec_index = msg.exec_index();
  rec.ask_order_index = msg.ask_order_index();
  rec.bid_order_index = msg.bid_order_index();
  return 0;
}

int copy_msg_to_l2order(const data::api::L2Order& msg, L2Order& rec) noexcept {
  std::memset(&rec, 0, sizeof rec);
  copy_text(rec.symbol, msg.symbol());
  rec.created_at = seconds_of(msg.created_at());
  rec.price = msg.price();
  rec.volume = msg.volume();
  rec.side = string_to_char(msg.side());
  rec.order_type = string_to_char(msg.order_type());
  rec.order_index = msg.order_index();
  return 0;
}

int copy_msg_to_l2order_queue(const data::api::L2OrderQueue& msg, L2OrderQueue& rec) noexcept {
  std::memset(&rec, 0, sizeof rec);
  copy_text(rec.symbol, msg.symbol());
  rec.created_at = seconds_of(msg.created_at());
  rec.price = msg.price();
  rec.volume = msg.volume();
  rec.side = string_to_char(msg.side());
  rec.queue_orders = msg.queue_orders();
  // No count in this record (and no total_orders): only the first
  // LEN_MAX_ORDER_QUEUE volumes survive, the rest of the array stays 0.
  int kept = std::min(msg.queue_volumes_size(), static_cast<int>(LEN_MAX_ORDER_QUEUE));
  if (kept > 0) std::memcpy(rec.queue_volumes, msg.queue_volumes().data(), sizeof(int) * kept);
  return 0;
}

int copy_msg_to_last_price(const separate::api::LatestPrice& msg, LatestPrice& rec) noexcept {
  std::memset(&rec, 0, sizeof rec);
  copy_text(rec.symbol, msg.symbol());
  rec.last_price = static_cast<float>(msg.last_price());
  rec.created_at = seconds_of(msg.created_at());
  return 0;
}

}  // namespace kq
