// kqi_subscribe / kqi_unsubscribe and the live subscription machinery.
#include "live/subscribe_api.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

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

// Retried, with a pause between attempts, until the client accepts the
// request, as long as waiting can help (the client is disconnected or the
// request timed out, and it is not stopped) and no kqi_stop came since
// `since`. 0 accepted, kSubscribeEnded otherwise. `connection` receives
// the connection that took it.
int subscribe_many_until_accepted(CMqttClient* client, CSubscribeManage::TopicGroup& group, int* qos,
                                  uint64_t since, uint64_t& connection) {
  int rc;
  while ((rc = client->subscribe_many(group.topics, qos, group.count, &connection)) != 0) {
    KQ_LOG_ERROR("subscribe_many: " << rc);
    if (!client->retry_can_help(rc)) return kSubscribeEnded;
    if (sleep_unless_stopped(since, mqtt_retry_pause_ms())) {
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

// ---------------------------------------------------------------- fronts
//
// A front is the current connection of an MQTT data client, or the current
// login of the CTP front. Each starts with nothing subscribed (a clean
// session), so what it holds is kept per session: a strategy's change is
// made in the registry first and then told to the fronts, and a
// re-subscription after a reconnection tells the new session the whole
// registry; both tell a front only the difference between the registry and
// what the session holds, under the front's lock. Whichever of the two
// comes second sees the other's work, so after any interleaving a front
// holds exactly the registry's topics, each once per session. The lock is
// held across the front's own requests only: a server that does not
// answer holds back its own connection, never another's, nor kqi_stop.

struct FrontLedger {
  uint64_t session = 0;
  std::set<std::string> held;  // topics subscribed in `session`
  // A new session holds nothing of an earlier one.
  void follow(uint64_t current) {
    if (current == session) return;
    session = current;
    held.clear();
  }
};

// Whether a change drops what the registry no longer holds only, or also
// subscribes what it holds and the front does not.
enum class Sync { Both, DropOnly };

// The topics of `scope` to send and to drop for a front, from the registry
// as it is now.
struct Difference {
  std::vector<std::string> send, drop;
  int already = 0;  // wanted and held
};

Difference differ(const FrontLedger& ledger, const std::vector<std::string>& scope, Sync mode) {
  Difference d;
  for (const std::string& t : scope) {
    const bool wanted = g_subscribe_manage.has_topic(t);
    const bool held = ledger.held.count(t) > 0;
    if (wanted && held)
      ++d.already;
    else if (wanted && mode == Sync::Both)
      d.send.push_back(t);
    else if (!wanted && held)
      d.drop.push_back(t);
  }
  return d;
}

// A topic array of texts, released with the scope.
struct OwnedGroup {
  CSubscribeManage::TopicGroup group;
  OwnedGroup(const std::vector<std::string>& texts, const std::string& exchange) {
    group.topics = CSubscribeManage::to_topics_array(texts);
    group.count = static_cast<int32_t>(texts.size());
    group.exchange = exchange;
  }
  ~OwnedGroup() { CSubscribeManage::free_topics(group.topics, group.count); }
  OwnedGroup(const OwnedGroup&) = delete;
  OwnedGroup& operator=(const OwnedGroup&) = delete;
};

bool is_ctp_tick(const std::string& topic) {
  return use_ctp_tick(CSubscribeManage::get_exchange_from_topic(topic.c_str()).c_str()) &&
         CSubscribeManage::get_data_type_from_topic(topic.c_str()) == "Tick";
}

// Topics by exchange, exchanges in ascending order.
std::map<std::string, std::vector<std::string>> by_exchange(const std::set<std::string>& topics) {
  std::map<std::string, std::vector<std::string>> out;
  for (const std::string& t : topics) out[CSubscribeManage::get_exchange_from_topic(t.c_str())].push_back(t);
  return out;
}

// Everything a front is to be brought in line with: the registry's topics
// that `belongs` gives it, and what its session holds.
template <class Belongs>
std::set<std::string> whole_scope(const FrontLedger& ledger, Belongs belongs) {
  std::set<std::string> scope = ledger.held;
  for (const std::string& t : g_subscribe_manage.topics_snapshot())
    if (belongs(t)) scope.insert(t);
  return scope;
}

// ---- the MQTT data clients

struct ClientFront {
  std::mutex order;
  FrontLedger ledger;
};

ClientFront& client_front(const CMqttClient* client) {
  // Clients live as long as the process, and so does what they were told.
  static auto* mu = new std::mutex();
  static auto* fronts = new std::map<const CMqttClient*, ClientFront>();
  std::lock_guard<std::mutex> guard(*mu);
  return (*fronts)[client];
}

// Whether `client` is the one that holds `topic`: the first that serves its
// exchange (another that also serves it would deliver each message a
// second time), and not for CTP ticks, which the CTP front holds.
bool held_by(const CMqttClient* client, const std::string& topic) {
  return !is_ctp_tick(topic) &&
         get_mqtt_data_client_by_exchange(CSubscribeManage::get_exchange_from_topic(topic.c_str()).c_str()) == client;
}

// One exchange's topics of `scope` on the client's current connection; the
// caller holds the front's order. As the one-group subscribe_marketdata.
int sync_client_group(CMqttClient* client, FrontLedger& ledger, const std::string& exchange,
                      const std::vector<std::string>& scope, Sync mode, bool after_reconnect, std::string& summary) {
  ledger.follow(client->connection());
  const Difference d = differ(ledger, scope, mode);
  if (!d.drop.empty()) {
    OwnedGroup g(d.drop, exchange);
    uint64_t connection = 0;
    // A failed request is not retried: the topic stays held, and the next
    // change or connection settles it.
    if (client->unsubscribe_many(g.group.topics, g.group.count, &connection) == 0) {
      ledger.follow(connection);
      for (const std::string& t : d.drop) ledger.held.erase(t);
    }
  }
  if (d.send.empty()) return 0;
  OwnedGroup g(d.send, exchange);
  SubscribeOutcome outcome;
  outcome.held_already = d.already;
  const int rc = subscribe_marketdata(client, g.group, after_reconnect, summary, &outcome);
  if (rc == kSubscribeEnded) return rc;
  ledger.follow(outcome.connection);
  for (size_t i = 0; i < d.send.size(); ++i)
    if (outcome.qos[i] == 0) ledger.held.insert(d.send[i]);
  return rc;
}

int sync_client(CMqttClient* client, const std::string& exchange, const std::vector<std::string>& scope, Sync mode,
                std::string& summary) {
  if (scope.empty()) return 0;
  ClientFront& front = client_front(client);
  std::lock_guard<std::mutex> order(front.order);
  return sync_client_group(client, front.ledger, exchange, scope, mode, false, summary);
}

// Every topic the client holds or should hold, exchange by exchange.
template <class Report>
void sync_client_whole(CMqttClient* client, Sync mode, bool after_reconnect, Report report) {
  ClientFront& front = client_front(client);
  std::lock_guard<std::mutex> order(front.order);
  front.ledger.follow(client->connection());
  const auto scope = whole_scope(front.ledger, [client](const std::string& t) { return held_by(client, t); });
  for (const auto& [exchange, topics] : by_exchange(scope)) {
    std::string summary;
    const int rc = sync_client_group(client, front.ledger, exchange, topics, mode, after_reconnect, summary);
    report(exchange, rc, summary);
  }
}

// ---- the CTP front

FrontLedger& ctp_ledger() {
  static auto* ledger = new FrontLedger();  // the CTP thread may use it while the process exits
  return *ledger;
}

// The CTP ticks of `scope` (null: every tick the front holds or should
// hold) in the front's current login. 0, or -1 when a request was not sent
// (or CTP was never started). Not logged in: nothing is sent, the next
// login subscribes the registry's ticks.
int sync_ctp(const std::vector<std::string>* scope, Sync mode) {
  if (scope && scope->empty()) return 0;
  std::lock_guard<std::mutex> order(ctp_session_lock());
  const int64_t session = ctp_session();
  if (session < 0) return scope && mode == Sync::Both ? -1 : 0;
  if (session == 0) return 0;
  FrontLedger& ledger = ctp_ledger();
  ledger.follow(static_cast<uint64_t>(session));
  std::vector<std::string> whole;
  if (!scope) {
    const auto all = whole_scope(ledger, is_ctp_tick);
    whole.assign(all.begin(), all.end());
    scope = &whole;
  }
  const Difference d = differ(ledger, *scope, mode);
  // One request per exchange, which the wrapper records for the ticks'
  // symbols; the instrument codes go to the front.
  auto each_exchange = [](const std::vector<std::string>& topics, auto request) {
    for (const auto& [exchange, of_exchange] : by_exchange({topics.begin(), topics.end()})) {
      std::vector<std::string> codes;
      for (const std::string& t : of_exchange) codes.push_back(CSubscribeManage::get_secid_from_topic(t.c_str()));
      OwnedGroup g(codes, exchange);
      request(exchange, g.group, of_exchange);
    }
  };
  int result = 0;
  each_exchange(d.drop, [&](const std::string&, CSubscribeManage::TopicGroup& g, const std::vector<std::string>& ts) {
    if (int rc = ctp_unsubscribe_market_data(g.topics, g.count)) {
      KQ_LOG_ERROR("ctp unsubscribe fail: " << rc);
      return;
    }
    for (const std::string& t : ts) ledger.held.erase(t);
  });
  each_exchange(d.send, [&](const std::string& exchange, CSubscribeManage::TopicGroup& g,
                            const std::vector<std::string>& ts) {
    if (int rc = ctp_subscribe_market_data(g.topics, exchange.c_str(), g.count)) {
      KQ_LOG_ERROR("ctp subscribe fail: " << rc);
      result = -1;
      return;
    }
    ledger.held.insert(ts.begin(), ts.end());
  });
  return result;
}

// The topics of one exchange group: the CTP ticks apart when the front
// serves them, the rest for the exchange's data client.
void split_for_fronts(const CSubscribeManage::TopicGroup& group, std::vector<std::string>& ticks,
                      std::vector<std::string>& others) {
  for (int32_t i = 0; i < group.count; ++i) {
    std::string t = group.topics[i];
    (is_ctp_tick(t) ? ticks : others).push_back(std::move(t));
  }
}

// A strategy's changes, one after another: each is a registry change and
// then the fronts, and a failed one takes back what it added. Two at once
// could take back a topic that the other call had found added and so
// reported subscribed. Reconnections do not take it: they wait only for the
// front they re-subscribe.
std::mutex& strategy_changes() {
  static auto* mu = new std::mutex();
  return *mu;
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
                         std::string& summary, SubscribeOutcome* outcome) {
  if (group.count <= 0 || !group.topics) return 0;
  const uint64_t since = stop_count();
  std::vector<int> qos(static_cast<size_t>(group.count), 0);
  uint64_t connection = 0;
  if (subscribe_many_until_accepted(client, group, qos.data(), since, connection) != 0) return kSubscribeEnded;

  if (after_reconnect) {
    bool all_refused = true;
    for (int q : qos)
      if (q == 0) all_refused = false;
    if (all_refused) {
      KQ_LOG_INFO("重连后订阅失败，1秒后重试");
      if (sleep_unless_stopped(since, mqtt_retry_pause_ms())) return kSubscribeEnded;
      CSubscribeManage::to_qos_list(qos.data(), 0, group.count);
      if (subscribe_many_until_accepted(client, group, qos.data(), since, connection) != 0) return kSubscribeEnded;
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
  if (outcome) {
    ok += outcome->held_already;
    outcome->qos = std::move(qos);
    outcome->connection = connection;
  }
  char buf[128] = {0};
  std::snprintf(buf, sizeof buf, "[%s] 订阅成功个数:[%d], 订阅失败个数:[%d]", group.exchange.c_str(), ok, failed);
  summary = buf;
  KQ_LOG_INFO(summary);
  return result;
}

int subscribe_marketdata(std::vector<CSubscribeManage::TopicGroup>& groups, std::string& summary) {
  for (CSubscribeManage::TopicGroup& group : groups) {
    std::vector<std::string> ticks, others;
    split_for_fronts(group, ticks, others);
    if (sync_ctp(&ticks, Sync::Both) != 0) return -1;
    CMqttClient* client = get_mqtt_data_client_by_exchange(group.exchange.c_str());
    if (!client) return -1;
    if (int rc = sync_client(client, group.exchange, others, Sync::Both, summary)) return rc;
  }
  return 0;
}

int unsubscribe_marketdata(std::vector<CSubscribeManage::TopicGroup>& groups) {
  std::string unused;
  for (CSubscribeManage::TopicGroup& group : groups) {
    std::vector<std::string> ticks, others;
    split_for_fronts(group, ticks, others);
    sync_ctp(&ticks, Sync::DropOnly);
    if (CMqttClient* client = get_mqtt_data_client_by_exchange(group.exchange.c_str()))
      sync_client(client, group.exchange, others, Sync::DropOnly, unused);
  }
  return 0;
}

int unsubscribe_all_data_topic() {
  if (g_mqtt_data_clients_new.empty()) return 0;
  sync_ctp(nullptr, Sync::DropOnly);
  for (CMqttClient* client : g_mqtt_data_clients_new)
    sync_client_whole(client, Sync::DropOnly, false, [](const std::string&, int, const std::string&) {});
  return 0;
}

void resubscribe_client(CMqttClient* client, const GroupReport& report) {
  sync_client_whole(client, Sync::Both, true, report);
}

void on_ctp_reconnect() {
  KQ_LOG_INFO("on_ctp_reconnect ...");
  sync_ctp(nullptr, Sync::Both);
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

  std::lock_guard<std::mutex> one_change(strategy_changes());
  if (g_mqtt_data_clients_new.empty()) {
    if (unsubscribe_previous) g_subscribe_manage.remove_all();
    g_subscribe_manage.subscribe(symbols, f.c_str());
    return 0;
  }

  if (unsubscribe_previous) {
    g_subscribe_manage.remove_all();
    unsubscribe_all_data_topic();
  }
  // The registry before the fronts: a re-subscription after a reconnection
  // meanwhile takes the new topics in, and the fronts are told only what
  // they do not hold yet.
  const CSubscribeManage::Addition added = g_subscribe_manage.subscribe_recorded(symbols, f.c_str());
  std::vector<CSubscribeManage::TopicGroup> groups;
  GroupsGuard guard{groups};
  CSubscribeManage::to_topics_array_group_by_exchange(symbols, f.c_str(), groups);
  std::string summary;
  const int rc = subscribe_marketdata(groups, summary);
  if (rc == 0) return 0;
  // Refused: the registry as it was, and the fronts with it (what they
  // accepted before the failure goes again).
  g_subscribe_manage.take_back(added);
  unsubscribe_marketdata(groups);
  if (rc == kSubscribeEnded) return ERR_SUBSCRIBE;
  set_ext_errormsg(summary.c_str());
  return ERR_TOO_MANY_SYMBOLS;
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

  std::lock_guard<std::mutex> one_change(strategy_changes());
  // The registry before the fronts, as for a subscription: a
  // re-subscription meanwhile no longer sees the topics, or its session is
  // told to drop them next.
  g_subscribe_manage.unsubscribe(symbols, f.c_str());
  if (!g_mqtt_data_clients_new.empty()) {
    std::vector<CSubscribeManage::TopicGroup> groups;
    GroupsGuard guard{groups};
    CSubscribeManage::to_topics_array_group_by_exchange(symbols, f.c_str(), groups);
    unsubscribe_marketdata(groups);
  }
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
