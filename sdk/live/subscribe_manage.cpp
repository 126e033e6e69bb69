/*
 * Keeps the registry of subscribed market-data topics and turns a caller's comma-separated symbols
 * and one frequency into MQTT topics. to_topic validates the text and builds
 * "pb/data.api.<Type>/<exchange>/<code>", or a bar topic with the frequency as an extra level. The
 * registry holds two containers under lock_: topics_ (the topic strings) and symbol_freqs_ (symbol
 * -> seconds -> frequency text as given). subscribe_recorded returns what it added so that
 * take_back can undo it if the subscription fails. The grouping helpers give heap arrays per
 * exchange, which the caller releases with free_topics or free_topics_group.
 */
#include "live/subscribe_manage.h"

#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/comma_list.h"
#include "core/logging.h"
#include "core/text.h"

namespace kq {

// Never destroyed: a client's worker thread may still resubscribe while
// static destructors run at exit.
CSubscribeManage& g_subscribe_manage = *new CSubscribeManage;

namespace {

// snprintf reports the full length even when it truncates, so a topic longer than this buffer is
// still caught by the kTopicBufSize check in to_topic.
constexpr size_t kTopicFormatSize = 256;

// Runs of separators count as one and empty pieces are dropped; blanks are
// kept.
std::vector<std::string> split_nonempty(const char* text, char sep) {
  return text ? split_list(text, EmptyItems::Drop, sep) : std::vector<std::string>();
}

// A caller's text goes into a topic as one or more topic levels. MQTT gives
// "+" and "#" a meaning of their own (wildcards), "/" would add levels and
// control characters have no business in a topic; any of them would let the
// caller subscribe something other than what the text names.
// A text that is not valid MQTT UTF-8 is refused by Paho and makes a
// broker drop the connection: it could never be subscribed.
bool safe_topic_text(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '+' || *p == '#' || *p == '/' || *p < 0x20 || *p == 0x7f) return false;
  }
  return is_mqtt_utf8(text);
}

// `value` times `unit` as an int32, or false when it does not fit.
bool scaled_fits_int32(long long value, long long unit) {
  long long product;
  // The builtin catches a long long overflow of the product first; the range check then limits a
  // product that did fit to int32. Example: 40000000 minutes is 2400000000 seconds, above
  // INT32_MAX, so this gives false.
  return !__builtin_mul_overflow(value, unit, &product) && product >= INT32_MIN && product <= INT32_MAX;
}

bool has_char(const std::string& s, char c) { return s.find(c) != std::string::npos; }

}  // namespace

int32_t CSubscribeManage::freq_to_int(const char* frequency) {
  if (!frequency) return -1;
  // "tick" is 0 seconds. Anything else needs a leading 1-9 and a unit letter at the end; strtoll
  // stops at the first non-digit. So "15m" is 900, "1d" is 86400, "60" (no unit) and "0s" are -1.
  if (strcasecmp(frequency, "tick") == 0) return 0;
  size_t n = std::strlen(frequency);
  if (n < 2) return -1;
  if (frequency[0] < '1' || frequency[0] > '9') return -1;
  int64_t base = std::strtoll(frequency, nullptr, 10);
  int64_t mult;
  switch (frequency[n - 1]) {
    case 's':
    case 'S':
      mult = 1;
      break;
    case 'm':
    case 'M':
      mult = 60;
      break;
    case 'd':
    case 'D':
      mult = 86400;
      break;
    default:
      return -1;
  }
  // The value is an int32 product; a number too large for it wraps rather
  // than invoking undefined behaviour.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(base) * static_cast<uint64_t>(mult)));
}

