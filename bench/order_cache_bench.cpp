// Order updates through the order cache with 10,000 live orders, beside a
// bare std::unordered_map merge of the same updates on one thread.
//
//   cache      post_order of every update (what the MQTT receive thread
//              calls: copy into a message block, queue) until the cache
//              thread has parsed and merged the last one;
//   cache/recv the receive thread's share of the same run alone;
//   queued     the cache thread alone: every update queued while the
//              thread is held, timed from its release to the last merge;
//   bare       parse + the same forward-only merge into an unordered_map,
//              moving each accepted order in as the cache does.
//
// The update stream mixes progress (a larger fill or a later status),
// repeats and late states as a trade connection delivers them. Variants run
// interleaved in rounds (the order alternates), each on a fresh cache or
// map seeded with the same 10,000 orders (the cache's through its own
// thread, where the SDK fills it); updates per second per round with the
// load, then min / median / max over the rounds of each figure and of the
// per-round ratios.
//
//   bench_order_cache [--rounds N] [--updates N]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "account.pb.h"
#include "bench_load.h"
#include "trade/order_cache.h"
#include "trade/order_cache_internal.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLiveOrders = 10000;

std::string id_of(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "cl-%06d", i);
  return buf;
}

core::api::Order order(int i, int status, int64_t filled) {
  core::api::Order o;
  o.set_cl_ord_id(id_of(i));
  o.set_account_id("acc-bench");
  o.set_strategy_id("strat-bench");
  o.set_symbol("SHSE.600000");
  o.set_side(1);
  o.set_position_effect(1);
  o.set_order_type(1);
  o.set_price(10.5);
  o.set_volume(100000);
  o.set_status(status);
  o.set_filled_volume(filled);
  return o;
}

// Per order: fills of 100 at a time (PartiallyFilled), each sent once or
// twice, with now and then an earlier state arriving late.
std::vector<std::string> update_stream(int n) {
  std::mt19937 rng(17);
  std::vector<int64_t> filled(kLiveOrders, 0);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  while (static_cast<int>(out.size()) < n) {
    const int i = static_cast<int>(rng() % kLiveOrders);
    const unsigned kind = rng() % 4;
    if (kind == 0 && filled[i] > 0) {
      out.push_back(order(i, 1, 0).SerializeAsString());  // late New
    } else if (kind == 1 && filled[i] > 0) {
      out.push_back(order(i, 2, filled[i]).SerializeAsString());  // repeat
    } else {
      filled[i] += 100;
      out.push_back(order(i, 2, filled[i]).SerializeAsString());
    }
  }
  return out;
}

