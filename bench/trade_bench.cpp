// Order placement round trips against a loopback trading service that
// echoes the orders, one order per call and batches of 100. Each SDK form is
// set beside a bare gRPC call of the same completed request, on the same
// channel, with the same deadline, wait-for-ready and request headers (the
// headers the SDK sent, as the service saw them), that hands back the same
// form of reply:
//   bare bytes      the request encoded per call from a completed message,
//                   sent as bytes, the reply copied out as the bytes the
//                   service sent (no check): the baseline of
//   kqi_place_order_pb  given the caller's encoded Orders (no ids, no
//                   properties): decodes, completes and encodes them, and
//                   returns the reply's bytes after a check that they parse;
//   bare message    a generated stub call of the completed message (the stub
//                   encodes it per call), the reply parsed into a message on
//                   the heap: the baseline of
//   _place_order    the message form the C++ API places through: completes
//                   the caller's Orders in place, encodes it, parses the
//                   reply into the caller's message (on the heap here);
//   bare arena      the bare message call with its reply parsed onto an
//                   arena whose first block is kept from call to call: the
//                   baseline of
//   kqi_place_order the record form: Order records converted, completed and
//                   encoded, the reply parsed onto such an arena and
//                   converted into records.
// Goal for the batches: each SDK form at least 0.9 of its baseline's rate.
//
// The variants run interleaved: every round runs each variant for about
// --round-ms (the number of calls fixed once, from a timed warm-up, so every
// round of a variant does the same work), in ten slices where each variant
// makes a tenth of its calls in turn, the order rotating from slice to
// slice; so each variant takes every place in the order equally often and
// drift of the machine falls on all of them alike. Each reports orders per
// second as min / median / max over the rounds, its median against its
// baseline's median, and min / median / max over the rounds of its rate
// against the baseline's rate in the same round (the figure least moved by
// a busy machine); the priority and load at the start, and the one-minute
// load average read after every round.
//
//   bench_trade [--rounds N] [--round-ms N] [--only TEXT]
//
// --only keeps the variants whose name contains TEXT (for a profiler); a
// variant whose baseline was left out prints no ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <google/protobuf/arena.h>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bare_bytes.h"
#include "bench_load.h"
#include "core/call_policy.h"
#include "core/config.h"
#include "fake_server.h"
#include "kqcsdk.h"
#include "records/converters.h"
#include "rpc/call.h"
#include "runtime/runtime_state.h"
#include "trade.service.grpc.pb.h"
#include "trade/order_properties.h"
#include "trade/orders.h"

namespace {

using TradeService = trade::api::TradeService;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Answers PlaceOrders with the request's own bytes: the server's share of
// the round trip stays as small as it can be. On demand it keeps the
// request headers of the next call.
class EchoTrade : public TradeService::WithRawCallbackMethod_PlaceOrders<TradeService::Service> {
 public:
  grpc::ServerUnaryReactor* PlaceOrders(grpc::CallbackServerContext* ctx, const grpc::ByteBuffer* request,
                                        grpc::ByteBuffer* reply) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (keep_) {
        keep_ = false;
        kept_.clear();
        for (const auto& h : ctx->client_metadata())
          kept_.emplace_back(std::string(h.first.data(), h.first.size()),
                             std::string(h.second.data(), h.second.size()));
      }
    }
    *reply = *request;
    auto* r = ctx->DefaultReactor();
    r->Finish(grpc::Status::OK);
    return r;
  }
  // The headers the service saw on the call that `call` makes.
  Headers headers_of(const std::function<bool()>& call) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      keep_ = true;
    }
    if (!call()) return {};
    std::lock_guard<std::mutex> hold(lock_);
    return kept_;
  }

 private:
  std::mutex lock_;
  bool keep_ = false;
  Headers kept_;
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

// What leaves on the wire after the SDK completed it, for the bare calls.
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

// A message encoded as gRPC encodes one: sizes, then the bytes into one slice.
grpc::ByteBuffer encode(const core::api::Orders& orders) {
  grpc::Slice slice(orders.ByteSizeLong());
  orders.SerializeWithCachedSizesToArray(const_cast<uint8_t*>(slice.begin()));
  return grpc::ByteBuffer(&slice, 1);
}

// The headers of `with` whose names `without` lacks: those a call added,
// not those every call carries (user agent, encodings, the timeout).
Headers added(const Headers& with, const Headers& without) {
  Headers out;
  for (const auto& h : with)
    if (std::none_of(without.begin(), without.end(), [&](const auto& w) { return w.first == h.first; }))
      out.push_back(h);
  return out;
}

struct Variant {
  std::string name;
  int orders_per_call;
  std::string baseline;  // the bare variant it is set against; empty for a bare one
  std::function<bool()> call;
  std::vector<double> rates;  // orders per second, one per round
  const Variant* bare = nullptr;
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
  kqbench::print_conditions("bench_trade");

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
  kqi_set_mode(1);
  kqi_set_account_id("bench-account");
  kqi_set_mfp("cpu=bench|mac=00-00-00-00-00-00");

