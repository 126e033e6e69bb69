// The live subscription machinery shared by kqi_subscribe / kqi_unsubscribe
// and the connection code: subscribing exchange groups on the MQTT data
// clients (or their ticks on the CTP front), unsubscribing, and the CTP
// re-subscription after a front reconnects.
#pragma once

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

// Every group in order; 0, or -1 (kSubscribeEnded) at the first failing
// group (later groups are not attempted). `summary` holds the text of the
// last group subscribed on a data client.
int subscribe_marketdata(std::vector<CSubscribeManage::TopicGroup>& groups, std::string& summary);

// One group on one data client. A rejected request is retried every 1000 ms
// (the caller blocks) while retrying can help, until kqi_stop; with
// `after_reconnect` a group refused as a whole is tried once more. 0 when
// every topic was accepted, -1 after one "error" event per refused topic,
// kSubscribeEnded when the request could not be made.
int subscribe_marketdata(CMqttClient* client, CSubscribeManage::TopicGroup& group, bool after_reconnect,
                         std::string& summary);

int unsubscribe_marketdata(std::vector<CSubscribeManage::TopicGroup>& groups);
int unsubscribe_all_data_topic();

// Registered with the CTP wrapper: subscribes the registry's CTP ticks again.
void on_ctp_reconnect();

// The entry points' work, behind the C functions; `unsubscribe_previous`
// as in kqi_subscribe.
int subscribe_symbols(const char* symbols, const char* frequency, bool unsubscribe_previous);
int unsubscribe_symbols(const char* symbols, const char* frequency);

}  // namespace kq
