// Order placement round trips against a loopback trading service that
// echoes the orders: the SDK's bytes form (kqi_place_order_pb) and record
// form (kqi_place_order) beside a bare gRPC PlaceOrders call of the same
// completed request on the same channel, one order per call and batches of
// 100. Goal for the batches: the SDK's rate at least 0.9 of the bare call's.
//
// The variants run interleaved: every round runs each variant for about
// --round-ms (the number of calls fixed once, from a timed warm-up, so every
// round of a variant does the same work), in ten slices where each variant
// makes a tenth of its calls in turn, the order rotating from slice to
// slice; so each variant takes every place in the order equally often and
// drift of the machine falls on all of them alike. Each reports orders per
// second as min / median / max over the rounds, its median against the bare
// call's median, and min / median / max over the rounds of its rate against
// the bare call's rate in the same round (the figure least moved by a busy
// machine); the one-minute load average is read after every round.
//
//   bench_trade [--rounds N] [--round-ms N] [--only TEXT]
//
// --only keeps the variants whose name contains TEXT (for a profiler).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "fake_server.h"
#include "kqcsdk.h"
#include "machine_load.h"
#include "records/converters.h"
#include "rpc/call.h"
#include "runtime/runtime_state.h"
#include "trade.service.grpc.pb.h"
#include "trade/order_properties.h"

namespace {

using TradeService = trade::api::TradeService;

// Answers PlaceOrders with the request's own bytes: the server's share of
// the round trip stays as small as it can be.
class EchoTrade : public TradeService::WithRawCallbackMethod_PlaceOrders<TradeService::Service> {
 public:
  grpc::ServerUnaryReactor* PlaceOrders(grpc::CallbackServerContext* ctx, const grpc::ByteBuffer* request,
                                        grpc::ByteBuffer* reply) override {
    *reply = *request;
    auto* r = ctx->DefaultReactor();
    r->Finish(grpc::Status::OK);
    return r;
  }
};

core::api::Order sample_order(int i) {
  core::api::Order o;
  o.set_symbol(i % 2 ? "SZSE.000001" : "SHSE.600000");
  o.set_side(1);
  o.set_position_effect(1);
  o.set_order_type(1);
  o.set_order_style(1);
  o.set_price(10.0 + i * 0.01);
  o.set_volume(100);
  return o;
}

// What the caller passes: orders without strategy, account or properties.
core::api::Orders caller_orders(int n) {
  core::api::Orders orders;
  for (int i = 0; i < n; ++i) *orders.add_data() = sample_order(i);
  return orders;
}

// What leaves on the wire after the SDK completed it, for the bare call.
core::api::Orders completed_orders(int n) {
  core::api::Orders orders = caller_orders(n);
  for (auto& o : *orders.mutable_data()) {
    o.set_strategy_id(kq::get_config()->strategy_id);
    o.set_account_id("bench-account");
    kq::set_properties(o.mutable_properties());
  }
  kq::set_properties(orders.mutable_properties());
  return orders;
}

struct Variant {
  const char* name;
  int orders_per_call;
  std::function<bool()> call;
  std::vector<double> rates;  // orders per second, one per round
  const Variant* bare = nullptr;  // the bare call of the same size
  int calls = 0;  // per round
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 20, round_ms = 250;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(3, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--round-ms")) round_ms = std::max(10, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
  }

  EchoTrade echo;
  kqfake::FakeServer server;
  server.add(&echo);
  if (!server.start()) {
    std::fprintf(stderr, "cannot start the loopback trading service\n");
    return 1;
  }
  kq::CConfig* cfg = kq::get_config();
  cfg->set_token("bench-token");
  cfg->strategy_id = "bench-strategy";
  cfg->term_serv_addr = server.address();
  cfg->addr_query_ok.store(true);
  cfg->query_result = 0;
  cfg->mode = kq::kModeLive;
  kqi_set_account_id("bench-account");
  kqi_set_mfp("cpu=bench|mac=00-00-00-00-00-00");

  // The bare call uses the SDK's own trading channel.
  auto bare = TradeService::NewStub(kq::Rpc<TradeService>::channel());
  auto bare_call = [&bare](const core::api::Orders& request) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    ctx.set_wait_for_ready(true);
    core::api::Orders reply;
    return bare->PlaceOrders(&ctx, request, &reply).ok() && reply.data_size() == request.data_size();
  };
  auto pb_call = [](const std::string& bytes, int n) {
    void* reply = nullptr;
    int len = 0;
    return kqi_place_order_pb(bytes.data(), static_cast<int>(bytes.size()), &reply, &len) == 0 && len > 0 && n > 0;
  };
  auto record_call = [](std::vector<Order>& records) {
    Order* rows = nullptr;
    int count = 0;
    return kqi_place_order(records.data(), static_cast<int>(records.size()), 0, &rows, &count) == 0 &&
           count == static_cast<int>(records.size());
  };

