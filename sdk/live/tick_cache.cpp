/*
 * Keeps the last tick of each symbol received over MQTT, answers "last tick" queries from it, and
 * filters repeated or impossible order and trade events of the trade connection. post_tick and
 * update_tick read only the symbol, price and flag of each payload with scan_tick_head and store
 * the bytes raw, and Slot parses them at the first query. get_ticks and get_tick_old look in
 * latest_ticks first, then in a fallback map, and fetch the rest from the history service with
 * _current_v2. Order events are merged per account and client order id by merge_order_progress and
 * checked by order_fill_fault, and trade reports are de-duplicated by exec id. The tick maps are
 * guarded by CContext::mutex, while order_cache and execrpt_ids are used by is_exist_order and
 * is_exist_execrpt without it.
 */
#include "live/tick_cache.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "account.pb.h"
#include "core/comma_list.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"
#include "history.service.grpc.pb.h"
#include "live/subscribe_manage.h"
#include "rpc/call.h"
#include "runtime/events.h"

namespace kq {

// Never destroyed: the receive thread may still store a tick or an order
// while static destructors run at exit.
CContext& g_context = *new CContext;

namespace {

// A stored tick at or below this price counts as unpriced: update_tick keeps the previous priced
// tick aside, and get_tick_old fetches instead of answering from memory.
constexpr double kStorePriceMin = 1e-6;
// Outside call auction, get_ticks answers from latest_ticks only above this price; otherwise it
// answers from the fallback or by a fetch.
constexpr double kListPriceMin = 1e-5;
// is_exist_execrpt de-duplicates only reports with this exec_type; every other report passes
// through.
constexpr int32_t kExecTypeTrade = 15;

// The answer for a symbol with no data: every field except the symbol keeps its default.
data::api::Tick symbol_only_tick(const std::string& symbol) {
  data::api::Tick t;
  t.set_symbol(symbol);
  return t;
}

}  // namespace

int get_order_status_level(int status) {
  // Indexed by status - 1. order_status_final treats a level of 100 or more as final, and a merge
  // never lets the level go down.
  static const int kLevels[] = {2, 4, 100, 0, 100, 1, 0, 100, 1, 1, 0, 100, 0, 0, 3, 5};
  if (status < 1 || status > 16) return 0;
  return kLevels[status - 1];
}

bool order_status_final(int status) { return get_order_status_level(status) >= 100; }

OrderProgress OrderProgress::of(const core::api::Order& order) {
  OrderProgress p;
  p.status = order.status();
  p.ord_rej_reason = order.ord_rej_reason();
  p.volume = order.volume();
  p.filled_volume = order.filled_volume();
  p.filled_vwap = order.filled_vwap();
  p.filled_amount = order.filled_amount();
  p.filled_commission = order.filled_commission();
  return p;
}

void OrderProgress::apply_to(core::api::Order& order) const {
  order.set_status(status);
  order.set_ord_rej_reason(ord_rej_reason);
  order.set_filled_volume(filled_volume);
  order.set_filled_vwap(filled_vwap);
  order.set_filled_amount(filled_amount);
  order.set_filled_commission(filled_commission);
}

bool OrderProgress::operator==(const OrderProgress& o) const {
  return status == o.status && ord_rej_reason == o.ord_rej_reason && volume == o.volume &&
         filled_volume == o.filled_volume && filled_vwap == o.filled_vwap && filled_amount == o.filled_amount &&
         filled_commission == o.filled_commission;
}

const char* order_fill_fault(const OrderProgress& p, int64_t known_volume) {
  // The event's own volume wins when it is positive. When neither is positive, no upper bound on
  // the fill is checked. E.g. event volume 0, known 100 and filled 150 give "a fill above the
  // order's volume".
  const int64_t volume = p.volume > 0 ? p.volume : known_volume;
  if (p.filled_volume < 0) return "a fill below 0";
  if (volume > 0 && p.filled_volume > volume) return "a fill above the order's volume";
  // The amount cannot go below 0; a commission (a rebate) and a price can,
  // but none of them can be anything but a number.
  if (!std::isfinite(p.filled_amount)) return "a filled amount that is not a number";
  if (p.filled_amount < 0) return "a filled amount below 0";
  if (!std::isfinite(p.filled_vwap)) return "an average fill price that is not a number";
  if (!std::isfinite(p.filled_commission)) return "a commission that is not a number";
  return nullptr;
}

bool order_fill_sound(const OrderProgress& p, int64_t known_volume) {
  return order_fill_fault(p, known_volume) == nullptr;
}

namespace {

// An id as a strategy's record holds it (LEN_ID bytes with the terminator),
// cut without splitting a character: a platform's id of any length leaves
// room for what follows it in a bounded text.
constexpr size_t kIdTextMax = 63;

std::string id_text(const std::string& id) {
  return id.substr(0, utf8_head_length(id.data(), id.size(), kIdTextMax));
}

}  // namespace

std::string refused_order_text(const core::api::Order& order, const OrderProgress* kept) {
  const OrderProgress reported = OrderProgress::of(order);
  // Without a kept state the only bound is the event's own volume, matching the check
  // is_exist_order makes with 0 for a new order.
  const int64_t known_volume = kept ? kept->volume : 0;
  const char* fault = order_fill_fault(reported, known_volume);
  std::string text = "order event refused, account_id=" + id_text(order.account_id()) +
                     ", cl_ord_id=" + id_text(order.cl_ord_id()) + ": the platform reported status=" +
                     std::to_string(reported.status) + ", filled_volume=" + std::to_string(reported.filled_volume) +
                     ", volume=" + std::to_string(reported.volume) + ", " + (fault ? fault : "a fill no order can have");
  // Completes the fault with the bound that was used, e.g. "... above the order's volume of 100"
  // when the event carried no volume and the kept one was 100.
  if (reported.volume <= 0 && known_volume > 0) text += " of " + std::to_string(known_volume);
  if (!kept) return text + "; the order is not entered";
  return text + "; kept status=" + std::to_string(kept->status) + ", filled_volume=" +
         std::to_string(kept->filled_volume);
}

void post_order_refusal(const std::string& text) { post_error_event(ERR_PARSE_NETWORK_MESSAGE, text); }

OrderUpdate merge_order_progress(const OrderProgress& known, const OrderProgress& incoming, OrderProgress& merged) {
  // Checked against the known volume, so an event without a volume is still bounded.
  if (!order_fill_sound(incoming, known.volume)) return OrderUpdate::Unsound;
  const int known_level = get_order_status_level(known.status);
  const int level = get_order_status_level(incoming.status);
  // Only a strictly higher level or a strictly larger fill counts, so equal values on both sides
  // give Repeat.
  const bool status_on = level > known_level;
  const bool fill_on = incoming.filled_volume > known.filled_volume;
  if (!status_on && !fill_on) return OrderUpdate::Repeat;
  // Starts from the incoming event, then puts back whatever part of the known state is further on.
  merged = incoming;
  // An event without a volume keeps the known one, so later fills stay bounded.
  if (merged.volume <= 0) merged.volume = known.volume;
  // Example: known level 100 with fill 300, incoming level 1 with fill 500. The fill moves on to
  // 500, but the status and its reason stay those of the known state.
  if (known_level > level) {
    merged.status = known.status;
    merged.ord_rej_reason = known.ord_rej_reason;
  }
  // The vwap goes with the volume it averages, so both are taken from the same side.
  if (!fill_on) {
    merged.filled_volume = known.filled_volume;
    merged.filled_vwap = known.filled_vwap;
  }
  // Cumulative amounts follow the volume, but a stale amount beside a
  // larger volume must not take them back either.
  merged.filled_amount = std::max(merged.filled_amount, known.filled_amount);
  merged.filled_commission = std::max(merged.filled_commission, known.filled_commission);
  return OrderUpdate::Forward;
}

CContext::~CContext() {
  // Clears under the same mutex that every tick store and query takes.
  std::lock_guard<std::mutex> lock(mutex);
  latest_ticks.clear();
  fallback_ticks.clear();
  auction_fallback_ticks.clear();
  order_cache.clear();
  execrpt_ids.clear();
}

TickHead scan_tick_head(const char* bytes, int len) {
  using google::protobuf::internal::WireFormatLite;
  // Field numbers of the symbol, price and flag in the wire form; every other field is skipped.
  constexpr int kSymbol = 1, kPrice = 5, kFlag = 14;
  TickHead head;
  if (!bytes || len <= 0) return head;
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes), len);
  for (;;) {
    // ReadTag gives 0 at the end of the buffer or on a malformed tag, which ends the scan with
    // what was read so far.
    const uint32_t tag = in.ReadTag();
    if (tag == 0) break;
    const int field = WireFormatLite::GetTagFieldNumber(tag);
    const auto type = WireFormatLite::GetTagWireType(tag);
    // A field whose wire type differs from the expected one goes to SkipField like an unknown
    // field.
    if (field == kSymbol && type == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      uint32_t n = 0;
      const void* at = nullptr;
      int available = 0;
      // A length beyond the buffer ends the scan, and the symbol stays as it was (empty, or an
      // earlier occurrence).
      if (!in.ReadVarint32(&n) || !in.GetDirectBufferPointer(&at, &available) ||
          static_cast<uint32_t>(available) < n)
        break;
      // The view points into `bytes`, so the head is valid only while the caller's buffer lives.
      head.symbol = std::string_view(static_cast<const char*>(at), n);
      in.Skip(static_cast<int>(n));
      // The non-UTF-8 symbol has already been kept; only the scan stops.
      if (!google::protobuf::internal::IsStructurallyValidUTF8(head.symbol.data(), static_cast<int>(n))) break;
    } else if (field == kPrice && type == WireFormatLite::WIRETYPE_FIXED32) {
      uint32_t v = 0;
      if (!in.ReadLittleEndian32(&v)) break;
      // Copies the bits of the little-endian float, with no conversion.
      std::memcpy(&head.price, &v, sizeof v);
    } else if (field == kFlag && type == WireFormatLite::WIRETYPE_VARINT) {
      uint64_t v = 0;
      if (!in.ReadVarint64(&v)) break;
      // Truncated to 32 bits, as for an int32 field.
      head.flag = static_cast<int32_t>(v);
    } else if (!WireFormatLite::SkipField(&in, tag)) {
      break;
    }
  }
  return head;
}

