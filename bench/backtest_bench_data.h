// The backtest benchmarks' data: 100 symbols of one-minute bars, 10,000 bars
// each, served by the loopback fake history and fundamentals, with the
// library configured for a backtest against them (no strategy id, so the
// backtest service is not called) and the working directory moved to a
// fresh temporary one, where the replay cache goes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "backtest_fakes.h"
#include "core/config.h"
#include "fake_server.h"
#include "fundamental_fakes.h"
#include "kqcsdk.h"

namespace kqbench {

struct BacktestBenchData {
  static constexpr int kSymbols = 100;
  static constexpr int kBarsPerSymbol = 10000;
  static constexpr long long kBars = static_cast<long long>(kSymbols) * kBarsPerSymbol;

  kqfake::BacktestMarket market{20240102};
  kqfake::FakeBacktestHistory history{market};
  kqfake::FakeFundamental fundamental;
  kqfake::FakeServer server;
  std::string symbols;  // comma-separated
  std::string start = "2024-01-02 09:00:00";
  std::string end;      // the eob of the kBarsPerSymbol-th trading minute
  char dir[32] = "/tmp/kqbench.XXXXXX";

  // Serves, configures backtest mode on two loader threads and moves into
  // the temporary directory; false when any of it fails.
  bool start_serving() {
    std::vector<std::string> names;
    for (int i = 0; i < kSymbols; ++i) {
      names.push_back("SHSE." + std::to_string(600000 + i));
      symbols += (i ? "," : "") + names.back();
    }
    kqfake::serve_backtest_reference(fundamental, names);
    server.add(&history);
    server.add(&fundamental);
    if (!server.start()) return false;
    if (!mkdtemp(dir) || chdir(dir) != 0) return false;
    kq::CConfig* cfg = kq::get_config();
    cfg->set_token("bench");
    cfg->backtest_addr = server.address();
    cfg->fundamental_addr = server.address();
    cfg->history_addr = server.address();
    cfg->term_serv_addr = server.address();
    cfg->addr_query_ok.store(true);
    cfg->query_result = 0;
    kqi_set_mode(2);
    kqi_set_backtest_threadnum(2);
    int n = 0;
    const int64_t from = kqfake::china_text_to_utc(start);
    for (int64_t t = (from / 60 + 1) * 60;; t += 60)
      if (kqfake::BacktestMarket::bar_ends_at(60, t) && ++n == kBarsPerSymbol) {
        end = kqfake::utc_to_china_text(t);
        break;
      }
    return true;
  }
};

}  // namespace kqbench