  // The bare calls use the SDK's own trading channel and send the headers
  // the SDK sends, learned from the service: what an SDK call carries beyond
  // a call that sets none.
  std::shared_ptr<grpc::Channel> channel = kq::Rpc<TradeService>::channel();
  auto stub = TradeService::NewStub(channel);
  Headers headers;
  auto bare_context = [&headers](grpc::ClientContext& ctx) {
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(kq::kCallDeadlineSeconds));
    ctx.set_wait_for_ready(true);
    for (const auto& h : headers) ctx.AddMetadata(h.first, h.second);
  };
  auto bare_message = [&](const core::api::Orders& request) {
    grpc::ClientContext ctx;
    bare_context(ctx);
    core::api::Orders reply;
    return stub->PlaceOrders(&ctx, request, &reply).ok() && reply.data_size() == request.data_size();
  };
  // The same with the reply on an arena whose first block is kept from
  // call to call, as the record form parses its reply.
  std::vector<char> kept_block(4 << 20);
  auto bare_arena = [&](const core::api::Orders& request) {
    grpc::ClientContext ctx;
    bare_context(ctx);
    google::protobuf::ArenaOptions options;
    options.initial_block = kept_block.data();
    options.initial_block_size = kept_block.size();
    google::protobuf::Arena arena(options);
    auto* reply = google::protobuf::Arena::CreateMessage<core::api::Orders>(&arena);
    return stub->PlaceOrders(&ctx, request, reply).ok() && reply->data_size() == request.data_size();
  };
  kqbench::BareBytes bare_bytes(channel, TradeService::service_full_name(), "PlaceOrders", bare_context);
  auto bare_bytes_call = [&](const core::api::Orders& request) {
    return bare_bytes.call(encode(request)) == static_cast<size_t>(request.GetCachedSize());
  };
  auto pb_call = [](const std::string& bytes) {
    void* reply = nullptr;
    int len = 0;
    return kqi_place_order_pb(bytes.data(), static_cast<int>(bytes.size()), &reply, &len) == 0 && len > 0;
  };
  // The caller's Orders is completed in place: from the second call on its
  // orders carry the account id the single-account default gave them, and
  // the rest of the completion runs as on a fresh request.
  auto message_call = [](core::api::Orders& request) {
    core::api::Orders result;
    return kq::_place_order(request, result) == 0 && result.data_size() == request.data_size();
  };
  auto record_call = [](std::vector<Order>& records) {
    Order* rows = nullptr;
    int count = 0;
    return kqi_place_order(records.data(), static_cast<int>(records.size()), 0, &rows, &count) == 0 &&
           count == static_cast<int>(records.size());
  };

  const core::api::Orders sdk_probe = caller_orders(1);
  const Headers sdk_headers = echo.headers_of([&] { return pb_call(sdk_probe.SerializeAsString()); });
  const Headers plain_headers = echo.headers_of([&] { return bare_message(completed_orders(1)); });
  headers = added(sdk_headers, plain_headers);
  if (sdk_headers.empty() || headers.empty()) {
    std::fprintf(stderr, "the SDK's request headers could not be learned: %s\n", kqi_get_ext_errormsg());
    return 1;
  }
  std::printf("request headers of every call:");
  for (const auto& h : headers) std::printf(" %s", h.first.c_str());
  std::printf("\n");

  std::vector<Variant> variants;
  for (int n : {1, 100}) {
    const std::string size = n == 1 ? ", 1 order" : ", 100 orders";
    auto completed = std::make_shared<core::api::Orders>(completed_orders(n));
    auto caller = std::make_shared<core::api::Orders>(caller_orders(n));
    auto caller_bytes = std::make_shared<std::string>(caller->SerializeAsString());
    auto records = std::make_shared<std::vector<Order>>(n);
    for (int i = 0; i < n; ++i) kq::copy_msg_to_order(sample_order(i), (*records)[i]);
    variants.push_back({"bare bytes" + size, n, "", [=] { return bare_bytes_call(*completed); }, {}});
    variants.push_back(
        {"kqi_place_order_pb" + size, n, "bare bytes" + size, [=] { return pb_call(*caller_bytes); }, {}});
    variants.push_back({"bare message" + size, n, "", [=] { return bare_message(*completed); }, {}});
    variants.push_back({"_place_order" + size, n, "bare message" + size, [=] { return message_call(*caller); }, {}});
    variants.push_back({"bare arena" + size, n, "", [=] { return bare_arena(*completed); }, {}});
    variants.push_back({"kqi_place_order" + size, n, "bare arena" + size, [=] { return record_call(*records); }, {}});
  }

  if (!only.empty())
    variants.erase(std::remove_if(variants.begin(), variants.end(),
                                  [&](const Variant& v) { return v.name.find(only) == std::string::npos; }),
                   variants.end());
  for (auto& v : variants)
    for (const auto& b : variants)
      if (b.name == v.baseline) v.bare = &b;
  // Warm-up (channel, stubs, return buffer, caches), timed to size the rounds.
  for (auto& v : variants) {
    const int warm = v.orders_per_call == 1 ? 400 : 40;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < warm; ++i)
      if (!v.call()) {
        std::fprintf(stderr, "%s failed: %s\n", v.name.c_str(), kqi_get_ext_errormsg());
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
            std::fprintf(stderr, "%s failed in round %d\n", v.name.c_str(), r);
            return 1;
          }
        spent[at] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
    }
    for (size_t k = 0; k < n; ++k)
      variants[k].rates.push_back(static_cast<double>(variants[k].calls) * variants[k].orders_per_call / spent[k]);
    loads.push_back(kqbench::load_1min());
  }

  std::printf("order placement, loopback echo service, %d interleaved rounds of about %d ms per variant, order "
              "rotating\n",
              rounds, round_ms);
  std::printf("%-34s %7s %10s %10s %10s %12s   %s\n", "variant (orders/s)", "calls", "min", "median", "max",
              "median/bare", "per-round/bare min / median / max");
  for (auto& v : variants) {
    const double med = median(v.rates);
    std::printf("%-34s %7d %10.0f %10.0f %10.0f", v.name.c_str(), v.calls,
                *std::min_element(v.rates.begin(), v.rates.end()), med,
                *std::max_element(v.rates.begin(), v.rates.end()));
    if (v.bare) {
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