bool moves_forward(const core::api::Order& cached, const core::api::Order& in) {
  static const int kLevels[] = {2, 4, 100, 0, 100, 1, 0, 100, 1, 1, 0, 100, 0, 0, 3, 5};
  auto level = [](int s) { return s < 1 || s > 16 ? 0 : kLevels[s - 1]; };
  return level(in.status()) > level(cached.status()) || in.filled_volume() > cached.filled_volume();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Result {
  double cache, recv, bare, drain;
};

double run_bare(const std::vector<std::string>& updates, size_t* kept) {
  std::unordered_map<std::string, core::api::Order> map;
  map.reserve(kLiveOrders);
  for (int i = 0; i < kLiveOrders; ++i) map.emplace(id_of(i), order(i, 1, 0));
  const auto t0 = Clock::now();
  for (const std::string& u : updates) {
    core::api::Order o;
    if (!o.ParseFromArray(u.data(), static_cast<int>(u.size()))) continue;
    // Moved, not copied, as the cache does: the baseline does the same work
    // as well as it can be done.
    auto it = map.find(o.cl_ord_id());
    if (it == map.end()) {
      std::string id = o.cl_ord_id();
      map.emplace(std::move(id), std::move(o));
    } else if (moves_forward(it->second, o)) {
      it->second.Swap(&o);
    }
  }
  const double s = seconds_since(t0);
  *kept = map.size();
  return static_cast<double>(updates.size()) / s;
}

// A fresh cache per round; never destroyed, since its thread runs on.
void run_cache(const std::vector<std::string>& updates, double* all, double* recv) {
  auto* cache = new kq::CMemContext();
  cache->init();
  // Seeded through the cache thread, as the SDK fills it (events and
  // reloads run there): the map is the merging thread's own, as the bare
  // map is the bare loop's.
  for (int i = 0; i < kLiveOrders; ++i) {
    const std::string seed = order(i, 1, 0).SerializeAsString();
    cache->post_order(seed.data(), static_cast<int>(seed.size()));
  }
  cache->flush(60000);
  const auto t0 = Clock::now();
  for (const std::string& u : updates) cache->post_order(u.data(), static_cast<int>(u.size()));
  const double posted = seconds_since(t0);
  if (!cache->flush(600000)) std::fprintf(stderr, "cache did not drain\n");
  const double done = seconds_since(t0);
  *all = static_cast<double>(updates.size()) / done;
  *recv = static_cast<double>(updates.size()) / posted;
}

// The cache thread alone: every update queued while the thread is held,
// then timed from its release to the last merge.
double run_drain(const std::vector<std::string>& updates) {
  auto* cache = new kq::CMemContext();
  cache->init();
  for (int i = 0; i < kLiveOrders; ++i) {
    const std::string seed = order(i, 1, 0).SerializeAsString();
    cache->post_order(seed.data(), static_cast<int>(seed.size()));
  }
  cache->flush(60000);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  kq::OrderCacheTestAccess::post_raw(*cache, [released] { released.wait(); });
  for (const std::string& u : updates) cache->post_order(u.data(), static_cast<int>(u.size()));
  const auto t0 = Clock::now();
  release.set_value();
  if (!cache->flush(600000)) std::fprintf(stderr, "cache did not drain\n");
  return static_cast<double>(updates.size()) / seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10;
  int n = 200000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--updates")) n = std::atoi(argv[i + 1]);
  }
  const std::vector<std::string> updates = update_stream(n);
  kqbench::print_conditions("bench_order_cache");
  std::printf("order updates, %d live orders, %d updates per round, %d interleaved rounds (updates/s)\n", kLiveOrders,
              n, rounds);
  std::printf("%-6s %6s %12s %12s %12s %12s %10s %10s\n", "round", "load", "bare", "cache", "cache recv", "queued",
              "cache/bare", "queued/bare");
  std::vector<Result> results;
  std::vector<double> loads;
  for (int r = 0; r < rounds; ++r) {
    Result res{};
    size_t kept = 0;
    const double load = kqbench::load_1min();
    if (r % 2 == 0) {
      res.bare = run_bare(updates, &kept);
      run_cache(updates, &res.cache, &res.recv);
      res.drain = run_drain(updates);
    } else {
      res.drain = run_drain(updates);
      run_cache(updates, &res.cache, &res.recv);
      res.bare = run_bare(updates, &kept);
    }
    std::printf("%-6d %6.2f %12.0f %12.0f %12.0f %12.0f %10.2f %10.2f\n", r, load, res.bare, res.cache, res.recv,
                res.drain, res.cache / res.bare, res.drain / res.bare);
    std::fflush(stdout);
    results.push_back(res);
    loads.push_back(load);
  }
  std::printf("\n%-34s %12s %12s %12s\n", "over rounds", "min", "median", "max");
  auto row = [&](const char* name, double Result::*field, bool ratio) {
    std::vector<double> v;
    for (const Result& r : results) v.push_back(ratio ? r.*field / r.bare : r.*field);
    std::printf(ratio ? "%-34s %12.2f %12.2f %12.2f\n" : "%-34s %12.0f %12.0f %12.0f\n", name,
                *std::min_element(v.begin(), v.end()), median(v), *std::max_element(v.begin(), v.end()));
  };
  row("bare unordered_map merge", &Result::bare, false);
  row("order cache (to last merge)", &Result::cache, false);
  row("order cache, receive thread", &Result::recv, false);
  row("order cache thread, queued", &Result::drain, false);
  row("order cache / bare (goal >= 0.7)", &Result::cache, true);
  row("receive thread / bare", &Result::recv, true);
  row("cache thread, queued / bare", &Result::drain, true);
  std::printf("%-34s %12.2f %12.2f %12.2f\n", "load (1 min), round start",
              *std::min_element(loads.begin(), loads.end()), median(loads),
              *std::max_element(loads.begin(), loads.end()));
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  std::printf("peak resident memory of the run: %ld MiB\n", u.ru_maxrss / 1024);
  return 0;
}
