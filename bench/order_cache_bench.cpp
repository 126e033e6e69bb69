// Order updates through the order cache with 10,000 live orders, beside a
// bare pipeline that does the same work with the standard library.
//
// Both sides do, per update: a copy of its bytes on the posting thread (the
// MQTT receive thread, for the cache), a hand-off to one merging thread,
// there a parse and a forward-only merge into a map of 10,000 orders keyed
// by client order id, under a lock (the map is read from other threads),
// the accepted order moved in, the copy freed.
//
//   sdk   CMemContext::post_order (a message block on the hand-off queue)
//         and the cache thread;
//   bare  a std::string copy pushed on a std::deque under a std::mutex, a
//         std::condition_variable the merging thread waits on when the deque
//         is empty (notified at every post), one update popped at a time, a
//         std::unordered_map under a std::mutex.
//
// Variants:
//   pipeline  both threads at once, from the first post to the last merge;
//             also the posting thread's share alone (its time to post all);
//   queued    the merging thread alone: every update handed over while it is
//             held, timed from its release to the last merge;
//   merge     (reference, bare only) the parse and merge on one thread with
//             no copy and no hand-off: the floor of the work.
//
// Each variant runs in a process of its own, forked from the same state
// (the update stream built, nothing of either side started), so none
// inherits another's heap, idle blocks or threads, and its peak resident
// memory above that start (the seeded map, the backlog of handed-over
// updates, the merging thread) is its own. There it runs twice, each pass
// from a fresh map or cache to a freed one (the cache's thread ended): the
// first warms the heap and the SDK's block recycling, the second is timed.
// The map is seeded on the merging thread on both sides, as the SDK fills
// the cache. Rounds interleave the variants (the order rotates by round);
// updates per second and peak memory per round with the load, then min /
// median / max over the rounds of each figure and of the per-round ratios.
//
//   bench_order_cache [--rounds N] [--updates N]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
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

std::vector<std::string> seed_stream() {
  std::vector<std::string> out;
  for (int i = 0; i < kLiveOrders; ++i) out.push_back(order(i, 1, 0).SerializeAsString());
  return out;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// ------------------------------------------------------------------ bare

bool moves_forward(const core::api::Order& cached, const core::api::Order& in) {
  static const int kLevels[] = {2, 4, 100, 0, 100, 1, 0, 100, 1, 1, 0, 100, 0, 0, 3, 5};
  auto level = [](int s) { return s < 1 || s > 16 ? 0 : kLevels[s - 1]; };
  return level(in.status()) > level(cached.status()) || in.filled_volume() > cached.filled_volume();
}

struct BareMap {
  std::mutex lock;
  std::unordered_map<std::string, core::api::Order> orders;

  void merge(const char* data, size_t len) {
    core::api::Order o;
    if (!o.ParseFromArray(data, static_cast<int>(len))) return;
    std::lock_guard<std::mutex> guard(lock);
    auto it = orders.find(o.cl_ord_id());
    if (it == orders.end()) {
      std::string id = o.cl_ord_id();
      orders.emplace(std::move(id), std::move(o));
    } else if (moves_forward(it->second, o)) {
      it->second.Swap(&o);
    }
  }
};

// The merging thread of the bare pipeline. An empty item (no update is
// empty) marks the end.
class BarePipeline {
 public:
  BarePipeline(const std::vector<std::string>& seed, bool held) : held_(held) {
    std::promise<void> seeded;
    auto ready = seeded.get_future();
    thread_ = std::thread([this, &seed, &seeded] {
      for (const std::string& s : seed) map_.merge(s.data(), s.size());
      seeded.set_value();
      run();
    });
    ready.wait();
  }
  ~BarePipeline() { thread_.join(); }

  void post(const char* data, size_t len) {
    std::string copy(data, len);
    {
      std::lock_guard<std::mutex> guard(lock_);
      items_.push_back(std::move(copy));
    }
    ready_.notify_one();
  }
  void release() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      held_ = false;
    }
    ready_.notify_one();
  }
  // Posts the end and waits until everything before it is merged.
  void finish() {
    post("", 0);
    done_.get_future().wait();
  }

 private:
  void run() {
    for (;;) {
      std::string item;
      {
        std::unique_lock<std::mutex> lock(lock_);
        ready_.wait(lock, [this] { return !held_ && !items_.empty(); });
        item = std::move(items_.front());
        items_.pop_front();
      }
      if (item.empty()) break;
      map_.merge(item.data(), item.size());
    }
    done_.set_value();
  }

  BareMap map_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::string> items_;
  bool held_;
  std::promise<void> done_;
  std::thread thread_;
};

