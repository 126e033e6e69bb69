// The MQTT receive path: every message of every live client arrives in
// on_mqtt_msgarrvd, which turns its topic and payload into a named event on
// the live queue (or, for a few topics, an action).
#pragma once

#include <string_view>

#include "runtime/events.h"
#include "runtime/live_queue.h"

namespace kq {

class CMqttClient;

// What a topic means: one of the events of the table (runtime/events.h,
// same names and order as Event), the control message of a live-data
// server, or nothing. Decided level by level ("/"-separated, compared
// whole), so ids inside a topic (account "stop1", strategy "order7", a code
// "cash") never change its meaning.
enum class TopicRoute {
  KQ_EVENTS(KQ_EVENT_ENUMERATOR)
  Control,
  Drop,
};

TopicRoute route_topic(std::string_view topic);

// Copies the payload of a Paho message (MQTTClient_message*) into a message
// block; the caller sets the name.
void convert_mqtt_message(const void* message, CLiveMessage& out);

// Routes one message (a MQTTClient_message*, left to the caller) arrived on
// `topic`: what on_mqtt_msgarrvd does between receiving and freeing it;
// may throw.
void route_mqtt_message(CMqttClient* client, std::string_view topic, const void* message);

// The message-arrived callback of every client. `context` is the receiving
// CMqttClient, `message` a MQTTClient_message*. Always consumes (frees) the
// message and the topic and returns 1; throws nothing.
int on_mqtt_msgarrvd(void* context, char* topic, int topic_len, void* message);

// The account-status and control-message branches, callable on their own.
void handle_account_status_message(const char* payload, int len);
void handle_ctl_message(CMqttClient* client, const char* payload, int len);

}  // namespace kq
