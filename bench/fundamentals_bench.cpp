// One large table query, 100,000 rows of daily indicators from a local fake:
// the protobuf-bytes function and the DataSet function, beside a bare gRPC
// call that receives and parses the same reply on a channel with the same
// settings. The three run interleaved, round after round, so that a drift of
// the machine touches all of them alike; each reports min/median/max and its
// median against the bare call's.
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

  auto bare = data::fund::api::FundStkService::NewStub(
      kq::make_keepalive_channel(server.address(), kq::kDataReceiveBytes, true));
  data::fund::api::GetDailyBasicReq request;
  request.set_symbol("SHSE.600000");
  request.add_fields("tclose");
  request.set_start_date("2010-01-01");
  request.set_end_date("2024-12-31");
  const std::string request_bytes = request.SerializeAsString();

  std::vector<Measured> all = {
      {"bare gRPC call + parse",
       [&] {
         grpc::ClientContext ctx;
         ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
         ctx.set_wait_for_ready(true);
         data::fund::api::GetDailyBasicRsp reply;
         return bare->GetDailyBasic(&ctx, request, &reply).ok() && reply.data_size() == kRows;
       },
       {}},
      {"kqi_stk_get_daily_basic (bytes)",
       [&] {
         void* out = nullptr;
         int length = 0;
         return kqi_stk_get_daily_basic(request_bytes.data(), static_cast<int>(request_bytes.size()), &out,
                                        &length) == 0 &&
                static_cast<size_t>(length) == service.bytes.size();
       },
       {}},
      {"stk_get_daily_basic (DataSet)",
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
  }

  const double base = median(all[0].ms);
  std::printf("%d rows of daily indicators (%zu reply bytes), %d interleaved rounds\n", kRows, service.bytes.size(),
              rounds);
  std::printf("%-34s %9s %9s %9s %8s\n", "", "min ms", "median", "max ms", "x bare");
  for (const auto& m : all) {
    const double med = median(m.ms);
    std::printf("%-34s %9.2f %9.2f %9.2f %8.2f\n", m.name, *std::min_element(m.ms.begin(), m.ms.end()), med,
                *std::max_element(m.ms.begin(), m.ms.end()), med / base);
  }
  return 0;
}
