// One unary round trip under the call policy against a local fake, beside a
// bare call on the same channel, and set_sysinfo alone.
#include <benchmark/benchmark.h>

#include "core/call_policy.h"
#include "core/config.h"
#include "fake_server.h"
#include "session_fakes.h"

namespace {

struct Fixture {
  Fixture() {
    term::api::GetTermInfoRsp rsp;
    rsp.set_orgcode("org");
    rsp.set_term_ver("1.0");
    term.script.set_default("GetTermInfo", kqfake::Response::ok(rsp));
    server.add(&term);
    server.start();
    stub = term::api::TermService::NewStub(grpc::CreateChannel(server.address(), grpc::InsecureChannelCredentials()));
    kq::get_config()->set_token("bench-token");
    kq::get_config()->set_term_info({"org", "1.0", "2.0", "3.0"});
  }
  kqfake::FakeTerm term;
  kqfake::FakeServer server;
  std::unique_ptr<term::api::TermService::Stub> stub;
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_BareUnaryCall(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    grpc::ClientContext ctx;
    term::api::GetTermInfoReq req;
    term::api::GetTermInfoRsp rsp;
    benchmark::DoNotOptimize(f.stub->GetTermInfo(&ctx, req, &rsp));
  }
}
BENCHMARK(BM_BareUnaryCall)->UseRealTime();

void BM_CallPolicyRoundTrip(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    int rc = kq::call_with_retry("GetTermInfo", 1014, [&](grpc::ClientContext& ctx) {
      term::api::GetTermInfoReq req;
      term::api::GetTermInfoRsp rsp;
      return f.stub->GetTermInfo(&ctx, req, &rsp);
    });
    benchmark::DoNotOptimize(rc);
  }
}
BENCHMARK(BM_CallPolicyRoundTrip)->UseRealTime();

void BM_SetSysinfo(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    grpc::ClientContext ctx;
    kq::set_sysinfo(ctx, true, 60);
    benchmark::DoNotOptimize(&ctx);
  }
}
BENCHMARK(BM_SetSysinfo);

}  // namespace

BENCHMARK_MAIN();
