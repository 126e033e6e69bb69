// kqi_subscribe / kqi_unsubscribe and the live subscription machinery.
#include "live/subscribe_api.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/c_boundary.h"
#include "core/comma_list.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/stop_signal.h"
#include "ctp/thost_md_wrap.h"
#include "kqcsdk.h"
#include "live/mqtt_client.h"
#include "runtime/backtest_mode.h"
#include "runtime/live_queue.h"

namespace kq {

namespace {

// Owns the two arrays of a CTP split for the length of one scope.
struct SplitGroup {
  CSubscribeManage::TopicGroup ticks;
  CSubscribeManage::TopicGroup others;
  explicit SplitGroup(const CSubscribeManage::TopicGroup& g) { CSubscribeManage::find_tick_topic_from_group(g, ticks, others); }
  ~SplitGroup() {
    CSubscribeManage::free_topics(ticks.topics, ticks.count);
    CSubscribeManage::free_topics(others.topics, others.count);
  }
  SplitGroup(const SplitGroup&) = delete;
  SplitGroup& operator=(const SplitGroup&) = delete;
};

// Retried every 1000 ms until the client accepts the request, as long as
// waiting can help (the client is disconnected or the request timed out,
// and it is not stopped) and no kqi_stop came since `since`. 0 accepted,
// kSubscribeEnded otherwise.
int subscribe_many_until_accepted(CMqttClient* client, CSubscribeManage::TopicGroup& group, int* qos,
                                  uint64_t since) {
  int rc;
  while ((rc = client->subscribe_many(group.topics, qos, group.count)) != 0) {
    KQ_LOG_ERROR("subscribe_many: " << rc);
    if (!client->retry_can_help(rc)) return kSubscribeEnded;
    if (sleep_unless_stopped(since, 1000)) {
      KQ_LOG_INFO("subscribe_many interrupted by kqi_stop");
      return kSubscribeEnded;
    }
  }
  return 0;
}

// Per-topic lines of one group are logged up to this many; a count stands
// for the rest.
constexpr int kLoggedTopicLines = 20;

// Symbols and frequency come from the caller and become topic levels; a
// wildcard, "/" or control character would subscribe more than was named,
// and text that is not MQTT UTF-8 could never be subscribed. The frequency
// is checked before it is converted; `converted` receives it.
bool args_usable(const char* symbols, const char* frequency, std::string& converted) {
  if (!CSubscribeManage::check_symbols_and_frequency(symbols, frequency)) return false;
  converted = convert_frequency_unit(frequency);
  return CSubscribeManage::check_symbols_and_frequency(symbols, converted.c_str());
}

}  // namespace

std::string convert_frequency_unit(const char* frequency) {
  if (!frequency) return {};
  if (!std::strchr(frequency, 'm')) return frequency;
  long long seconds;
  if (__builtin_mul_overflow(std::strtoll(frequency, nullptr, 10), 60LL, &seconds) || seconds < INT32_MIN ||
      seconds > INT32_MAX)
    return frequency;  // out of range: the entry points refuse it before converting
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ds", static_cast<int>(seconds));
  return buf;
}

bool use_ctp_tick(const char* exchange) {
  static const char* const kCtpExchanges[] = {"CFFEX", "SHFE", "INE", "DCE", "CZCE", "CFEX"};
  if (!exchange || !get_config()->ctp_enabled) return false;
  for (const char* e : kCtpExchanges)
    if (std::strcmp(exchange, e) == 0) return true;
  return false;
}

int subscribe_marketdata(CMqttClient* client, CSubscribeManage::TopicGroup& group, bool after_reconnect,
                         std::string& summary) {
  if (group.count <= 0 || !group.topics) return 0;
  const uint64_t since = stop_count();
  std::unique_ptr<int[]> qos(new int[group.count]);
  CSubscribeManage::to_qos_list(qos.get(), 0, group.count);
  if (subscribe_many_until_accepted(client, group, qos.get(), since) != 0) return kSubscribeEnded;

  if (after_reconnect) {
    bool all_refused = true;
    for (int i = 0; i < group.count; ++i)
      if (qos[i] == 0) all_refused = false;
    if (all_refused) {
      KQ_LOG_INFO("重连后订阅失败，1秒后重试");
      if (sleep_unless_stopped(since, 1000)) return kSubscribeEnded;
      CSubscribeManage::to_qos_list(qos.get(), 0, group.count);
      if (subscribe_many_until_accepted(client, group, qos.get(), since) != 0) return kSubscribeEnded;
    }
  }

  int result = 0;
  int ok = 0;
  int failed = 0;
  for (int i = 0; i < group.count; ++i) {
    std::string s = CSubscribeManage::get_symbol_from_topic_plus(group.topics[i]);
    const bool log_line = ok + failed < kLoggedTopicLines;
    if (qos[i] != 0) {
      if (log_line) KQ_LOG_ERROR("订阅失败:" << s);
      char buf[128] = {0};
      std::snprintf(buf, sizeof buf, "%d|subscribe %s fail", ERR_SUBSCRIBE, s.c_str());
      post_back_single_live_message("error", buf, static_cast<int>(std::strlen(buf)));
      ++failed;
      result = -1;
    } else {
      if (log_line) KQ_LOG_INFO("成功订阅:" << s);
      ++ok;
    }
  }
  if (ok + failed > kLoggedTopicLines)
    KQ_LOG_INFO("... " << ok + failed - kLoggedTopicLines << " more topics of [" << group.exchange << "]");
  char buf[128] = {0};
  std::snprintf(buf, sizeof buf, "[%s] 订阅成功个数:[%d], 订阅失败个数:[%d]", group.exchange.c_str(), ok, failed);
  summary = buf;
  KQ_LOG_INFO(summary);
  return result;
}

int subscribe_marketdata(std::vector<CSubscribeManage::TopicGroup>& groups, std::string& summary) {
  for (CSubscribeManage::TopicGroup& group : groups) {
    if (use_ctp_tick(group.exchange.c_str())) {
      SplitGroup split(group);
      if (split.ticks.count > 0) {
        int rc = ctp_subscribe_market_data(split.ticks.topics, group.exchange.c_str(), split.ticks.count);
        if (rc != 0) {
          KQ_LOG_ERROR("ctp subscribe fail: " << rc);
          return -1;
        }
      }
      CMqttClient* client = get_mqtt_data_client_by_exchange(group.exchange.c_str());
      if (!client) return -1;
      if (int rc = subscribe_marketdata(client, split.others, false, summary)) return rc;
    } else {
      CMqttClient* client = get_mqtt_data_client_by_exchange(group.exchange.c_str());
      if (!client) return -1;
      if (int rc = subscribe_marketdata(client, group, false, summary)) return rc;
    }
  }
  return 0;
}

int unsubscribe_marketdata(std::vector<CSubscribeManage::TopicGroup>& groups) {
  for (CSubscribeManage::TopicGroup& group : groups) {
    if (use_ctp_tick(group.exchange.c_str())) {
      SplitGroup split(group);
      int rc = ctp_unsubscribe_market_data(split.ticks.topics, split.ticks.count);
      if (rc != 0) KQ_LOG_ERROR("ctp unsubscribe fail: " << rc);
    }
    CMqttClient* client = get_mqtt_data_client_by_exchange(group.exchange.c_str());
    if (client && group.count > 0) client->unsubscribe_many(group.topics, group.count);
  }
  return 0;
}

int unsubscribe_all_data_topic() {
  if (g_mqtt_data_clients_new.empty()) return 0;
  std::vector<CSubscribeManage::TopicGroup> groups;
  GroupsGuard guard{groups};
  g_subscribe_manage.get_topics_group_by_exchange(groups);
  unsubscribe_marketdata(groups);
  return 0;
}

void on_ctp_reconnect() {
  KQ_LOG_INFO("on_ctp_reconnect ...");
  std::vector<CSubscribeManage::TopicGroup> groups;
  GroupsGuard guard{groups};
  g_subscribe_manage.get_topics_group_by_exchange(groups);
  for (CSubscribeManage::TopicGroup& group : groups) {
    if (!use_ctp_tick(group.exchange.c_str())) continue;
    SplitGroup split(group);
    if (split.ticks.count <= 0) continue;
    int rc = ctp_subscribe_market_data(split.ticks.topics, group.exchange.c_str(), split.ticks.count);
    if (rc != 0) KQ_LOG_ERROR("ctp subscribe fail: " << rc);
  }
}

int subscribe_symbols(const char* symbols, const char* frequency, bool unsubscribe_previous) {
  std::string f;
  if (!args_usable(symbols, frequency, f)) {
    zero_ext_errormsg_buf();
    KQ_LOG_WARN("subscribe refused: unusable symbols or frequency");
    return ERR_INVALID_PARAMETER;
  }
  KQ_LOG_INFO("subscribe - frequency: " << frequency << " unsubscribe_previous: " << (unsubscribe_previous ? 1 : 0)
                                        << " symbols:" << list_for_log(symbols));
  zero_ext_errormsg_buf();

  if (in_backtest()) {
    backtest_mode().subscription_change(false, symbols, f, unsubscribe_previous);
    return 0;
  }
  if (!in_live()) return 0;

  if (g_mqtt_data_clients_new.empty()) {
    if (unsubscribe_previous) g_subscribe_manage.remove_all();
    g_subscribe_manage.subscribe(symbols, f.c_str());
    return 0;
  }

  if (unsubscribe_previous) {
    unsubscribe_all_data_topic();
    g_subscribe_manage.remove_all();
  }
  std::vector<CSubscribeManage::TopicGroup> groups;
  int rc;
  std::string summary;
  {
    GroupsGuard guard{groups};
    CSubscribeManage::to_topics_array_group_by_exchange(symbols, f.c_str(), groups);
    rc = subscribe_marketdata(groups, summary);
  }
  if (rc == kSubscribeEnded) return ERR_SUBSCRIBE;
  if (rc != 0) {
    set_ext_errormsg(summary.c_str());
    return ERR_TOO_MANY_SYMBOLS;
  }
  g_subscribe_manage.subscribe(symbols, f.c_str());
  return 0;
}

int unsubscribe_symbols(const char* symbols, const char* frequency) {
  std::string f;
  if (!args_usable(symbols, frequency, f)) {
    zero_ext_errormsg_buf();
    KQ_LOG_WARN("unsubscribe refused: unusable symbols or frequency");
    return ERR_INVALID_PARAMETER;
  }
  KQ_LOG_INFO("unsubscribe - frequency: " << frequency << " symbols:" << list_for_log(symbols));
  zero_ext_errormsg_buf();

  if (in_backtest()) {
    backtest_mode().subscription_change(true, symbols, f, false);
    return 0;
  }
  if (!in_live()) return 0;

  if (!g_mqtt_data_clients_new.empty()) {
    std::vector<CSubscribeManage::TopicGroup> groups;
    GroupsGuard guard{groups};
    CSubscribeManage::to_topics_array_group_by_exchange(symbols, f.c_str(), groups);
    unsubscribe_marketdata(groups);
  }
  g_subscribe_manage.unsubscribe(symbols, f.c_str());
  return 0;
}

}  // namespace kq

KQ_API int kqi_subscribe(const char* symbols, const char* frequency, bool unsubscribe_previous) {
  return KQ_C_ENTRY(ClearMessage, kq::ERR_INVALID_PARAMETER, [&] {
    if (!symbols || !frequency) return static_cast<int>(kq::ERR_INVALID_PARAMETER);
    return kq::subscribe_symbols(symbols, frequency, unsubscribe_previous != 0);
  });
}

KQ_API int kqi_unsubscribe(const char* symbols, const char* frequency) {
  return KQ_C_ENTRY(ClearMessage, kq::ERR_INVALID_PARAMETER, [&] {
    if (!symbols || !frequency) return static_cast<int>(kq::ERR_INVALID_PARAMETER);
    return kq::unsubscribe_symbols(symbols, frequency);
  });
}
