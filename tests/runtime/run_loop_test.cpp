// kqi_poll and kqi_run: dispatch order, payload ownership, stops from every
// direction, and user exceptions kept on our side of the C boundary.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "account.pb.h"
#include "core/config.h"
#include "core/errors.h"
#include "kqcsdk.h"
#include "runtime/events.h"
#include "runtime/live_queue.h"
#include "runtime/runtime_state.h"
#include "watchdog.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// How long a case waits for a run to end: reached only by a fault.
constexpr auto kBound = std::chrono::seconds(60);

// kqi_run's result; a run that has not returned within kBound never will
// on its own (nothing else is coming): the case fails and the process ends.
int run_returns() { return kqfake::returns_within(kBound, "kqi_run", [] { return kqi_run(); }); }

// Whether the strategy's thread (the only consumer here) is asleep in the
// live queue, waiting for an event; polled until it is, or kBound.
bool run_is_waiting() {
  return kqfake::wait_until([] { return kq::get_message_queue()->sleepers() > 0; }, kBound);
}

struct Seen {
  std::string who;  // "pb" or "c"
  std::string name;
  std::string bytes;
  int size;
  const void* ptr;
};
std::vector<Seen> g_seen;

void pb_cb(const char* name, const void* data, int size) {
  g_seen.push_back({"pb", name, std::string(static_cast<const char*>(data), size), size, data});
}
void c_cb(const char* name, const void* data, int size) {
  g_seen.push_back({"c", name, std::string(static_cast<const char*>(data), size), size, data});
}

class RunLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    kq::get_config()->mode = 1;
  }
  void TearDown() override {
    kqi_set_event_callback(nullptr);
    kqi_set_event_callback_pb(nullptr);
  }
};

TEST_F(RunLoop, PollCallsProtobufThenCAndFreesThePayload) {
  kqi_set_event_callback_pb(&pb_cb);
  kqi_set_event_callback(&c_cb);
  kq::post_back_single_live_message("md-connected", "SHSE,SZSE", 9);

  ASSERT_EQ(kqi_poll(), 0);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].who, "pb");
  EXPECT_EQ(g_seen[1].who, "c");
  for (const auto& s : g_seen) {
    EXPECT_EQ(s.name, "md-connected");
    EXPECT_EQ(s.bytes, "SHSE,SZSE");  // a name outside the conversion table: raw bytes
  }
  // The block was released: under AddressSanitizer (where every block is
  // its own heap allocation) its memory is poisoned; otherwise it went back
  // to this thread's blocks and the next one of its size is the same.
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_TRUE(__asan_address_is_poisoned(g_seen[0].ptr));
#else
  char* next = kq::MallocBuffer(9);
  EXPECT_EQ(static_cast<const void*>(next), g_seen[0].ptr);
  kq::FreeBuffer(next, 9);
#endif
}

TEST_F(RunLoop, PollOnEmptyQueueReturnsMinusOneAfterAboutASecond) {
  kqi_set_event_callback_pb(&pb_cb);
  auto start = Clock::now();
  EXPECT_EQ(kqi_poll(), -1);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 950);
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(RunLoop, KnownEventReachesCCallbackAsItsRecord) {
  kqi_set_event_callback_pb(&pb_cb);
  kqi_set_event_callback(&c_cb);
  core::api::AccountStatus st;
  st.set_account_id("acc-1");
  st.mutable_status()->set_state(3);
  std::string bytes = st.SerializeAsString();
  kq::post_back_single_live_message("core.api.AccountStatus", bytes.data(), static_cast<int>(bytes.size()));
  // Garbage under a known name: the protobuf callback still gets it.
  kq::post_back_single_live_message("core.api.Cash", "\xff\xff\xff", 3);

  ASSERT_EQ(kqi_poll(), 0);
  ASSERT_EQ(kqi_poll(), 0);
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[0].bytes, bytes);
  EXPECT_EQ(g_seen[1].who, "c");
  EXPECT_EQ(g_seen[1].size, 264);
  EXPECT_EQ(std::string(g_seen[1].bytes.c_str()), "acc-1");  // account id leads the record
  EXPECT_EQ(g_seen[2].who, "pb");
  EXPECT_EQ(g_seen[2].name, "core.api.Cash");
}

