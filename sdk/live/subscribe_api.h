// The live subscription machinery shared by kqi_subscribe / kqi_unsubscribe
// and the connection code: subscribing exchange groups on the MQTT data
// clients (or their ticks on the CTP front), unsubscribing, and the CTP
// re-subscription after a front reconnects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "live/live_hooks.h"
#include "live/subscribe_manage.h"

namespace kq {

class CMqttClient;

// Minutes written with a lower-case m become seconds ("15m" -> "900s");
// anything else is returned unchanged.
std::string convert_frequency_unit(const char* frequency);

// True when CTP market data is enabled and the exchange's ticks come from it.
bool use_ctp_tick(const char* exchange);

// What the subscription functions return when the request itself could not
// be made: the client refused it for good (Paho's checks) or kqi_stop ended
// the wait between retries. No topic of the group was subscribed.
constexpr int kSubscribeEnded = -2;

// The topics of every group, which the registry holds already, told to
// the fronts that serve them (the CTP front their ticks when it serves the
// exchange, the exchange's data client the rest), as far as the fronts'
// sessions do not hold them yet; groups in order. 0, or -1
// (kSubscribeEnded) at the first failing group (later groups are not
// attempted). `summary` holds the text of the last group subscribed on a
// data client.
int subscribe_marketdata(std::vector<CSubscribeManage::TopicGroup>& groups, std::string& summary);

// What a one-group subscription came to, for a caller that keeps track of
// what a connection holds.
struct SubscribeOutcome {
  int held_already = 0;     // in: topics of the caller's the connection holds; counted as accepted
  std::vector<int> qos;     // out: the QoS granted to each topic of the group, non-zero refused
  uint64_t connection = 0;  // out: the connection that took the request (CMqttClient::connection)
};

// One group on one data client, sent as it is. A rejected request is
// retried (the caller blocks, 1000 ms between attempts) while retrying can
// help, until kqi_stop; with `after_reconnect` a group refused as a whole is
// tried once more. 0 when every topic was accepted, -1 after one "error"
// event per refused topic, kSubscribeEnded when the request could not be
// made (`outcome` then untouched).
int subscribe_marketdata(CMqttClient* client, CSubscribeManage::TopicGroup& group, bool after_reconnect,
                         std::string& summary, SubscribeOutcome* outcome = nullptr);

// The fronts drop what they hold of the groups' topics and the registry no
// longer does. Failures are logged only. 0.
int unsubscribe_marketdata(std::vector<CSubscribeManage::TopicGroup>& groups);
// Every front drops what the registry no longer holds (after remove_all). 0.
int unsubscribe_all_data_topic();

// After `client` connected again: its new connection is given the
// registry's topics that the client holds, exchange by exchange, each
// exchange's result reported as subscribe_marketdata's (rc, summary).
// Serialised with the strategy's changes on the same client.
using GroupReport = std::function<void(const std::string& exchange, int rc, const std::string& summary)>;
void resubscribe_client(CMqttClient* client, const GroupReport& report);

// Registered with the CTP wrapper, called after each successful re-login:
// the new session is given the registry's CTP ticks.
void on_ctp_reconnect();

// The entry points' work, behind the C functions; `unsubscribe_previous`
// as in kqi_subscribe.
int subscribe_symbols(const char* symbols, const char* frequency, bool unsubscribe_previous);
int unsubscribe_symbols(const char* symbols, const char* frequency);

}  // namespace kq
