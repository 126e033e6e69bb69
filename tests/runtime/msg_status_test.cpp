// Message statistics report and the slow-callback watchdog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "log_capture.h"
#include "runtime/msg_status.h"
#include "runtime/msg_status_internal.h"
#include "watchdog.h"

namespace {

TEST(MsgStatus, ReportListsOnlyIncreasesInItsOwnOrderAndResetsAllocErrors) {
  kqtest::LogCapture log;
  kq::CMsgStatus st;
  // Distinct increases make a wrong label or order visible.
  const kq::Counter counters[] = {kq::Counter::Tick,    kq::Counter::Bar,      kq::Counter::L2Order,
                                  kq::Counter::L2Transaction, kq::Counter::Cash, kq::Counter::Position,
                                  kq::Counter::Order,   kq::Counter::ExecRpt,  kq::Counter::CtpTick,
                                  kq::Counter::BusMsg};
  for (int i = 0; i < 10; ++i)
    for (int k = 0; k <= i; ++k) st.count(counters[i]);
  for (int k = 0; k < 11; ++k) st.count_callback();
  st.count(kq::Counter::None);  // counts nothing
  st.alloc_error_count = 2;
  st.output_info();
  EXPECT_EQ(log.lines("INFO", "recv subscribe msg: "),
            std::vector<std::string>{"recv subscribe msg: ctp_tick: 9 bus_msg: 10 tick: 1 bar: 2 l2order: 3 "
                                     "l2execrpt: 4 cash: 5 position: 6 order: 7 execrpt: 8 "});
  EXPECT_EQ(log.lines("INFO", "event callback: "), std::vector<std::string>{"event callback: 11"});
  EXPECT_EQ(log.lines("ERROR", ""), std::vector<std::string>{"context_alloc_mem_error_count: 2"});

  // Nothing new: no line at all, and the allocation errors were reset.
  st.output_info();
  EXPECT_EQ(log.lines("INFO", "").size(), 2u);
  EXPECT_EQ(log.lines("ERROR", "").size(), 1u);

  // Only bars since the last report: only the bar item.
  st.count(kq::Counter::Bar);
  st.count(kq::Counter::Bar);
  st.output_info();
  EXPECT_EQ(log.lines("INFO", "recv subscribe msg: ").back(), "recv subscribe msg: bar: 2 ");
  EXPECT_EQ(log.lines("INFO", "event callback: ").size(), 1u);
  EXPECT_EQ(log.lines("ERROR", "").size(), 1u);
}

TEST(MsgStatus, LocalTimeTextOfTheEpoch) {
  setenv("TZ", "CST-8", 1);
  tzset();
  EXPECT_EQ(kq::utc2str_s(0), "1970-01-01 08:00:00");
  EXPECT_EQ(kq::utc2str_s(1700000000), "2023-11-15 06:13:20");
}

std::atomic<int64_t> g_fake_now{1700000000};
int64_t fake_now() { return g_fake_now.load(); }

// Until the statistics thread has read `value` from the clock (a minute
// only on a fault).
bool wait_clock(const kq::CMsgStatus& st, int64_t value) {
  return kqfake::wait_until([&] { return st.clock() == value; }, std::chrono::seconds(60));
}

TEST(MsgStatus, WatchdogWarnsInGbkWhileACallbackStaysPastNineSeconds) {
  setenv("TZ", "CST-8", 1);
  tzset();
  // One pass per 4 ms, on a clock the test moves.
  kq::set_msg_status_pacing_for_tests(4, &fake_now);
  kqtest::LogCapture log;
  kq::CMsgStatus& st = kq::g_msg_status;
  st.start();
  ASSERT_TRUE(wait_clock(st, 1700000000));

  kq::CLiveMessage m{};
  std::strcpy(m.name, "data.api.Tick");
  st.set_current_msg(m);
  st.set_msg_invoking();

  g_fake_now = 1700000009;  // exactly nine seconds: not yet slow
  ASSERT_TRUE(wait_clock(st, 1700000009));
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_TRUE(log.lines("WARN", "").empty());

  g_fake_now = 1700000012;
  ASSERT_TRUE(log.wait_for("WARN", "", 2, 60000)) << "the check repeats while the callback runs";
  // "策略处理事件: " ... " 时间已超过" ... "秒, 事件触发时间:" in GBK.
  const std::string expected =
      "\xb2\xdf\xc2\xd4\xb4\xa6\xc0\xed\xca\xc2\xbc\xfe: data.api.Tick"
      " \xca\xb1\xbc\xe4\xd2\xd1\xb3\xac\xb9\xfd"
      "12"
      "\xc3\xeb, \xca\xc2\xbc\xfe\xb4\xa5\xb7\xa2\xca\xb1\xbc\xe4:"
      "2023-11-15 06:13:20";
  EXPECT_EQ(log.lines("WARN", "")[0], expected);

  // A check under way as the callback returns may still warn once; none
  // after it does (a check comes every 20 ms).
  const size_t warned = log.lines("WARN", "").size();
  st.reset_msg();
  std::this_thread::sleep_for(std::chrono::milliseconds(160));
  EXPECT_LE(log.lines("WARN", "").size(), warned + 1) << "warned after the callback returned";

  // The periodic report runs on the same thread (every 15 passes).
  st.count(kq::Counter::Tick);
  st.count_callback();
  EXPECT_TRUE(log.wait_for("INFO", "recv subscribe msg: tick: 1 ", 1, 60000));
  EXPECT_TRUE(log.wait_for("INFO", "event callback: 1", 1, 60000));
}

}  // namespace
