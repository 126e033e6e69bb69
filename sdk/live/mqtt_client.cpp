#include "live/mqtt_client.h"

#include <MQTTClient.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/address_text.h"
#include "core/c_boundary.h"
#include "core/fork_guard.h"
#include "core/logging.h"
#include "core/stop_signal.h"
#include "core/uuid.h"
#include "live/live_internal.h"
#include "runtime/live_queue.h"

namespace kq {

// Never destroyed: a client's worker thread may still look its clients up
// while static destructors run at exit.
std::vector<CMqttClient*>& g_mqtt_data_clients_new = *new std::vector<CMqttClient*>;

namespace {

// Paho calls these on its own threads. Nothing thrown by an owner callback
// may unwind into the C library, so each call is fenced here.
void paho_connection_lost(void* context, char* cause) {
  auto* self = static_cast<CMqttClient*>(context);
  try {
    if (self) self->run_lost_callback(cause);
  } KQ_CATCH_ALL {
    // The owner's report is lost; the reconnection thread still recovers.
  }
}

int paho_message_arrived(void* context, char* topic, int topic_len, MQTTClient_message* message) {
  auto* self = static_cast<CMqttClient*>(context);
  if (self && self->has_arrived_callback()) {
    // From this call on the owner owns (and frees) the message and topic.
    try {
      self->run_arrived_callback(topic, topic_len, message);
    } KQ_CATCH_ALL {
    }
    return 1;
  }
  // No owner: consume the message here so Paho neither redelivers nor leaks it.
  MQTTClient_freeMessage(&message);
  MQTTClient_free(topic);
  return 1;
}

// A client's work thread: an io service kept running by a work guard that
// is never released.
struct WorkThread {
  boost::asio::io_service io;
  boost::asio::executor_work_guard<boost::asio::io_service::executor_type> keep_running{io.get_executor()};
};

// MQTT 3.1.1 CONNACK codes of refused credentials: bad user name or
// password (4), not authorized (5).
bool credentials_refused(int rc) { return rc == 4 || rc == 5; }

std::mutex g_data_clients_lock;

std::atomic<int> g_retry_pause_ms{1000};

// The name Paho's receive thread gives itself when it begins.
const char kReceiveThreadName[] = "MQTTClient_run";

// The ids of this process's threads, sorted; false when they cannot be read.
bool thread_ids(std::vector<pid_t>& out) {
  out.clear();
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return false;
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long tid = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0') out.push_back(static_cast<pid_t>(tid));
  }
  closedir(dir);
  std::sort(out.begin(), out.end());
  return true;
}

// The name of this process's thread `tid` in `name`. kGone once the thread
// ended; kUnknown when the name cannot be read now (no file descriptor left,
// say), which tells nothing of the thread.
enum class ThreadName { kRead, kGone, kUnknown };
ThreadName thread_name(pid_t tid, std::string& name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", static_cast<int>(tid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ESRCH ? ThreadName::kGone : ThreadName::kUnknown;
  char buf[32];
  const ssize_t n = read(fd, buf, sizeof buf);
  const int read_error = errno;
  close(fd);
  if (n < 0) return read_error == ESRCH ? ThreadName::kGone : ThreadName::kUnknown;
  if (n == 0) return ThreadName::kGone;
  name.assign(buf, static_cast<size_t>(n));
  if (name.back() == '\n') name.pop_back();
  return ThreadName::kRead;
}

// The calling thread's name (as the kernel keeps it: 15 bytes at most).
std::string own_thread_name() {
  char name[17] = {0};  // the kernel writes up to 16 bytes
  if (prctl(PR_GET_NAME, name) != 0) return {};
  return name;
}

// Paho's synchronous clients of a process share one receive thread, which
// a connect starts when none runs; the connect then waits only 400 ms for
// it to begin and, if the scheduler has not run it by then, fails without
// asking the server and leaves it to begin later. A connect made before
// that starts a second one, and two receive threads both take the first
// message of a client's queue: the message is delivered twice, freed twice
// and read after it was freed. So every create, connect, disconnect and
// destroy of the process goes through here one at a time, and no connect is
// made while a receive thread that an earlier connect started has yet to
// begin. Connections speak MQTT 3.1.1 only: with Paho's default version a
// failed attempt tries again as 3.1 within the same call (a second start)
// and stops the receive thread.
//
// Whether a connect started a thread is read from the threads themselves,
// not inferred from Paho's state alone: after a failed connect, no receive
// thread may run because the call started one that has yet to begin, or
// because the one that ran when the call began has ended since, the last
// connections having dropped; in the second case no start can come. A new
// thread is born with the name of the thread that creates it, so the thread
// a connect started is new after the call and bears the connecting thread's
// name, or the receive thread's once it began. Without such a thread there
// is nothing to wait for. With one, the wait lasts until a receive thread
// runs or the thread is gone, and no longer than kStartLimit: another
// thread may bear the same name (one the strategy's threads made meanwhile,
// or one a running receive thread made, such as Paho's thread of each
// connection-lost callback), though each reconnection thread has a name
// of its own.
class PahoProcess {
 public:
  // Never destroyed: clients and the receive thread outlive static
  // destruction.
  static PahoProcess& get() {
    own_session();  // every MQTT client is made, connected and dropped through here
    static PahoProcess* p = new PahoProcess();
    return *p;
  }

