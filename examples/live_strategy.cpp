// A small live strategy on the C API: subscribes to ticks and one-minute
// bars of two symbols, prints every event as one line, asks for the last
// hour of bars, buys 100 shares of the first symbol at market on its first
// tick and prints the order and fill events that come back, and stops after
// a number of events (not before its order is filled) or on Ctrl-C. Its
// last line sums the run up ("summary ticks=... fills=...").
//
//   live_strategy [--serv-addr HOST:PORT] [--events N] [--token T]   (--help)
//
// The request and reply of kqi_history_bars_pb are serialized protobuf
// messages. libkq3-c registers the platform's schema files in the process's
// protobuf library, so a program on the same protobuf library reaches every
// message by name (DynamicMessage) without generated code of its own; its
// own copy of the same schema files would clash with that registration.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "example_options.h"
#include "kqcsdk.h"
#include "kqdef.h"

namespace {

const char* kSymbols = "SHSE.600000,SZSE.000001";
long g_events = 0;
long g_limit = 40;
bool g_order_placed = false;
bool g_order_done = false;  // filled, rejected or cancelled
// For the summary.
long g_ticks = 0, g_bars = 0, g_history_bars = 0, g_fills = 0;
long long g_filled_volume = 0;
double g_fill_value = 0;

void on_signal(int) { kqi_stop(); }

std::string china_time(time_t utc) {
  time_t shifted = utc + 8 * 3600;  // China time, whatever the host's zone
  struct tm tmv;
  gmtime_r(&shifted, &tmv);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
  return buf;
}

// One market buy of 100 shares; the order states and the fill arrive later
// as events.
void place_order_on(const Tick& tick) {
  Order order;
  std::memset(&order, 0, sizeof order);
  std::snprintf(order.symbol, sizeof order.symbol, "%s", tick.symbol);
  order.side = 1;             // buy
  order.position_effect = 1;  // open
  order.order_type = 2;       // market
  order.order_style = 1;      // by volume
  order.volume = 100;
  Order* accepted = nullptr;
  int count = 0;
  int rc = kqi_place_order(&order, 1, 0, &accepted, &count);
  g_order_placed = true;
  if (rc != 0 || count != 1) {
    std::printf("place order failed %d %s %s\n", rc, kqi_strerror(rc), kqi_get_ext_errormsg());
    g_order_done = true;
    return;
  }
  std::printf("placed %s %s volume=%lld account=%s\n", accepted[0].cl_ord_id, accepted[0].symbol,
              accepted[0].volume, accepted[0].account_id);
}

void on_event(const char* name, const void* data, int size) {
  if (std::strcmp(name, "data.api.Tick") == 0 && size == static_cast<int>(sizeof(Tick))) {
    const Tick* t = static_cast<const Tick*>(data);
    ++g_ticks;
    std::printf("tick %s price=%.2f last_volume=%d bid1=%.2f ask1=%.2f at=%.3f\n", t->symbol, t->price,
                t->last_volume, t->quotes[0].bid_p, t->quotes[0].ask_p, t->created_at);
    if (!g_order_placed && std::strcmp(t->symbol, "SHSE.600000") == 0) place_order_on(*t);
  } else if (std::strcmp(name, "core.api.Order") == 0 && size == static_cast<int>(sizeof(Order))) {
    const Order* o = static_cast<const Order*>(data);
    std::printf("order %s %s status=%d filled=%lld vwap=%.2f\n", o->cl_ord_id, o->symbol, o->status,
                o->filled_volume, o->filled_vwap);
    // 3 filled, 5 cancelled, 8 rejected
    if (o->status == 3 || o->status == 5 || o->status == 8) g_order_done = true;
  } else if (std::strcmp(name, "core.api.ExecRpt") == 0 && size == static_cast<int>(sizeof(ExecRpt))) {
    const ExecRpt* e = static_cast<const ExecRpt*>(data);
    ++g_fills;
    g_filled_volume += e->volume;
    g_fill_value += e->price * static_cast<double>(e->volume);
    std::printf("execrpt %s %s price=%.2f volume=%lld\n", e->cl_ord_id, e->symbol, e->price, e->volume);
  } else if (std::strcmp(name, "data.api.Bar") == 0 && size == static_cast<int>(sizeof(Bar))) {
    const Bar* b = static_cast<const Bar*>(data);
    ++g_bars;
    std::printf("bar %s %s open=%.2f close=%.2f high=%.2f low=%.2f volume=%.0f eob=%s\n", b->symbol,
                b->frequency, b->open, b->close, b->high, b->low, b->volume,
                china_time(static_cast<time_t>(b->eob)).c_str());
  } else {
    // Text events ("init", "md-connected", "error", ...) carry raw text.
    std::printf("event %s %.*s\n", name, size, static_cast<const char*>(data));
  }
  std::fflush(stdout);
  if (++g_events >= g_limit && (!g_order_placed || g_order_done)) kqi_stop();
}

namespace pb = google::protobuf;

// An empty message of a schema type ("history.api.GetHistoryBarsReq").
std::unique_ptr<pb::Message> new_message(const char* type) {
  static pb::DynamicMessageFactory factory;
  const pb::Descriptor* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(type);
  return std::unique_ptr<pb::Message>(d ? factory.GetPrototype(d)->New() : nullptr);
}

const pb::FieldDescriptor* field(const pb::Message& m, const char* name) {
  return m.GetDescriptor()->FindFieldByName(name);
}

int query_last_hour() {
  auto req = new_message("history.api.GetHistoryBarsReq");
  auto bars = new_message("data.api.Bars");
  if (!req || !bars) {
    std::printf("history messages unknown\n");
    return 1;
  }
  const pb::Reflection* r = req->GetReflection();
  time_t now = time(nullptr);
  r->SetString(req.get(), field(*req, "symbols"), kSymbols);
  r->SetString(req.get(), field(*req, "frequency"), "60s");
  r->SetString(req.get(), field(*req, "start_time"), china_time(now - 3600));
  r->SetString(req.get(), field(*req, "end_time"), china_time(now));
  std::string bytes = req->SerializeAsString();
  void* reply = nullptr;
  int reply_len = 0;
  int rc = kqi_history_bars_pb(bytes.data(), static_cast<int>(bytes.size()), &reply, &reply_len);
  if (rc != 0) {
    std::printf("history error %d %s %s\n", rc, kqi_strerror(rc), kqi_get_ext_errormsg());
    return rc;
  }
  if (!bars->ParseFromArray(reply, reply_len)) {
    std::printf("history reply does not parse\n");
    return 1012;
  }
  const pb::FieldDescriptor* data = field(*bars, "data");
  const int count = bars->GetReflection()->FieldSize(*bars, data);
  g_history_bars = count;
  std::printf("history %d bars of the last hour", count);
  if (count > 0) {
    const pb::Message& last = bars->GetReflection()->GetRepeatedMessage(*bars, data, count - 1);
    const pb::Reflection* b = last.GetReflection();
    const pb::Message& eob = b->GetMessage(last, field(last, "eob"));
    std::printf(", last %s close=%.2f eob=%s", b->GetString(last, field(last, "symbol")).c_str(),
                b->GetFloat(last, field(last, "close")),
                china_time(static_cast<time_t>(eob.GetReflection()->GetInt64(eob, field(eob, "seconds")))).c_str());
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string addr;
  std::string token = "demo-token";
  ExampleOptions opts("live_strategy",
                      "A live strategy on the C API: ticks and one-minute bars of SHSE.600000 and SZSE.000001,\n"
                      "the last hour of bars, one market order on the first tick of SHSE.600000.");
  opts.text("--serv-addr", "HOST:PORT", "discovery address of the platform (not given: the library's, 127.0.0.1:7001)",
            &addr);
  opts.number("--events", "N", "events before the strategy stops (not before its order is done)", 1, 100000000,
              &g_limit);
  opts.text("--token", "TOKEN", "the user's token", &token);
  if (int status = opts.parse(argc, argv); status >= 0) return status;
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);

  kqi_set_token(token.c_str());
  kqi_set_strategy_id("demo-strategy");
  kqi_set_mode(1);
  if (!addr.empty()) kqi_set_serv_addr(addr.c_str());
  kqi_set_event_callback(on_event);

  // Failures print the library's extended message: which address, what
  // went wrong.
  int rc = kqi_init();
  if (rc != 0) {
    std::printf("init failed %d %s %s\n", rc, kqi_strerror(rc), kqi_get_ext_errormsg());
    return 1;
  }
  for (const char* freq : {"tick", "60s"}) {
    rc = kqi_subscribe(kSymbols, freq, false);
    if (rc != 0) {
      std::printf("subscribe %s failed %d %s %s\n", freq, rc, kqi_strerror(rc), kqi_get_ext_errormsg());
      return 1;
    }
  }
  if (query_last_hour() != 0) return 1;

  rc = kqi_run();
  std::printf("stopped after %ld events, code %d\n", g_events, rc);
  std::printf("summary ticks=%ld bars=%ld history_bars=%ld orders=%d fills=%ld", g_ticks, g_bars, g_history_bars,
              g_order_placed ? 1 : 0, g_fills);
  if (g_filled_volume > 0)
    std::printf(" filled=%lld@%.2f", g_filled_volume, g_fill_value / static_cast<double>(g_filled_volume));
  std::printf("\n");
  return rc == 0 ? 0 : 1;
}
