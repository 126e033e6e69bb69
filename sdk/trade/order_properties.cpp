#include "trade/order_properties.h"

#include <cstdint>
#include <mutex>
#include <string_view>

#include "core/c_boundary.h"
#include "core/errors.h"
#include "kqcsdk.h"
#include "core/comma_list.h"
#include "core/logging.h"
#include "trade/request_checks.h"

namespace kq {

namespace {

const std::string kOriginProduct = "origin_product";
const std::string kOriginProductValue = "TALVERN";
const std::string kOriginModule = "origin_module";
const std::string kOriginModuleValue = "API";

// Only appended to, by replacing the published list: an order being
// decorated on another thread (the smart re-order manager's) keeps the
// list it took.
struct TerminalInfo {
  std::mutex mu;
  std::shared_ptr<const TerminalPairs> pairs = std::make_shared<const TerminalPairs>();
};

TerminalInfo& g_mfp() {
  static auto* info = new TerminalInfo;
  return *info;
}

std::string terminal_key(std::string_view raw) {
  std::string key(raw);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (key.find("mfp.") == std::string::npos) key.insert(0, "mfp.");
  return key;
}

}  // namespace

OrderProperties::OrderProperties() {
  TerminalInfo& info = g_mfp();
  std::lock_guard<std::mutex> guard(info.mu);
  pairs_ = info.pairs;
}

void OrderProperties::apply(Properties* properties) const {
  if (!properties) return;
  for (const auto& kv : *pairs_) properties->try_emplace(kv.first, kv.second);
  properties->try_emplace(kOriginProduct, kOriginProductValue);
  properties->try_emplace(kOriginModule, kOriginModuleValue);
}

namespace {

void put_varint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// One map entry of field `field_number`: key 1 and value 2, both strings.
void put_entry(std::string& out, int field_number, const std::string& key, const std::string& value) {
  std::string entry;
  entry.push_back('\x0A');
  put_varint(entry, key.size());
  entry += key;
  entry.push_back('\x12');
  put_varint(entry, value.size());
  entry += value;
  put_varint(out, static_cast<uint64_t>(field_number) << 3 | 2);
  put_varint(out, entry.size());
  out += entry;
}

}  // namespace

std::string OrderProperties::encoded_entries(int field_number) const {
  // The same entries, in the same order of precedence, as apply() on an
  // empty map: of two with one key the first.
  std::vector<const std::string*> keys;
  std::string out;
  auto add = [&](const std::string& key, const std::string& value) {
    for (const std::string* k : keys)
      if (*k == key) return;
    keys.push_back(&key);
    put_entry(out, field_number, key, value);
  };
  for (const auto& kv : *pairs_) add(kv.first, kv.second);
  add(kOriginProduct, kOriginProductValue);
  add(kOriginModule, kOriginModuleValue);
  return out;
}

void set_properties(Properties* properties) { OrderProperties().apply(properties); }

TerminalPairs terminal_info() { return *OrderProperties().pairs_; }

}  // namespace kq

KQ_API void kqi_set_mfp(const char* mfp) {
  KQ_C_ENTRY(KeepMessage, kq::kNoResult, [&] {
    if (!mfp) return;
    kq::TerminalPairs added;
    int refused = 0;
    for (const std::string& item : kq::split_list(mfp, kq::EmptyItems::Compress, '|')) {
      if (item.empty()) continue;
      // A pair goes into every trading request: one that protobuf cannot
      // send (a terminal name in GBK) would make every later order fail,
      // and as the first of its key it would shadow any later good value.
      if (!kq::is_request_text(item)) {
        ++refused;
        continue;
      }
      auto parts = kq::split_list(item, kq::EmptyItems::Compress, '=');
      if (parts.size() != 2) continue;
      added.emplace_back(kq::terminal_key(parts[0]), std::string(parts[1]));
    }
    if (refused > 0) KQ_LOG_WARN("kqi_set_mfp: " << refused << " item(s) not UTF-8, ignored");
    if (added.empty()) return;
    kq::TerminalInfo& info = kq::g_mfp();
    std::lock_guard<std::mutex> guard(info.mu);
    auto next = std::make_shared<kq::TerminalPairs>(*info.pairs);
    next->insert(next->end(), added.begin(), added.end());
    info.pairs = std::move(next);
  });
}