bool CSubscribeManage::to_topic(const char* symbol, const char* frequency, std::string& topic) {
  topic.clear();
  if (!symbol || !frequency) return false;
  size_t len = std::strlen(symbol);
  if (len == 0 || len > kMaxSymbolLen) return false;
  // Both texts become topic levels, so any wildcard, slash or control byte refuses the pair before
  // a topic is built.
  if (!safe_topic_text(symbol) || !safe_topic_text(frequency)) return false;

  // len is at most kMaxSymbolLen, so the copy with its NUL fits. Each dot becomes a level:
  // "SHSE.600000" gives "SHSE/600000".
  char converted[kMaxSymbolLen + 1];
  std::memcpy(converted, symbol, len + 1);
  for (size_t i = 0; i < len; ++i)
    if (converted[i] == '.') converted[i] = '/';

  char buf[kTopicFormatSize];
  int n;
  // Matching is case-insensitive. A frequency that names none of these types is taken as a bar
  // period and written verbatim, e.g. "60s" gives "pb/data.api.Bar/60s/SHSE/600000".
  if (strcasecmp(frequency, "tick") == 0) {
    n = std::snprintf(buf, sizeof buf, "pb/data.api.Tick/%s", converted);
  } else if (strcasecmp(frequency, "l2transaction") == 0) {
    n = std::snprintf(buf, sizeof buf, "pb/data.api.L2Transaction/%s", converted);
  } else if (strcasecmp(frequency, "L2OrderQueue") == 0) {
    n = std::snprintf(buf, sizeof buf, "pb/data.api.L2OrderQueue/%s", converted);
  } else if (strcasecmp(frequency, "L2Order") == 0) {
    n = std::snprintf(buf, sizeof buf, "pb/data.api.L2Order/%s", converted);
  } else if (strcasecmp(frequency, "Depth") == 0) {
    n = std::snprintf(buf, sizeof buf, "pb/data.api.Depth/%s", converted);
  } else {
    n = std::snprintf(buf, sizeof buf, "pb/data.api.Bar/%s/%s", frequency, converted);
  }
  // Every topic handed out must fit a 128-byte buffer with its NUL.
  if (n < 0 || static_cast<size_t>(n) >= kTopicBufSize) return false;
  topic.assign(buf, static_cast<size_t>(n));
  return true;
}

void CSubscribeManage::to_topics(const char* symbols, const char* frequency, std::vector<std::string>& topics) {
  topics.clear();
  bool skipped = false;
  // Empty pieces are dropped, so "a,,b" yields two symbols. An unusable symbol is skipped while
  // the others still become topics.
  for (const std::string& s : split_nonempty(symbols, ',')) {
    std::string t;
    if (to_topic(s.c_str(), frequency, t))
      topics.push_back(std::move(t));
    else
      skipped = true;
  }
  // The caller's text is not logged: it is what was found unfit.
  if (skipped) KQ_LOG_WARN("unusable symbol or frequency skipped");
}

bool CSubscribeManage::frequency_in_range(const char* frequency) {
  if (!frequency) return false;
  errno = 0;
  // The leading number must fit a long long before either scaling is checked.
  const long long leading = std::strtoll(frequency, nullptr, 10);
  if (errno == ERANGE) return false;
  // convert_frequency_unit's minutes, then freq_to_int's seconds.
  if (std::strchr(frequency, 'm') && !scaled_fits_int32(leading, 60)) return false;
  const size_t n = std::strlen(frequency);
  // Texts such as "tick" or "Depth" land here and are accepted.
  if (n < 2 || frequency[0] < '1' || frequency[0] > '9') return true;  // not a number of seconds
  switch (frequency[n - 1]) {
    case 'm':
    case 'M':
      return scaled_fits_int32(leading, 60);
    case 'd':
    case 'D':
      return scaled_fits_int32(leading, 86400);
    case 's':
    case 'S':
      return scaled_fits_int32(leading, 1);
    default:
      return true;  // no unit: freq_to_int does not read it
  }
}

