// Converting a 100,000-tick reply (ten quote levels, order queues of eight
// volumes on both sides of every level) into the Tick records of a
// DataArray, beside the protobuf parse of the same bytes: the conversion
// should cost at most half the parse that precedes it.
//
// Steady state, interleaved: each round times ITERATIONS parses, then
// ITERATIONS conversions (or the other way round, alternating by round),
// after one untimed pass of each; a conversion fills the array as a query's
// producer does (records, then each tick's order-queue blocks) and releases
// it. Each round's figure is the median of its iterations; the table ends
// with min / median / max over the rounds.
//
//   bench_records [--rounds N] [--iterations N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data.pb.h"
#include "records/containers.h"
#include "records/converters.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTicks = 100000;

std::string reply_bytes() {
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
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The parse a caller of the bytes form does: a fresh message each time.
double parse_once(const std::string& bytes) {
  const auto t0 = Clock::now();
  {
    data::api::Ticks ticks;
    if (!ticks.ParseFromString(bytes) || ticks.data_size() != kTicks) std::abort();
  }
  return ms_since(t0);
}

// What the producer of a DataArray<Tick> does with a parsed reply, and the
// caller's release().
double convert_once(const data::api::Ticks& ticks) {
  const auto t0 = Clock::now();
  auto* array = new kq::CDataArrayImp<Tick>(0);
  array->allocate(ticks.data_size());
  for (int i = 0; i < ticks.data_size(); ++i)
    if (kq::copy_msg_to_tick(ticks.data(i), array->data_[i]) != 0) std::abort();
  array->hook_ = &kq::free_order_queue_in_ticks;
  DataArray<Tick>* handed_out = array;
  handed_out->release();
  return ms_since(t0);
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void summary(const char* label, const std::vector<double>& v, const char* unit) {
  std::printf("%-26s %10.3f %10.3f %10.3f  %s\n", label, *std::min_element(v.begin(), v.end()), median_of(v),
              *std::max_element(v.begin(), v.end()), unit);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5, iterations = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--iterations") iterations = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string bytes = reply_bytes();
  data::api::Ticks parsed;
  parsed.ParseFromString(bytes);
  parse_once(bytes);
  convert_once(parsed);

  std::vector<double> parse_ms, convert_ms, ratio;
  std::printf("%-6s %12s %12s %8s\n", "round", "parse ms", "convert ms", "ratio");
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> p, c;
    for (int phase = 0; phase < 2; ++phase) {
      const bool parse_phase = (phase == 0) == (r % 2 == 0);
      for (int i = 0; i < iterations; ++i) (parse_phase ? p : c).push_back(parse_phase ? parse_once(bytes) : convert_once(parsed));
    }
    parse_ms.push_back(median_of(p));
    convert_ms.push_back(median_of(c));
    ratio.push_back(convert_ms.back() / parse_ms.back());
    std::printf("%-6d %12.3f %12.3f %8.3f\n", r, parse_ms.back(), convert_ms.back(), ratio.back());
    std::fflush(stdout);
  }
  std::printf("\n%-26s %10s %10s %10s   (%d ticks, %zu reply bytes, %d iterations a round)\n", "over rounds", "min",
              "median", "max", kTicks, bytes.size(), iterations);
  summary("parse", parse_ms, "ms");
  summary("convert into DataArray", convert_ms, "ms");
  summary("convert / parse", ratio, "(goal <= 0.5)");
  return 0;
}