  std::unique_lock<std::mutex> hold() {
    std::unique_lock<std::mutex> held(mu_);
    if (!observer_) make_observer();
    return held;
  }

  // Connects `h` (0 or Paho's result). `receives` when the client has a
  // message-arrived callback, so that Paho starts the receive thread for
  // it. Waits first, holding no lock, while a receive thread that an
  // earlier connect started has yet to begin; then takes `client` (when
  // given, the client's own lock, unlocked on entry) and the process-wide
  // lock, and returns holding both in `held` and `client`. When `give_up`
  // turns true first: MQTTCLIENT_FAILURE, or the failed attempt's result,
  // holding neither.
  int connect(MQTTClient h, MQTTClient_connectOptions* opts, bool receives, const std::function<bool()>& give_up,
              std::unique_lock<std::mutex>& held, boost::unique_lock<boost::mutex>* client) {
    opts->MQTTVersion = MQTTVERSION_3_1_1;
    int rc = MQTTCLIENT_FAILURE;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt > 0) {
        held.unlock();
        if (client) client->unlock();
        cancellation_point();
        if (give_up()) return rc;
      }
      if (!hold_settled(held, client, give_up)) return MQTTCLIENT_FAILURE;
      bool started = false;
      rc = connect_once(h, opts, receives, started);
      // A call that started the receive thread and failed may have given
      // up on the thread before it began, never asking the server: tried
      // once more once the thread runs. A server's own refusal comes back
      // the same.
      if (rc == MQTTCLIENT_SUCCESS || !started) break;
    }
    return rc;
  }

  // Connects waiting now for a receive thread to begin.
  int waiting() const { return waiting_.load(); }

 private:
  // Longer than any wait of a scheduler that still runs threads at all; a
  // thread that bears the name but is no receive thread is not waited for
  // longer.
  static constexpr std::chrono::seconds kStartLimit{30};
  static constexpr std::chrono::milliseconds kSettlePoll{5};

  // A new thread after a connect, that may be the receive thread it started.
  struct Start {
    pid_t tid;
    std::string born_as;  // the connecting thread's name
  };

  // Under hold(). Whether the shared receive thread runs: Paho refuses
  // MQTTClient_receive while it does, and on a client that never connects
  // the call reads that and nothing else.
  bool receive_thread_running() {
    if (!observer_) return true;  // cannot tell: behave as Paho alone would
    char* topic = nullptr;
    int len = 0;
    MQTTClient_message* message = nullptr;
    return MQTTClient_receive(observer_, &topic, &len, &message, 0) == MQTTCLIENT_FAILURE;
  }

  // Under hold(). True when no receive thread that a connect started has
  // yet to begin.
  bool settled() {
    if (starts_.empty() && !blind_start_) return true;
    if (!receive_thread_running()) {
      if (std::chrono::steady_clock::now() >= start_limit_) {
        KQ_LOG_WARN("mqtt: no receive thread began after a failed connection attempt");
      } else if (blind_start_) {
        return false;
      } else {
        starts_.erase(std::remove_if(starts_.begin(), starts_.end(), [](const Start& s) { return !may_begin(s); }),
                      starts_.end());
        if (!starts_.empty()) return false;
      }
    }
    starts_.clear();
    blind_start_ = false;
    return true;
  }

  // Whether `s` may still begin as the receive thread. One that ended, or
  // whose id a thread of another name took since, begins no more; one whose
  // name cannot be read now may.
  static bool may_begin(const Start& s) {
    std::string name;
    switch (thread_name(s.tid, name)) {
      case ThreadName::kGone:
        return false;
      case ThreadName::kUnknown:
        return true;
      case ThreadName::kRead:
        break;
    }
    return name == s.born_as || name == kReceiveThreadName;
  }

  bool hold_settled(std::unique_lock<std::mutex>& held, boost::unique_lock<boost::mutex>* client,
                    const std::function<bool()>& give_up) {
    struct Waiting {
      std::atomic<int>& n;
      bool counted = false;
      ~Waiting() {
        if (counted) n.fetch_sub(1);
      }
    } waiting{waiting_};
    for (;;) {
      if (client) client->lock();
      held = hold();
      if (settled()) return true;
      held.unlock();
      if (client) client->unlock();
      if (!waiting.counted) {
        waiting.counted = true;
        waiting_.fetch_add(1);
      }
      if (give_up()) return false;
      // Holding nothing, so a thread cancelled here unwinds cleanly.
      cancellable_wait([] { std::this_thread::sleep_for(kSettlePoll); });
    }
  }

  // Under hold_settled(): one MQTTClient_connect, noting in `started`
  // whether it may have started the receive thread.
  int connect_once(MQTTClient h, MQTTClient_connectOptions* opts, bool receives, bool& started) {
    started = false;
    if (!receives) return MQTTClient_connect(h, opts);
    const bool running_before = receive_thread_running();
    const std::string caller = own_thread_name();
    std::vector<pid_t> before, after;
    const bool seen = thread_ids(before);
    const int rc = MQTTClient_connect(h, opts);
    if (receive_thread_running()) {
      // A start with no receive thread before the call may have come too
      // late for it.
      started = !running_before;
      return rc;
    }
    start_limit_ = std::chrono::steady_clock::now() + kStartLimit;
    if (seen && !caller.empty() && thread_ids(after)) {
      for (pid_t tid : after) {
        if (std::binary_search(before.begin(), before.end(), tid)) continue;
        Start start{tid, caller};
        if (may_begin(start)) starts_.push_back(std::move(start));
      }
      started = !starts_.empty();
      return rc;
    }
    if (!blind_warned_) {
      blind_warned_ = true;
      KQ_LOG_WARN("mqtt: cannot see the threads of the process; after a failed connection attempt every connection "
                  "may wait up to 30 s for the receive thread");
    }
    // Blind, a call may have started a receive thread whenever none runs
    // after it: the one that ran before may have ended first.
    started = blind_start_ = true;
    return rc;
  }

  void make_observer() {
    // Also keeps Paho's count of clients above zero, so that destroying
    // the last other client never tears down the library's state under a
    // receive thread that is still to begin.
    MQTTClient h = nullptr;
    if (MQTTClient_create(&h, "tcp://127.0.0.1:1", "kq-receive-thread-observer", MQTTCLIENT_PERSISTENCE_NONE,
                          nullptr) == MQTTCLIENT_SUCCESS) {
      observer_ = h;
    } else if (!observer_warned_) {
      observer_warned_ = true;
      KQ_LOG_WARN("mqtt: cannot watch the receive thread's start");
    }
  }

  std::mutex mu_;
  MQTTClient observer_ = nullptr;
  bool observer_warned_ = false;
  // The threads that the last connect may have started, until one runs.
  std::vector<Start> starts_;
  // A start that the last connect made while the threads could not be seen.
  bool blind_start_ = false;
  bool blind_warned_ = false;
  std::chrono::steady_clock::time_point start_limit_;
  std::atomic<int> waiting_{0};
};

}  // namespace

