// A backtest on the C API: a moving-average cross over one-minute bars of
// two symbols for a few days. On each bar the strategy compares the average
// of the last 5 closes with that of the last 20; it buys 1000 shares when the
// fast average rises above the slow one and sells them when it falls below.
// It writes every fill to a file (--fills) and prints the final performance
// indicator and a summary line ("summary bars=... fills=...").
//
//   backtest_strategy [--serv-addr HOST:PORT] [--start "Y-m-d H:M:S"] [--end "Y-m-d H:M:S"]
//                     [--fills FILE] [--token T]   (--help)
//
// The whole backtest runs inside kqi_run, on this thread; the cache of
// downloaded history goes to ./kqcache/.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <string>

#include "example_options.h"
#include "kqcsdk.h"
#include "kqdef.h"

namespace {

const char* const kSymbols = "SHSE.600000,SZSE.000001";
constexpr size_t kFast = 5;
constexpr size_t kSlow = 20;
constexpr long long kLot = 1000;

std::map<std::string, std::deque<double>> g_closes;
std::map<std::string, long long> g_held;
long g_bars = 0, g_orders = 0, g_fills = 0;
FILE* g_fill_file = nullptr;  // --fills
Indicator g_indicator;
bool g_have_indicator = false;

// The backtest clock (kqi_now) as China time, whatever the host's zone.
std::string china_time(long long utc) {
  time_t shifted = static_cast<time_t>(utc + 8 * 3600);
  struct tm tmv;
  gmtime_r(&shifted, &tmv);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
  return buf;
}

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
  if (rc != 0)
    std::printf("order %s failed %d %s %s\n", symbol, rc, kqi_strerror(rc), kqi_get_ext_errormsg());
  else
    ++g_orders;
}

void on_bar(const Bar& bar) {
  ++g_bars;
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
    if (g_fill_file)
      std::fprintf(g_fill_file, "%s,%s,%s,%lld,%.2f,%.2f\n", china_time(kqi_now()).c_str(), r->symbol,
                   r->side == 1 ? "buy" : "sell", r->volume, r->price, r->commission);
  } else if (std::strcmp(name, "core.api.Indicator") == 0 && size == static_cast<int>(sizeof(Indicator))) {
    const Indicator* i = static_cast<const Indicator*>(data);
    std::printf("indicator pnl_ratio=%.6f open=%d close=%d win=%d lose=%d win_ratio=%.4f\n", i->pnl_ratio,
                i->open_count, i->close_count, i->win_count, i->lose_count, i->win_ratio);
    g_indicator = *i;
    g_have_indicator = true;
  } else if (std::strcmp(name, "init") == 0 || std::strcmp(name, "backtest-finished") == 0) {
    std::printf("event %s\n", name);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string addr;
  std::string token = "demo-token";
  std::string start = "2024-03-04 09:00:00";
  std::string end = "2024-03-07 15:00:00";
  std::string fills;
  ExampleOptions opts("backtest_strategy",
                      "A moving-average cross (5 and 20 one-minute closes) of SHSE.600000 and SZSE.000001,\n"
                      "backtested on the C API.");
  opts.text("--serv-addr", "HOST:PORT", "discovery address of the platform (not given: the library's, 127.0.0.1:7001)",
            &addr);
  opts.text("--start", "\"Y-m-d H:M:S\"", "start of the backtest, China time", &start);
  opts.text("--end", "\"Y-m-d H:M:S\"", "end of the backtest, China time", &end);
  opts.text("--fills", "FILE", "write every fill to FILE (time,symbol,side,volume,price,commission)", &fills);
  opts.text("--token", "TOKEN", "the user's token", &token);
  if (int status = opts.parse(argc, argv); status >= 0) return status;
  if (!fills.empty()) {
    g_fill_file = std::fopen(fills.c_str(), "w");
    if (!g_fill_file) {
      std::perror(fills.c_str());
      return 1;
    }
    std::fprintf(g_fill_file, "time,symbol,side,volume,price,commission\n");
  }

  kqi_set_token(token.c_str());
  kqi_set_strategy_id("demo-backtest");
  kqi_set_mode(2);
  if (!addr.empty()) kqi_set_serv_addr(addr.c_str());
  // Period, cash 1,000,000, full fills, 0.01% commission, no slippage,
  // unadjusted prices, next-bar open for market orders, cache on.
  kqi_set_backtest_config(start.c_str(), end.c_str(), 1000000.0, 1.0, 0.0001, 0.0, 0.0, 0.0, 0.0, 0, 0, 1);
  kqi_set_backtest_threadnum(2);
  kqi_set_event_callback(on_event);
  if (int rc = kqi_subscribe(kSymbols, "60s", 0); rc != 0) {
    std::printf("subscribe failed %d %s %s\n", rc, kqi_strerror(rc), kqi_get_ext_errormsg());
    return 1;
  }

  // Failures print the library's extended message: which address, what
  // went wrong.
  int rc = kqi_run();
  if (g_fill_file) std::fclose(g_fill_file);
  std::printf("backtest finished code %d %s, %ld fills\n", rc, rc ? kqi_get_ext_errormsg() : "", g_fills);
  std::printf("summary bars=%ld orders=%ld fills=%ld", g_bars, g_orders, g_fills);
  if (g_have_indicator)
    std::printf(" pnl_ratio=%.6f win_ratio=%.4f", g_indicator.pnl_ratio, g_indicator.win_ratio);
  if (!fills.empty()) std::printf(" fills_file=%s", fills.c_str());
  std::printf("\n");
  return rc == 0 ? 0 : 1;
}
