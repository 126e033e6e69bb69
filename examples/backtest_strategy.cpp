// A backtest on the C API: a moving-average cross over one-minute bars of
// two symbols for a few days. On each bar the strategy compares the average
// of the last 5 closes with that of the last 20; it buys 1000 shares when the
// fast average rises above the slow one and sells them when it falls below.
// It prints every fill and the final performance indicator.
//
//   backtest_strategy [--serv-addr HOST:PORT] [--start "Y-m-d H:M:S"] [--end "Y-m-d H:M:S"] [--token T]
//
// The whole backtest runs inside kqi_run, on this thread; the cache of
// downloaded history goes to ./kqcache/.
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "kqcsdk.h"
#include "kqdef.h"

namespace {

const char* const kSymbols = "SHSE.600000,SZSE.000001";
constexpr size_t kFast = 5;
constexpr size_t kSlow = 20;
constexpr long long kLot = 1000;

std::map<std::string, std::deque<double>> g_closes;
std::map<std::string, long long> g_held;
int g_fills = 0;

void place(const char* symbol, int side, int effect) {
  Order order;
  std::memset(&order, 0, sizeof order);
  std::snprintf(order.symbol, sizeof order.symbol, "%s", symbol);
  order.side = side;
  order.position_effect = effect;
  order.order_type = 2;  // market: priced with the next replayed price
  order.volume = kLot;
  Order* rows = nullptr;
  int count = 0;
  int rc = kqi_place_order(&order, 1, 0, &rows, &count);
  if (rc != 0) std::printf("order %s failed %d %s\n", symbol, rc, kqi_strerror(rc));
}

void on_bar(const Bar& bar) {
  std::deque<double>& q = g_closes[bar.symbol];
  q.push_back(bar.close);
  if (q.size() > kSlow) q.pop_front();
  if (q.size() < kSlow) return;
  double fast = 0, slow = 0;
  for (size_t i = 0; i < q.size(); ++i) {
    slow += q[i];
    if (i + kFast >= q.size()) fast += q[i];
  }
  fast /= kFast;
  slow /= kSlow;
  long long& held = g_held[bar.symbol];
  if (fast > slow && held == 0) {
    held = kLot;
    place(bar.symbol, 1, 1);  // buy, open
  } else if (fast < slow && held > 0) {
    held = 0;
    place(bar.symbol, 2, 2);  // sell, close
  }
}

void on_event(const char* name, const void* data, int size) {
  if (std::strcmp(name, "data.api.Bar") == 0 && size == static_cast<int>(sizeof(Bar))) {
    on_bar(*static_cast<const Bar*>(data));
  } else if (std::strcmp(name, "core.api.ExecRpt") == 0 && size == static_cast<int>(sizeof(ExecRpt))) {
    const ExecRpt* r = static_cast<const ExecRpt*>(data);
    ++g_fills;
    std::printf("fill %s %s %lld at %.2f commission %.2f\n", r->symbol, r->side == 1 ? "buy" : "sell", r->volume,
                r->price, r->commission);
  } else if (std::strcmp(name, "core.api.Indicator") == 0 && size == static_cast<int>(sizeof(Indicator))) {
    const Indicator* i = static_cast<const Indicator*>(data);
    std::printf("indicator pnl_ratio=%.6f open=%d close=%d win=%d lose=%d win_ratio=%.4f\n", i->pnl_ratio,
                i->open_count, i->close_count, i->win_count, i->lose_count, i->win_ratio);
  } else if (std::strcmp(name, "init") == 0 || std::strcmp(name, "backtest-finished") == 0) {
    std::printf("event %s\n", name);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const char* addr = nullptr;
  const char* token = "demo-token";
  const char* start = "2024-03-04 09:00:00";
  const char* end = "2024-03-07 15:00:00";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--serv-addr") == 0) addr = argv[i + 1];
    else if (std::strcmp(argv[i], "--start") == 0) start = argv[i + 1];
    else if (std::strcmp(argv[i], "--end") == 0) end = argv[i + 1];
    else if (std::strcmp(argv[i], "--token") == 0) token = argv[i + 1];
  }

  kqi_set_token(token);
  kqi_set_strategy_id("demo-backtest");
  kqi_set_mode(2);
  if (addr) kqi_set_serv_addr(addr);
  // Period, cash 1,000,000, full fills, 0.01% commission, no slippage,
  // unadjusted prices, next-bar open for market orders, cache on.
  kqi_set_backtest_config(start, end, 1000000.0, 1.0, 0.0001, 0.0, 0.0, 0.0, 0.0, 0, 0, 1);
  kqi_set_backtest_threadnum(2);
  kqi_set_event_callback(on_event);
  if (kqi_subscribe(kSymbols, "60s", 0) != 0) return 1;

  int rc = kqi_run();
  std::printf("backtest finished code %d %s, %d fills\n", rc, rc ? kqi_get_ext_errormsg() : "", g_fills);
  return rc == 0 ? 0 : 1;
}