bool CSubscribeManage::check_symbols_and_frequency(const char* symbols, const char* frequency) {
  if (!symbols || !frequency) return false;
  // Unlike to_topics, one unusable symbol fails the whole call. An empty symbol list passes, since
  // no piece is checked.
  if (!safe_topic_text(frequency) || !frequency_in_range(frequency)) return false;
  std::string t;
  for (const std::string& s : split_nonempty(symbols, ','))
    if (!to_topic(s.c_str(), frequency, t)) return false;
  return true;
}

char** CSubscribeManage::to_topics_array(const std::vector<std::string>& topics) {
  if (topics.empty()) return nullptr;
  // Each entry is zeroed and copied with at most kTopicBufSize-1 bytes, so it is always
  // NUL-terminated. An empty list gives nullptr, which free_topics accepts.
  char** arr = new char*[topics.size()];
  for (size_t i = 0; i < topics.size(); ++i) {
    arr[i] = new char[kTopicBufSize];
    std::memset(arr[i], 0, kTopicBufSize);
    std::strncpy(arr[i], topics[i].c_str(), kTopicBufSize - 1);
  }
  return arr;
}

void CSubscribeManage::free_topics(char** topics, int32_t count) {
  if (!topics) return;
  // count must be the number of entries to_topics_array allocated for this array.
  for (int32_t i = 0; i < count; ++i) delete[] topics[i];
  delete[] topics;
}

void CSubscribeManage::free_topics_group(std::vector<TopicGroup>& groups) {
  for (TopicGroup& g : groups) {
    free_topics(g.topics, g.count);
    // Resetting the pointer and count keeps a second call on the same groups from freeing again.
    g.topics = nullptr;
    g.count = 0;
  }
}

// qos must have room for count ints.
void CSubscribeManage::to_qos_list(int* qos, int value, int count) {
  for (int i = 0; i < count; ++i) qos[i] = value;
}

std::string CSubscribeManage::get_data_type_from_topic(const char* topic) {
  // The first type found anywhere in the topic wins. L2OrderQueue is listed before L2Order because
  // an L2OrderQueue topic also contains "L2Order".
  static const char* const kTypes[] = {"Tick", "Bar", "L2Transaction", "L2OrderQueue", "L2Order", "Depth"};
  if (!topic) return {};
  for (const char* t : kTypes)
    if (std::strstr(topic, t)) return t;
  return {};
}

std::string CSubscribeManage::get_secid_from_topic(const char* topic) {
  // With empty pieces dropped, "pb/data.api.Tick/SHSE/600000" has 4 levels and gives "600000"; a
  // bar topic has 5 and gives its last. Any other count returns the whole topic.
  std::vector<std::string> p = split_nonempty(topic, '/');
  if (p.size() == 4) return p[3];
  if (p.size() == 5) return p[4];
  return topic ? topic : "";
}

std::string CSubscribeManage::get_exchange_from_topic(const char* topic) {
  std::vector<std::string> p = split_nonempty(topic, '/');
  if (p.size() == 4) return p[2];
  if (p.size() == 5) return p[3];
  return topic ? topic : "";
}

std::string CSubscribeManage::get_symbol_from_topic_plus(const char* topic) {
  std::vector<std::string> p = split_nonempty(topic, '/');
  std::string type = get_data_type_from_topic(topic);
  // A tick topic becomes "SHSE.600000.Tick"; a bar topic becomes "SHSE.600000.Bar.60s".
  if (p.size() == 4) return p[2] + "." + p[3] + "." + type;
  if (p.size() == 5) return p[3] + "." + p[4] + "." + type + "." + p[2];
  return topic ? topic : "";
}

void CSubscribeManage::get_topics_group_by_exchange(const std::set<std::string>& topic_set,
                                                    std::vector<TopicGroup>& groups) {
  // std::map orders the groups by exchange name, and each group's topics keep the set's sorted
  // order. groups is appended to, not cleared.
  std::map<std::string, std::vector<std::string>> by_exchange;
  for (const std::string& t : topic_set) by_exchange[get_exchange_from_topic(t.c_str())].push_back(t);
  for (auto& kv : by_exchange) {
    TopicGroup g;
    g.topics = to_topics_array(kv.second);
    g.count = static_cast<int32_t>(kv.second.size());
    g.exchange = kv.first;
    groups.push_back(std::move(g));
  }
}

