// The live connections of live mode: the message bus and CTP front when
// configured, one MQTT client per live-data server, the market data
// recorded before the connection, and the trade-event client; with the
// callbacks through which the clients report loss and reconnection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/stop_signal.h"

namespace kq {

class CMqttClient;

// Null until kqi_connect creates it.
extern CMqttClient* g_mqtt_trade_client_new;

// Builds every live connection; blocks until each is up. 0, 1031 (bus),
// 1203 / 1204 (CTP), 2003 (a recorded market-data topic refused), or, when
// kqi_stop ends a wait, 1200 (a data server), 1100 (the trade server, its
// connection or its topics) or 1202 (the recorded subscriptions). The last
// step of kqi_init; strategy thread. A kqi_stop after the stop count `since`
// ends the waits: kqi_init passes the count of its own start, so a stop made
// while it was still discovering is not lost.
int connect_live(uint64_t since);

// Decides, per live-data server, whether it takes the encrypted-token
// password (sets its use_encrypted_token). A kqi_stop after `since` ends it:
// the servers not yet probed keep the plain password.
void attempt_dslive_auth(uint64_t since = kUnstoppable);

// The MQTT user name of every connection, fixed on the first call.
const char* get_sdk_info();

// Subscribes the trade topics on the trade client, each until accepted. 0
// when every one was (or no retry could help), -1 when a kqi_stop after
// `since` ended the retries or there is no trade client. `on_failed_attempt`
// (may be empty) runs after every failed attempt that is retried.
int subscribe_all_trade_topic(uint64_t since, const std::function<void()>& on_failed_attempt = {});
// Subscribes until accepted; `attempts` < 0 without limit, 0 none. 0 when
// accepted, when there was nothing to do, or when retrying cannot help
// (CMqttClient::retry_can_help); -1 when a kqi_stop after `since` (by
// default, one during the call) ended it or its `attempts` ran out.
// `on_failed_attempt` as above.
int subscribe_topic_manytimes(CMqttClient* client, const char* topic, int attempts, uint64_t since,
                              const std::function<void()>& on_failed_attempt = {});
int subscribe_topic_manytimes(CMqttClient* client, const char* topic, int attempts);
// The control topic of a data client: 0 subscribed, -1 refused or unusable.
int _mqtt_data_client_subscribe_ctl_msg(CMqttClient* client);

// True when `id` can stand as one topic level: not empty, no level
// separator, no wildcard, no control character, valid MQTT UTF-8.
bool is_topic_level_safe(const std::string& id);

void on_mqtt_data_client_connected(void* client);
void on_mqtt_trade_client_connected(void* client);
void on_mqtt_data_client_connectionLost(void* client, char* cause);
void on_mqtt_data_client_connect_error(void* client);
void on_mqtt_trade_client_connectionLost(void* client, char* cause);
void on_mqtt_trade_client_connect_error(void* client);

}  // namespace kq
