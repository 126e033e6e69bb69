#include "live/live_connections.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "bus/nats_bus.h"
#include "core/address_text.h"
#include "core/c_boundary.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/stop_signal.h"
#include "core/text.h"
#include "core/thread_cancel.h"
#include "ctp/thost_md_wrap.h"
#include "kqcsdk.h"
#include "live/live_hooks.h"
#include "live/mqtt_client.h"
#include "live/mqtt_routing.h"
#include "live/subscribe_api.h"
#include "live/subscribe_manage.h"
#include "runtime/events.h"
#include "runtime/live_queue.h"
#include "runtime/runtime_hooks.h"
#include "runtime/runtime_state.h"

namespace kq {

CMqttClient* g_mqtt_trade_client_new = nullptr;

namespace {

constexpr size_t kTopicBuf = 1024;

void deliver_error(int code) {
  const std::string text = error_event_text(code, {});
  deliver_event(Event::Error, text.data(), static_cast<int>(text.size()));
}

void post_error(int code) { post_error_event(code, {}); }

// A topic made from a format and one id, or empty when the id would change
// what the topic matches or does not fit.
std::string make_topic(const char* format, const std::string& id) {
  if (!is_topic_level_safe(id)) return {};
  char buf[kTopicBuf] = {0};
  int n = std::snprintf(buf, sizeof buf, format, id.c_str());
  if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return {};
  return buf;
}

std::string plain_password() { return get_config()->bearer_token; }

std::string encrypted_password() {
  CConfig* cfg = get_config();
  return cfg->token_state().encrypted_token + "@@@" + cfg->orgcode;
}

// A server that refuses the encrypted token may hold a newer one than ours:
// renew it now rather than at half its lifetime, as after a service's
// refusal of a call.
void ask_token_renewal() { get_config()->token_refresh_needed.store(true); }

// Every connection attempt of a client reads its password anew, so a
// reconnection after the encrypted token was renewed offers the new one.
void set_data_client_password(CMqttClient* client, const CConfig::DsLiveService& svc) {
  if (svc.use_encrypted_token == 1) {
    client->set_password_source(&encrypted_password, &ask_token_renewal);
  } else {
    client->set_password_source(&plain_password);
  }
}

// Subscribes the registry's topics of the exchanges `client` holds again;
// the connected work of a data client, on its work thread. The CTP front
// re-subscribes its ticks itself.
void resubscribe_market_data(CMqttClient* client) {
  resubscribe_client(client, [](const std::string& exchange, int rc, const std::string& summary) {
    if (rc == kSubscribeEnded) {
      // Stopped meanwhile, or a request no retry can mend: nothing was
      // refused by the server, so this is no reason to end the run.
      KQ_LOG_ERROR("re-subscription of [" << exchange << "] ended without an answer");
    } else if (rc != 0) {
      g_run_ret_code.store(ERR_TOO_MANY_SYMBOLS);
      set_stop_reason(summary.c_str());  // taken by the thread that delivers "stop"
      post_event(Event::Stop, "", 0);
      KQ_LOG_INFO("strategy exit: " << summary);
      kqi_stop();
    }
  });
}

// Runs the connected work of `client` on its own work thread: a client
// whose re-subscription retries without end must not hold another's.
template <class Work>
void post_to_client(CMqttClient* client, Work work) {
  client->post_work([work]() {
    try {
      work();
    } catch (const std::exception& e) {
      KQ_LOG_ERROR("mqtt reconnect work failed: " << e.what());
    } KQ_CATCH_ALL {
      KQ_LOG_ERROR("mqtt reconnect work failed.");
    }
  });
}

// Connects `client`, retrying every 1000 ms without limit, one "error"
// event per failed attempt, until a kqi_stop after `since`, which ends the
// attempts (one found under way ends with its connect). True when connected.
bool connect_until_up(CMqttClient* client, uint64_t since, int error_code, const char* failure_line) {
  for (;;) {
    cancellation_point();
    if (stopped_since(since)) break;
    if (client->connect(3, since) == 0) return true;
    // An attempt that a stop cut short is no server's failure.
    if (stopped_since(since)) break;
    KQ_LOG_ERROR(failure_line);
    deliver_error(error_code);
    // Forked in that callback: the connection is the parent's to make.
    if (in_forked_child()) return false;
    if (sleep_unless_stopped(since, 1000)) break;
  }
  KQ_LOG_INFO("connecting interrupted by kqi_stop");
  return false;
}

// 0, or 1200 when kqi_stop ended the wait for a server.
int connect_data_servers(uint64_t since) {
  CConfig* cfg = get_config();
  for (auto& svc : cfg->ds_live_services) {
    // Owned here until it runs: a pthread_cancel acting in the pause between
    // connection attempts unwinds through this frame.
    std::unique_ptr<CMqttClient> owned(new CMqttClient());
    CMqttClient* client = owned.get();
    client->set(svc.uri.c_str(), &on_mqtt_data_client_connectionLost, &on_mqtt_msgarrvd,
                &on_mqtt_data_client_connected, &on_mqtt_data_client_connect_error);
    client->set_user_info(get_sdk_info(), "");
    set_data_client_password(client, svc);
    client->add_tags(svc.exchanges);
    if (svc.wildcard) client->add_wild_tag();
    client->init();
    const std::string failure = "connect data server failure: " + client->get_client_title();
    // Never started when the wait ends: no thread refers to it yet.
    if (!connect_until_up(client, since, ERR_CONNECT_LIVE_SERV, failure.c_str())) return ERR_CONNECT_LIVE_SERV;
    owned.release();
    client->start();
    add_mqtt_data_client(client);
    KQ_LOG_INFO("data server connected: " << client->get_client_title());
    std::string ex = client->get_exechanges();
    deliver_event(Event::MdConnected, ex.data(), static_cast<int>(ex.size()));
    // A child forked in that callback goes no further with the parent's
    // clients (kqi_init ends there with 1030).
    if (in_forked_child()) return ERR_CONNECT_LIVE_SERV;
    _mqtt_data_client_subscribe_ctl_msg(client);
  }
  return 0;
}

[[maybe_unused]] const bool g_registered = [] {
  live_startup_hooks().connect = &connect_live;
  return true;
}();

}  // namespace

bool is_topic_level_safe(const std::string& id) {
  if (id.empty()) return false;
  for (unsigned char c : id)
    if (c == '/' || c == '+' || c == '#' || c < 0x20 || c == 0x7f) return false;
  return is_mqtt_utf8(id);
}

const char* get_sdk_info() {
  static char buf[1024];
  static std::once_flag once;
  std::call_once(once, [] {
    CConfig* cfg = get_config();
    std::memset(buf, 0, sizeof buf);
    std::snprintf(buf, sizeof buf, "sdk-lang=%s|sdk-version=%s|sdk-arch=%s|sdk-os=%s", cfg->sdk_lang.c_str(),
                  cfg->sdk_version.c_str(), cfg->sdk_arch.c_str(), cfg->sdk_os.c_str());
  });
  return buf;
}

void attempt_dslive_auth(uint64_t since) {
  CConfig* cfg = get_config();
  for (auto& svc : cfg->ds_live_services) {
    // The connections that follow end on the stop themselves.
    cancellation_point();
    if (stopped_since(since)) return;
    if (CMqttClient::attempt_mqtt_connect(svc.uri.c_str(), cfg->bearer_token.c_str(), since) != 0 &&
        cfg->use_encrypted_token == 1 && !stopped_since(since)) {
      svc.use_encrypted_token = 1;
      KQ_LOG_INFO("ds-live server[" << redact_address(svc.uri) << "] use encrypted_token.");
    } else {
      KQ_LOG_INFO("ds-live server[" << redact_address(svc.uri) << "] use readable_token.");
    }
  }
}

int subscribe_topic_manytimes(CMqttClient* client, const char* topic, int attempts) {
  return subscribe_topic_manytimes(client, topic, attempts, stop_count());
}

int subscribe_topic_manytimes(CMqttClient* client, const char* topic, int attempts, uint64_t since,
                              const std::function<void()>& on_failed_attempt) {
  if (attempts == 0 || !client || !topic) return 0;
  for (int done = 1;; ++done) {
    int rc = client->subscribe(topic);
    if (rc == 0) return 0;
    KQ_LOG_ERROR("mqtt subscribe fail: " << rc << " " << client->get_client_title());
    // Without limit means until accepted while that can still happen.
    if (!client->retry_can_help(rc)) return 0;
    if (stopped_since(since)) return -1;
    if (on_failed_attempt) on_failed_attempt();
    // Forked in the callback the attempt's failure reached: the client is
    // the parent's.
    if (in_forked_child()) return -1;
    if (sleep_unless_stopped(since, 1000)) return -1;
    if (attempts > 0 && done >= attempts) return -1;
  }
}

int subscribe_all_trade_topic(uint64_t since, const std::function<void()>& on_failed_attempt) {
  CConfig* cfg = get_config();
  CMqttClient* client = g_mqtt_trade_client_new;
  if (!client) return -1;
  std::vector<std::string> topics;
  auto add = [&](const char* format, const std::string& id) {
    std::string t = make_topic(format, id);
    if (t.empty()) {
      KQ_LOG_ERROR("trade topic skipped: unusable id for " << format);
      return;
    }
    topics.push_back(std::move(t));
  };
  const auto accounts = g_account_ids.snapshot();
  if (cfg->simtrade_only) {
    for (const auto& acc : *accounts) add("pb/accounts/%s/+", acc.account_id);
  } else {
    add("pb/users/+/strategies/%s/+", cfg->strategy_id);
    for (const auto& acc : *accounts) add("pb/users/+/accounts/%s/+", acc.account_id);
    add("pb/CustomizedMessage/%s", cfg->strategy_id);
  }
  // One stop count for the whole set: a kqi_stop that ends the retries of
  // one topic must not leave the next one retrying without end.
  for (const auto& t : topics) {
    if (stopped_since(since)) return -1;
    if (subscribe_topic_manytimes(client, t.c_str(), -1, since, on_failed_attempt) != 0) return -1;
  }
  return 0;
}

int _mqtt_data_client_subscribe_ctl_msg(CMqttClient* client) {
  std::string topic = client ? make_topic("json/ctl/%s", get_config()->token) : std::string();
  // The topic carries the token: it is never logged.
  if (topic.empty() || client->subscribe(topic.c_str()) != 0) {
    KQ_LOG_WARN("subscribe ctl msg fail.");
    return -1;
  }
  return 0;
}

void on_mqtt_data_client_connected(void* context) {
  auto* client = static_cast<CMqttClient*>(context);
  post_to_client(client, [client] {
    KQ_LOG_INFO("data server connected: " << client->get_client_title());
    std::string ex = client->get_exechanges();
    post_event(Event::MdConnected, ex.data(), static_cast<int>(ex.size()));
    _mqtt_data_client_subscribe_ctl_msg(client);
    resubscribe_market_data(client);
  });
}

void on_mqtt_trade_client_connected(void* context) {
  post_to_client(static_cast<CMqttClient*>(context), [] {
    KQ_LOG_INFO("trade server connected.");
    // A stop that ended the topics' retries leaves the connection without
    // them: not reported up.
    if (subscribe_all_trade_topic(stop_count()) == 0) post_event(Event::TdConnected, "", 0);
    if (auto rebuild = live_trade_hooks().post_trade_rebuild) rebuild();
  });
}

void on_mqtt_data_client_connectionLost(void* context, char*) {
  auto* client = static_cast<CMqttClient*>(context);
  KQ_LOG_ERROR("data connection lost, " << client->get_client_title());
  post_error(ERR_DISCONNECT_LIVE_SERV);
  std::string ex = client->get_exechanges();
  post_event(Event::MdDisconnected, ex.data(), static_cast<int>(ex.size()));
}

void on_mqtt_data_client_connect_error(void* context) {
  auto* client = static_cast<CMqttClient*>(context);
  KQ_LOG_ERROR("connect data server failure: " << client->get_client_title());
  post_error(ERR_CONNECT_LIVE_SERV);
}

void on_mqtt_trade_client_connectionLost(void*, char*) {
  if (auto reset = live_trade_hooks().reset_account_status) reset();
  KQ_LOG_ERROR("trade connection lost!");
  post_error(ERR_DISCONNECT_TRADE_SERV);
  post_event(Event::TdDisconnected, "", 0);
}

void on_mqtt_trade_client_connect_error(void*) {
  KQ_LOG_ERROR("connect trade server failure!");
  post_error(ERR_CONNECT_TRADE_SERV);
}

int connect_live(uint64_t since) {
  CConfig* cfg = get_config();

  if (cfg->bus_enabled) {
    KQ_LOG_INFO("start init bus connection.");
    if (nats_init() != 0) {
      KQ_LOG_INFO("init bus fail.");
      return ERR_INIT_BUS;
    }
    KQ_LOG_INFO("init bus ok.");
  }

  if (cfg->ctp_enabled) {
    if (int rc = start_ctp(&on_ctp_reconnect)) return rc;
  }

  attempt_dslive_auth(since);
  if (int rc = connect_data_servers(since)) return rc;

  {
    std::vector<CSubscribeManage::TopicGroup> groups;
    GroupsGuard guard{groups};
    g_subscribe_manage.get_topics_group_by_exchange(groups);
    std::string summary;
    int rc = subscribe_marketdata(groups, summary);
    if (rc == kSubscribeEnded) return ERR_SUBSCRIBE;
    if (rc != 0) {
      set_ext_errormsg(summary.c_str());
      return ERR_TOO_MANY_SYMBOLS;
    }
  }

  std::unique_ptr<CMqttClient> trade(new CMqttClient());
  trade->set(cfg->term_sub_addr.c_str(), &on_mqtt_trade_client_connectionLost, &on_mqtt_msgarrvd,
             &on_mqtt_trade_client_connected, &on_mqtt_trade_client_connect_error);
  trade->set_user_info(get_sdk_info(), "");
  trade->set_password_source(&plain_password);
  trade->init();
  if (!connect_until_up(trade.get(), since, ERR_CONNECT_TRADE_SERV, "connect trade server failure!"))
    return ERR_CONNECT_TRADE_SERV;
  g_mqtt_trade_client_new = trade.release();
  g_mqtt_trade_client_new->start();
  // The connection is up only with its topics: the strategy hears of every
  // failed attempt, and a stop ends the wait as it ends the connection's.
  if (subscribe_all_trade_topic(since, [] { deliver_error(ERR_CONNECT_TRADE_SERV); }) != 0) {
    KQ_LOG_INFO("subscribing the trade topics interrupted by kqi_stop");
    return ERR_CONNECT_TRADE_SERV;
  }
  deliver_event(Event::TdConnected, "", 0);
  if (in_forked_child()) return ERR_CONNECT_TRADE_SERV;  // as after md-connected
  // The first connection loads the order cache as every reconnection does.
  if (auto rebuild = live_trade_hooks().post_trade_rebuild) rebuild();
  post_event(Event::Init, "", 0);
  return 0;
}

}  // namespace kq

KQ_API int kqi_connect(void) {
  return KQ_C_ENTRY(KeepMessage, -1, [] { return kq::connect_live(kq::stop_count()); });
}
