// Market-data messages <-> records: levels, order-queue blocks and their
// release, timestamps, daily bars, one-letter codes, cut texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "records/converters.h"
#include "records/records_hooks.h"
#include "records_fixtures.h"

namespace {

using kqtest::filled_bar;
using kqtest::filled_tick;

// A Tick whose bytes are all 0xAB: converters must not rely on zeroed input.
Tick dirty_tick() {
  // Every test gets its own copy, so queue pointer fields hold the 0xAB pattern rather than null,
  // and the converter has to write each of them itself.
  Tick t;
  std::memset(&t, 0xAB, sizeof t);
  return t;
}

// One conversion of the default ten-level fixture is checked field by field. The Tick starts
// dirty, so each passing field shows that the converter wrote it.
TEST(TickFromMessage, CarriesEveryFieldAndQueues) {
  auto m = filled_tick();
  Tick t = dirty_tick();
  ASSERT_EQ(kq::copy_msg_to_tick(m, t), 0);
  EXPECT_STREQ(t.symbol, "SHSE.600000");
  // The message time is 1700000000 s plus 500000000 ns, so the double holds the seconds with .5
  // added.
  EXPECT_DOUBLE_EQ(t.created_at, 1700000000.5);
  EXPECT_FLOAT_EQ(t.price, 11.0f);
  EXPECT_FLOAT_EQ(t.open, 10.5f);
  EXPECT_FLOAT_EQ(t.high, 11.25f);
  EXPECT_FLOAT_EQ(t.low, 10.25f);
  // The message holds a 64-bit integer past 32 bits. An exact double here shows it was not
  // narrowed on the way.
  EXPECT_DOUBLE_EQ(t.cum_volume, 123456789012.0);
  EXPECT_DOUBLE_EQ(t.cum_amount, 9876543.21);
  EXPECT_EQ(t.cum_position, 4242);
  EXPECT_DOUBLE_EQ(t.last_amount, 1100.5);
  EXPECT_EQ(t.last_volume, 100);
  EXPECT_EQ(t.trade_type, 7);
  EXPECT_DOUBLE_EQ(t.iopv, 3.125);
  EXPECT_EQ(t.flag, 1);
  for (int i = 0; i < DEPTH_OF_QUOTE; ++i) {
    SCOPED_TRACE(i);
    const TickQuote& q = t.quotes[i];
    // Prices are compared with the message rather than a literal, because 11.0f - 0.01f * i is not
    // an exact decimal.
    EXPECT_FLOAT_EQ(q.bid_p, m.quotes(i).bid_p());
    EXPECT_EQ(q.bid_v, 1000 + i);
    EXPECT_FLOAT_EQ(q.ask_p, m.quotes(i).ask_p());
    EXPECT_EQ(q.ask_v, 2000 + i);
    ASSERT_NE(q.bid_q, nullptr);
    ASSERT_NE(q.ask_q, nullptr);
    // The fixture gives level i total_orders of 10 + i on the bid side and 20 + i on the ask side.
    EXPECT_EQ(q.bid_q->total_orders, 10 + i);
    EXPECT_EQ(q.ask_q->total_orders, 20 + i);
    EXPECT_EQ(q.bid_q->volume_count, i + 1);
    // Level i holds i + 1 volumes, 100 * (i + 1) + k for k = 0..i, so index i is the last one
    // copied. Level 2 holds 300, 301, 302, and index 2 must read 302.
    EXPECT_EQ(q.bid_q->queue_volumes[i], 100 * (i + 1) + i);
    // The ask queue of level i starts at 200 * (i + 1), so level 0 reads 200 and level 3 reads
    // 800.
    EXPECT_EQ(q.ask_q->queue_volumes[0], 200 * (i + 1));
    // Entries past the copied ones are zero, not heap leftovers.
    if (i + 1 < LEN_MAX_ORDER_QUEUE) {
      EXPECT_EQ(q.bid_q->queue_volumes[i + 1], 0);
    }
  }
  // The conversion allocated the queue blocks, and they must be given back before t goes out of
  // scope.
  kq::free_order_queue_in_tick(t);
}

TEST(TickFromMessage, LevelCountsAndQueueShapes) {
  struct Case {
    const char* label;
    int levels;
    int filled;
  };
  // Twelve message levels fill only the first ten record levels, so the test expects
  // DEPTH_OF_QUOTE to be ten. Three levels fill three and leave the rest zero with null queues.
  // Zero levels leave every level empty.
  for (const Case& c : {Case{"twelve quotes", 12, 10}, Case{"three quotes", 3, 3}, Case{"none", 0, 0}}) {
    SCOPED_TRACE(c.label);
    Tick t = dirty_tick();
    ASSERT_EQ(kq::copy_msg_to_tick(filled_tick(c.levels), t), 0);
    for (int i = 0; i < DEPTH_OF_QUOTE; ++i) {
      bool filled = i < c.filled;
      EXPECT_EQ(t.quotes[i].bid_v != 0, filled) << i;
      EXPECT_EQ(t.quotes[i].bid_q != nullptr, filled) << i;
      EXPECT_EQ(t.quotes[i].ask_q != nullptr, filled) << i;
    }
    // Each case frees its blocks before the next case converts into a fresh dirty Tick.
    kq::free_order_queue_in_tick(t);
  }

  // A hand-built message has one level. Its bid side has an order count but no volumes, and its
  // ask side has sixty volumes, more than a block holds.
  data::api::Tick m;
  auto* q = m.add_quotes();
  q->mutable_bid_q()->set_total_orders(7);  // orders but no volumes
  for (int k = 0; k < 60; ++k) q->mutable_ask_q()->add_queue_volumes(k + 1);
  Tick t = dirty_tick();
  ASSERT_EQ(kq::copy_msg_to_tick(m, t), 0);
  // A side with no volumes gets no block, even though total_orders was set.
  EXPECT_EQ(t.quotes[0].bid_q, nullptr);
  ASSERT_NE(t.quotes[0].ask_q, nullptr);
  // volume_count keeps the message's count of 60, while the copy stops at LEN_MAX_ORDER_QUEUE
  // entries. With volumes 1..60 the last stored entry reads 50, so the test expects a capacity of
  // 50.
  EXPECT_EQ(t.quotes[0].ask_q->volume_count, 60);
  EXPECT_EQ(t.quotes[0].ask_q->queue_volumes[0], 1);
  EXPECT_EQ(t.quotes[0].ask_q->queue_volumes[LEN_MAX_ORDER_QUEUE - 1], 50);
  kq::free_order_queue_in_tick(t);
}

TEST(TickRelease, ClearsPointersAndIsIdempotent) {
  Tick zero;
  std::memset(&zero, 0, sizeof zero);
  kq::free_order_queue_in_tick(zero);  // nothing to free

  // Each of the three Ticks owns queue blocks from a full conversion.
  Tick ticks[3];
  for (Tick& t : ticks) ASSERT_EQ(kq::copy_msg_to_tick(filled_tick(), t), 0);
  kq::free_order_queue_in_ticks(ticks, 0);  // count 0: untouched
  EXPECT_NE(ticks[0].quotes[0].bid_q, nullptr);
  // The first release frees and nulls every queue pointer. The second finds only nulls, and a null
  // array is ignored whatever the count.
  kq::free_order_queue_in_ticks(ticks, 3);
  kq::free_order_queue_in_ticks(ticks, 3);
  kq::free_order_queue_in_ticks(nullptr, 3);
  for (const Tick& t : ticks) {
    for (const TickQuote& q : t.quotes) {
      EXPECT_EQ(q.bid_q, nullptr);
      EXPECT_EQ(q.ask_q, nullptr);
    }
  }
}

TEST(TickTimes, SecondsAndNanosBothWays) {
  struct Case {
    const char* label;
    bool present;
    long long s;
    int nanos;
    double value;
  };
  // created_at is seconds + nanos / 1e9, so 1700000000 s and 500000000 ns give 1700000000.5. An
  // absent timestamp reads as 0 over the dirty bytes.
  const Case cases[] = {
      {"half second", true, 1700000000, 500000000, 1700000000.5},
      {"whole", true, 1700000000, 0, 1700000000.0},
      {"absent", false, 0, 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    data::api::Tick m;
    if (c.present) kqtest::set_time(m.mutable_created_at(), c.s, c.nanos);
    Tick t = dirty_tick();
    ASSERT_EQ(kq::copy_msg_to_tick(m, t), 0);
    EXPECT_DOUBLE_EQ(t.created_at, c.value);
  }
  // The reverse direction splits the double. 1700000000.75 gives 1700000000 seconds and 750000000
  // nanos, and .75 is exact in a double, so the nanos compare exactly.
  Tick t;
  std::memset(&t, 0, sizeof t);
  t.created_at = 1700000000.75;
  data::api::Tick back;
  ASSERT_EQ(kq::copy_tick_to_msg(t, back), 0);
  EXPECT_EQ(back.created_at().seconds(), 1700000000);
  EXPECT_EQ(back.created_at().nanos(), 750000000);
}

TEST(TickToMessage, FiveLevelsNoQueuesNoFlag) {
  Tick t;
  ASSERT_EQ(kq::copy_msg_to_tick(filled_tick(), t), 0);
  data::api::Tick m;
  // A reused message: its old levels must not stay in front.
  m.add_quotes()->set_bid_p(99.f);
  m.set_flag(1);
  // The record has DEPTH_OF_QUOTE levels, but the message gets exactly five, and none of them
  // carries a queue even though t holds blocks.
  ASSERT_EQ(kq::copy_tick_to_msg(t, m), 0);
  ASSERT_EQ(m.quotes_size(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(m.quotes(i).bid_p(), t.quotes[i].bid_p);
    EXPECT_EQ(m.quotes(i).ask_v(), t.quotes[i].ask_v);
    EXPECT_FALSE(m.quotes(i).has_bid_q());
  }
  EXPECT_EQ(m.symbol(), "SHSE.600000");
  // The doubles go back to 64-bit integers, and 123456789012 survives because it is a whole number
  // within range.
  EXPECT_EQ(m.cum_volume(), 123456789012LL);
  EXPECT_EQ(m.cum_position(), 4242);
  EXPECT_EQ(m.last_volume(), 100);
  EXPECT_EQ(m.trade_type(), 7);
  EXPECT_EQ(m.created_at().seconds(), 1700000000);
  EXPECT_EQ(m.created_at().nanos(), 500000000);
  EXPECT_EQ(m.flag(), 1);  // not carried: left as it was
  kq::free_order_queue_in_tick(t);

  // An all-zero Tick still produces five levels, so the level count does not depend on which
  // levels hold data.
  Tick empty;
  std::memset(&empty, 0, sizeof empty);
  data::api::Tick fresh;
  ASSERT_EQ(kq::copy_tick_to_msg(empty, fresh), 0);
  EXPECT_EQ(fresh.quotes_size(), 5);
}

TEST(TickToMessage, UserValuesOutOfRangeStayDefined) {
  Tick t;
  std::memset(&t, 0, sizeof t);
  // The symbol has no terminator, so the message takes exactly LEN_SYMBOL bytes and reads nothing
  // past the array.
  std::memset(t.symbol, 'S', sizeof t.symbol);  // unterminated
  // These values have no integer form. NaN becomes 0, infinity leaves nanos at 0, and 1e300 stops
  // at the top of int64 instead of wrapping.
  t.cum_volume = std::numeric_limits<double>::quiet_NaN();
  t.created_at = std::numeric_limits<double>::infinity();
  data::api::Tick m;
  ASSERT_EQ(kq::copy_tick_to_msg(t, m), 0);
  EXPECT_EQ(m.symbol(), std::string(LEN_SYMBOL, 'S'));
  EXPECT_EQ(m.cum_volume(), 0);
  EXPECT_EQ(m.created_at().nanos(), 0);
  t.cum_volume = 1e300;
  ASSERT_EQ(kq::copy_tick_to_msg(t, m), 0);
  EXPECT_EQ(m.cum_volume(), std::numeric_limits<int64_t>::max());
}

TEST(BackTestTick, FiveLevelsRoundTrip) {
  BackTestTick bt;
  std::memset(&bt, 0xAB, sizeof bt);
  // Seven message levels go into a record with five, and level 4 still reads ask_v 2000 + 4.
  ASSERT_EQ(kq::copy_msg_to_backtest_tick(filled_tick(7), bt), 0);
  EXPECT_STREQ(bt.symbol, "SHSE.600000");
  EXPECT_DOUBLE_EQ(bt.created_at, 1700000000.5);
  EXPECT_EQ(bt.quotes[4].ask_v, 2004);

  Tick t = dirty_tick();
  // From the five-level record to a Tick, levels from 5 up are zeroed over the dirty bytes. flag
  // is not carried and reads 0, and no level gets a queue block, so t needs no release.
  ASSERT_EQ(kq::copy_backtesttick_to_tick(bt, t), 0);
  EXPECT_STREQ(t.symbol, "SHSE.600000");
  EXPECT_EQ(t.cum_position, 4242);
  EXPECT_EQ(t.quotes[4].bid_v, 1004);
  EXPECT_EQ(t.quotes[5].bid_v, 0);
  EXPECT_EQ(t.flag, 0);
  for (const TickQuote& q : t.quotes) EXPECT_EQ(q.bid_q, nullptr);

  data::api::Tick m;
  ASSERT_EQ(kq::copy_backtest_tick_to_msg(bt, m), 0);
  EXPECT_EQ(m.quotes_size(), 5);
  EXPECT_EQ(m.quotes(4).ask_v(), 2004);
  EXPECT_EQ(m.cum_volume(), 123456789012LL);
}

// This is the close lookup for the bar test. It returns 54000 for symbols that start with "SHFE."
// and 0 otherwise, because rfind at position 0 only matches a prefix.
int close_of_shfe(const std::string& symbol) {
  return symbol.rfind("SHFE.", 0) == 0 ? 54000 : 0;
}

TEST(BarConversion, DailyEndAndWholeSeconds) {
  // The lookup is process-wide state. It is cleared first so a lookup left by another test cannot
  // change eob, and it is cleared again at the end.
  kq::set_exchange_close_lookup(nullptr);
  Bar b;
  std::memset(&b, 0xAB, sizeof b);
  ASSERT_EQ(kq::copy_msg_to_bar(filled_bar("60s"), b), 0);
  EXPECT_STREQ(b.symbol, "SHFE.rb2405");
  EXPECT_STREQ(b.frequency, "60s");
  EXPECT_DOUBLE_EQ(b.bob, 1700000040.0);  // nanos dropped
  EXPECT_DOUBLE_EQ(b.eob, 1700000100.0);
  EXPECT_FLOAT_EQ(b.open, 3500.f);
  EXPECT_FLOAT_EQ(b.close, 3520.f);
  EXPECT_FLOAT_EQ(b.high, 3550.f);
  EXPECT_FLOAT_EQ(b.low, 3490.f);
  EXPECT_DOUBLE_EQ(b.volume, 8800000000.0);
  EXPECT_DOUBLE_EQ(b.amount, 1.5e9);
  EXPECT_FLOAT_EQ(b.pre_close, 3495.f);
  EXPECT_EQ(b.position, 123456);

  // For a "1d" bar, eob is computed rather than read: bob seconds plus the looked-up close plus
  // one. With no lookup that is 1700000040 + 0 + 1.
  ASSERT_EQ(kq::copy_msg_to_bar(filled_bar("1d"), b), 0);
  EXPECT_DOUBLE_EQ(b.eob, 1700000041.0);  // no close registered
  kq::set_exchange_close_lookup(&close_of_shfe);
  ASSERT_EQ(kq::copy_msg_to_bar(filled_bar("1d"), b), 0);
  // With the lookup in place this is 1700000040 + 54000 + 1 = 1700054041.
  EXPECT_DOUBLE_EQ(b.eob, 1700000040.0 + 54000 + 1);
  kq::set_exchange_close_lookup(nullptr);

  data::api::Bar m;
  // bob nanos are preset to 123 so the test can see that only seconds are written.
  kqtest::set_time(m.mutable_bob(), 1, 123);
  // 1700000040.9 is cut, not rounded, to 1700000040 seconds.
  b.bob = 1700000040.9;
  ASSERT_EQ(kq::copy_bar_to_msg(b, m), 0);
  EXPECT_EQ(m.bob().seconds(), 1700000040);
  EXPECT_EQ(m.bob().nanos(), 123);  // nanos left as they were
  // eob carries the daily value computed above, not the message's original end time.
  EXPECT_EQ(m.eob().seconds(), 1700054041);
  EXPECT_EQ(m.frequency(), "1d");
  EXPECT_EQ(m.volume(), 8800000000LL);
  EXPECT_EQ(m.position(), 123456);
  EXPECT_FLOAT_EQ(m.pre_close(), 3495.f);
}

TEST(Level2Records, CodesVolumesAndQueues) {
  data::api::L2Transaction tm;
  // Forty characters go into the symbol field. 31 are kept, leaving one byte for the terminator.
  tm.set_symbol(std::string(40, 'T'));
  // One-letter text fields become a single char holding the first byte of the text.
  tm.set_side("B");
  tm.set_price(9.5f);
  tm.set_volume(-5);
  kqtest::set_time(tm.mutable_created_at(), 1700000000, 250000000);
  // 1 << 40 needs more than 32 bits, so a narrowed exec_index would show.
  tm.set_exec_index(1LL << 40);
  tm.set_ask_order_index(11);
  tm.set_bid_order_index(12);
  L2Transaction t;
  std::memset(&t, 0xAB, sizeof t);
  ASSERT_EQ(kq::copy_msg_to_l2transaction(tm, t), 0);
  EXPECT_EQ(std::string(t.symbol), std::string(31, 'T'));
  EXPECT_EQ(t.side, 'B');
  // exec_type is not set in the message and reads 0 over the dirty byte.
  EXPECT_EQ(t.exec_type, 0);
  EXPECT_EQ(t.volume, -5);  // sign-extended
  EXPECT_DOUBLE_EQ(t.created_at, 1700000000.25);
  EXPECT_EQ(t.exec_index, 1LL << 40);
  EXPECT_EQ(t.ask_order_index, 11);
  EXPECT_EQ(t.bid_order_index, 12);

  data::api::L2Order om;
  om.set_symbol("SZSE.000001");
  om.set_side("S");
  om.set_order_type("2");
  om.set_volume(300);
  om.set_order_index(77);
  L2Order o;
  std::memset(&o, 0xAB, sizeof o);
  ASSERT_EQ(kq::copy_msg_to_l2order(om, o), 0);
  EXPECT_EQ(o.side, 'S');
  EXPECT_EQ(o.order_type, '2');
  EXPECT_EQ(o.volume, 300);
  EXPECT_EQ(o.order_index, 77);
  // The message has no created_at, so the time reads 0.0.
  EXPECT_DOUBLE_EQ(o.created_at, 0.0);

  data::api::L2OrderQueue qm;
  qm.set_symbol("SZSE.000002");
  qm.set_side("B");
  qm.set_queue_orders(60);
  qm.set_total_orders(99);
  // Sixty volumes are more than the record holds. The first 50 are copied, so index 49 reads 50,
  // while queue_orders keeps the message's 60.
  for (int k = 0; k < 60; ++k) qm.add_queue_volumes(k + 1);
  L2OrderQueue q;
  std::memset(&q, 0xAB, sizeof q);
  ASSERT_EQ(kq::copy_msg_to_l2order_queue(qm, q), 0);
  EXPECT_EQ(q.queue_orders, 60);
  EXPECT_EQ(q.queue_volumes[49], 50);
  // A second, shorter copy goes into the same record. Entries past its one volume are zeroed, not
  // left over from the 60-volume copy.
  qm.clear_queue_volumes();
  qm.add_queue_volumes(5);
  ASSERT_EQ(kq::copy_msg_to_l2order_queue(qm, q), 0);
  EXPECT_EQ(q.queue_volumes[0], 5);
  EXPECT_EQ(q.queue_volumes[1], 0);
}

TEST(LatestPriceRecord, NarrowsPriceAndReadsTime) {
  separate::api::LatestPrice m;
  m.set_symbol("SHSE.600000");
  // 10.125 is exact in both double and float, so narrowing loses nothing here.
  m.set_last_price(10.125);
  // 100000000 ns adds .1 to the seconds.
  kqtest::set_time(m.mutable_created_at(), 1700000000, 100000000);
  LatestPrice p;
  std::memset(&p, 0xAB, sizeof p);
  ASSERT_EQ(kq::copy_msg_to_last_price(m, p), 0);
  EXPECT_STREQ(p.symbol, "SHSE.600000");
  EXPECT_FLOAT_EQ(p.last_price, 10.125f);
  EXPECT_DOUBLE_EQ(p.created_at, 1700000000.1);
}

}  // namespace
