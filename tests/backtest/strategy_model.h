// The moving-average strategy of the end-to-end tests, written once: the
// test's callback runs it on the bars it receives, and the expectation runs
// it on the bars the fake market serves.
#pragma once

#include <deque>
#include <map>
#include <string>

namespace kqtest {

struct MaCross {
  static constexpr size_t kFast = 5;
  static constexpr size_t kSlow = 20;
  static constexpr long long kLot = 1000;

  std::map<std::string, std::deque<double>> closes;
  std::map<std::string, long long> held;

  // +1 buy a lot, -1 sell what is held, 0 nothing; `trading` false only
  // updates the averages.
  int on_bar(const std::string& symbol, double close, bool trading) {
    std::deque<double>& q = closes[symbol];
    q.push_back(close);
    if (q.size() > kSlow) q.pop_front();
    if (q.size() < kSlow || !trading) return 0;
    double fast = 0, slow = 0;
    for (size_t i = 0; i < q.size(); ++i) {
      slow += q[i];
      if (i + kFast >= q.size()) fast += q[i];
    }
    fast /= kFast;
    slow /= kSlow;
    long long& h = held[symbol];
    if (fast > slow && h == 0) {
      h = kLot;
      return 1;
    }
    if (fast < slow && h > 0) {
      h = 0;
      return -1;
    }
    return 0;
  }
};

}  // namespace kqtest
