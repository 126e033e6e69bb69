// A strategy on the C++ interface: a moving-average cross over one-minute
// bars. On each bar it compares the average of the last 5 closes with that
// of the last 20 and buys 1000 shares when the fast average rises above the
// slow one, sells them when it falls below. It writes its fills to a file
// (--fills), prints the final performance indicator of a backtest, and ends
// with a summary line ("summary bars=... fills=...").
//
//   cpp_strategy [--serv-addr HOST:PORT] [--live SECONDS] [--start T] [--end T] [--fills FILE]
//                [--token T]   (--help)
//
// Without --live the class runs a backtest over a few days; with --live it
// runs live for that many seconds (a timer stops it) and prints the bars it
// received and its fills. Its average needs 20 bars of a symbol: against
// the local platform, bars come fast enough only with a short bar period
// (kq-local-platform --tick-ms 50 --bar-every 2: ten bars a second).
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <string>

#include "example_options.h"
#include "kqstrategy.h"

namespace {

const char* const kSymbols = "SHSE.600000,SZSE.000001";
constexpr size_t kFast = 5;
constexpr size_t kSlow = 20;
constexpr int kLot = 1000;

// The strategy's clock (the backtest clock in a backtest) as China time,
// whatever the host's zone.
std::string china_time(long long utc) {
  time_t shifted = static_cast<time_t>(utc + 8 * 3600);
  struct tm tmv;
  gmtime_r(&shifted, &tmv);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
  return buf;
}

class MovingAverageCross : public Strategy {
 public:
  MovingAverageCross(const char* token, int mode, int live_seconds, FILE* fill_file)
      : Strategy(token, mode == 2 ? "demo-cpp-backtest" : "demo-cpp-live", mode),
        live_seconds_(live_seconds),
        fill_file_(fill_file) {}

  int fills() const { return fills_; }
  int bars() const { return bars_; }
  int orders() const { return orders_; }
  const Indicator* indicator() const { return have_indicator_ ? &indicator_ : nullptr; }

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
    const std::string at = china_time(static_cast<long long>(now()));
    if (fill_file_)
      std::fprintf(fill_file_, "%s,%s,%s,%lld,%.2f,%.2f\n", at.c_str(), r->symbol, r->side == 1 ? "buy" : "sell",
                   r->volume, r->price, r->commission);
    if (live_seconds_ > 0) {
      std::printf("fill %s %s %s %lld at %.2f\n", at.c_str(), r->symbol, r->side == 1 ? "buy" : "sell", r->volume,
                  r->price);
      std::fflush(stdout);
    }
  }

  void on_backtest_finished(Indicator* i) override {
    std::printf("indicator pnl_ratio=%.6f open=%d close=%d win=%d lose=%d win_ratio=%.4f\n", i->pnl_ratio,
                i->open_count, i->close_count, i->win_count, i->lose_count, i->win_ratio);
    std::fflush(stdout);
    indicator_ = *i;
    have_indicator_ = true;
  }

  void on_timer(int) override {
    std::printf("live run over after %d s\n", live_seconds_);
    stop();
  }

  void on_error(int code, const char* text) override { std::printf("error %d %s\n", code, text); }

 private:
  void report(const Order& o) {
    if (o.status == 8)
      std::printf("order rejected: %s\n", o.ord_rej_reason_detail);
    else
      ++orders_;
  }

  int live_seconds_;
  FILE* fill_file_;
  int fills_ = 0;
  int bars_ = 0;
  int orders_ = 0;
  Indicator indicator_{};
  bool have_indicator_ = false;
  std::map<std::string, std::deque<double>> closes_;
  std::map<std::string, int> held_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string addr;
  std::string token = "demo-token";
  std::string start = "2024-03-04 09:00:00";
  std::string end = "2024-03-07 15:00:00";
  std::string fills;
  long live_seconds = 0;
  ExampleOptions opts("cpp_strategy",
                      "A moving-average cross (5 and 20 one-minute closes) of SHSE.600000 and SZSE.000001 as a\n"
                      "class derived from Strategy (the C++ API): a backtest, or with --live a live run.");
  opts.text("--serv-addr", "HOST:PORT", "discovery address of the platform (not given: the library's, 127.0.0.1:7001)",
            &addr);
  opts.number("--live", "SECONDS", "run live for this long instead of a backtest (0: backtest)", 0, 86400,
              &live_seconds);
  opts.text("--start", "\"Y-m-d H:M:S\"", "start of the backtest, China time", &start);
  opts.text("--end", "\"Y-m-d H:M:S\"", "end of the backtest, China time", &end);
  opts.text("--fills", "FILE", "write every fill to FILE (time,symbol,side,volume,price,commission)", &fills);
  opts.text("--token", "TOKEN", "the user's token", &token);
  if (int status = opts.parse(argc, argv); status >= 0) return status;
  FILE* fill_file = nullptr;
  if (!fills.empty()) {
    fill_file = std::fopen(fills.c_str(), "w");
    if (!fill_file) {
      std::perror(fills.c_str());
      return 1;
    }
    std::fprintf(fill_file, "time,symbol,side,volume,price,commission\n");
  }
  if (!addr.empty()) set_serv_addr(addr.c_str());

  const int seconds = static_cast<int>(live_seconds);
  MovingAverageCross strategy(token.c_str(), seconds > 0 ? 1 : 2, seconds, fill_file);
  if (seconds <= 0) {
    // Cash 1,000,000, full fills, 0.01% commission, no slippage,
    // unadjusted prices, cache on.
    strategy.set_backtest_config(start.c_str(), end.c_str(), 1000000.0, 1.0, 0.0001, 0.0, 0, 1);
    set_backtest_threadnum(2);
  }
  if (int rc = strategy.subscribe(kSymbols, "60s"); rc != 0) {
    std::printf("subscribe failed %d %s\n", rc, strategy.get_last_error_detail());
    return 1;
  }

  // Failures print the library's extended message: which address, what
  // went wrong.
  const int rc = strategy.run();
  if (fill_file) std::fclose(fill_file);
  std::printf("%s finished code %d %s, %d bars, %d fills\n", seconds > 0 ? "live" : "backtest", rc,
              rc ? strategy.get_last_error_detail() : "", strategy.bars(), strategy.fills());
  if (seconds > 0) std::printf("summary seconds=%d", seconds);
  else std::printf("summary");
  std::printf(" bars=%d orders=%d fills=%d", strategy.bars(), strategy.orders(), strategy.fills());
  if (const Indicator* i = strategy.indicator())
    std::printf(" pnl_ratio=%.6f win_ratio=%.4f", i->pnl_ratio, i->win_ratio);
  if (!fills.empty()) std::printf(" fills_file=%s", fills.c_str());
  std::printf("\n");
  return rc == 0 ? 0 : 1;
}