TEST_F(RunLoop, OnlyProtobufCallbackMeansNoCDelivery) {
  kqi_set_event_callback_pb(&pb_cb);
  kq::post_back_single_live_message("init", "", 0);
  ASSERT_EQ(kqi_poll(), 0);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].who, "pb");
  EXPECT_EQ(g_seen[0].size, 0);
}

void throwing_cb(const char* name, const void*, int) {
  g_seen.push_back({"throw", name, "", 0, nullptr});
  throw std::runtime_error("strategy bug");
}

TEST_F(RunLoop, CallbackExceptionStaysInsideTheLibrary) {
  kqi_set_event_callback_pb(&throwing_cb);
  kqi_set_event_callback(&c_cb);
  std::string big(3000, 'b');  // a heap payload: freed by length, not by pool
  kq::post_back_single_live_message("customized_message", big.data(), 3000);
  kq::post_back_single_live_message("init", "", 0);

  EXPECT_EQ(kqi_poll(), 0);
  EXPECT_EQ(kqi_poll(), 0);
  // Each event: the thrower, then the C callback all the same.
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[1].who, "c");
  EXPECT_EQ(g_seen[1].bytes, big);
  EXPECT_EQ(g_seen[3].name, "init");
}

// Nothing stops these runs and no event is taken: a run that waited for
// events would never return.
TEST_F(RunLoop, RunInModesOtherThanLiveReturnsWithoutWaitingForEvents) {
  kqi_set_event_callback_pb(&pb_cb);
  for (int mode : {0, 3, -1}) {
    kq::get_config()->mode = mode;
    kq::post_back_single_live_message("init", "", 0);
    const size_t queued = kq::get_message_queue()->size();
    EXPECT_EQ(run_returns(), 0) << mode;
    EXPECT_EQ(kq::get_message_queue()->size(), queued) << mode;
  }
  EXPECT_TRUE(g_seen.empty());
}

void stopping_cb(const char* name, const void*, int) {
  g_seen.push_back({"pb", name, "", 0, nullptr});
  if (std::strcmp(name, "stop-here") == 0) {
    kq::g_run_ret_code = 2003;
    kqi_stop();
  }
}

TEST_F(RunLoop, StopInsideACallbackEndsTheRunAfterIt) {
  kqi_set_event_callback_pb(&stopping_cb);
  kq::post_back_single_live_message("a", "", 0);
  kq::post_back_single_live_message("stop-here", "", 0);
  kq::post_back_single_live_message("after", "", 0);

  EXPECT_EQ(kqi_run(), 2003);
  EXPECT_EQ(kqi_get_stop_error_code(), 2003);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].name, "stop-here");
  // The queue keeps the rest and the flag is reset: the next poll has it.
  ASSERT_EQ(kqi_poll(), 0);
  EXPECT_EQ(g_seen.back().name, "after");
}

// The stop comes once the run is seen asleep on the empty queue, and no
// event ever follows it: only noticing the stop ends the run.
TEST_F(RunLoop, StopFromAnotherThreadEndsAWaitingRun) {
  kqi_set_event_callback_pb(&pb_cb);
  std::thread stopper([] {
    EXPECT_TRUE(run_is_waiting());
    kqi_stop();
  });
  EXPECT_EQ(run_returns(), 0);
  stopper.join();
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(RunLoop, StopBeforeRunMakesOnlyTheNextRunReturnAtOnce) {
  kqi_set_event_callback_pb(&stopping_cb);
  kqi_stop();
  kq::post_back_single_live_message("a", "", 0);
  EXPECT_EQ(kqi_run(), 0);
  EXPECT_TRUE(g_seen.empty());  // returned without polling

  // The flag was consumed: this run dispatches until a callback stops it.
  kq::post_back_single_live_message("stop-here", "", 0);
  EXPECT_EQ(kqi_run(), 2003);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].name, "a");
}

int g_inner_rc = -1;
void nesting_cb(const char* name, const void* data, int size) {
  if (std::strcmp(name, "nest") == 0) g_inner_rc = kqi_run();
  stopping_cb(name, data, size);
}

