// Bounded waits of a test. Calls that must not hang: the call runs on a
// thread of its own and the test waits for it a bounded time. A call that
// hangs cannot be stopped, so the test is failed and the process ends at
// once (its own CTest entry reports it), instead of waiting for the CTest
// timeout. And conditions that other threads bring about, polled.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace kqfake {

// Polls `pred` every 5 ms until it holds (true) or `timeout` has passed
// (false).
inline bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

template <class Fn>
auto returns_within(std::chrono::milliseconds limit, const char* what, Fn fn) -> decltype(fn()) {
  using Result = decltype(fn());
  auto result = std::make_shared<std::promise<Result>>();
  auto ready = result->get_future();
  std::thread([result, fn]() mutable { result->set_value(fn()); }).detach();
  if (ready.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not return within " << limit.count() << " ms";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return ready.get();
}

}  // namespace kqfake