// ------------------------------------------------------------------- sdk

// A started cache, seeded through its own thread as the SDK fills it; ends
// its thread and frees it all when it goes.
class SdkCache {
 public:
  explicit SdkCache(const std::vector<std::string>& seed) {
    cache_.init();
    for (const std::string& s : seed) post(s);
    drain();
  }
  ~SdkCache() { kq::OrderCacheTestAccess::end_thread(cache_); }
  kq::CMemContext& get() { return cache_; }
  void post(const std::string& u) { cache_.post_order(u.data(), static_cast<int>(u.size())); }
  void drain() {
    if (!cache_.flush(600000)) {
      std::fprintf(stderr, "the order cache did not drain\n");
      std::_Exit(3);
    }
  }

 private:
  kq::CMemContext cache_;
};

// -------------------------------------------------------------- variants

enum Variant { kSdkPipeline, kBarePipeline, kSdkQueued, kBareQueued, kBareMerge, kVariants };
const char* const kNames[kVariants] = {"sdk pipeline", "bare pipeline", "sdk queued", "bare queued", "bare merge"};

struct Figures {
  double rate = 0;  // updates per second, to the last merge
  double post = 0;  // the posting thread's share (pipelines): updates per second of posting
  double peak_mib = 0;
};

double status_kib(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(f, line))
    if (line.compare(0, n, field) == 0) return std::atof(line.c_str() + n + 1);
  return -1;
}

// One pass of a variant; everything it allocates is freed when it returns.
Figures run_variant(Variant v, const std::vector<std::string>& updates, const std::vector<std::string>& seed) {
  Figures f;
  const double n = static_cast<double>(updates.size());
  switch (v) {
    case kSdkPipeline: {
      SdkCache cache(seed);
      const auto t0 = Clock::now();
      for (const std::string& u : updates) cache.post(u);
      f.post = n / seconds_since(t0);
      cache.drain();
      f.rate = n / seconds_since(t0);
      break;
    }
    case kBarePipeline: {
      BarePipeline bare(seed, false);
      const auto t0 = Clock::now();
      for (const std::string& u : updates) bare.post(u.data(), u.size());
      f.post = n / seconds_since(t0);
      bare.finish();
      f.rate = n / seconds_since(t0);
      break;
    }
    case kSdkQueued: {
      SdkCache cache(seed);
      std::promise<void> release;
      std::shared_future<void> released = release.get_future().share();
      kq::OrderCacheTestAccess::post_raw(cache.get(), [released] { released.wait(); });
      for (const std::string& u : updates) cache.post(u);
      const auto t0 = Clock::now();
      release.set_value();
      cache.drain();
      f.rate = n / seconds_since(t0);
      break;
    }
    case kBareQueued: {
      BarePipeline bare(seed, true);
      for (const std::string& u : updates) bare.post(u.data(), u.size());
      const auto t0 = Clock::now();
      bare.release();
      bare.finish();
      f.rate = n / seconds_since(t0);
      break;
    }
    case kBareMerge: {
      BareMap map;
      for (const std::string& s : seed) map.merge(s.data(), s.size());
      const auto t0 = Clock::now();
      for (const std::string& u : updates) map.merge(u.data(), u.size());
      f.rate = n / seconds_since(t0);
      break;
    }
    case kVariants:
      break;
  }
  return f;
}

