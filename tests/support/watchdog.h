// Calls that must not hang, checked from a test: the call runs on a thread
// of its own and the test waits for it a bounded time. A call that hangs
// cannot be stopped, so the test is failed and the process ends at once
// (its own CTest entry reports it), instead of waiting for the CTest timeout.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace kqfake {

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
