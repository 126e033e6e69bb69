// The text form of algo order parameters ("key&value|key&value"), as a
// caller passes it to the basket placement and inside an AlgoOrder record.
// Checks the parser's promises against the one list splitter: a pair is
// taken from every item with exactly one '&', the first of a key wins, and
// nothing else enters the map. The record's texts are also read unterminated
// (a caller's record filled to the brim) and the record round-trips; a
// record text that is not UTF-8 is refused.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include <google/protobuf/stubs/common.h>

#include "core/comma_list.h"
#include "fuzz_support.h"
#include "kqdef.h"
#include "records/converters.h"
#include "records/text_copy.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

using Params = google::protobuf::Map<std::string, std::string>;

// What the parser must make of `text`, from the splitter.
std::map<std::string, std::string> expected_pairs(const std::string& text) {
  std::map<std::string, std::string> out;
  for (const std::string& item : kq::split_list(text, kq::EmptyItems::Drop, '|')) {
    const size_t amp = item.find('&');
    if (amp == std::string::npos || item.find('&', amp + 1) != std::string::npos) continue;
    out.emplace(item.substr(0, amp), item.substr(amp + 1));  // the first of a key stays
  }
  return out;
}

void check_same(const Params& got, const std::map<std::string, std::string>& want) {
  check(got.size() == want.size());
  for (const auto& kv : want) {
    auto it = got.find(kv.first);
    check(it != got.end() && it->second == kv.second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kqfuzz::quiet_logger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The C text a caller passes ends at the first NUL.
  const std::string text = std::string(reinterpret_cast<const char*>(data), size).c_str();

  core::api::AlgoOrder order;
  check(kq::copy_algo_param_to_google_map(text.c_str(), order.mutable_algo_params()) == 0);
  check_same(order.algo_params(), expected_pairs(text));
  // Pairs already present keep their values.
  Params before = order.algo_params();
  check(kq::copy_algo_param_to_google_map(text.c_str(), order.mutable_algo_params()) == 0);
  check_same(order.algo_params(), std::map<std::string, std::string>(before.begin(), before.end()));

  // A record carrying the text (cut to its field) gives the same pairs, or
  // is refused (1027) when the text is not UTF-8: no request could carry it.
  AlgoOrder rec;
  std::memset(&rec, 0, sizeof rec);
  kq::copy_text(rec.algo_param, text);
  core::api::AlgoOrder from_rec;
  const std::string_view held = kq::text_of(rec.algo_param);
  const int rc = kq::copy_algo_order_to_msg(rec, from_rec);
  if (google::protobuf::internal::IsStructurallyValidUTF8(held.data(), static_cast<int>(held.size()))) {
    check(rc == 0);
    check_same(from_rec.algo_params(), expected_pairs(std::string(held)));
    check(from_rec.algo_param() == std::string(held));
  } else {
    check(rc == kq::ERR_INVALID_PARAMETER);
  }

  // A record filled with the input bytes to its last byte: no text in it is
  // terminated, and none may be read beyond its field.
  if (size > 0) {
    auto* raw = reinterpret_cast<unsigned char*>(&rec);
    for (size_t i = 0; i < sizeof rec; ++i) raw[i] = data[i % size];
    core::api::AlgoOrder m;
    const int filled = kq::copy_algo_order_to_msg(rec, m);
    check(filled == 0 || filled == kq::ERR_INVALID_PARAMETER);
    if (filled != 0) return 0;
    check(m.algo_param().size() < sizeof rec.algo_param + 1);
    AlgoOrder back;
    check(kq::copy_msg_to_algo_order(m, back) == 0);
    check(std::memchr(back.algo_param, '\0', sizeof back.algo_param) != nullptr);
    check(std::memchr(back.symbol, '\0', sizeof back.symbol) != nullptr);
  }
  return 0;
}
