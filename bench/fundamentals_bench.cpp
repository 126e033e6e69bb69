// One large table query, 100,000 rows of daily indicators from a local fake,
// each SDK form beside a bare gRPC call on a channel with the same settings
// that hands back the same form of reply:
//   bare bytes  the reply copied out as the bytes the service sent, with no
//               check: the baseline of the protobuf-bytes function
//               (kqi_stk_get_daily_basic), which returns those bytes after
//               a check that they parse;
//   bare parse  the reply parsed into a message on the heap: the baseline
//               of the DataSet function (stk_get_daily_basic), which parses
//               it and converts it into a table.
// The four run interleaved, round after round, the order rotating, so that
// a drift of the machine touches all of them alike; each reports
// min/median/max, its median against its baseline's, and min/median/max of
// the per-round ratio; the priority, and the load read after every round.
//
//   bench_fundamentals [rounds]      (default 7, at least 3)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bare_bytes.h"
#include "bench_load.h"
#include "rpc/channels.h"
#include "core/config.h"
#include "fake_server.h"
#include "fund.stk.service.grpc.pb.h"
#include "kqcsdk.h"
#include "kqfundamentals.h"
#include "rpc/services.h"

namespace {

constexpr int kRows = 100000;

using RawBase = data::fund::api::FundStkService::WithRawCallbackMethod_GetDailyBasic<
    data::fund::api::FundStkService::Service>;

// Answers with pre-serialized bytes, so that the server's own work does not
// dilute the ratios.
class PrebuiltDailyBasic : public RawBase {
 public:
  PrebuiltDailyBasic() {
    data::fund::api::GetDailyBasicRsp reply;
    reply.mutable_data()->Reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      auto* r = reply.add_data();
      r->set_symbol(i % 2 ? "SHSE.600000" : "SZSE.000001");
      r->mutable_trade_date()->set_seconds(1262275200LL + 86400LL * (i / 2));
      auto& items = *r->mutable_data();
      items["tclose"] = std::to_string(10 + i % 100) + ".25";
      items["turnrate"] = std::to_string(i % 7) + ".5";
      items["ttl_shr"] = std::to_string(1000000 + i);
      items["circ_shr"] = std::to_string(900000 + i);
      items["is_st"] = i % 50 ? "0" : "1";
    }
    bytes = reply.SerializeAsString();
    grpc::Slice slice(bytes);
    prebuilt_ = grpc::ByteBuffer(&slice, 1);
  }
  grpc::ServerUnaryReactor* GetDailyBasic(grpc::CallbackServerContext* ctx, const grpc::ByteBuffer*,
                                          grpc::ByteBuffer* reply) override {
    *reply = prebuilt_;
    auto* r = ctx->DefaultReactor();
    r->Finish(grpc::Status::OK);
    return r;
  }
  std::string bytes;

 private:
  grpc::ByteBuffer prebuilt_;
};

struct Measured {
  const char* name;
  int baseline;               // index of the bare call it is set against; -1 for a bare one
  std::function<bool()> run;  // one query; false when it failed
  std::vector<double> ms;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = std::max(3, argc > 1 ? std::atoi(argv[1]) : 7);
  kqbench::print_conditions("bench_fundamentals");

  PrebuiltDailyBasic service;
  kqfake::FakeServer server;
  server.add(&service);
  if (!server.start()) {
    std::fprintf(stderr, "cannot start the fake service\n");
    return 1;
  }
  kq::CConfig* cfg = kq::get_config();
  cfg->set_token("bench-token");
  cfg->fund_addr = server.address();
  cfg->addr_query_ok.store(true);
  cfg->query_result = 0;

  auto channel = kq::make_keepalive_channel(server.address(), kq::kDataReceiveBytes, true);
  auto bare = data::fund::api::FundStkService::NewStub(channel);
  auto bare_context = [](grpc::ClientContext& ctx) {
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    ctx.set_wait_for_ready(true);
  };
  kqbench::BareBytes bare_bytes(channel, data::fund::api::FundStkService::service_full_name(), "GetDailyBasic",
                                bare_context);
  data::fund::api::GetDailyBasicReq request;
  request.set_symbol("SHSE.600000");
  request.add_fields("tclose");
  request.set_start_date("2010-01-01");
  request.set_end_date("2024-12-31");
  const std::string request_bytes = request.SerializeAsString();

  std::vector<Measured> all = {
      {"bare gRPC call, reply bytes", -1, [&] { return bare_bytes.call(request) == service.bytes.size(); }, {}},
      {"kqi_stk_get_daily_basic (bytes)", 0,
       [&] {
         void* out = nullptr;
         int length = 0;
         return kqi_stk_get_daily_basic(request_bytes.data(), static_cast<int>(request_bytes.size()), &out,
                                        &length) == 0 &&
                static_cast<size_t>(length) == service.bytes.size();
       },
       {}},
      {"bare gRPC call + parse", -1,
       [&] {
         grpc::ClientContext ctx;
         bare_context(ctx);
         data::fund::api::GetDailyBasicRsp reply;
         return bare->GetDailyBasic(&ctx, request, &reply).ok() && reply.data_size() == kRows;
       },
       {}},
      {"stk_get_daily_basic (DataSet)", 2,
       [&] {
         DataSet* table = stk_get_daily_basic("SHSE.600000", "tclose", "2010-01-01", "2024-12-31");
         int rows = 0;
         const bool ok = table->status() == 0;
         for (; ok && !table->is_end(); table->next()) ++rows;
         table->release();
         return ok && rows == kRows;
       },
       {}},
  };

  // One warm-up round: channels, stubs, the return buffer at its size.
  for (auto& m : all)
    if (!m.run()) {
      std::fprintf(stderr, "%s failed\n", m.name);
      return 1;
    }
  std::vector<double> loads;
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < all.size(); ++k) {
      Measured& m = all[(k + static_cast<size_t>(r)) % all.size()];  // rotate the order every round
      const auto start = std::chrono::steady_clock::now();
      const bool ok = m.run();
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      if (!ok) {
        std::fprintf(stderr, "%s failed\n", m.name);
        return 1;
      }
      m.ms.push_back(took.count());
    }
    loads.push_back(kqbench::load_1min());
  }

  std::printf("%d rows of daily indicators (%zu reply bytes), %d interleaved rounds\n", kRows, service.bytes.size(),
              rounds);
  std::printf("%-34s %9s %9s %9s %8s   %s\n", "", "min ms", "median", "max ms", "x bare", "per round x bare");
  for (const auto& m : all) {
    const double med = median(m.ms);
    std::printf("%-34s %9.2f %9.2f %9.2f", m.name, *std::min_element(m.ms.begin(), m.ms.end()), med,
                *std::max_element(m.ms.begin(), m.ms.end()));
    if (m.baseline >= 0) {
      const Measured& b = all[static_cast<size_t>(m.baseline)];
      std::vector<double> ratios;
      for (size_t r = 0; r < m.ms.size(); ++r) ratios.push_back(m.ms[r] / b.ms[r]);
      std::printf(" %8.2f   %.2f / %.2f / %.2f", med / median(b.ms), *std::min_element(ratios.begin(), ratios.end()),
                  median(ratios), *std::max_element(ratios.begin(), ratios.end()));
    }
    std::printf("\n");
  }
  kqbench::print_load(loads);
  return 0;
}
