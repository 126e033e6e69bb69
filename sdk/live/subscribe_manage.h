// The registry of subscribed market data and the one place that knows the
// text form of a market-data subscription (the MQTT data topic).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace kq {

// One queued subscription change of a backtest, applied by the backtest
// with CSubscribeManage::subscribe_batch.
struct SubOptContext {
  int32_t unsubscribe = 0;  // 1 unsubscription, 0 subscription
  std::string symbols;      // comma-separated, as the caller gave it
  std::string frequency;    // minutes already rewritten as seconds
  bool unsubscribe_previous = false;
};

// Longest symbol accepted (converted in a 32-byte scratch area) and the size
// of every topic buffer handed out in a topic array.
constexpr size_t kMaxSymbolLen = 31;
constexpr size_t kTopicBufSize = 128;

class CSubscribeManage {
 public:
  // The topics of one exchange. The array and its buffers are released with
  // free_topics / free_topics_group; the exchange text with the group.
  struct TopicGroup {
    char** topics = nullptr;
    int32_t count = 0;
    std::string exchange;
  };

  // ---- topic building and reading (pure) ----
  static int32_t freq_to_int(const char* frequency);
  // One topic. Returns false, with `topic` empty, for a symbol or frequency
  // that could change what the topic matches (MQTT wildcards, "/", control
  // characters) or that is not valid MQTT UTF-8 (is_mqtt_utf8), a symbol
  // over 31 characters or a topic over 127.
  static bool to_topic(const char* symbol, const char* frequency, std::string& topic);
  // One topic per non-empty symbol, in list order; unusable items are skipped.
  static void to_topics(const char* symbols, const char* frequency, std::vector<std::string>& topics);
  static char** to_topics_array(const std::vector<std::string>& topics);
  static void free_topics(char** topics, int32_t count);
  static void free_topics_group(std::vector<TopicGroup>& groups);
  static void to_qos_list(int* qos, int value, int count);
  static std::string get_data_type_from_topic(const char* topic);
  static std::string get_secid_from_topic(const char* topic);
  static std::string get_exchange_from_topic(const char* topic);
  static std::string get_symbol_from_topic_plus(const char* topic);
  static void get_topics_group_by_exchange(const std::set<std::string>& topic_set, std::vector<TopicGroup>& groups);
  static void to_topics_array_group_by_exchange(const char* symbols, const char* frequency,
                                                std::vector<TopicGroup>& groups);
  static void find_tick_topic_from_group(const TopicGroup& group, TopicGroup& ticks, TopicGroup& others);

  // False for a frequency whose number, in seconds (minutes and days
  // converted), does not fit an int32, e.g. "9223372036854775807m".
  static bool frequency_in_range(const char* frequency);
  // Caller input check shared by the entry points: true when every symbol
  // and the frequency are safe to put into a topic (see to_topic) and the
  // frequency is in range.
  static bool check_symbols_and_frequency(const char* symbols, const char* frequency);

  // ---- registry ----
  // What one subscribe changed, so that it can be taken back (take_back)
  // without touching what was recorded before it.
  struct Addition {
    std::vector<std::string> topics;  // topics it inserted
    std::string frequency;            // the text it recorded
    // (symbol, seconds, text before; empty when there was no entry)
    std::vector<std::tuple<std::string, int32_t, std::string>> frequencies;
  };
  void subscribe(const char* symbols, const char* frequency);
  Addition subscribe_recorded(const char* symbols, const char* frequency);
  // Undoes an Addition; a frequency entry that another change has
  // rewritten since keeps that change.
  void take_back(const Addition& addition);
  bool has_topic(const std::string& topic);
  void unsubscribe(const char* symbols, const char* frequency);
  void remove_all();
  void subscribe_batch(const std::vector<SubOptContext>& requests);
  int issubscribe(const char* symbol, const char* frequency);
  void get_topics_group_by_exchange(std::vector<TopicGroup>& groups);

  // ---- backtest views (no lock: the playback never runs them alongside
  // changes to the registry) ----
  int get_pb_min_freq_by_symbol(const char* symbol, std::string& frequency);
  void get_pb_min_symbol_freq_new(std::map<std::string, int32_t>& out);
  std::string get_pb_symbol_string();

  // A copy of the topic set, for tests and diagnostics.
  std::set<std::string> topics_snapshot();

 private:
  std::set<std::string> topics_;
  std::map<std::string, std::map<int32_t, std::string>> symbol_freqs_;
  std::mutex lock_;
};

// Releases a vector of groups at the end of a scope, however it ends.
struct GroupsGuard {
  std::vector<CSubscribeManage::TopicGroup>& groups;
  ~GroupsGuard() { CSubscribeManage::free_topics_group(groups); }
};

extern CSubscribeManage& g_subscribe_manage;

// Forwards to g_subscribe_manage.
int issubscribe(const char* symbol, const char* frequency);

}  // namespace kq