  const core::api::Orders bare_one = completed_orders(1), bare_batch = completed_orders(100);
  const std::string pb_one = caller_orders(1).SerializeAsString(), pb_batch = caller_orders(100).SerializeAsString();
  std::vector<Order> rec_one(1), rec_batch(100);
  for (int i = 0; i < 100; ++i) kq::copy_msg_to_order(sample_order(i), rec_batch[i]);
  rec_one[0] = rec_batch[0];

  std::vector<Variant> variants = {
      {"bare PlaceOrders, 1 order", 1, [&] { return bare_call(bare_one); }, {}},
      {"kqi_place_order_pb, 1 order", 1, [&] { return pb_call(pb_one, 1); }, {}},
      {"kqi_place_order, 1 order", 1, [&] { return record_call(rec_one); }, {}},
      {"bare PlaceOrders, 100 orders", 100, [&] { return bare_call(bare_batch); }, {}},
      {"kqi_place_order_pb, 100 orders", 100, [&] { return pb_call(pb_batch, 100); }, {}},
      {"kqi_place_order, 100 orders", 100, [&] { return record_call(rec_batch); }, {}},
  };

  if (!only.empty())
    variants.erase(std::remove_if(variants.begin(), variants.end(),
                                  [&](const Variant& v) { return std::string(v.name).find(only) == std::string::npos; }),
                   variants.end());
  // Warm-up (channel, stubs, return buffer, caches), timed to size the rounds.
  for (auto& v : variants) {
    const int warm = v.orders_per_call == 1 ? 400 : 40;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < warm; ++i)
      if (!v.call()) {
        std::fprintf(stderr, "%s failed: %s\n", v.name, kqi_get_ext_errormsg());
        return 1;
      }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    v.calls = std::max(1, static_cast<int>(warm * (round_ms / 1000.0) / secs));
  }
  // A round is kSlices slices; in each slice every variant makes its share
  // of the round's calls, the order rotating from slice to slice. The
  // variants of a round thus run side by side in time, a few milliseconds
  // apart, while each one's round still adds up to about --round-ms.
  constexpr int kSlices = 10;
  std::vector<double> loads;
  const size_t n = variants.size();
  std::vector<double> spent(n);
  for (int r = 0; r < rounds; ++r) {
    std::fill(spent.begin(), spent.end(), 0.0);
    for (int slice = 0; slice < kSlices; ++slice) {
      for (size_t k = 0; k < n; ++k) {
        const size_t at = (k + static_cast<size_t>(r * kSlices + slice)) % n;
        Variant& v = variants[at];
        const int calls = v.calls / kSlices + (slice < v.calls % kSlices ? 1 : 0);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i)
          if (!v.call()) {
            std::fprintf(stderr, "%s failed in round %d\n", v.name, r);
            return 1;
          }
        spent[at] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
    }
    for (size_t k = 0; k < n; ++k)
      variants[k].rates.push_back(static_cast<double>(variants[k].calls) * variants[k].orders_per_call / spent[k]);
    loads.push_back(kqbench::load_1min());
  }

  const Variant* baseline = nullptr;
  for (auto& v : variants) {
    if (std::strncmp(v.name, "bare", 4) == 0) baseline = &v;
    if (baseline && baseline->orders_per_call == v.orders_per_call) v.bare = baseline;
  }
  std::printf("order placement, loopback echo service, %d interleaved rounds of about %d ms per variant, order "
              "rotating\n",
              rounds, round_ms);
  std::printf("%-32s %7s %10s %10s %10s %12s   %s\n", "variant (orders/s)", "calls", "min", "median", "max",
              "median/bare", "per-round/bare min / median / max");
  for (auto& v : variants) {
    const double med = median(v.rates);
    std::printf("%-32s %7d %10.0f %10.0f %10.0f", v.name, v.calls, *std::min_element(v.rates.begin(), v.rates.end()),
                med, *std::max_element(v.rates.begin(), v.rates.end()));
    if (v.bare && v.bare != &v) {
      std::vector<double> ratios;
      for (size_t r = 0; r < v.rates.size(); ++r) ratios.push_back(v.rates[r] / v.bare->rates[r]);
      std::printf(" %11.3f   %.3f / %.3f / %.3f", med / median(v.bare->rates),
                  *std::min_element(ratios.begin(), ratios.end()), median(ratios),
                  *std::max_element(ratios.begin(), ratios.end()));
    }
    std::printf("\n");
  }
  kqbench::print_load(loads);
  std::fflush(stdout);
  server.stop();
  std::_Exit(0);  // the SDK's channel threads are not joined
}
