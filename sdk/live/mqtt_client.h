// One MQTT server connection of the live runtime (market data or trade
// events): a thin wrapper around one synchronous Paho client with its own
// lock, credentials, served exchanges, owner callbacks, reconnection thread
// and work thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/thread/mutex.hpp>

#include "core/stop_signal.h"

namespace kq {

// True for the results of connect and subscribe calls that a later attempt
// can change (not connected, a timed-out or lost request, a refusal by the
// server); false for Paho's refusals of the request itself (a topic that is
// not UTF-8, a null or malformed parameter), which no retry mends.
bool mqtt_retry_can_help(int rc);

// How long a (un)subscribe request waits for the server's answer.
constexpr unsigned long kSubscribeAnswerWaitMs = 5000;

// The pause between a client's reconnection attempts, and between the
// attempts of a market-data subscription request (1000 ms).
int mqtt_retry_pause_ms();

class CMqttClient {
 public:
  // Paho's callback shapes; `context` is always the client itself. The
  // message type is Paho's MQTTClient_message, kept opaque here so that
  // users of this header need not include the Paho headers.
  using ConnectionLostCb = void (*)(void* context, char* cause);
  using MessageArrivedCb = int (*)(void* context, char* topic, int topic_len, void* message);
  using ConnectedCb = void (*)(void* context);
  using ConnectErrorCb = void (*)(void* context);

  CMqttClient();
  ~CMqttClient();
  CMqttClient(const CMqttClient&) = delete;
  CMqttClient& operator=(const CMqttClient&) = delete;

  void set(const char* uri, ConnectionLostCb lost, MessageArrivedCb arrived, ConnectedCb connected,
           ConnectErrorCb connect_error);
  void set_user_info(const char* user_name, const char* password);
  // The password is asked of `source` at every connection attempt, so a
  // reconnection offers the credentials current at that time (a renewed
  // token) rather than those of the client's creation. `on_refused` (may be
  // empty) runs on the connecting thread when the server refused the
  // credentials. Set before start; replaces the fixed password.
  void set_password_source(std::function<std::string()> source, std::function<void()> on_refused = {});
  void add_tag(const char* exchange);
  void add_tags(const std::vector<std::string>& exchanges);
  void add_wild_tag();
  bool has_tag(const char* exchange) const;
  std::string get_client_title() const;
  std::string get_exechanges() const;

  // 0, or -1 when the Paho client cannot be created or its callbacks set.
  int init();
  // 0 connected, -1 refused or failed; `timeout` in seconds. While a
  // receive thread that another connect started has yet to begin, no
  // connect of the process is made (it would start a second one): the
  // call waits for it, holding no lock, and a kqi_stop after `since` or
  // `stop` ends that wait with -1 before any attempt.
  int connect(int timeout, uint64_t since = kUnstoppable);
  bool isConnected();
  // Starts the detached reconnection thread (and the work thread).
  void start();
  void run();
  void stop();
  bool stopped() const { return stop_.load(); }

  // Paho makes the subscribe requests of all its clients in the process one
  // at a time and waits up to kSubscribeAnswerWaitMs (its shortest) for each
  // answer: a server that never answers delays every other client's
  // subscription by up to that long per attempt (the work threads keep it
  // from being longer). `connection`, when given, receives the connection
  // (see connection()) that the request went out on.
  int subscribe(const char* topic);
  int subscribe_many(char** topics, int* qos, int count, uint64_t* connection = nullptr);
  int unsubscribe(const char* topic);
  int unsubscribe_many(char** topics, int count, uint64_t* connection = nullptr);
  // The number of connections made so far (0 before the first). Every
  // connection starts a clean session, so what one was subscribed to is
  // gone on the next: a subscription belongs to the connection it went out on.
  uint64_t connection() const { return connections_.load(); }
  // Whether another subscribe request after the result `rc` can succeed: as
  // mqtt_retry_can_help, and never once the client is stopped, since a
  // stopped client is not connected again.
  bool retry_can_help(int rc) const { return !stopped() && mqtt_retry_can_help(rc); }

  // Used by the Paho callback fences only.
  void run_lost_callback(char* cause);
  bool has_arrived_callback() const { return on_arrived_ != nullptr; }
  void run_arrived_callback(char* topic, int topic_len, void* message);

  const std::string& client_id() const { return client_id_; }
  const std::string& uri() const { return uri_; }

  // Runs `work` on this client's own work thread, after the work posted
  // before it; where the owner's "connected" work goes. One thread per
  // client, so that work which retries without end (a server that refuses
  // or never answers a subscription) holds only its own client's later
  // work, never another client's. Created on first use (start creates it),
  // so a reconnection during kqi_connect already finds it; it lives as long
  // as the process, like the client.
  void post_work(std::function<void()> work);

  // One-shot probe: 0 when the server accepts user "test_connect" with
  // `password`, -1 otherwise (also when a kqi_stop after `since` ended its
  // wait for a receive thread to begin, as in connect). Leaves no client
  // behind, and no thread.
  static int attempt_mqtt_connect(const char* uri, const char* password, uint64_t since = kUnstoppable);

 private:
  void* handle_ = nullptr;  // MQTTClient
  std::string client_id_;
  boost::mutex lock_;
  ConnectionLostCb on_lost_ = nullptr;
  MessageArrivedCb on_arrived_ = nullptr;
  ConnectErrorCb on_connect_error_ = nullptr;
  ConnectedCb on_connected_ = nullptr;
  std::string uri_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> connections_{0};  // raised under lock_ by each successful connect
  std::set<std::string> tags_;
  bool wildcard_ = false;
  std::string user_name_;
  std::string password_;
  std::function<std::string()> password_source_;
  std::function<void()> on_refused_;
  std::once_flag work_once_;
  boost::asio::io_service* work_ = nullptr;
};

// The live-data clients in connection order; filled only by kqi_connect,
// through add_mqtt_data_client while it runs.
extern std::vector<CMqttClient*>& g_mqtt_data_clients_new;

// Appends a connected data client. The work threads of the clients already
// connected may be looking up holders meanwhile (a reconnection during
// kqi_connect), hence the lock that get_mqtt_data_client_by_exchange takes.
void add_mqtt_data_client(CMqttClient* client);

// The first data client that serves `exchange` (a wildcard client serves
// every exchange), or null. This client holds the exchange's topics: they
// are subscribed, subscribed again after a reconnection and unsubscribed on
// it alone, whichever other clients also serve the exchange.
CMqttClient* get_mqtt_data_client_by_exchange(const char* exchange);

}  // namespace kq
