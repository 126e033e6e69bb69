#include "live/mqtt_routing.h"

#include <MQTTClient.h>
#include <rapidjson/document.h>

#include <cstring>
#include <string>
#include <vector>

#include "account.pb.h"
#include "core/errors.h"
#include "core/logging.h"
#include "kqcsdk.h"
#include "live/live_hooks.h"
#include "live/mqtt_client.h"
#include "live/tick_cache.h"
#include "runtime/msg_status.h"
#include "runtime/runtime_state.h"

namespace kq {

LiveTradeHooks& live_trade_hooks() {
  static LiveTradeHooks hooks;
  return hooks;
}

int32_t map_account_state_for_user(int32_t state) { return state == 3 ? 3 : 5; }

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

  if (lv[0] == "json") return (lv[1] == "ctl" && n >= 3) ? TopicRoute::Control : TopicRoute::Drop;
  if (lv[0] != "pb") return TopicRoute::Drop;

  // Market data: pb/<type>/<exchange>/<code>, bars pb/<type>/<freq>/<exchange>/<code>.
  const std::string_view type = lv[1];
  if (type == "data.api.Tick") return TopicRoute::Tick;
  if (type == "data.api.Bar") return TopicRoute::Bar;
  if (type == "data.api.L2Transaction") return TopicRoute::L2Transaction;
  if (type == "data.api.L2OrderQueue") return TopicRoute::L2OrderQueue;
  if (type == "data.api.L2Order") return TopicRoute::L2Order;
  if (type == "data.api.Depth") return TopicRoute::Depth;
  if (type == "CustomizedMessage") return n >= 3 ? TopicRoute::CustomizedMessage : TopicRoute::Drop;

  // Trade events: pb/accounts/<id>/<kind>, pb/users/<u>/accounts/<id>/<kind>,
  // pb/users/<u>/strategies/<id>/<kind>. Only the last level names the kind.
  if (n < 4) return TopicRoute::Drop;
  const std::string_view kind = lv[n - 1];
  if (kind == "order") return TopicRoute::Order;
  if (kind == "algoOrder") return TopicRoute::AlgoOrder;
  if (kind == "execrpt") return TopicRoute::ExecRpt;
  if (kind == "position") return TopicRoute::Position;
  if (kind == "cash") return TopicRoute::Cash;
  if (kind == "parameter") return TopicRoute::Parameter;
  if (kind == "stop") return TopicRoute::Stop;
  if (kind == "status" && lv[n - 3] == "accounts") return TopicRoute::AccountStatus;
  return TopicRoute::Drop;
}

void convert_mqtt_message(const void* message, CLiveMessage& out) {
  const auto* m = static_cast<const MQTTClient_message*>(message);
  int len = (m && m->payloadlen > 0) ? m->payloadlen : 0;
  out.len = len;
  out.data = MallocBuffer(len);
  if (len > 0) std::memcpy(out.data, m->payload, static_cast<size_t>(len));
}

namespace {

void post_payload(const char* name, const MQTTClient_message* m) {
  CLiveMessage rec;
  std::memset(rec.name, 0, sizeof rec.name);
  std::strncpy(rec.name, name, sizeof rec.name - 1);
  convert_mqtt_message(m, rec);
  get_message_queue()->post_back(rec);
}

void bump(std::atomic<int64_t>& counter) { CMsgStatus::bump(counter); }

void on_stop_topic() {
  post_front_single_live_message("stop", "", 0);
  g_run_ret_code.store(0);
  set_ext_errormsg("terminal stop.");
  KQ_LOG_INFO("strategy exit: " << ext_errormsg());
  kqi_stop();
}

}  // namespace

