// The live tick cache (merge of MQTT ticks, the two list-query fallbacks and
// the history-service fetch of what memory lacks) and the de-duplication of
// repeated order and trade events.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "account.pb.h"
#include "core/config.h"
#include "fake_server.h"
#include "history_fakes.h"
#include "live/subscribe_manage.h"
#include "live/tick_cache.h"

namespace {

data::api::Tick make_tick(const std::string& symbol, float price, int flag = 0) {
  data::api::Tick t;
  t.set_symbol(symbol);
  t.set_price(price);
  t.set_flag(flag);
  t.set_cum_volume(static_cast<int64_t>(price * 10));
  return t;
}

void apply(kq::CContext& c, const data::api::Tick& t) {
  std::string bytes = t.SerializeAsString();
  c.update_tick(bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<std::string> symbols_of(const data::api::Ticks& ticks) {
  std::vector<std::string> out;
  for (const auto& t : ticks.data()) out.push_back(t.symbol());
  return out;
}

// A tick cache whose server fetches go to a fake history service.
class TickCacheWithServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server.add(&history);
    ASSERT_TRUE(server.start());
    kq::CConfig* cfg = kq::get_config();
    cfg->mode = 1;
    cfg->history_addr = server.address();
    cfg->bearer_token = "bearer secret";
  }
  size_t fetches() { return history.script.count("GetCurrentTicks"); }
  history::api::GetCurrentTicksReq last_request() {
    history::api::GetCurrentTicksReq req;
    req.ParseFromString(history.script.calls("GetCurrentTicks").back().request);
    return req;
  }
  void answer(std::initializer_list<data::api::Tick> ticks) {
    data::api::Ticks reply;
    for (const auto& t : ticks) *reply.add_data() = t;
    history.script.push("GetCurrentTicks", kqfake::Response::ok(reply));
  }

  kqfake::FakeHistory history;
  kqfake::FakeServer server;
  kq::CContext cache;
};

}  // namespace

TEST(TickCacheMerge, AfterHoursTicksAreNotCachedAndZeroPriceKeepsTheLastPrice) {
  kq::CContext c;
  apply(c, make_tick("SHSE.600000", 10.5f));
  apply(c, make_tick("SHSE.600000", 11.0f, 1));  // after-hours: delivered, never cached
  data::api::Ticks out;
  c.get_ticks("SHSE.600000", out, false);
  ASSERT_EQ(out.data_size(), 1);
  EXPECT_FLOAT_EQ(out.data(0).price(), 10.5f);

  apply(c, make_tick("SHSE.600000", 0.0f));
  out.Clear();
  c.get_ticks("SHSE.600000", out, false);  // falls back to the last priced tick
  ASSERT_EQ(out.data_size(), 1);
  EXPECT_FLOAT_EQ(out.data(0).price(), 10.5f);
  out.Clear();
  c.get_ticks("SHSE.600000", out, true);  // call-auction queries take the zero-price tick
  ASSERT_EQ(out.data_size(), 1);
  EXPECT_FLOAT_EQ(out.data(0).price(), 0.0f);

  // A second zero-price tick does not overwrite the remembered priced one.
  apply(c, make_tick("SHSE.600000", 0.0f));
  out.Clear();
  c.get_ticks("SHSE.600000", out, false);
  EXPECT_FLOAT_EQ(out.data(0).price(), 10.5f);
  apply(c, make_tick("SHSE.600000", 12.0f));
  out.Clear();
  c.get_ticks("SHSE.600000", out, false);
  EXPECT_FLOAT_EQ(out.data(0).price(), 12.0f);
}

TEST(TickCacheMerge, PostedTicksApplyAtOnceInOrderWithoutAThread) {
  kq::CContext c;
  // The receive thread applies each tick itself: it is there as soon as
  // post_tick returns, even before kqi_init has finished.
  for (float p : {1.0f, 2.0f, 3.0f}) {
    std::string b = make_tick("SZSE.000001", p).SerializeAsString();
    EXPECT_EQ(c.post_tick(b.data(), static_cast<int>(b.size())), 0);
    data::api::Tick t;
    EXPECT_EQ(c.get_tick_old("SZSE.000001", t), 0);
    EXPECT_FLOAT_EQ(t.price(), p);
  }
  EXPECT_EQ(c.post_tick(nullptr, 0), 0);
  std::string empty;
  EXPECT_EQ(c.post_tick(empty.data(), 0), 0);
  data::api::Ticks out;
  c.get_ticks("SZSE.000001,", out, true);
  ASSERT_EQ(out.data_size(), 1);
  EXPECT_EQ(out.data(0).SerializeAsString(), make_tick("SZSE.000001", 3.0f).SerializeAsString());
}

