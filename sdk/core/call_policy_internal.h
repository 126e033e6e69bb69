// Test-only controls of the call policy. Not part of any public interface.
#pragma once

#include <cstdint>
#include <functional>

namespace kq {

// Replaces the sleep between attempts (nullptr restores real sleeping).
void set_retry_sleep_for_tests(std::function<void(int64_t)> sleeper);

}  // namespace kq
