// A strategy on the C++ interface: a moving-average cross over one-minute
// bars. On each bar it compares the average of the last 5 closes with that
// of the last 20 and buys 1000 shares when the fast average rises above the
// slow one, sells them when it falls below. It prints its fills and, in a
// backtest, the final performance indicator.
//
//   cpp_strategy [--serv-addr HOST:PORT] [--live SECONDS] [--start T] [--end T] [--token T]
//
// Without --live the class runs a backtest over a few days; with --live it
// runs live for that many seconds (a timer stops it) and prints the bars it
// received.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "kqstrategy.h"

namespace {

const char* const kSymbols = "SHSE.600000,SZSE.000001";
constexpr size_t kFast = 5;
constexpr size_t kSlow = 20;
constexpr int kLot = 1000;

class MovingAverageCross : public Strategy {
 public:
  MovingAverageCross(const char* token, int mode, int live_seconds)
      : Strategy(token, mode == 2 ? "demo-cpp-backtest" : "demo-cpp-live", mode), live_seconds_(live_seconds) {}

  int fills() const { return fills_; }
  int bars() const { return bars_; }

  void on_init() override {
    std::printf("event init\n");
    if (live_seconds_ > 0) timer(live_seconds_ * 1000, live_seconds_ * 1000);
    std::fflush(stdout);
  }

  void on_bar(Bar* bar) override {
    ++bars_;
    if (live_seconds_ > 0) std::printf("bar %s close %.2f\n", bar->symbol, bar->close);
    std::deque<double>& q = closes_[bar->symbol];
    q.push_back(bar->close);
    if (q.size() > kSlow) q.pop_front();
    if (q.size() < kSlow) return;
    double fast = 0, slow = 0;
    for (size_t i = 0; i < q.size(); ++i) {
      slow += q[i];
      if (i + kFast >= q.size()) fast += q[i];
    }
    fast /= kFast;
    slow /= kSlow;
    int& held = held_[bar->symbol];
    if (fast > slow && held == 0) {
      held = kLot;
      report(order_volume(bar->symbol, kLot, 1, 2, 1));  // buy, market, open
    } else if (fast < slow && held > 0) {
      held = 0;
      report(order_volume(bar->symbol, kLot, 2, 2, 2));  // sell, market, close
    }
  }

  void on_execution_report(ExecRpt* r) override {
    ++fills_;
    std::printf("fill %s %s %lld at %.2f commission %.2f\n", r->symbol, r->side == 1 ? "buy" : "sell", r->volume,
                r->price, r->commission);
    std::fflush(stdout);
  }

  void on_backtest_finished(Indicator* i) override {
    std::printf("indicator pnl_ratio=%.6f open=%d close=%d win=%d lose=%d win_ratio=%.4f\n", i->pnl_ratio,
                i->open_count, i->close_count, i->win_count, i->lose_count, i->win_ratio);
    std::fflush(stdout);
  }

  void on_timer(int) override {
    std::printf("live run over after %d s\n", live_seconds_);
    stop();
  }

  void on_error(int code, const char* text) override { std::printf("error %d %s\n", code, text); }

 private:
  void report(const Order& o) {
    if (o.status == 8) std::printf("order rejected: %s\n", o.ord_rej_reason_detail);
  }

  int live_seconds_;
  int fills_ = 0;
  int bars_ = 0;
  std::map<std::string, std::deque<double>> closes_;
  std::map<std::string, int> held_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* addr = nullptr;
  const char* token = "demo-token";
  const char* start = "2024-03-04 09:00:00";
  const char* end = "2024-03-07 15:00:00";
  int live_seconds = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--serv-addr") == 0) addr = argv[i + 1];
    else if (std::strcmp(argv[i], "--start") == 0) start = argv[i + 1];
    else if (std::strcmp(argv[i], "--end") == 0) end = argv[i + 1];
    else if (std::strcmp(argv[i], "--token") == 0) token = argv[i + 1];
    else if (std::strcmp(argv[i], "--live") == 0) live_seconds = std::atoi(argv[i + 1]);
  }
  if (addr) set_serv_addr(addr);

  MovingAverageCross strategy(token, live_seconds > 0 ? 1 : 2, live_seconds);
  if (live_seconds <= 0) {
    // Cash 1,000,000, full fills, 0.01% commission, no slippage,
    // unadjusted prices, cache on.
    strategy.set_backtest_config(start, end, 1000000.0, 1.0, 0.0001, 0.0, 0, 1);
    set_backtest_threadnum(2);
  }
  if (strategy.subscribe(kSymbols, "60s") != 0) return 1;

  const int rc = strategy.run();
  std::printf("%s finished code %d %s, %d bars, %d fills\n", live_seconds > 0 ? "live" : "backtest", rc,
              rc ? strategy.get_last_error_detail() : "", strategy.bars(), strategy.fills());
  return rc == 0 ? 0 : 1;
}