// The receive path reads symbol, price and flag without a parse; what it
// reads must be what the parse gives, or the cache keys and fallbacks go
// wrong.
TEST(TickCacheMerge, HeadScanAgreesWithTheParse) {
  data::api::Tick full = make_tick("SHSE.600000", 10.25f, 0);
  for (int i = 0; i < 5; ++i) full.add_quotes()->set_bid_p(1.0f + i);
  full.mutable_created_at()->set_seconds(1700000000);
  full.set_iopv(3.5);
  std::string twice = make_tick("SHSE.A", 1.0f, 1).SerializeAsString() + make_tick("SHSE.B", 2.0f, 0).SerializeAsString();
  std::string bad_utf8 = make_tick("SHSE.\xff", 5.0f, 1).SerializePartialAsString();
  std::string negative = make_tick("SHSE.N", 3.0f, -1).SerializeAsString();
  std::string truncated = full.SerializeAsString().substr(0, 20);
  std::string wrong_type("\x28\x07", 2);  // field 5 (price) as a varint: not the price
  const std::string cases[] = {full.SerializeAsString(), twice, bad_utf8, negative, truncated, wrong_type,
                               std::string("\x0a\x7f", 2), std::string()};
  for (const std::string& bytes : cases) {
    data::api::Tick parsed;
    (void)parsed.ParseFromString(bytes);
    kq::TickHead head = kq::scan_tick_head(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(std::string(head.symbol), parsed.symbol());
    EXPECT_EQ(head.price, parsed.price());
    EXPECT_EQ(head.flag, parsed.flag());
  }
}

TEST_F(TickCacheWithServer, UnsubscribedUncachedSymbolGetsBareTickWithoutServer) {
  data::api::Ticks out;
  cache.get_ticks("SHSE.600000", out, false);
  ASSERT_EQ(out.data_size(), 1);
  data::api::Tick bare;
  bare.set_symbol("SHSE.600000");
  EXPECT_EQ(out.data(0).SerializeAsString(), bare.SerializeAsString());
  EXPECT_EQ(fetches(), 0u);
}

TEST_F(TickCacheWithServer, SubscribedSymbolFetchedOnceAndAnswerRemembered) {
  kq::g_subscribe_manage.subscribe("SHSE.600000,SZSE.000001", "tick");
  answer({make_tick("SZSE.000001", 8.0f)});  // SHSE.600000 absent from the answer
  data::api::Ticks out;
  cache.get_ticks("SHSE.600000,,SZSE.000001", out, false);
  ASSERT_EQ(fetches(), 1u);
  EXPECT_EQ(last_request().symbols(), "SHSE.600000,SZSE.000001");
  EXPECT_FALSE(last_request().include_call_auction());
  auto call = history.script.calls("GetCurrentTicks").back();
  EXPECT_EQ(call.value("x-code"), kq::get_config()->access_code);
  EXPECT_EQ(symbols_of(out), (std::vector<std::string>{"SHSE.600000", "SZSE.000001"}));
  EXPECT_EQ(out.data(0).price(), 0.0f);
  EXPECT_EQ(out.data(1).price(), 8.0f);

  out.Clear();
  cache.get_ticks("SZSE.000001,SHSE.600000", out, false);
  EXPECT_EQ(fetches(), 1u);  // both answered from the fallback now
  EXPECT_EQ(symbols_of(out), (std::vector<std::string>{"SZSE.000001", "SHSE.600000"}));

  // The call-auction fallback is separate and asks with the flag.
  answer({make_tick("SHSE.600000", 9.0f)});
  out.Clear();
  cache.get_ticks("SHSE.600000", out, true);
  EXPECT_EQ(fetches(), 2u);
  EXPECT_TRUE(last_request().include_call_auction());
  ASSERT_EQ(out.data_size(), 1);
  EXPECT_EQ(out.data(0).price(), 9.0f);

  // A priced tick from MQTT takes over from the remembered empty one.
  apply(cache, make_tick("SHSE.600000", 10.0f));
  out.Clear();
  cache.get_ticks("SHSE.600000", out, false);
  EXPECT_EQ(out.data(0).price(), 10.0f);
  EXPECT_EQ(fetches(), 2u);
}

TEST_F(TickCacheWithServer, MemoryAnswersComeBeforeFetchedOnes) {
  kq::g_subscribe_manage.subscribe("SHSE.A,SHSE.B", "tick");
  apply(cache, make_tick("SHSE.B", 5.0f));
  answer({make_tick("SHSE.A", 4.0f)});
  data::api::Ticks out;
  cache.get_ticks("SHSE.A,SHSE.B,SHSE.B", out, false);
  EXPECT_EQ(symbols_of(out), (std::vector<std::string>{"SHSE.B", "SHSE.B", "SHSE.A"}));
  EXPECT_EQ(last_request().symbols(), "SHSE.A");
}

TEST_F(TickCacheWithServer, FailedFetchLeavesSymbolsOutAndRemembersNothing) {
  kq::g_subscribe_manage.subscribe("SHSE.A", "tick");
  history.script.push("GetCurrentTicks", kqfake::Response::fail(grpc::StatusCode::UNAVAILABLE, "down"));
  data::api::Ticks out;
  cache.get_ticks("SHSE.A", out, false);
  EXPECT_EQ(out.data_size(), 0);
  answer({make_tick("SHSE.A", 4.0f)});
  cache.get_ticks("SHSE.A", out, false);
  ASSERT_EQ(out.data_size(), 1);
  EXPECT_EQ(out.data(0).price(), 4.0f);
  EXPECT_EQ(fetches(), 2u);
}

TEST_F(TickCacheWithServer, SingleTickQuery) {
  apply(cache, make_tick("SHSE.A", 7.0f));
  data::api::Tick t;
  EXPECT_EQ(cache.get_tick_old("SHSE.A", t), 0);
  EXPECT_EQ(t.price(), 7.0f);
  EXPECT_EQ(fetches(), 0u);

  // Below the 1e-6 threshold: asks the server, whose answer is not cached.
  apply(cache, make_tick("SHSE.A", 0.0000005f));
  answer({make_tick("SHSE.A", 6.5f)});
  EXPECT_EQ(cache.get_tick_old("SHSE.A", t), 0);
  EXPECT_EQ(t.price(), 6.5f);
  EXPECT_EQ(last_request().symbols(), "SHSE.A");
  EXPECT_FALSE(last_request().include_call_auction());

  answer({});
  EXPECT_EQ(cache.get_tick_old("SHSE.A", t), -1);
  history.script.push("GetCurrentTicks", kqfake::Response::fail(grpc::StatusCode::PERMISSION_DENIED, "no"));
  EXPECT_EQ(cache.get_tick_old("SHSE.A", t), 7);  // the gRPC status code itself
  EXPECT_EQ(fetches(), 3u);
}

namespace {

std::string order_bytes(const char* account, const char* cl_ord_id, int status, int64_t filled, int64_t volume = 0) {
  core::api::Order o;
  o.set_account_id(account);
  o.set_cl_ord_id(cl_ord_id);
  o.set_status(status);
  o.set_filled_volume(filled);
  o.set_filled_amount(10.0 * static_cast<double>(filled));
  o.set_volume(volume);
  return o.SerializeAsString();
}

std::string execrpt_bytes(const char* account, const char* exec_id, int exec_type) {
  core::api::ExecRpt r;
  r.set_account_id(account);
  r.set_cl_ord_id("c1");
  r.set_exec_id(exec_id);
  r.set_exec_type(exec_type);
  return r.SerializeAsString();
}

}  // namespace

// What the strategy is given: the event as it came, or, when it would take
// the status or the fill back, the further status with the larger fill.
TEST(TradeEventDedup, OrdersPassOnlyWhenTheyProgress) {
  using kq::OrderUpdate;
  constexpr OrderUpdate Pass = OrderUpdate::Forward, Repeat = OrderUpdate::Repeat, Unsound = OrderUpdate::Unsound;
  kq::CContext c;
  struct Step {
    const char* account;
    const char* cl_ord_id;
    int status;
    int64_t filled, volume;
    OrderUpdate verdict;
    int passed_status;  // what the strategy gets when it passes
    int64_t passed_filled;
  } steps[] = {
      {"a1", "o1", 10, 0, 0, Pass, 10, 0},         // PendingNew, first sight
      {"a1", "o1", 10, 0, 0, Repeat, 0, 0},        // same again
      {"a1", "o1", 1, 0, 0, Pass, 1, 0},           // New: level 1 -> 2
      {"a1", "o1", 6, 0, 0, Repeat, 0, 0},         // PendingCancel (1) after New (2), same fill
      {"a1", "o1", 2, 100, 0, Pass, 2, 100},       // PartiallyFilled
      {"a1", "o1", 1, 200, 0, Pass, 2, 200},       // more filled, but New: stays PartiallyFilled
      {"a1", "o1", 2, 200, 0, Repeat, 0, 0},       // what was just passed on
      {"a2", "o1", 2, 200, 0, Pass, 2, 200},       // same id under another account
      {"a1", "o2", 2, 200, 0, Pass, 2, 200},       // another order
      {"a1", "o1", 3, 300, 0, Pass, 3, 300},       // Filled
      {"a1", "o1", 5, 300, 0, Repeat, 0, 0},       // Canceled: level 100 is not above Filled's 100
      {"a1", "o1", 99, 300, 0, Repeat, 0, 0},      // unknown status: level 0
      {"a1", "o3", 2, 500, 1000, Pass, 2, 500},
      {"a1", "o3", 5, 300, 1000, Pass, 5, 500},    // Canceled with a stale fill: Canceled 500
      {"a1", "o3", 5, 500, 1000, Repeat, 0, 0},    // the correction brings nothing new
      {"a1", "o4", 5, 0, 1000, Pass, 5, 0},
      {"a1", "o4", 2, 400, 1000, Pass, 5, 400},    // a fill after Canceled: Canceled 400
      {"a1", "o4", 5, -500, 1000, Unsound, 0, 0},  // no order fills less than nothing
      {"a1", "o4", 5, 1500, 1000, Unsound, 0, 0},  // nor more than its volume
      {"a1", "o4", 5, 1500, 0, Unsound, 0, 0},     // whose last volume known counts
      {"a1", "o5", 1, -1, 1000, Unsound, 0, 0},    // not even at first sight
      {"a1", "o4", 5, 600, 1000, Pass, 5, 600},    // a sound fill still moves it on
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step& s = steps[i];
    std::string b = order_bytes(s.account, s.cl_ord_id, s.status, s.filled, s.volume);
    std::string text = "untouched", merged;
    EXPECT_EQ(c.is_exist_order(b.data(), static_cast<int>(b.size()), text, merged), s.verdict) << "step " << i;
    if (s.verdict != Pass) continue;
    EXPECT_EQ(text, "untouched") << "step " << i;
    EXPECT_EQ(merged.empty(), s.passed_status == s.status && s.passed_filled == s.filled) << "step " << i;
    core::api::Order passed;
    ASSERT_TRUE(passed.ParseFromString(merged.empty() ? b : merged)) << "step " << i;
    EXPECT_EQ(passed.status(), s.passed_status) << "step " << i;
    EXPECT_EQ(passed.filled_volume(), s.passed_filled) << "step " << i;
    EXPECT_EQ(passed.filled_amount(), 10.0 * static_cast<double>(s.passed_filled)) << "step " << i;
    EXPECT_EQ(passed.cl_ord_id(), s.cl_ord_id) << "step " << i;
  }
  std::string b = order_bytes("a1", "o9", 10, 0);
  std::string text, merged;
  c.is_exist_order(b.data(), static_cast<int>(b.size()), text, merged);
  b = order_bytes("a1", "o9", 6, 0);
  ASSERT_EQ(c.is_exist_order(b.data(), static_cast<int>(b.size()), text, merged), Repeat);
  EXPECT_EQ(text, "account_id=a1, cl_ord_id=o9, old_status=10, old_fill_vol=0, new_status=6, new_fill_vol=0");

  char junk[] = "\xff\xff\xff";
  EXPECT_EQ(c.is_exist_order(junk, 3, text, merged), Pass);
  EXPECT_EQ(c.is_exist_order(junk, 3, text, merged), Pass);
}

// What the strategy is told of a refused order event: the account, the
// client order id and what the platform reported, why no order can have
// it, and what is kept.
TEST(TradeEventDedup, RefusedOrdersSayWhatThePlatformReported) {
  const std::string refused = "order event refused, account_id=a1, cl_ord_id=";
  const struct {
    const char* what;
    int status;
    int64_t filled, volume;
    double vwap;
    bool known;  // New, 0 of 100 filled, seen before
    std::string want;
  } cases[] = {
      {"a fill above the volume", 3, 150, 100, 10, true,
       refused + "o1: the platform reported status=3, filled_volume=150, volume=100, a fill above the order's "
                 "volume; kept status=1, filled_volume=0"},
      {"above the volume known, the event carrying none", 2, 150, 0, 10, true,
       refused + "o1: the platform reported status=2, filled_volume=150, volume=0, a fill above the order's "
                 "volume of 100; kept status=1, filled_volume=0"},
      {"a negative fill at first sight", 2, -5, 100, 10, false,
       refused + "o1: the platform reported status=2, filled_volume=-5, volume=100, a fill below 0; the order "
                 "is not entered"},
      {"a price that is not a number", 2, 50, 100, NAN, true,
       refused + "o1: the platform reported status=2, filled_volume=50, volume=100, an average fill price that "
                 "is not a number; kept status=1, filled_volume=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kq::CContext cache;
    if (c.known) {
      std::string b = order_bytes("a1", "o1", 1, 0, 100);
      std::string text, merged;
      ASSERT_EQ(cache.is_exist_order(b.data(), static_cast<int>(b.size()), text, merged), kq::OrderUpdate::Forward);
    }
    core::api::Order o;
    ASSERT_TRUE(o.ParseFromString(order_bytes("a1", "o1", c.status, c.filled, c.volume)));
    o.set_filled_vwap(c.vwap);
    std::string b = o.SerializeAsString(), text, merged;
    ASSERT_EQ(cache.is_exist_order(b.data(), static_cast<int>(b.size()), text, merged), kq::OrderUpdate::Unsound);
    EXPECT_EQ(text, c.want);
    EXPECT_TRUE(merged.empty());
  }
  // Ids of any length are cut to an id's 63 bytes, never inside a character.
  core::api::Order o;
  o.set_account_id(std::string(100, 'a'));
  o.set_cl_ord_id("é" + std::string(100, 'c'));  // 2 + 100 bytes: 61 c's after the é
  o.set_filled_volume(-1);
  EXPECT_EQ(kq::refused_order_text(o, nullptr),
            "order event refused, account_id=" + std::string(63, 'a') + ", cl_ord_id=é" + std::string(61, 'c') +
                ": the platform reported status=0, filled_volume=-1, volume=0, a fill below 0; the order is not "
                "entered");
  o.set_cl_ord_id(std::string(62, 'c') + "é");  // the é would end at byte 64
  EXPECT_NE(kq::refused_order_text(o, nullptr).find(", cl_ord_id=" + std::string(62, 'c') + ": "), std::string::npos);
}

TEST(TradeEventDedup, TradeReportsSeenOncePerAccount) {
  kq::CContext c;
  struct Step {
    const char* account;
    const char* exec_id;
    int exec_type;
    bool repeat;
  } steps[] = {
      {"a1", "e1", 15, false}, {"a1", "e1", 15, true},  {"a2", "e1", 15, false},
      {"a1", "e2", 15, false}, {"a1", "e1", 1, false},  {"a1", "e9", 1, false},
      {"a1", "e9", 1, false},  {"a1", "e9", 15, false}, {"a1", "e9", 15, true},
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step& s = steps[i];
    std::string b = execrpt_bytes(s.account, s.exec_id, s.exec_type);
    std::string text;
    EXPECT_EQ(c.is_exist_execrpt(b.data(), static_cast<int>(b.size()), text), s.repeat) << "step " << i;
  }
  std::string b = execrpt_bytes("a1", "e1", 15);
  std::string text;
  ASSERT_TRUE(c.is_exist_execrpt(b.data(), static_cast<int>(b.size()), text));
  EXPECT_EQ(text, "account_id=a1, cl_ord_id=c1, exec_id=e1");
  char junk[] = "\xff\xff\xff";
  EXPECT_FALSE(c.is_exist_execrpt(junk, 3, text));
}

TEST(TickCacheHelpers, FindTickIsExactAndFirst) {
  data::api::Ticks ticks;
  *ticks.add_data() = make_tick("SHSE.A", 1);
  *ticks.add_data() = make_tick("SHSE.B", 2);
  *ticks.add_data() = make_tick("SHSE.B", 3);
  EXPECT_EQ(kq::find_tick(ticks, "SHSE.B"), 1);
  EXPECT_EQ(kq::find_tick(ticks, "shse.b"), -1);
  EXPECT_EQ(kq::find_tick(ticks, "SHSE"), -1);
}
