// The MQTT receive path: any topic with any payload, as a broker (or anyone
// who can publish to it) may send. What the router queues is then
// dispatched as the strategy's thread would, C records included.
#include <MQTTClient.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "live/mqtt_client.h"
#include "live/mqtt_routing.h"
#include "live/tick_cache.h"
#include "runtime/events.h"
#include "runtime/runtime_state.h"

namespace {

void ignore_event(const char*, const void*, int) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kqfuzz::quiet_logger();
  kq::g_data_cb.store(&ignore_event);
  return 0;
}

// Input: the topic, a line feed, the payload (no line feed: a topic alone).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* text = reinterpret_cast<const char*>(data);
  const auto* nl = static_cast<const char*>(std::memchr(text, '\n', size));
  const std::string topic(text, nl ? static_cast<size_t>(nl - text) : size);
  std::vector<char> payload(nl ? nl + 1 : text + size, text + size);
  MQTTClient_message m = MQTTClient_message_initializer;
  m.payload = payload.empty() ? nullptr : payload.data();
  m.payloadlen = static_cast<int>(payload.size());
  static kq::CMqttClient client;  // never connected: a control message only stops it
  kq::route_mqtt_message(&client, topic, &m);
  kqfuzz::drain_queue([](kq::CLiveMessage& msg) { kq::handle_c_event(msg.name, msg.data, msg.len); });
  return 0;
}
