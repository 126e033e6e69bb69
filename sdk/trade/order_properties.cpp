#include "trade/order_properties.h"

#include <mutex>
#include <string_view>

#include "core/c_boundary.h"
#include "core/errors.h"
#include "kqcsdk.h"
#include "trade/split_list.h"

namespace kq {

namespace {

struct TerminalInfo {
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> pairs;  // only appended to
};

// Read by every order that leaves, also from the smart re-order manager's
// thread, while the host may still register pairs.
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

void set_properties(Properties* properties) {
  if (!properties) return;
  {
    TerminalInfo& info = g_mfp();
    std::lock_guard<std::mutex> guard(info.mu);
    for (const auto& kv : info.pairs) properties->insert({kv.first, kv.second});
  }
  properties->insert({"origin_product", "TALVERN"});
  properties->insert({"origin_module", "API"});
}

std::vector<std::pair<std::string, std::string>> terminal_info() {
  TerminalInfo& info = g_mfp();
  std::lock_guard<std::mutex> guard(info.mu);
  return info.pairs;
}

}  // namespace kq

KQ_API void kqi_set_mfp(const char* mfp) {
  if (!mfp) return;
  kq::guarded_call("kqi_set_mfp", 0, [&] {
    std::vector<std::pair<std::string, std::string>> added;
    for (std::string_view item : kq::split_compressed(mfp, '|')) {
      if (item.empty()) continue;
      auto parts = kq::split_compressed(item, '=');
      if (parts.size() != 2) continue;
      added.emplace_back(kq::terminal_key(parts[0]), std::string(parts[1]));
    }
    kq::TerminalInfo& info = kq::g_mfp();
    std::lock_guard<std::mutex> guard(info.mu);
    for (auto& kv : added) info.pairs.push_back(std::move(kv));
    return 0;
  });
}