int mqtt_retry_pause_ms() { return g_retry_pause_ms.load(); }

int mqtt_connects_waiting_for_receive_thread() { return PahoProcess::get().waiting(); }

void set_mqtt_retry_pause_for_tests(int ms) { g_retry_pause_ms.store(ms); }

CMqttClient::CMqttClient() {
  std::string id = sole::uuid4().str();
  for (char c : id)
    if (c != '-') client_id_.push_back(c);
}

CMqttClient::~CMqttClient() {
  // A forked child leaves the parent's client (and the MQTT library's lock)
  // alone.
  if (handle_ && !in_forked_child()) {
    auto held = PahoProcess::get().hold();
    MQTTClient h = handle_;
    MQTTClient_destroy(&h);
  }
}

void CMqttClient::set(const char* uri, ConnectionLostCb lost, MessageArrivedCb arrived, ConnectedCb connected,
                      ConnectErrorCb connect_error) {
  uri_ = uri ? uri : "";
  on_lost_ = lost;
  on_arrived_ = arrived;
  on_connected_ = connected;
  on_connect_error_ = connect_error;
}

void CMqttClient::set_user_info(const char* user_name, const char* password) {
  user_name_ = user_name ? user_name : "";
  password_ = password ? password : "";
}

void CMqttClient::set_password_source(std::function<std::string()> source, std::function<void()> on_refused) {
  password_source_ = std::move(source);
  on_refused_ = std::move(on_refused);
}

