/*
 * Every message of every live client enters through on_mqtt_msgarrvd, which views the topic and
 * hands it to route_mqtt_message. route_topic splits the topic into "/" levels and matches them
 * against the event table: the second level picks type rows, and the last level picks kind rows. A
 * match is posted as that event on the live queue, some events first passing the tick cache or the
 * order and execution de-duplication. Control, stop and account-status topics trigger actions
 * instead. Message and topic are freed after routing, even when routing throws.
 */
#include "live/mqtt_routing.h"

#include <MQTTClient.h>
#include <rapidjson/document.h>

#include <cstring>
#include <string>
#include <vector>

#include "account.pb.h"
#include "core/c_boundary.h"
#include "core/errors.h"
#include "core/logging.h"
#include "kqcsdk.h"
#include "live/live_hooks.h"
#include "live/mqtt_client.h"
#include "live/tick_cache.h"
#include "runtime/msg_status.h"
#include "runtime/runtime_state.h"

namespace kq {

// Casting a row id to TopicRoute, and a TopicRoute below Control back to Event, is only sound
// because the events come first in both enums.
static_assert(static_cast<int>(TopicRoute::Control) == kEventCount, "TopicRoute starts with the events");

// A function-local static built on first use and shared by every caller; each hook may be empty,
// so callers test it before calling.
LiveTradeHooks& live_trade_hooks() {
  static LiveTradeHooks hooks;
  return hooks;
}

// Only state 3 passes through unchanged; any other value, for example 1, becomes 5.
int32_t map_account_state_for_user(int32_t state) { return state == 3 ? 3 : 5; }

// Returns whether the update is posted. A new entry takes the state and name. For an existing one,
// an unchanged state suppresses the message. Example: entry 5/"A", message 3/"" gives entry 3,
// message name "A", true.
bool apply_account_status_update(bool existed, int32_t& entry_status, std::string& entry_name,
                                 int32_t mapped_state, std::string& message_name) {
  if (!existed) {
    entry_status = mapped_state;
    entry_name = message_name;
    return true;
  }
  if (!message_name.empty() && entry_name.empty()) entry_name = message_name;
  if (entry_status == mapped_state) return false;
  entry_status = mapped_state;
  if (message_name.empty() && !entry_name.empty()) message_name = entry_name;
  return true;
}

namespace {

// Empty levels are kept: "pb//x" gives "pb", "", "x", and "a/" gives "a", "". The result always
// has at least one element.
std::vector<std::string_view> split_levels(std::string_view topic) {
  std::vector<std::string_view> levels;
  size_t start = 0;
  for (;;) {
    size_t slash = topic.find('/', start);
    if (slash == std::string_view::npos) {
      levels.push_back(topic.substr(start));
      return levels;
    }
    levels.push_back(topic.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

TopicRoute route_topic(std::string_view topic) {
  const auto lv = split_levels(topic);
  const size_t n = lv.size();
  if (n < 2) return TopicRoute::Drop;

  // Control needs json/ctl plus at least one more level; any other json topic is dropped.
  if (lv[0] == "json") return (lv[1] == "ctl" && n >= 3) ? TopicRoute::Control : TopicRoute::Drop;
  if (lv[0] != "pb") return TopicRoute::Drop;

  // Market data and messages: pb/<type>/..., the type level decides first.
  const EventRow* rows = event_rows();
  // The first row whose key equals the second level decides, even when it then drops the topic.
  // Type rows need 2 levels and TypeAndId rows need 3, so pb/<key> on a TypeAndId row is Drop.
  for (int i = 0; i < kEventCount; ++i) {
    const EventRow& row = rows[i];
    if (row.level != TopicLevel::Type && row.level != TopicLevel::TypeAndId) continue;
    if (lv[1] != row.topic_key) continue;
    const size_t least = row.level == TopicLevel::Type ? 2 : 3;
    return n >= least ? static_cast<TopicRoute>(row.id) : TopicRoute::Drop;
  }

  // Trade events: pb/accounts/<id>/<kind>, pb/users/<u>/accounts/<id>/<kind>,
  // pb/users/<u>/strategies/<id>/<kind>. Only the last level names the kind.
  if (n < 4) return TopicRoute::Drop;
  const std::string_view kind = lv[n - 1];
  for (int i = 0; i < kEventCount; ++i) {
    const EventRow& row = rows[i];
    if (row.level != TopicLevel::Kind && row.level != TopicLevel::AccountKind) continue;
    if (kind != row.topic_key) continue;
    // For pb/accounts/<id>/<kind> (n=4), lv[1] is "accounts". Under
    // pb/users/u/strategies/s/<kind>, lv[n-3] is "strategies", so an account-only kind is dropped
    // there.
    if (row.level == TopicLevel::AccountKind && lv[n - 3] != "accounts") return TopicRoute::Drop;
    return static_cast<TopicRoute>(row.id);
  }
  return TopicRoute::Drop;
}

void convert_mqtt_message(const void* message, CLiveMessage& out) {
  const auto* m = static_cast<const MQTTClient_message*>(message);
  // A null message or a non-positive payload length gives a zero-length block, but MallocBuffer is
  // still called.
  int len = (m && m->payloadlen > 0) ? m->payloadlen : 0;
  out.len = len;
  out.data = MallocBuffer(len);
  if (len > 0) std::memcpy(out.data, m->payload, static_cast<size_t>(len));
}

namespace {

// One copy of the payload, into a block that carries the name: nothing
// else is written or cleared on the receive thread.
void post_bytes(const EventRow& row, const void* data, int len) {
  // The row alone chooses whether the event jumps ahead of queued messages or waits behind them.
  if (row.end == QueueEnd::Front) {
    post_front_single_live_message(row.name, data, len);
  } else {
    post_back_single_live_message(row.name, data, len);
  }
}

void post_payload(const EventRow& row, const MQTTClient_message* m) {
  post_bytes(row, m->payload, m->payloadlen > 0 ? m->payloadlen : 0);
}

void on_stop_topic() {
  // The reason before the event: the strategy's thread takes it as it
  // delivers "stop".
  set_stop_reason("terminal stop.");
  // The reason is set before the event is posted, and the return code is set before kqi_stop runs.
  post_event(Event::Stop, "", 0);
  g_run_ret_code.store(0);
  KQ_LOG_INFO("strategy exit: terminal stop.");
  kqi_stop();
}

// A posted event of the table, with what the receive path does beside
// posting: the tick cache, the de-duplication of order and execution
// statuses, the order cache; then the event's counter.
void receive_event(const EventRow& row, const MQTTClient_message* m) {
  char* payload = static_cast<char*>(m->payload);
  const int len = m->payloadlen > 0 ? m->payloadlen : 0;
  switch (row.id) {
    case Event::Tick:
      post_payload(row, m);
      // The tick is already queued when the cache fails; the failure is only counted.
      if (g_context.post_tick(payload, len) != 0)
        g_msg_status.alloc_error_count.fetch_add(1, std::memory_order_relaxed);
      break;
    case Event::Order: {
      std::string text, merged;
      // Unsound posts a refusal instead of the event, and Repeat posts nothing. Otherwise the
      // merged bytes are posted if any, else the raw payload. The order hook always receives the
      // raw payload, flagged true only for Forward.
      const OrderUpdate verdict = g_context.is_exist_order(payload, len, text, merged);
      if (verdict == OrderUpdate::Unsound) {
        // The last sound state stays, but the strategy hears what the
        // platform said instead of silence.
        KQ_LOG_WARN("order_status event refused: " << text);
        post_order_refusal(text);
      } else if (verdict == OrderUpdate::Repeat) {
        KQ_LOG_INFO("order_status event ignore: " << text);
      } else if (!merged.empty()) {
        post_bytes(row, merged.data(), static_cast<int>(merged.size()));
      } else {
        post_payload(row, m);
      }
      if (auto post_order = live_trade_hooks().post_order)
        post_order(payload, len, verdict == OrderUpdate::Forward);
      break;
    }
    case Event::ExecRpt: {
      std::string text;
      if (g_context.is_exist_execrpt(payload, len, text)) {
        KQ_LOG_INFO("execrpt event ignore: " << text);
      } else {
        post_payload(row, m);
      }
      break;
    }
    default:
      post_payload(row, m);
      break;
  }
  // Counted even when a repeated order or execution report was not posted.
  g_msg_status.count(row.counter);
}

}  // namespace

void route_mqtt_message(CMqttClient* client, std::string_view topic, const void* message) {
  const auto* m = static_cast<const MQTTClient_message*>(message);
  const TopicRoute r = route_topic(topic);
  switch (r) {
    case TopicRoute::Drop:
      return;
    case TopicRoute::Control:
      handle_ctl_message(client, static_cast<char*>(m->payload), m->payloadlen > 0 ? m->payloadlen : 0);
      return;
    case TopicRoute::Stop:
      on_stop_topic();
      return;
    case TopicRoute::AccountStatus:
      handle_account_status_message(static_cast<char*>(m->payload), m->payloadlen > 0 ? m->payloadlen : 0);
      return;
    default:
      // Every remaining route is an event row, per the static_assert above.
      receive_event(event_row(static_cast<Event>(r)), m);
      return;
  }
}

void handle_account_status_message(const char* payload, int len) {
  core::api::AccountStatus msg;
  // Negative lengths, unparsable bytes or a missing status are ignored without a log.
  if (len < 0 || !msg.ParseFromArray(payload, len) || !msg.has_status()) return;
  const int32_t mapped = map_account_state_for_user(msg.status().state());
  msg.mutable_status()->set_state(static_cast<core::api::ConnectionStatus::State>(mapped));

  // Without the hook every status is posted. With it, the hook's answer decides, and a name it
  // filled in replaces the message's.
  bool post = true;
  if (auto update = live_trade_hooks().update_account_status) {
    std::string name = msg.account_name();
    post = update(msg.account_id(), mapped, name);
    if (post && name != msg.account_name()) msg.set_account_name(name);
  }
  if (!post) return;
  std::string bytes;
  if (!msg.SerializeToString(&bytes)) return;
  post_event(Event::AccountStatus, bytes.data(), static_cast<int>(bytes.size()));
}

void handle_ctl_message(CMqttClient* client, const char* payload, int len) {
  // The payload carries no terminating NUL, so it is copied by length; a null payload gives empty
  // text.
  std::string text(payload ? payload : "", payload && len > 0 ? static_cast<size_t>(len) : 0);
  try {
    KQ_LOG_WARN("data connection" << (client ? client->get_client_title() : std::string("[]"))
                                  << " recv ctl message - " << text);
    rapidjson::Document doc;
    // Iterative: a deeply nested message cannot exhaust the receive thread's stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) return;
    auto it = doc.FindMember("message_type");
    // Only an integer message_type of 1 acts, and it stops this client alone, not the strategy.
    if (it == doc.MemberEnd() || !it->value.IsInt() || it->value.GetInt() != 1) return;
    if (client) client->stop();
  } KQ_CATCH_ALL {
    KQ_LOG_WARN("ctl message exception.");
  }
}

int on_mqtt_msgarrvd(void* context, char* topic, int topic_len, void* message) {
  auto* m = static_cast<MQTTClient_message*>(message);
  try {
    if (m && topic) {
      // Paho passes 0 when the topic holds no NUL and can be read as a C text.
      std::string_view t(topic, topic_len > 0 ? static_cast<size_t>(topic_len) : std::strlen(topic));
      route_mqtt_message(static_cast<CMqttClient*>(context), t, m);
    }
  } catch (const std::exception& e) {
    KQ_LOG_ERROR("mqtt message dropped: " << e.what());
  } KQ_CATCH_ALL {
    KQ_LOG_ERROR("mqtt message dropped.");
  }
  // Reached after any exception as well; returning 1 tells Paho the message was consumed.
  if (m) MQTTClient_freeMessage(&m);
  if (topic) MQTTClient_free(topic);
  return 1;
}

}  // namespace kq