void CSubscribeManage::to_topics_array_group_by_exchange(const char* symbols, const char* frequency,
                                                         std::vector<TopicGroup>& groups) {
  std::vector<std::string> list;
  to_topics(symbols, frequency, list);
  std::set<std::string> unique(list.begin(), list.end());
  get_topics_group_by_exchange(unique, groups);
}

// Tick topics are reduced to their code and the rest kept as full topics, each list in new arrays
// the caller frees. The input group is left as it was.
void CSubscribeManage::find_tick_topic_from_group(const TopicGroup& group, TopicGroup& ticks, TopicGroup& others) {
  std::vector<std::string> tick_codes, rest;
  for (int32_t i = 0; i < group.count; ++i) {
    const char* t = group.topics[i];
    if (get_data_type_from_topic(t) == "Tick")
      tick_codes.push_back(get_secid_from_topic(t));
    else
      rest.push_back(t);
  }
  ticks.exchange = group.exchange;
  ticks.topics = to_topics_array(tick_codes);
  ticks.count = static_cast<int32_t>(tick_codes.size());
  others.exchange = group.exchange;
  others.topics = to_topics_array(rest);
  others.count = static_cast<int32_t>(rest.size());
}

void CSubscribeManage::subscribe(const char* symbols, const char* frequency) { subscribe_recorded(symbols, frequency); }

CSubscribeManage::Addition CSubscribeManage::subscribe_recorded(const char* symbols, const char* frequency) {
  Addition added;
  added.frequency = frequency ? frequency : "";
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<std::string> list;
  to_topics(symbols, frequency, list);
  for (std::string& t : list)
    if (topics_.insert(t).second) added.topics.push_back(std::move(t));
  int32_t seconds = freq_to_int(frequency);
  // A frequency with no seconds value, such as "Depth", is recorded as topics only.
  if (seconds < 0) return added;
  std::string t;
  for (const std::string& s : split_nonempty(symbols, ',')) {
    // Only what became a topic is recorded, so the two containers agree.
    if (!to_topic(s.c_str(), frequency, t)) continue;
    // operator[] creates the entry, so a new one starts empty. When the text changes, the earlier
    // text is kept for take_back. Example: "60s" held, then "1m" subscribed: both are 60 seconds,
    // so ("sym", 60, "60s") is recorded and the entry becomes "1m".
    std::string& text = symbol_freqs_[s][seconds];
    if (text != frequency) added.frequencies.emplace_back(s, seconds, text);
    text = frequency;
  }
  return added;
}

void CSubscribeManage::take_back(const Addition& added) {
  std::lock_guard<std::mutex> lock(lock_);
  for (const std::string& t : added.topics) topics_.erase(t);
  for (const auto& [symbol, seconds, before] : added.frequencies) {
    auto sym = symbol_freqs_.find(symbol);
    if (sym == symbol_freqs_.end()) continue;
    auto entry = sym->second.find(seconds);
    // An entry changed since by another call is left alone, so undoing this addition does not undo
    // a later one.
    if (entry == sym->second.end() || entry->second != added.frequency) continue;
    if (before.empty())
      sym->second.erase(entry);
    else
      entry->second = before;
  }
}

bool CSubscribeManage::has_topic(const std::string& topic) {
  std::lock_guard<std::mutex> lock(lock_);
  return topics_.count(topic) > 0;
}

void CSubscribeManage::unsubscribe(const char* symbols, const char* frequency) {
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<std::string> list;
  to_topics(symbols, frequency, list);
  for (const std::string& t : list) topics_.erase(t);
  int32_t seconds = freq_to_int(frequency);
  if (seconds < 0) return;
  for (const std::string& s : split_nonempty(symbols, ',')) {
    auto it = symbol_freqs_.find(s);
    // The symbol's map may become empty but stays; the readers below skip empty maps.
    if (it != symbol_freqs_.end()) it->second.erase(seconds);
  }
}