void CMqttClient::add_tag(const char* exchange) {
  if (exchange) tags_.insert(exchange);
}

void CMqttClient::add_tags(const std::vector<std::string>& exchanges) {
  for (const auto& e : exchanges) tags_.insert(e);
}

void CMqttClient::add_wild_tag() { wildcard_ = true; }

bool CMqttClient::has_tag(const char* exchange) const {
  if (wildcard_) return true;
  return exchange && tags_.count(exchange) > 0;
}

std::string CMqttClient::get_client_title() const {
  std::string t = "[" + redact_address(uri_);
  if (wildcard_) {
    t += " All-exchanges";
  } else {
    for (const auto& tag : tags_) t += " " + tag;
  }
  return t + "]";
}

std::string CMqttClient::get_exechanges() const {
  std::string t = "exechanges: [";
  if (wildcard_) {
    t += "ALL";
  } else {
    bool first = true;
    for (const auto& tag : tags_) {
      if (!first) t += ",";
      t += tag;
      first = false;
    }
  }
  return t + "]";
}

int CMqttClient::init() {
  auto held = PahoProcess::get().hold();
  MQTTClient h = nullptr;
  if (MQTTClient_create(&h, uri_.c_str(), client_id_.c_str(), MQTTCLIENT_PERSISTENCE_NONE, nullptr) !=
      MQTTCLIENT_SUCCESS)
    return -1;
  handle_ = h;
  if (MQTTClient_setCallbacks(h, this, &paho_connection_lost, &paho_message_arrived, nullptr) != MQTTCLIENT_SUCCESS)
    return -1;
  // Paho waits for a (un)subscribe answer holding a lock that every client
  // of the process shares, so a server that never answers delays all the
  // others for this long per attempt; the shortest wait Paho allows keeps
  // that as short as it can be. A server that answers at all answers in
  // milliseconds.
  MQTTClient_setCommandTimeout(h, kSubscribeAnswerWaitMs);
  return 0;
}

int CMqttClient::connect(int timeout, uint64_t since) {
  if (!handle_) return -1;
  const std::string password = password_source_ ? password_source_() : password_;
  MQTTClient_connectOptions opts = MQTTClient_connectOptions_initializer;
  opts.keepAliveInterval = 20;
  opts.cleansession = 1;
  opts.username = user_name_.c_str();
  opts.password = password.c_str();
  opts.connectTimeout = timeout;
  int rc;
  {
    boost::unique_lock<boost::mutex> guard(lock_, boost::defer_lock);
    std::unique_lock<std::mutex> held;
    rc = PahoProcess::get().connect(
        handle_, &opts, true, [this, since] { return stop_.load() || stopped_since(since); }, held, &guard);
    if (rc == MQTTCLIENT_SUCCESS) connections_.fetch_add(1);
  }
  if (credentials_refused(rc) && on_refused_) on_refused_();
  return rc == MQTTCLIENT_SUCCESS ? 0 : -1;
}

bool CMqttClient::isConnected() { return handle_ && MQTTClient_isConnected(handle_) != 0; }

void CMqttClient::start() {
  // The connected work of a reconnection goes to the work thread; make sure
  // it runs before this client can reconnect.
  post_work([] {});
  start_library_thread([this] {
    // A name of its own, which the receive thread that one of its connects
    // starts is born with, and no other thread is (see PahoProcess).
    static std::atomic<int> reconnection_threads{0};
    const std::string name = "kq-mqtt-" + std::to_string(reconnection_threads.fetch_add(1) + 1);
    prctl(PR_SET_NAME, name.c_str());
    run();
  });
}

void CMqttClient::run() {
  while (!stop_.load()) {
    MySleep(mqtt_retry_pause_ms());
    if (stop_.load()) break;
    if (isConnected()) continue;
    bool ok = connect(1) == 0;
    try {
      if (ok) {
        if (on_connected_) on_connected_(this);
      } else if (on_connect_error_) {
        on_connect_error_(this);
      }
    } catch (const std::exception& e) {
      KQ_LOG_ERROR("mqtt reconnect callback failed: " << e.what() << " " << get_client_title());
    } KQ_CATCH_ALL {
      KQ_LOG_ERROR("mqtt reconnect callback failed " << get_client_title());
    }
  }
  if (handle_) {
    auto held = PahoProcess::get().hold();
    MQTTClient_disconnect(handle_, 1000);
  }
  run_lost_callback(nullptr);
}

void CMqttClient::stop() { stop_.store(true); }

