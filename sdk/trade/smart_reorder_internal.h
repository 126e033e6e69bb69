// Test hooks of the smart re-order manager (not part of any API).
#pragma once

#include <cstdint>
#include <functional>

namespace kq {

// The manager's pacing: one "second" of time_wait, time_out and the task
// clock lasts `second_ms` milliseconds, and the cancel confirmation looks
// every `cancel_poll_ms`. 0 restores 1000 and 5.
void set_smart_reorder_pacing_for_tests(int64_t second_ms, int64_t cancel_poll_ms);

// Runs `task` on the manager thread as a step would, outside any task.
void post_to_smart_reorder_thread_for_tests(std::function<void()> task);

// Runs `hook` on the strategy's thread each time a task's first child order
// has been placed, before the task enters the table (null: nothing).
void set_smart_reorder_first_placed_hook_for_tests(std::function<void()> hook);

}  // namespace kq
