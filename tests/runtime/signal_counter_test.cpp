// The counting latch of the backtest prefetch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "runtime/signal_counter.h"

namespace {

using namespace std::chrono_literals;

// How long a case waits for a wait that must end: reached only by a fault.
constexpr auto kBound = 60s;

std::future<void> wait_async(const kq::signal_counter_ptr& c) {
  return std::async(std::launch::async, [c] { c->wait(); });
}

TEST(SignalCounter, WaitReturnsAtZeroAndKeepsEarlySignals) {
  auto none = std::make_shared<kq::CSignalCounter>(0);
  EXPECT_EQ(wait_async(none).wait_for(kBound), std::future_status::ready);

  // Signals sent before wait() are not lost.
  auto early = std::make_shared<kq::CSignalCounter>(2);
  early->signal();
  early->signal();
  EXPECT_EQ(wait_async(early).wait_for(kBound), std::future_status::ready);
}

TEST(SignalCounter, WaitReturnsOnlyAfterTheLastSignal) {
  auto c = std::make_shared<kq::CSignalCounter>(3);
  auto done = wait_async(c);
  for (int i = 0; i < 2; ++i) std::thread([c] { c->signal(); }).join();
  EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
  std::thread([c] { c->signal(); }).join();
  EXPECT_EQ(done.wait_for(kBound), std::future_status::ready);
}

std::atomic<bool> g_all_ok{true};
std::atomic<int> g_handler_calls{0};
bool all_ok(void* arg) {
  ++g_handler_calls;
  return static_cast<std::atomic<bool>*>(arg)->load();
}

TEST(SignalCounter, FailingTestEndsTheWaitAtTheNextSignal) {
  auto c = std::make_shared<kq::CSignalCounter>(3);
  c->set_event_handler(&all_ok, &g_all_ok);
  auto done = wait_async(c);
  std::thread([c] { c->signal(); }).join();
  EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout) << "a passing test must not end the wait";
  g_all_ok = false;
  std::thread([c] { c->signal(); }).join();
  EXPECT_EQ(done.wait_for(kBound), std::future_status::ready);
  EXPECT_GE(g_handler_calls.load(), 1);

  // Already at zero or below: returns without asking the handler.
  auto spent = std::make_shared<kq::CSignalCounter>(1);
  spent->set_event_handler(&all_ok, &g_all_ok);
  spent->signal();
  spent->signal();
  int calls = g_handler_calls.load();
  spent->wait();
  EXPECT_EQ(g_handler_calls.load(), calls);
}

}  // namespace
