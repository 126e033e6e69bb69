/*
 * Turns what the library hands a strategy into name/data events for tests: drain_queue empties the
 * message queue, wait_events polls it until a predicate holds, and record_direct and the log
 * capture keep direct callbacks and log lines. install_direct_recorder must run before a connect
 * so its callbacks land in direct_events.
 */
#include "live_test_util.h"

#include <MQTTClient.h>

#include <thread>

#include "log_capture.h"
#include "runtime/live_queue.h"
#include "runtime/runtime_state.h"

namespace livetest {

// Waits up to `wait` only for a first message, then takes whatever is queued without waiting; each
// buffer is copied into the event before it is freed.
std::vector<Event> drain_queue(std::chrono::milliseconds wait) {
  std::vector<Event> out;
  auto* q = kq::get_message_queue();
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (q->size() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  while (q->size() > 0) {
    kq::CLiveMessage m;
    if (q->pop_front(m) != 0) break;
    out.push_back({m.name, std::string(m.data, m.data + m.len)});
    kq::FreeBuffer(m.data, m.len);
  }
  return out;
}

bool wait_events(std::vector<Event>& seen, const std::function<bool(const std::vector<Event>&)>& pred,
                 std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // `seen` keeps growing, so the predicate judges everything gathered so far; a drain just before
  // the deadline still counts.
  for (;;) {
    for (auto& e : drain_queue()) seen.push_back(std::move(e));
    if (pred(seen)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

size_t count_named(const std::vector<Event>& events, const std::string& name) {
  size_t n = 0;
  for (const auto& e : events) n += e.name == name;
  return n;
}

DirectEvents& direct_events() {
  static DirectEvents d;
  return d;
}

namespace {
void record_direct(const char* name, const void* data, int size) {
  auto& d = direct_events();
  std::lock_guard<std::mutex> g(d.mu);
  // A zero or negative size gives empty data.
  d.events.push_back({name, std::string(static_cast<const char*>(data), static_cast<size_t>(size > 0 ? size : 0))});
}

// Never destroyed: the MQTT library's thread may still log a lost
// connection while the process exits.
kqtest::LogCapture& log_recorder() {
  static auto* capture = new kqtest::LogCapture;
  return *capture;
}
}  // namespace

void install_direct_recorder() { kq::g_data_pb_cb.store(&record_direct); }

std::vector<std::string> log_lines() { return log_recorder().all(); }

void install_log_recorder() { log_recorder(); }

}  // namespace livetest
