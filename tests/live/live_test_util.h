// Helpers of the live-connection tests: a plain Paho client that publishes
// on a real broker, the live queue drained into readable records, and a
// log line recorder.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mqtt_publisher.h"
#include "watchdog.h"

namespace livetest {

using kqfake::Publisher;

struct Event {
  std::string name;
  std::string data;
};

// Takes every record now queued (waiting up to `wait` for the first when
// the queue is empty) and frees their blocks.
std::vector<Event> drain_queue(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

// Drains the queue into `seen` until `pred(seen)` holds or `timeout` passes.
bool wait_events(std::vector<Event>& seen, const std::function<bool(const std::vector<Event>&)>& pred,
                 std::chrono::milliseconds timeout);
size_t count_named(const std::vector<Event>& events, const std::string& name);

using kqfake::wait_until;

// Events delivered straight to the protobuf callback (kqi_connect's direct
// deliveries).
struct DirectEvents {
  std::mutex mu;
  std::vector<Event> events;
  std::vector<Event> snapshot() {
    std::lock_guard<std::mutex> g(mu);
    return events;
  }
};
DirectEvents& direct_events();
void install_direct_recorder();

// Every log line written from now on.
std::vector<std::string> log_lines();
void install_log_recorder();

}  // namespace livetest
