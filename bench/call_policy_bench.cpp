// The call policy's share of a unary round trip, against a local service
// that answers with a prebuilt reply (its own work kept as small as it can
// be), each beside a bare call doing the same work without the policy:
//   round_trip/*  one call: bare, a generated stub call whose context has
//                 the same deadline, wait-for-ready and request headers as
//                 the policy's (built once, up front); sdk, the same call
//                 under call_with_retry (context, headers, stop watch,
//                 status check) and under call_once;
//   headers/*     the context alone: bare, the same headers added from a
//                 prebuilt list; sdk, set_sysinfo reading the configuration
//                 and checking every value.
// Interleaved: every benchmark runs REPETITIONS times in random order
// (Google Benchmark's random interleaving); the summary gives min / median /
// max over the repetitions of each time and of the per-repetition ratio
// sdk / bare, and the load average at the start and the end.
//
//   bench_call_policy [--benchmark_repetitions=N] [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/call_policy.h"
#include "core/config.h"
#include "fake_server.h"
#include "paired_runs.h"
#include "term.service.grpc.pb.h"

namespace {

using TermService = term::api::TermService;

class PrebuiltTerm : public TermService::WithRawCallbackMethod_GetTermInfo<TermService::Service> {
 public:
  PrebuiltTerm() {
    term::api::GetTermInfoRsp rsp;
    rsp.set_orgcode("org");
    rsp.set_term_ver("1.0");
    const std::string bytes = rsp.SerializeAsString();
    grpc::Slice slice(bytes);
    reply_ = grpc::ByteBuffer(&slice, 1);
  }
  grpc::ServerUnaryReactor* GetTermInfo(grpc::CallbackServerContext* ctx, const grpc::ByteBuffer*,
                                        grpc::ByteBuffer* reply) override {
    *reply = reply_;
    auto* r = ctx->DefaultReactor();
    r->Finish(grpc::Status::OK);
    return r;
  }

 private:
  grpc::ByteBuffer reply_;
};

struct Fixture {
  Fixture() {
    server.add(&term);
    if (!server.start()) std::abort();
    stub = TermService::NewStub(grpc::CreateChannel(server.address(), grpc::InsecureChannelCredentials()));
    kq::CConfig* cfg = kq::get_config();
    cfg->set_token("bench-token");
    cfg->apitoken = "bench-apitoken";
    cfg->set_term_info({"org", "1.0", "2.0", "3.0"});
    // What set_sysinfo sends with this configuration (plain token mode).
    headers = {{"authorization", cfg->bearer_token},  {"sdk-version", cfg->sdk_version},
               {"sdk-lang", cfg->sdk_lang},           {"sdk-arch", cfg->sdk_arch},
               {"sdk-os", cfg->sdk_os},               {"grpc-metadata-x-apitoken", cfg->apitoken},
               {"mfp-modid", "api"},                  {"x-orgcode", "org"},
               {"x-ver", "1.0"},                      {"x-serv-ver", "2.0"},
               {"x-ds-proxy-ver", "3.0"}};
  }
  void bare_context(grpc::ClientContext& ctx) const {
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(kq::kCallDeadlineSeconds));
    ctx.set_wait_for_ready(true);
    for (const auto& h : headers) ctx.AddMetadata(h.first, h.second);
  }
  PrebuiltTerm term;
  kqfake::FakeServer server;
  std::unique_ptr<TermService::Stub> stub;
  std::vector<std::pair<std::string, std::string>> headers;
};

Fixture& fixture() {
  static Fixture* f = new Fixture();  // the channel's threads outlive main
  return *f;
}

grpc::Status get_term_info(grpc::ClientContext& ctx) {
  term::api::GetTermInfoReq req;
  term::api::GetTermInfoRsp rsp;
  return fixture().stub->GetTermInfo(&ctx, req, &rsp);
}

void BM_RoundTripBare(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    grpc::ClientContext ctx;
    f.bare_context(ctx);
    if (!get_term_info(ctx).ok()) state.SkipWithError("bare call failed");
  }
}

void BM_RoundTripRetry(benchmark::State& state) {
  fixture();
  for (auto _ : state)
    if (kq::call_with_retry("GetTermInfo", 1013, &get_term_info) != 0) state.SkipWithError("call failed");
}

void BM_RoundTripOnce(benchmark::State& state) {
  fixture();
  for (auto _ : state)
    if (kq::call_once("GetTermInfo", 1013, &get_term_info) != 0) state.SkipWithError("call failed");
}

void BM_HeadersBare(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    grpc::ClientContext ctx;
    f.bare_context(ctx);
    benchmark::DoNotOptimize(&ctx);
  }
}

void BM_HeadersSdk(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    grpc::ClientContext ctx;
    benchmark::DoNotOptimize(kq::set_sysinfo(ctx, false, kq::kCallDeadlineSeconds));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("round_trip/bare", BM_RoundTripBare)->UseRealTime();
  benchmark::RegisterBenchmark("round_trip/sdk_retry", BM_RoundTripRetry)->UseRealTime();
  benchmark::RegisterBenchmark("round_trip/sdk_once", BM_RoundTripOnce)->UseRealTime();
  benchmark::RegisterBenchmark("headers/bare", BM_HeadersBare);
  benchmark::RegisterBenchmark("headers/sdk", BM_HeadersSdk);
  kqbench::run_paired(argc, argv, "bench_call_policy", "call");
  std::fflush(stdout);
  std::_Exit(0);  // the channel's threads are not joined
}
