// The order cache: the forward-only merge as a table, out-of-order and
// repeated events through the cache thread, the reload of every account,
// and the thread's survival of a failing task.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "live/live_hooks.h"
#include "log_capture.h"
#include "trade/order_cache.h"
#include "trade/order_cache_internal.h"
#include "trade_fixture.h"

namespace {

using kqfake::Response;

// These are the numeric order statuses used by the merge table. The numbers in the gaps have no
// name here, and 99 stands in the table as a status value the cache does not know.
enum Status {
  Unknown = 0,
  New = 1,
  PartiallyFilled = 2,
  Filled = 3,
  DoneForDay = 4,
  Canceled = 5,
  PendingCancel = 6,
  Rejected = 8,
  PendingNew = 10,
  PendingTrigger = 15,
  Triggered = 16,
};

// An order state; `tag` tells apart two states with equal status and fill.
struct State {
  int status;
  int64_t filled;
  // `tag` goes into `order_id`, so a test can tell which of two equal-looking states the cache
  // kept.
  const char* tag;
};

core::api::Order order_of(const std::string& id, const State& s) {
  core::api::Order o;
  o.set_cl_ord_id(id);
  o.set_status(s.status);
  o.set_filled_volume(s.filled);
  o.set_order_id(s.tag);
  return o;
}

// When `cached_present` is false, `incoming` meets an empty cache and `cached` is unused.
struct MergeCase {
  const char* what;
  bool cached_present;
  State cached, incoming, result;
};

// The rules the table shows are these. The status only advances, and the fill takes the larger
// value. When a later status comes with a larger fill, the result keeps the advanced status
// together with the incoming fill and tag; for example, Triggered 0 followed by New 10 gives
// Triggered 10 "in". An equal state keeps the first tag. Canceled 300 arriving after
// PartiallyFilled 500 gives Canceled 500. DoneForDay and 99 never replace New.
const MergeCase kMerges[] = {
    {"unknown id is inserted as it is", false, {}, {Unknown, 0, "in"}, {Unknown, 0, "in"}},
    {"late New after a partial fill", true, {PartiallyFilled, 300, "c"}, {New, 0, "in"}, {PartiallyFilled, 300, "c"}},
    {"larger partial fill", true, {PartiallyFilled, 300, "c"}, {PartiallyFilled, 500, "in"},
     {PartiallyFilled, 500, "in"}},
    {"duplicate keeps the first", true, {PartiallyFilled, 300, "c"}, {PartiallyFilled, 300, "in"},
     {PartiallyFilled, 300, "c"}},
    {"Canceled after Filled, same fill", true, {Filled, 100, "c"}, {Canceled, 100, "in"}, {Filled, 100, "c"}},
    {"Canceled after Filled, larger fill", true, {Filled, 100, "c"}, {Canceled, 150, "in"}, {Canceled, 150, "in"}},
    {"late partial fill after Filled", true, {Filled, 500, "c"}, {PartiallyFilled, 300, "in"}, {Filled, 500, "c"}},
    {"PendingCancel after New", true, {New, 0, "c"}, {PendingCancel, 0, "in"}, {New, 0, "c"}},
    // The status never goes back, the fill never goes back.
    {"PendingCancel after New with a fill", true, {New, 0, "c"}, {PendingCancel, 10, "in"}, {New, 10, "in"}},
    {"Triggered after PendingTrigger", true, {PendingTrigger, 0, "c"}, {Triggered, 0, "in"}, {Triggered, 0, "in"}},
    {"New after Triggered", true, {Triggered, 0, "c"}, {New, 0, "in"}, {Triggered, 0, "c"}},
    {"New after Triggered with a fill", true, {Triggered, 0, "c"}, {New, 10, "in"}, {Triggered, 10, "in"}},
    {"Canceled with a stale fill", true, {PartiallyFilled, 500, "c"}, {Canceled, 300, "in"}, {Canceled, 500, "in"}},
    {"a fill after Canceled", true, {Canceled, 0, "c"}, {PartiallyFilled, 400, "in"}, {Canceled, 400, "in"}},
    {"New after PendingNew", true, {PendingNew, 0, "c"}, {New, 0, "in"}, {New, 0, "in"}},
    {"level 0 never replaces", true, {New, 0, "c"}, {DoneForDay, 0, "in"}, {New, 0, "c"}},
    {"unknown status value", true, {New, 0, "c"}, {99, 0, "in"}, {New, 0, "c"}},
    {"Rejected after New", true, {New, 0, "c"}, {Rejected, 0, "in"}, {Rejected, 0, "in"}},
};

TEST(OrderCache, MergeIsForwardOnly) {
  for (const MergeCase& c : kMerges) {
    SCOPED_TRACE(c.what);
    kq::CMemContext cache;  // no thread: update_order is the merge itself
    // The cached state is entered first, so the incoming one is merged against it.
    if (c.cached_present) cache.update_order(order_of("X", c.cached));
    cache.update_order(order_of("X", c.incoming));
    core::api::Order got;
    ASSERT_EQ(cache.get_order("X", got), 0);
    EXPECT_EQ(got.status(), c.result.status);
    EXPECT_EQ(got.filled_volume(), c.result.filled);
    EXPECT_EQ(got.order_id(), c.result.tag);
    // A merge for the same id never adds a second entry.
    EXPECT_EQ(cache.size(), 1u);
  }
}

// The platform contradicts itself: the event is not applied, the last
// sound state stays (an unknown order is not entered).
TEST(OrderCache, FillsNoOrderCanHaveAreNotApplied) {
  // The capture collects warnings so they can be counted after all cases run.
  kqtest::LogCapture log;
  struct Case {
    const char* what;
    int64_t filled, volume;
    double amount;
    // The defaults are finite, so only the last two cases test vwap and commission.
    double vwap = 10.0, commission = 0.0;
  } cases[] = {
      {"below 0", -500, 1000, 0.0},
      {"above the order's volume", 1500, 1000, 0.0},
      {"above the volume last known", 1500, 0, 0.0},
      {"a negative amount", 100, 1000, -1.0},
      {"an amount that is not a number", 100, 1000, NAN},
      {"an average price that is not finite", 400, 1000, 4000.0, INFINITY},
      {"a commission that is not a number", 400, 1000, 4000.0, 10.0, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kq::CMemContext cache;
    // The sound state is PartiallyFilled 300 of 1000 with amount 3000. The bad event is Canceled,
    // which would advance the status if applied, so an unchanged PartiallyFilled shows it was
    // dropped.
    core::api::Order known = order_of("X", {PartiallyFilled, 300, "c"});
    known.set_volume(1000);
    known.set_filled_amount(3000);
    cache.update_order(known);
    core::api::Order bad = order_of("X", {Canceled, c.filled, "in"});
    bad.set_volume(c.volume);
    bad.set_filled_amount(c.amount);
    bad.set_filled_vwap(c.vwap);
    bad.set_filled_commission(c.commission);
    cache.update_order(bad);
    core::api::Order got;
    ASSERT_EQ(cache.get_order("X", got), 0);
    EXPECT_EQ(got.order_id(), "c");
    EXPECT_EQ(got.status(), PartiallyFilled);
    EXPECT_EQ(got.filled_volume(), 300);
    // First seen so: never entered (without a volume, nothing bounds it).
    bad.set_cl_ord_id("never-sound");
    cache.update_order(bad);
    // Only the case with volume 0 has its first-seen order entered: with no volume, a fill of 1500
    // has nothing to exceed. Every other case returns -1.
    EXPECT_EQ(cache.get_order("never-sound", got), c.volume == 0 ? 0 : -1);
  }
  // One warning per case is expected, and each names X. The never-sound orders add none that match
  // this text.
  EXPECT_EQ(log.lines("WARN", "order cache: a fill no order can have, not applied. cl_ord_id: X").size(),
            std::size(cases));
}

TEST(OrderCache, UnknownIdLeavesTheOrderUntouched) {
  kq::CMemContext cache;
  // `got` is prefilled, so the checks show that a miss leaves the output as it was.
  core::api::Order got = order_of("mine", {New, 7, "keep"});
  EXPECT_EQ(cache.get_order("never-seen", got), -1);
  EXPECT_EQ(got.filled_volume(), 7);
  EXPECT_EQ(got.order_id(), "keep");
}

// Events as the receive path hands them over: reordered, repeated, and
// interleaved for two orders, plus payloads that are not orders.
TEST(OrderCache, EventsOutOfOrderAndTwiceThroughTheCacheThread) {
  auto post = [](const core::api::Order& o) {
    const std::string bytes = o.SerializeAsString();
    kq::live_trade_hooks().post_order(bytes.data(), static_cast<int>(bytes.size()), true);
  };
  // A ends as the first Filled 500 report ("a3"), and B ends as "b3", Canceled 100. Every late or
  // repeated event before them must lose the merge.
  const std::vector<std::pair<std::string, State>> events = {
      {"A", {New, 0, "a1"}},
      {"A", {Filled, 500, "a3"}},
      {"B", {PartiallyFilled, 100, "b2"}},
      {"A", {PartiallyFilled, 300, "a2"}},  // late
      {"A", {Filled, 500, "a3-again"}},     // twice
      {"B", {New, 0, "b1"}},                // late
      {"B", {PartiallyFilled, 100, "b2-again"}},
      {"A", {New, 0, "a1-again"}},
      {"B", {Canceled, 100, "b3"}},
  };
  for (const auto& [id, s] : events) post(order_of(id, s));
  // There are three payloads that are not orders: bytes that do not parse, a null pointer with
  // length 5, and a negative length. A size of 2 afterward shows none of them made an entry.
  const char junk[] = "\xff\xff\xff not an order";
  kq::live_trade_hooks().post_order(junk, sizeof junk, true);
  kq::live_trade_hooks().post_order(nullptr, 5, true);
  kq::live_trade_hooks().post_order(junk, -1, true);
  kq::CMemContext* cache = kq::get_mem_context();
  ASSERT_TRUE(cache->flush(60000));
  core::api::Order a, b;
  ASSERT_EQ(cache->get_order("A", a), 0);
  ASSERT_EQ(cache->get_order("B", b), 0);
  EXPECT_EQ(a.order_id(), "a3");
  EXPECT_EQ(a.filled_volume(), 500);
  EXPECT_EQ(b.order_id(), "b3");
  EXPECT_EQ(b.status(), Canceled);
  EXPECT_EQ(cache->size(), 2u);
}

// Two receive threads feed the cache at once, each its own orders with
// growing fills, every fill twice: nothing lost or applied out of order, so
// every order ends at its last fill as first reported, and the flush comes
// after all of it.
TEST(OrderCache, ConcurrentFeedsEndAtEveryOrdersLastState) {
  // Each thread posts 50 orders × 200 fills × 2 tags, which is 20000 events.
  constexpr int kOrders = 50, kFills = 200;
  kq::CMemContext* cache = kq::get_mem_context();
  std::vector<std::thread> feeds;
  for (int t = 0; t < 2; ++t)
    feeds.emplace_back([t, cache] {
      for (int f = 1; f <= kFills; ++f)
        for (int i = 0; i < kOrders; ++i) {
          const std::string id = "feed" + std::to_string(t) + "-" + std::to_string(i);
          for (const char* tag : {"first", "repeat"}) {
            // The repeat carries the same state, so the merge keeps "first". A fill applied out of
            // order would leave a value below 200.
            const std::string bytes = order_of(id, {PartiallyFilled, f, tag}).SerializeAsString();
            cache->post_order(bytes.data(), static_cast<int>(bytes.size()));
          }
        }
    });
  for (auto& f : feeds) f.join();
  // The flush comes only after both threads have joined, so it covers every posted event.
  ASSERT_TRUE(cache->flush(60000));
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < kOrders; ++i) {
      core::api::Order got;
      const std::string id = "feed" + std::to_string(t) + "-" + std::to_string(i);
      ASSERT_EQ(cache->get_order(id, got), 0) << id;
      EXPECT_EQ(got.filled_volume(), kFills) << id;
      EXPECT_EQ(got.order_id(), "first") << id;
    }
}

TEST(OrderCache, AnExceptionOnTheCacheThreadIsLoggedAndUpdatesGoOn) {
  kqtest::LogCapture log;
  kq::CMemContext* cache = kq::get_mem_context();
  // One task throws a std::runtime_error and the other throws an int. The log must show what() for
  // the first and "unknown exception" for the second.
  kq::OrderCacheTestAccess::post_raw(*cache, [] { throw std::runtime_error("boom"); });
  kq::OrderCacheTestAccess::post_raw(*cache, [] { throw 7; });
  ASSERT_TRUE(log.wait_for("ERROR", "order cache thread: boom", 1, 60000));
  ASSERT_TRUE(log.wait_for("ERROR", "order cache thread: unknown exception", 1, 60000));
  // After both throws, a normal order is still applied, which shows that the cache thread kept
  // running.
  const std::string bytes = order_of("after", {New, 0, "x"}).SerializeAsString();
  cache->post_order(bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_TRUE(cache->flush(60000));
  core::api::Order got;
  EXPECT_EQ(cache->get_order("after", got), 0);
}

class OrderCacheRebuild : public kqtest::TradePlatform {};

// Every account is asked for its orders with its own id; one that fails is
// skipped, and a reload never moves an order back.
TEST_F(OrderCacheRebuild, LoadsEveryAccountAndSkipsAFailedOne) {
  // The pushed replies answer in push order: acc-A's request fails with UNAVAILABLE, and acc-B's
  // gets b_orders.
  use_accounts({"acc-A", "acc-B"});
  core::api::Orders b_orders;
  *b_orders.add_data() = order_of("B1", {Filled, 100, "b1"});
  *b_orders.add_data() = order_of("B2", {New, 0, "b2"});
  fakes.trade.script.push("GetOrders", Response::fail(grpc::StatusCode::UNAVAILABLE, "down"));
  fakes.trade.script.push("GetOrders", Response::ok(b_orders));
  kq::CMemContext* cache = kq::get_mem_context();
  // B1 is entered at the same state the reload will bring (Filled 100), so the duplicate rule
  // keeps "from-events".
  cache->update_order(order_of("B1", {Filled, 100, "from-events"}));
  kq::live_trade_hooks().post_trade_rebuild();
  ASSERT_TRUE(cache->flush(60000));
  auto requests = sent<trade::api::GetOrdersReq>(fakes.trade.script, "GetOrders");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].account_id(), "acc-A");
  EXPECT_EQ(requests[1].account_id(), "acc-B");
  // No symbols are sent, so the request covers all of the account's orders.
  EXPECT_EQ(requests[1].symbols_size(), 0);
  core::api::Order got;
  ASSERT_EQ(cache->get_order("B2", got), 0);
  EXPECT_EQ(got.order_id(), "b2");
  ASSERT_EQ(cache->get_order("B1", got), 0);
  EXPECT_EQ(got.order_id(), "from-events");
}

}  // namespace
