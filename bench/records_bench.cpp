// Converting a 100,000-tick reply (ten quote levels, order queues on both
// sides) into Tick records, beside the protobuf parse of the same bytes: the
// conversion should cost no more than the parse that precedes it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data.pb.h"
#include "records/converters.h"

namespace {

constexpr int kTicks = 100000;

const std::string& reply_bytes() {
  static const std::string bytes = [] {
    data::api::Ticks ticks;
    for (int n = 0; n < kTicks; ++n) {
      data::api::Tick* t = ticks.add_data();
      t->set_symbol(n % 2 ? "SHSE.600000" : "SZSE.000001");
      t->set_open(10.5f);
      t->set_high(11.f);
      t->set_low(10.f);
      t->set_price(10.75f + 0.01f * (n % 7));
      for (int i = 0; i < 10; ++i) {
        data::api::Quote* q = t->add_quotes();
        q->set_bid_p(10.74f - 0.01f * i);
        q->set_bid_v(100 * (i + 1) + n % 13);
        q->set_ask_p(10.76f + 0.01f * i);
        q->set_ask_v(200 * (i + 1) + n % 17);
        q->mutable_bid_q()->set_total_orders(30);
        q->mutable_ask_q()->set_total_orders(40);
        for (int k = 0; k < 8; ++k) {
          q->mutable_bid_q()->add_queue_volumes(100 + k);
          q->mutable_ask_q()->add_queue_volumes(200 + k);
        }
      }
      t->set_cum_volume(1000000 + n);
      t->set_cum_amount(1.0e7 + n);
      t->set_last_volume(100);
      t->set_last_amount(1075.0);
      t->mutable_created_at()->set_seconds(1700000000 + n / 2);
      t->mutable_created_at()->set_nanos((n % 2) * 500000000);
    }
    return ticks.SerializeAsString();
  }();
  return bytes;
}

void BM_ParseTicks(benchmark::State& state) {
  const std::string& bytes = reply_bytes();
  for (auto _ : state) {
    data::api::Ticks ticks;
    bool ok = ticks.ParseFromString(bytes);
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * kTicks);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseTicks)->Unit(benchmark::kMillisecond);

// Conversion alone: the parsed reply is made once; each iteration converts
// every tick into a fresh record array and releases the queue blocks, as a
// DataArray<Tick> producer and its release() do.
void BM_ConvertTicks(benchmark::State& state) {
  data::api::Ticks ticks;
  ticks.ParseFromString(reply_bytes());
  for (auto _ : state) {
    std::vector<Tick> out(static_cast<size_t>(ticks.data_size()));
    for (int i = 0; i < ticks.data_size(); ++i) {
      if (kq::copy_msg_to_tick(ticks.data(i), out[static_cast<size_t>(i)]) != 0) {
        state.SkipWithError("conversion failed");
        break;
      }
    }
    benchmark::DoNotOptimize(out.data());
    kq::free_order_queue_in_ticks(out.data(), static_cast<int>(out.size()));
  }
  state.SetItemsProcessed(state.iterations() * kTicks);
}
BENCHMARK(BM_ConvertTicks)->Unit(benchmark::kMillisecond);

}  // namespace

// KQ_BENCH_WARM_HEAP=1 keeps freed memory in the process (no trim, no mmap
// for large blocks), as in a strategy that has run a while. Without it every
// iteration pays first-touch page faults for the ~416 MB of order-queue
// blocks (fixed 50-volume records: 20 per tick), which dominate the cost.
int main(int argc, char** argv) {
  if (const char* warm = std::getenv("KQ_BENCH_WARM_HEAP"); warm && *warm == '1') {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