void route_mqtt_message(CMqttClient* client, std::string_view topic, const void* message) {
  const auto* m = static_cast<const MQTTClient_message*>(message);
  char* payload = static_cast<char*>(m->payload);
  const int len = m->payloadlen > 0 ? m->payloadlen : 0;
  const LiveTradeHooks& trade = live_trade_hooks();

  switch (route_topic(topic)) {
    case TopicRoute::Tick:
      post_payload("data.api.Tick", m);
      if (g_context.post_tick(payload, len) != 0)
        g_msg_status.alloc_error_count.fetch_add(1, std::memory_order_relaxed);
      bump(g_msg_status.tick_count);
      break;
    case TopicRoute::Bar:
      post_payload("data.api.Bar", m);
      bump(g_msg_status.bar_count);
      break;
    case TopicRoute::L2Transaction:
      post_payload("data.api.L2Transaction", m);
      bump(g_msg_status.l2transaction_count);
      break;
    case TopicRoute::L2OrderQueue:
      post_payload("data.api.L2OrderQueue", m);
      bump(g_msg_status.l2order_count);
      break;
    case TopicRoute::L2Order:
      post_payload("data.api.L2Order", m);
      bump(g_msg_status.l2order_count);
      break;
    case TopicRoute::Depth:
      post_payload("data.api.Depth", m);
      bump(g_msg_status.bar_count);
      break;
    case TopicRoute::Order: {
      std::string text;
      if (g_context.is_exist_order(payload, len, text)) {
        KQ_LOG_INFO("order_status event ignore: " << text);
      } else {
        post_payload("core.api.Order", m);
      }
      if (trade.post_order) trade.post_order(payload, len);
      bump(g_msg_status.order_count);
      break;
    }
    case TopicRoute::AlgoOrder:
      post_payload("core.api.AlgoOrder", m);
      break;
    case TopicRoute::ExecRpt: {
      std::string text;
      if (g_context.is_exist_execrpt(payload, len, text)) {
        KQ_LOG_INFO("execrpt event ignore: " << text);
      } else {
        post_payload("core.api.ExecRpt", m);
      }
      bump(g_msg_status.execrpt_count);
      break;
    }
    case TopicRoute::Position:
      post_payload("core.api.Position", m);
      bump(g_msg_status.position_count);
      break;
    case TopicRoute::Cash:
      post_payload("core.api.Cash", m);
      bump(g_msg_status.cash_count);
      break;
    case TopicRoute::Parameter:
      post_payload("runtime-config", m);
      break;
    case TopicRoute::CustomizedMessage:
      post_payload("customized_message", m);
      break;
    case TopicRoute::Stop:
      on_stop_topic();
      break;
    case TopicRoute::AccountStatus:
      handle_account_status_message(payload, len);
      break;
    case TopicRoute::Control:
      handle_ctl_message(client, payload, len);
      break;
    case TopicRoute::Drop:
      break;
  }
}

void handle_account_status_message(const char* payload, int len) {
  core::api::AccountStatus msg;
  if (len < 0 || !msg.ParseFromArray(payload, len) || !msg.has_status()) return;
  const int32_t mapped = map_account_state_for_user(msg.status().state());
  msg.mutable_status()->set_state(static_cast<core::api::ConnectionStatus::State>(mapped));

  bool post = true;
  if (auto update = live_trade_hooks().update_account_status) {
    std::string name = msg.account_name();
    post = update(msg.account_id(), mapped, name);
    if (post && name != msg.account_name()) msg.set_account_name(name);
  }
  if (!post) return;
  std::string bytes;
  if (!msg.SerializeToString(&bytes)) return;
  post_back_single_live_message("core.api.AccountStatus", bytes.data(), static_cast<int>(bytes.size()));
}

void handle_ctl_message(CMqttClient* client, const char* payload, int len) {
  std::string text(payload ? payload : "", payload && len > 0 ? static_cast<size_t>(len) : 0);
  try {
    KQ_LOG_WARN("data connection" << (client ? client->get_client_title() : std::string("[]"))
                                  << " recv ctl message - " << text);
    rapidjson::Document doc;
    // Iterative: a deeply nested message cannot exhaust the receive thread's stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) return;
    auto it = doc.FindMember("message_type");
    if (it == doc.MemberEnd() || !it->value.IsInt() || it->value.GetInt() != 1) return;
    if (client) client->stop();
  } catch (...) {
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
  } catch (...) {
    KQ_LOG_ERROR("mqtt message dropped.");
  }
  if (m) MQTTClient_freeMessage(&m);
  if (topic) MQTTClient_free(topic);
  return 1;
}

}  // namespace kq