// Runs one variant in a child process and returns its figures (rate 0 when
// the child failed).
Figures in_child(Variant v, const std::vector<std::string>& updates, const std::vector<std::string>& seed) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The peak counts from here: the resident set inherited from the
    // parent is the same for every variant.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const double start_kib = status_kib("VmRSS:");
    // The first pass warms the heap (and the SDK's recycled blocks); the
    // second is timed. The peak covers both: each frees what it allocated.
    run_variant(v, updates, seed);
    Figures f = run_variant(v, updates, seed);
    f.peak_mib = (status_kib("VmHWM:") - start_kib) / 1024;
    const ssize_t w = write(fds[1], &f, sizeof f);
    std::_Exit(w == static_cast<ssize_t>(sizeof f) ? 0 : 1);
  }
  close(fds[1]);
  Figures f;
  if (pid < 0 || read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = Figures{};
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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
  const std::vector<std::string> seed = seed_stream();
  size_t bytes = 0;
  for (const std::string& u : updates) bytes += u.size();
  kqbench::print_conditions("bench_order_cache");
  std::printf("order updates of %zu bytes on average, %d live orders, %d updates per round, %d interleaved rounds, "
              "each variant in a process of its own\n",
              updates.empty() ? 0 : bytes / updates.size(), kLiveOrders, n, rounds);
  std::printf("%-5s %5s  %-13s %10s %10s %8s\n", "round", "load", "variant", "updates/s", "posting/s", "peak MiB");
  std::vector<std::vector<Figures>> figures(kVariants);
  std::vector<double> loads;
  for (int r = 0; r < rounds; ++r) {
    const double load = kqbench::load_1min();
    loads.push_back(load);
    for (int k = 0; k < kVariants; ++k) {
      const Variant v = static_cast<Variant>((r + k) % kVariants);
      const Figures f = in_child(v, updates, seed);
      if (f.rate <= 0) {
        std::fprintf(stderr, "%s failed in round %d\n", kNames[v], r);
        return 1;
      }
      figures[v].push_back(f);
      std::printf("%-5d %5.2f  %-13s %10.0f %10.0f %8.1f\n", r, load, kNames[v], f.rate, f.post, f.peak_mib);
    }
    std::fflush(stdout);
  }

  std::printf("\n%-44s %10s %10s %10s\n", "over rounds", "min", "median", "max");
  auto row = [](const char* name, const std::vector<double>& v, const char* format) {
    std::printf(format, name, *std::min_element(v.begin(), v.end()), median(v), *std::max_element(v.begin(), v.end()));
  };
  auto each = [&](Variant v, double Figures::*field) {
    std::vector<double> out;
    for (const Figures& f : figures[v]) out.push_back(f.*field);
    return out;
  };
  auto ratio = [&](Variant a, Variant b, double Figures::*field) {
    std::vector<double> out;
    for (int r = 0; r < rounds; ++r) out.push_back(figures[a][r].*field / figures[b][r].*field);
    return out;
  };
  const char* rate = "%-44s %10.0f %10.0f %10.0f\n";
  const char* share = "%-44s %10.2f %10.2f %10.2f\n";
  const char* mib = "%-44s %10.1f %10.1f %10.1f\n";
  for (int v = 0; v < kVariants; ++v)
    row((std::string(kNames[v]) + ", updates/s").c_str(), each(static_cast<Variant>(v), &Figures::rate), rate);
  row("sdk pipeline, posting thread, updates/s", each(kSdkPipeline, &Figures::post), rate);
  row("bare pipeline, posting thread, updates/s", each(kBarePipeline, &Figures::post), rate);
  row("pipeline, sdk / bare (goal >= 0.7)", ratio(kSdkPipeline, kBarePipeline, &Figures::rate), share);
  row("posting thread, sdk / bare", ratio(kSdkPipeline, kBarePipeline, &Figures::post), share);
  row("merging thread alone (queued), sdk / bare", ratio(kSdkQueued, kBareQueued, &Figures::rate), share);
  for (int v = 0; v < kVariants; ++v)
    row((std::string(kNames[v]) + ", peak MiB above start").c_str(), each(static_cast<Variant>(v), &Figures::peak_mib),
        mib);
  row("load (1 min), round start", loads, share);
  return 0;
}
