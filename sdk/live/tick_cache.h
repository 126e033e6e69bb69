// The live tick cache (the last tick of every symbol seen over MQTT, for the
// "last tick" queries) and the de-duplication of repeated order and trade
// events of the trade connection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "account.pb.h"
#include "data.pb.h"

namespace kq {

// Progress of an order status (core.api.OrderStatus), higher for a later
// stage; statuses outside 1..16 have level 0. An update that moves neither
// the level nor the filled volume forward is a repeat, here and in the
// trading layer's order cache.
int get_order_status_level(int status);

// Filled, canceled, rejected or expired (the top level): nothing more
// happens to the order.
bool order_status_final(int status);

// What of an order only moves forward: how far its status has come and what
// it has filled so far (the fill is cumulative).
struct OrderProgress {
  int32_t status = 0;
  int32_t ord_rej_reason = 0;
  int64_t volume = 0;
  int64_t filled_volume = 0;
  double filled_vwap = 0;
  double filled_amount = 0;
  double filled_commission = 0;

  static OrderProgress of(const core::api::Order& order);
  // Writes the status, its reason and the fill into `order`.
  void apply_to(core::api::Order& order) const;
  bool operator==(const OrderProgress& o) const;
};

enum class OrderUpdate {
  Forward,  // moves the status or the fill on
  Repeat,   // moves nothing on
  Unsound,  // reports a fill no order can have
};

// A fill no order can have: below 0, above the order's volume (the event's,
// or `known_volume` when the event carries none), an amount that is below
// 0, or an amount, average price or commission that is not finite (a NaN
// would also defeat the merge's larger-of-two, taking a sound commission
// back to NaN). Such an event is never applied: the platform
// contradicts itself, and every volume computed from it would be wrong.
// order_fill_fault names the first such fault, or is null for a sound fill.
const char* order_fill_fault(const OrderProgress& p, int64_t known_volume);
bool order_fill_sound(const OrderProgress& p, int64_t known_volume);

// What the strategy and the log are told of an order event refused as
// unsound: the account, the client order id (each cut to an id's width),
// what the platform reported (status, filled volume, volume) and why it
// cannot be, then the state kept (`kept` null: the order was unknown and is
// not entered). The ids are quoted as they came; the "error" event makes
// the text UTF-8 and one line.
std::string refused_order_text(const core::api::Order& reported, const OrderProgress* kept);

// The strategy's "error" event of one refused order event (code 1012: a
// message of the platform the library does not accept), with the text of
// refused_order_text. The strategy hears of one event once: from the
// receive path when it refuses it, and from the trading layer's order cache
// only of an event the receive path passed on.
void post_order_refusal(const std::string& text);

// Compares an order event with what was known of the order. Forward:
// `merged` holds the further status and the larger fill, so that neither
// goes back when a gateway sends a final status with a stale fill or a late
// fill after the final status. The strategy's events and the trading
// layer's order cache both merge by this rule, so a re-order task and the
// strategy see the same order.
OrderUpdate merge_order_progress(const OrderProgress& known, const OrderProgress& incoming, OrderProgress& merged);

class CContext {
 public:
  CContext() = default;
  ~CContext();
  CContext(const CContext&) = delete;
  CContext& operator=(const CContext&) = delete;

  // Receive thread: applies a serialized data.api.Tick at once, reading only
  // its symbol, price and flag; the tick is kept as received and parsed
  // when a query first reads it. No thread is woken. 0, or -1 when the copy
  // cannot be allocated. An empty payload is ignored.
  int post_tick(const char* payload, int len);
  // The same, without the checks of the receive path.
  void update_tick(const char* buf, int len);

  // Appends the latest tick of each symbol of a comma-separated list; the
  // subscribed symbols that memory cannot answer are fetched together once.
  void get_ticks(const char* symbols, data::api::Ticks& out, bool include_call_auction);
  // The latest priced tick of one symbol: 0, the gRPC status code of a
  // failed fetch, or -1 when the server has no tick for it.
  int get_tick_old(const char* symbol, data::api::Tick& out);

  // Receive thread only (no lock). Forward: the event is passed on; as it
  // came when `merged` stays empty, else as `merged` (serialized): the event
  // with the further status and the larger fill of what was passed on before
  // and what it says. A payload that does not parse is passed on too.
  // Repeat: it repeats what was passed on; Unsound: it reports a fill no
  // order can have (refused_order_text). Either way it is not passed on, and
  // `text` says why.
  OrderUpdate is_exist_order(char* payload, int len, std::string& text, std::string& merged);
  // True when the trade report repeats one already passed on (same account
  // and execution id); `text` then names it.
  bool is_exist_execrpt(char* payload, int len, std::string& text);

 private:
  // One symbol's tick: the serialized form as received (what the receive
  // thread stores) or a message (what a fetch stores), parsed into `parsed`
  // at the first read after it changed.
  class Slot {
   public:
    void set_raw(const char* bytes, int len, float price) {
      raw_.assign(bytes, static_cast<size_t>(len));
      price_ = price;
      stale_ = true;
    }
    void set(data::api::Tick tick) {
      parsed_ = std::move(tick);
      price_ = parsed_.price();
      stale_ = false;
    }
    float price() const { return price_; }
    const data::api::Tick& tick() {
      if (stale_) {
        // Whatever decoded is used, as the receive path already delivered it.
        (void)parsed_.ParseFromString(raw_);
        stale_ = false;
      }
      return parsed_;
    }

   private:
    std::string raw_;
    data::api::Tick parsed_;
    float price_ = 0;
    bool stale_ = false;
  };
  using Slots = std::map<std::string, Slot, std::less<>>;

  std::mutex mutex;
  Slots latest_ticks;
  Slots fallback_ticks;
  Slots auction_fallback_ticks;
  std::map<std::string, std::map<std::string, OrderProgress>> order_cache;
  std::map<std::string, std::set<std::string>> execrpt_ids;
};

// What the tick cache reads of a serialized data.api.Tick, as its parse
// would give it: the fields before the first malformed one (a symbol that is
// not UTF-8 counts as malformed and is kept), the last of repeated ones.
struct TickHead {
  std::string_view symbol;
  float price = 0;
  int32_t flag = 0;
};
TickHead scan_tick_head(const char* bytes, int len);

extern CContext& g_context;

// Index of the first tick of `ticks` whose symbol equals `symbol`, or -1.
int find_tick(data::api::Ticks& ticks, const char* symbol);

// One try at the current ticks of the history service for this cache:
// 10-second deadline, the "x-code" header, no retry, no extended message.
// 0 with the reply filled, or the gRPC status code of the failure (1 to 16).
int _current_v2(std::vector<std::string>& symbols, bool include_call_auction, data::api::Ticks& out);

}  // namespace kq