void CSubscribeManage::remove_all() {
  std::lock_guard<std::mutex> lock(lock_);
  topics_.clear();
  symbol_freqs_.clear();
}

void CSubscribeManage::subscribe_batch(const std::vector<SubOptContext>& requests) {
  // Requests apply in order; unsubscribe_previous clears the whole registry just before that
  // request's own subscribe.
  for (const SubOptContext& r : requests) {
    if (r.unsubscribe) {
      unsubscribe(r.symbols.c_str(), r.frequency.c_str());
    } else {
      if (r.unsubscribe_previous) remove_all();
      subscribe(r.symbols.c_str(), r.frequency.c_str());
    }
  }
}

int CSubscribeManage::issubscribe(const char* symbol, const char* frequency) {
  std::lock_guard<std::mutex> lock(lock_);
  int32_t seconds = freq_to_int(frequency);
  if (seconds < 0 || !symbol) return 0;
  auto it = symbol_freqs_.find(symbol);
  if (it == symbol_freqs_.end()) return 0;
  // Frequencies are compared as seconds, so after subscribing "60s" a query for "1m" also gives 1.
  return it->second.count(seconds) ? 1 : 0;
}

void CSubscribeManage::get_topics_group_by_exchange(std::vector<TopicGroup>& groups) {
  std::lock_guard<std::mutex> lock(lock_);
  get_topics_group_by_exchange(topics_, groups);
}

std::set<std::string> CSubscribeManage::topics_snapshot() {
  std::lock_guard<std::mutex> lock(lock_);
  return topics_;
}

int CSubscribeManage::get_pb_min_freq_by_symbol(const char* symbol, std::string& frequency) {
  if (!symbol) return 0;
  auto it = symbol_freqs_.find(symbol);
  if (it == symbol_freqs_.end() || it->second.empty()) return 0;
  // The inner map is ordered by seconds, so begin() is the smallest period, with tick (0) first.
  // The text returned is the one given when subscribing.
  frequency = it->second.begin()->second;
  return 1;
}

void CSubscribeManage::get_pb_min_symbol_freq_new(std::map<std::string, int32_t>& out) {
  // out is not cleared; each symbol's entry gets its smallest period in seconds.
  for (const auto& kv : symbol_freqs_)
    if (!kv.second.empty()) out[kv.first] = kv.second.begin()->first;
}

std::string CSubscribeManage::get_pb_symbol_string() {
  std::string out;
  for (const std::string& topic : topics_) {
    std::vector<std::string> p = split_nonempty(topic.c_str(), '/');
    if (p.size() < 4) continue;
    std::string item;
    // Only tick and bar topics are listed, each followed by a comma, the last one too. Example:
    // "pb/data.api.Bar/15m/SHSE/600000" gives "SHSE.600000.bar.900,"; a period containing 'd'
    // gives "bar.daily".
    if (p[1] == "data.api.Tick") {
      item = p[2] + "." + p[3] + ".tick";
    } else if (p[1] == "data.api.Bar") {
      if (p.size() < 5) continue;
      const std::string& freq = p[2];
      if (has_char(freq, 'd')) {
        item = p[3] + "." + p[4] + ".bar.daily";
      } else {
        long long n = std::strtoll(freq.c_str(), nullptr, 10);
        if (has_char(freq, 'm')) n *= 60;
        item = p[3] + "." + p[4] + ".bar." + std::to_string(static_cast<int>(n));
      }
    } else {
      continue;
    }
    out += item;
    out += ",";
  }
  return out;
}

// The C entry point answers from the process-wide registry.
int issubscribe(const char* symbol, const char* frequency) { return g_subscribe_manage.issubscribe(symbol, frequency); }

}  // namespace kq
