// A thread inside kqi_run that glibc unwinds by force (pthread_cancel of the
// thread, pthread_exit inside a callback) ends as a thread, not as an abort
// of the process ("FATAL: exception not rethrown"), and leaves the run loop
// usable from another thread. Each scenario runs in a child process (death
// test), so an abort is a failed expectation here.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account.pb.h"
#include "core/config.h"
#include "kqcsdk.h"
#include "kqstrategy.h"
#include "live_platform.h"
#include "mqtt_publisher.h"
#include "runtime/live_queue.h"
#include "runtime/msg_status.h"

using namespace std::chrono_literals;

namespace {

struct Seen {
  std::string name;
  std::thread::id thread;
};
std::mutex g_mu;
std::vector<Seen> g_seen;
std::atomic<bool> g_exit_on_customized{false};
std::atomic<bool> g_wait_in_customized{false};
std::atomic<bool> g_waiting{false};

void record(const char* name) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_seen.push_back({name, std::this_thread::get_id()});
}

// The first customized message ends the thread that delivers it when asked,
// or keeps it waiting in a cancellation point of the callback's own. No
// object lives on this frame: a cancellation's unwind leaves AddressSanitizer's
// poison of a frame behind, which the unwind's next handler then runs into.
void callback(const char* name, const void*, int) {
  const bool customized = std::strcmp(name, "customized_message") == 0;
  if (customized && g_exit_on_customized.exchange(false)) pthread_exit(nullptr);
  if (customized && g_wait_in_customized.exchange(false)) {
    g_waiting.store(true);
    for (;;) pause();
  }
  record(name);
}

int count_seen(const std::string& name, std::thread::id thread = {}) {
  std::lock_guard<std::mutex> lock(g_mu);
  int n = 0;
  for (const auto& s : g_seen) n += s.name == name && (thread == std::thread::id() || s.thread == thread);
  return n;
}

template <class Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit = 60s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void* run_thread(void*) {
  kqi_run();
  return nullptr;
}

// A new kqi_run on another thread delivers what `post` makes arrive and
// ends on kqi_stop; kqi_poll on this thread delivers as well. 0 when both
// hold.
template <class Post>
int run_loop_still_works(Post post, const std::string& name) {
  const int before = count_seen(name);
  post();
  for (int i = 0; i < 40 && count_seen(name) == before; ++i) kqi_poll();
  if (count_seen(name) == before) return 20;

  std::atomic<int> rc{-2};
  std::thread::id runner;
  std::thread second([&] {
    runner = std::this_thread::get_id();
    rc = kqi_run();
  });
  const int polled = count_seen(name);
  post();
  const bool delivered = wait_for([&] { return count_seen(name) > polled; });
  kqi_stop();
  const bool ended = wait_for([&] { return rc.load() != -2; });
  if (!ended) {
    std::fprintf(stderr, "the second kqi_run did not end on kqi_stop\n");
    std::_Exit(22);
  }
  second.join();
  if (!delivered || count_seen(name, runner) == 0) return 21;
  return rc.load() == 0 ? 0 : 23;
}

// Cancelled while kqi_run waits for the next event of a live session.
int cancel_blocked_run() {
  kqfake::LivePlatform platform;
  if (!platform.start()) return 2;
  kqi_set_token("tok");
  kqi_set_strategy_id("strat-1");
  kqi_set_serv_addr(platform.address().c_str());
  kqi_set_event_callback_pb(&callback);
  kqi_set_mode(1);
  if (kqi_init() != 0) return 3;

  pthread_t runner;
  if (pthread_create(&runner, nullptr, &run_thread, nullptr) != 0) return 4;
  if (!wait_for([] { return count_seen("init") > 0 && kq::get_message_queue()->sleepers() > 0; })) return 5;
  pthread_cancel(runner);
  void* result = nullptr;
  pthread_join(runner, &result);
  if (result != PTHREAD_CANCELED) return 6;
  if (kq::get_message_queue()->sleepers() != 0) return 7;  // its wait was counted out

  const std::string topic = "pb/users/u1/accounts/acc-A/position";
  core::api::Position pos;
  pos.set_account_id("acc-A");
  pos.set_symbol("SHSE.600000");
  return run_loop_still_works(
      [&] { kqfake::publish_once(platform.trade_uri(), topic, pos.SerializeAsString()); }, "core.api.Position");
}

// pthread_exit inside a callback that kqi_run called, through the protobuf
// callback, the C callback or a C++ Strategy.
struct ExitingStrategy : Strategy {
  void on_customized_message(const char*, const char*) override {
    if (g_exit_on_customized.exchange(false)) pthread_exit(nullptr);
  }
  void on_init() override { record("init"); }
};

enum class Via { Protobuf, C, Strategy };

int exit_inside_callback(Via via) {
  kq::get_config()->mode = 1;
  ExitingStrategy strategy;  // registers its own C callback
  if (via == Via::Protobuf) kqi_set_event_callback_pb(&callback);
  if (via == Via::C) kqi_set_event_callback(&callback);

  g_exit_on_customized = true;
  pthread_t runner;
  if (pthread_create(&runner, nullptr, &run_thread, nullptr) != 0) return 4;
  const std::string payload(3000, 'p');  // a heap block, freed by length
  kq::post_back_single_live_message("customized_message", payload.data(), static_cast<int>(payload.size()));
  void* result = reinterpret_cast<void*>(1);
  pthread_join(runner, &result);
  if (result != nullptr || g_exit_on_customized) return 6;
  if (kq::g_msg_status.invoking.load()) return 7;  // the dispatch was closed on the way out

  return run_loop_still_works([] { kq::post_back_single_live_message("init", "", 0); }, "init");
}

// Cancelled while a callback waits in a cancellation point of its own: the
// callback runs with its caller's cancel state, not with the cancellation
// the library holds off around its own work.
int cancel_inside_callback() {
  kq::get_config()->mode = 1;
  kqi_set_event_callback(&callback);
  g_wait_in_customized = true;
  pthread_t runner;
  if (pthread_create(&runner, nullptr, &run_thread, nullptr) != 0) return 4;
  kq::post_back_single_live_message("customized_message", "x", 1);
  if (!wait_for([] { return g_waiting.load(); })) return 5;
  pthread_cancel(runner);
  void* result = nullptr;
  pthread_join(runner, &result);
  if (result != PTHREAD_CANCELED) return 6;
  if (kq::g_msg_status.invoking.load()) return 7;
  return run_loop_still_works([] { kq::post_back_single_live_message("init", "", 0); }, "init");
}

class ForcedUnwindDeathTest : public ::testing::Test {
 protected:
  // Each child starts afresh by running this test alone: the library's own
  // threads of the parent are not forked mid-work.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ForcedUnwindDeathTest, CancelOfAThreadBlockedInRunLeavesTheRunLoopUsable) {
  EXPECT_EXIT(std::_Exit(cancel_blocked_run()), ::testing::ExitedWithCode(0), "");
}

TEST_F(ForcedUnwindDeathTest, CancelOfAThreadWaitingInACallbackLeavesTheRunLoopUsable) {
  EXPECT_EXIT(std::_Exit(cancel_inside_callback()), ::testing::ExitedWithCode(0), "");
}

TEST_F(ForcedUnwindDeathTest, ThreadExitInsideACallbackLeavesTheRunLoopUsable) {
  for (Via via : {Via::Protobuf, Via::C, Via::Strategy})
    EXPECT_EXIT(std::_Exit(exit_inside_callback(via)), ::testing::ExitedWithCode(0), "") << static_cast<int>(via);
}

}  // namespace