// Runs `runs` on threads of their own; true when every one ended (within
// kBound, which only a run left waiting reaches). Runs still going then are
// ended by a second stop.
bool all_end(const std::vector<std::function<void()>>& runs) {
  std::atomic<size_t> ended{0};
  std::vector<std::thread> threads;
  for (const auto& run : runs) threads.emplace_back([&] { run(); ++ended; });
  const auto until = Clock::now() + kBound;
  while (ended < runs.size() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool all = ended == runs.size();
  if (!all) kqi_stop();
  for (auto& t : threads) t.join();
  return all;
}

// 1 once the run that took "hold" saw the other run asleep on the queue
// (both in progress), -1 when it never did.
std::atomic<int> g_both_running{0};
void holding_cb(const char* name, const void*, int) {
  if (std::strcmp(name, "hold") == 0) g_both_running = run_is_waiting() ? 1 : -1;
}

// Live runs that overlap, on two threads or one inside a callback of the
// other, all end with the one stop: none waits for another.
TEST_F(RunLoop, OneStopEndsEveryRunInProgress) {
  // The stop comes once both runs are seen in progress, not at a fixed
  // time: a thread started late on a loaded machine would otherwise begin
  // its run after the stop, which only the next run sees. One run holds
  // "hold" in its callback until the other waits on the queue.
  kqi_set_event_callback_pb(&holding_cb);
  kq::post_back_single_live_message("hold", "", 0);
  std::thread stopper([] {
    while (g_both_running == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kqi_stop();
  });
  EXPECT_TRUE(all_end({[] { kqi_run(); }, [] { kqi_run(); }}));
  stopper.join();
  EXPECT_EQ(g_both_running, 1);

  kqi_set_event_callback_pb(&nesting_cb);
  kq::post_back_single_live_message("nest", "", 0);
  kq::post_back_single_live_message("stop-here", "", 0);
  EXPECT_TRUE(all_end({[] { kqi_run(); }}));
  EXPECT_EQ(g_inner_rc, 2003);
}

std::string g_message_in_stop;
void stop_reading_cb(const char* name, const void*, int) {
  if (std::strcmp(name, "stop") == 0) g_message_in_stop = kqi_get_ext_errormsg();
}

// As a network thread ends the run: its reason, "stop" in front, kqi_stop.
void end_run_from_library_thread(const char* reason, bool post_stop) {
  std::thread([=] {
    kq::set_stop_reason(reason);
    if (post_stop) kq::post_front_single_live_message("stop", "", 0);
    kqi_stop();
  }).join();
}

// The reason a library thread ends the run for reaches the strategy's
// thread, once: the thread that delivers "stop" reads it in the callbacks
// and after, a kqi_run that ends before "stop" was delivered returns with it.
TEST_F(RunLoop, StopReasonOfALibraryThreadReachesTheStrategyThread) {
  kqi_set_event_callback_pb(&stop_reading_cb);

  end_run_from_library_thread("terminal stop.", true);
  ASSERT_EQ(kqi_poll(), 0);
  EXPECT_EQ(g_message_in_stop, "terminal stop.");
  EXPECT_STREQ(kqi_get_ext_errormsg(), "terminal stop.");
  EXPECT_EQ(kqi_run(), 0);  // the stop of that run, kept: returns at once
  EXPECT_STREQ(kqi_get_ext_errormsg(), "");  // handed over already

  end_run_from_library_thread("subscribe refused", false);
  EXPECT_EQ(kqi_run(), 0);
  EXPECT_STREQ(kqi_get_ext_errormsg(), "subscribe refused");

  // While the run waits: delivered then, or taken as it returns.
  std::thread network([] {
    EXPECT_TRUE(run_is_waiting());
    end_run_from_library_thread("terminal stop.", true);
  });
  EXPECT_EQ(kqi_run(), 0);
  network.join();
  EXPECT_STREQ(kqi_get_ext_errormsg(), "terminal stop.");
}

TEST_F(RunLoop, DirectDeliveryCallsBothWithRawBytes) {
  kqi_set_event_callback_pb(&pb_cb);
  kq::deliver_event(kq::Event::Error, "1200|x", 6);
  kqi_set_event_callback(&c_cb);
  kq::deliver_event("error", "1200|x", 6);
  kqi_set_event_callback_pb(nullptr);
  kq::deliver_event(kq::Event::TdConnected, "", 0);
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[0].who, "pb");
  EXPECT_EQ(g_seen[1].who, "pb");
  EXPECT_EQ(g_seen[2].who, "c");
  EXPECT_EQ(g_seen[2].bytes, "1200|x");
  EXPECT_EQ(g_seen[3].who, "c");
  EXPECT_EQ(g_seen[3].name, "td-connected");
}

}  // namespace