void CMqttClient::run_lost_callback(char* cause) {
  try {
    if (on_lost_) on_lost_(this, cause);
  } KQ_CATCH_ALL {
  }
}

void CMqttClient::run_arrived_callback(char* topic, int topic_len, void* message) {
  on_arrived_(this, topic, topic_len, message);
}

int CMqttClient::subscribe(const char* topic) {
  if (!handle_ || !topic) return MQTTCLIENT_FAILURE;
  boost::unique_lock<boost::mutex> guard(lock_);
  return MQTTClient_subscribe(handle_, topic, 0);
}

int CMqttClient::subscribe_many(char** topics, int* qos, int count, uint64_t* connection) {
  if (!handle_) return MQTTCLIENT_FAILURE;
  boost::unique_lock<boost::mutex> guard(lock_);
  if (connection) *connection = connections_.load();
  return MQTTClient_subscribeMany(handle_, count, topics, qos);
}

int CMqttClient::unsubscribe(const char* topic) {
  if (!handle_ || !topic) return MQTTCLIENT_FAILURE;
  boost::unique_lock<boost::mutex> guard(lock_);
  return MQTTClient_unsubscribe(handle_, topic);
}

int CMqttClient::unsubscribe_many(char** topics, int count, uint64_t* connection) {
  if (!handle_) return MQTTCLIENT_FAILURE;
  boost::unique_lock<boost::mutex> guard(lock_);
  if (connection) *connection = connections_.load();
  return MQTTClient_unsubscribeMany(handle_, count, topics);
}

void CMqttClient::post_work(std::function<void()> work) {
  std::call_once(work_once_, [this] {
    // Never released: the thread runs until the process ends, and work
    // posted to it may refer to this client, which lives as long.
    auto* thread = new WorkThread();
    boost::asio::io_service* io = &thread->io;
    work_ = io;
    start_library_thread([io] {
      for (;;) {
        try {
          io->run();
          return;
        } catch (const std::exception& e) {
          KQ_LOG_ERROR("mqtt work thread: " << e.what());
        } KQ_CATCH_ALL {
          KQ_LOG_ERROR("mqtt work thread: unknown exception");
        }
      }
    });
  });
  boost::asio::post(*work_, std::move(work));
}

int CMqttClient::attempt_mqtt_connect(const char* uri, const char* password, uint64_t since) {
  if (!uri) return -1;
  PahoProcess& paho = PahoProcess::get();
  // Destroyed however the probe ends, a cancellation of its thread in a
  // wait included.
  struct Probe {
    PahoProcess& paho;
    MQTTClient h = nullptr;
    ~Probe() {
      if (!h) return;
      auto held = paho.hold();
      MQTTClient_destroy(&h);
    }
  } probe{paho};
  {
    auto held = paho.hold();
    if (MQTTClient_create(&probe.h, uri, "CLIENTID", MQTTCLIENT_PERSISTENCE_NONE, nullptr) != MQTTCLIENT_SUCCESS)
      return -1;
  }
  // No callbacks: the probe subscribes nothing, and without a
  // message-arrived callback Paho serves its connect on this thread and
  // starts no receive thread for it.
  MQTTClient_connectOptions opts = MQTTClient_connectOptions_initializer;
  opts.keepAliveInterval = 20;
  opts.cleansession = 1;
  opts.username = "test_connect";
  opts.password = password ? password : "";
  opts.connectTimeout = 3;
  std::unique_lock<std::mutex> held;
  const int rc = paho.connect(probe.h, &opts, false, [since] { return stopped_since(since); }, held, nullptr);
  if (rc == MQTTCLIENT_SUCCESS) MQTTClient_disconnect(probe.h, 3000);
  return rc == MQTTCLIENT_SUCCESS ? 0 : -1;
}

bool mqtt_retry_can_help(int rc) {
  return rc == MQTTCLIENT_FAILURE || rc == MQTTCLIENT_DISCONNECTED || rc == MQTTCLIENT_MAX_MESSAGES_INFLIGHT ||
         rc == MQTT_BAD_SUBSCRIBE;
}

void add_mqtt_data_client(CMqttClient* client) {
  std::lock_guard<std::mutex> lock(g_data_clients_lock);
  g_mqtt_data_clients_new.push_back(client);
}

CMqttClient* get_mqtt_data_client_by_exchange(const char* exchange) {
  std::lock_guard<std::mutex> lock(g_data_clients_lock);
  for (CMqttClient* c : g_mqtt_data_clients_new)
    if (c && c->has_tag(exchange)) return c;
  return nullptr;
}

}  // namespace kq