int CContext::post_tick(const char* payload, int len) {
  // A null payload or a non-positive length is the ignored case and returns 0.
  if (len <= 0 || !payload) return 0;
  try {
    update_tick(payload, len);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

void CContext::update_tick(const char* buf, int len) {
  const TickHead head = scan_tick_head(buf, len);
  // A tick with a non-zero flag is not stored at all.
  if (head.flag != 0) return;
  std::lock_guard<std::mutex> lock(mutex);
  // Looked up by the view through the transparent std::less<>, so a string is built only for a new
  // symbol.
  auto it = latest_ticks.find(head.symbol);
  if (it == latest_ticks.end()) {
    latest_ticks[std::string(head.symbol)].set_raw(buf, len, head.price);
    return;
  }
  // Example: stored price 10.5, new price 0. The 10.5 tick swaps into fallback_ticks, and the new
  // unpriced tick overwrites whatever the swap brought back. A new priced tick, or an unpriced
  // tick over an unpriced one, just overwrites.
  if (static_cast<double>(head.price) < kStorePriceMin && static_cast<double>(it->second.price()) > kStorePriceMin) {
    // The priced tick moves to the fallback; the slot it leaves is reused.
    auto f = fallback_ticks.find(head.symbol);
    if (f == fallback_ticks.end()) f = fallback_ticks.emplace(std::string(head.symbol), Slot()).first;
    std::swap(f->second, it->second);
  }
  it->second.set_raw(buf, len, head.price);
}

void CContext::get_ticks(const char* symbols, data::api::Ticks& out, bool include_call_auction) {
  // Empty items are kept and then skipped in the loop; a null list gives an empty answer.
  std::vector<std::string> list =
      symbols ? split_list(symbols, EmptyItems::Keep) : std::vector<std::string>();
  // Held to the end, through the fetch too, so the fallback map is also written under it.
  std::lock_guard<std::mutex> lock(mutex);
  // Call-auction queries have their own fallback, so a tick fetched for them never answers a query
  // made without call auction.
  auto& fallback = include_call_auction ? auction_fallback_ticks : fallback_ticks;
  std::vector<std::string> missing;
  for (const std::string& s : list) {
    if (s.empty()) continue;
    auto it = latest_ticks.find(s);
    if (it != latest_ticks.end()) {
      // Outside call auction, a tick at or below kListPriceMin is not answered from memory.
      if (include_call_auction || static_cast<double>(it->second.price()) > kListPriceMin) {
        *out.add_data() = it->second.tick();
        continue;
      }
    } else if (!issubscribe(s.c_str(), "Tick")) {
      *out.add_data() = symbol_only_tick(s);
      continue;
    }
    auto f = fallback.find(s);
    if (f != fallback.end())
      *out.add_data() = f->second.tick();
    else
      missing.push_back(s);
  }
  if (missing.empty()) return;

  data::api::Ticks fetched;
  // When the fetch fails, the missing symbols are left out of `out`.
  if (_current_v2(missing, include_call_auction, fetched) != 0) return;
  for (const std::string& m : missing) {
    int idx = find_tick(fetched, m.c_str());
    // A symbol the server did not return gets a bare tick. Either way the answer is remembered in
    // the fallback, so the next query does not fetch it again.
    data::api::Tick t = idx >= 0 ? fetched.data(idx) : symbol_only_tick(m);
    *out.add_data() = t;
    fallback[m].set(std::move(t));
  }
}

int CContext::get_tick_old(const char* symbol, data::api::Tick& out) {
  if (!symbol) return -1;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = latest_ticks.find(symbol);
    // The lock is released before the fetch, and the fetched tick is not stored.
    if (it != latest_ticks.end() && static_cast<double>(it->second.price()) > kStorePriceMin) {
      out = it->second.tick();
      return 0;
    }
  }
  std::vector<std::string> one{symbol};
  data::api::Ticks fetched;
  int rc = _current_v2(one, false, fetched);
  if (rc != 0) return rc;
  // A successful reply with no tick is -1; when there are several ticks, the first one is taken.
  if (fetched.data_size() == 0) return -1;
  out = fetched.data(0);
  return 0;
}

namespace {

std::string repeat_text(const core::api::Order& order, const OrderProgress& old) {
  return "account_id=" + order.account_id() + ", cl_ord_id=" + order.cl_ord_id() +
         ", old_status=" + std::to_string(old.status) + ", old_fill_vol=" + std::to_string(old.filled_volume) +
         ", new_status=" + std::to_string(order.status()) + ", new_fill_vol=" + std::to_string(order.filled_volume());
}

}  // namespace

OrderUpdate CContext::is_exist_order(char* payload, int len, std::string& text, std::string& merged) {
  core::api::Order order;
  // A negative length or an unparsable payload is Forward and is not recorded.
  if (len < 0 || !order.ParseFromArray(payload, len)) return OrderUpdate::Forward;
  const OrderProgress incoming = OrderProgress::of(order);
  // operator[] creates the account's map at its first event.
  auto& orders = order_cache[order.account_id()];
  auto it = orders.find(order.cl_ord_id());
  if (it == orders.end()) {
    // A new order is bounded only by its own volume.
    if (!order_fill_sound(incoming, 0)) {
      text = refused_order_text(order, nullptr);
      return OrderUpdate::Unsound;
    }
    orders.emplace(order.cl_ord_id(), incoming);
    return OrderUpdate::Forward;
  }
  OrderProgress& old = it->second;
  OrderProgress next;
  switch (merge_order_progress(old, incoming, next)) {
    case OrderUpdate::Forward:
      break;
    case OrderUpdate::Unsound:
      text = refused_order_text(order, &old);
      return OrderUpdate::Unsound;
    case OrderUpdate::Repeat:
      text = repeat_text(order, old);
      return OrderUpdate::Repeat;
  }
  // The kept state takes the merged one, including the known volume when the event carried none.
  old = next;
  // The volume is set back to the event's, so the comparison below ignores it: apply_to never
  // writes the volume.
  next.volume = incoming.volume;  // not written into the event
  // `merged` stays empty when merging changed nothing the event carries, and the event is then
  // passed on as it came.
  if (!(next == incoming)) {
    next.apply_to(order);
    merged = order.SerializeAsString();
  }
  return OrderUpdate::Forward;
}

bool CContext::is_exist_execrpt(char* payload, int len, std::string& text) {
  core::api::ExecRpt rpt;
  if (len < 0 || !rpt.ParseFromArray(payload, len)) return false;
  // Only trade reports enter the set, so no other report is ever a repeat.
  if (rpt.exec_type() != kExecTypeTrade) return false;
  std::set<std::string>& ids = execrpt_ids[rpt.account_id()];
  // The insert fails on an exec id already seen for the same account; ids under different accounts
  // never collide.
  if (!ids.insert(rpt.exec_id()).second) {
    text = "account_id=" + rpt.account_id() + ", cl_ord_id=" + rpt.cl_ord_id() + ", exec_id=" + rpt.exec_id();
    return true;
  }
  return false;
}

// A linear search that returns the first match.
int find_tick(data::api::Ticks& ticks, const char* symbol) {
  if (!symbol) return -1;
  for (int i = 0; i < ticks.data_size(); ++i)
    if (ticks.data(i).symbol() == symbol) return i;
  return -1;
}

namespace {
constexpr int kCurrentTicksDeadlineSeconds = 10;
}  // namespace

int _current_v2(history::api::GetCurrentTicksReq& request, data::api::Ticks& reply) {
  const CallSpec spec{"GetCurrentTicks", 0, /*with_code=*/true, kCurrentTicksDeadlineSeconds};
  const TryEnd end =
      Rpc<history::api::HistoryService>::status<&history::api::HistoryService::Stub::GetCurrentTicks>(spec, request,
                                                                                                     reply);
  // A non-zero code from the call layer is returned as is, ahead of the gRPC status.
  if (end.code != 0) return end.code;
  if (end.status.ok()) return 0;
  // The failure is only debug-logged; the caller gets the status code.
  KQ_LOG_DEBUG("GetCurrentTicks fail: " << server_text(end.status));
  return end.status.error_code();
}

int _current_v2(std::vector<std::string>& symbols, bool include_call_auction, data::api::Ticks& reply) {
  history::api::GetCurrentTicksReq request;
  std::string joined;
  // Joined with commas in list order, so an empty list sends an empty symbols text.
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0) joined += ',';
    joined += symbols[i];
  }
  request.set_symbols(joined);
  request.set_include_call_auction(include_call_auction);
  return _current_v2(request, reply);
}

}  // namespace kq
