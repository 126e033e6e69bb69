// The comma-list splitter and the subscription texts built on it. Checks
// the splitter's own promises (the items joined give the text back; the
// dropping form is the keeping form without empty items; a logged list is
// bounded), and that whatever the subscription check accepts becomes only
// topics that MQTT can carry and that the router reads as market data.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/comma_list.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "live/mqtt_routing.h"
#include "live/subscribe_api.h"
#include "live/subscribe_manage.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool is_market_data(kq::TopicRoute r) {
  using R = kq::TopicRoute;
  return r == R::Tick || r == R::Bar || r == R::L2Transaction || r == R::L2OrderQueue || r == R::L2Order ||
         r == R::Depth;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kqfuzz::quiet_logger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Input: the frequency, a line feed, the symbol list.
  const auto* text = reinterpret_cast<const char*>(data);
  const auto* nl = static_cast<const char*>(std::memchr(text, '\n', size));
  const std::string frequency(text, nl ? static_cast<size_t>(nl - text) : 0);
  const std::string symbols(nl ? nl + 1 : text, text + size);

  const auto keep = kq::split_list(symbols, kq::EmptyItems::Keep);
  const auto drop = kq::split_list(symbols, kq::EmptyItems::Drop);
  std::string joined;
  std::vector<std::string> non_empty;
  for (size_t i = 0; i < keep.size(); ++i) {
    if (i) joined += ',';
    joined += keep[i];
    check(keep[i].find(',') == std::string::npos);
    if (!keep[i].empty()) non_empty.push_back(keep[i]);
  }
  check(joined == symbols);
  check(non_empty == drop);
  const std::string logged = kq::list_for_log(symbols, 64);
  if (symbols.size() <= 64) check(logged == symbols);
  else check(logged.size() <= 64 + 40 && logged.find(" items)") != std::string::npos);

  // The C texts the entry points receive end at the first NUL.
  const char* syms = symbols.c_str();
  const char* freq = frequency.c_str();
  if (!kq::CSubscribeManage::check_symbols_and_frequency(syms, freq)) return 0;
  const std::string converted = kq::convert_frequency_unit(freq);
  if (!kq::CSubscribeManage::check_symbols_and_frequency(syms, converted.c_str())) return 0;
  std::vector<std::string> topics;
  kq::CSubscribeManage::to_topics(syms, converted.c_str(), topics);
  for (const std::string& t : topics) {
    check(t.size() < kq::kTopicBufSize);
    check(kq::is_mqtt_utf8(t));
    check(t.find_first_of("+#") == std::string::npos);
    check(is_market_data(kq::route_topic(t)));
  }
  kq::CSubscribeManage::freq_to_int(converted.c_str());
  return 0;
}
