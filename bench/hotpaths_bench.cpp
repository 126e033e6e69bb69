// Per-message hot paths of the runtime, each beside the bare work any
// consumer of the same bytes would do (the protobuf or JSON parse, a copy):
//   receive/*          the MQTT receive thread's work for one tick (topic
//                      routing, queueing, the latest-tick cache);
//   bus_receive/*      the bus library thread's work for one 128-byte
//                      message (the event written into a block and queued,
//                      against a copy of the body);
//   dispatch/<event>/* the C-struct dispatch of one queued event of each
//                      type with a record form (parse, convert, callback,
//                      release) to an empty C callback;
//   control/*          a JSON control message of a live-data server;
//   tick_cache/*       storing a tick in the latest-tick cache, and reading
//                      it back through the cache right after (kqi_current
//                      and kqi_last_tick's memory);
//   entry/*            what every kqi_ function adds to its work (the C
//                      entry: the calling thread's message, the exception
//                      guard, thread cancellation held off): kqi_strerror
//                      against the text lookup it wraps;
//   poll/*             one queued event taken and delivered to an empty C
//                      callback through kqi_poll, against the same queue
//                      and delivery called directly.
// Interleaved: every benchmark runs REPETITIONS times in random order
// (Google Benchmark's random interleaving), and the summary gives min /
// median / max over the repetitions of each time and of the per-repetition
// ratio sdk / bare.
//
//   bench_hotpaths [--benchmark_repetitions=N] [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <MQTTClient.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bus/bus_internal.h"
#include "core/errors.h"
#include "data.pb.h"
#include "kqcsdk.h"
#include "live/mqtt_routing.h"
#include "live/tick_cache.h"
#include "market_data_gen.h"
#include "paired_runs.h"
#include "runtime/events.h"
#include "runtime/live_queue.h"

namespace {

void empty_callback(const char*, const void*, int) {}

data::api::Tick five_level_tick() {
  data::api::Tick t = kqfake::gen_ticks(7, 1, 5).data(0);
  t.set_symbol("SHSE.600000");
  return t;
}

const std::string& tick_bytes() {
  static const std::string bytes = five_level_tick().SerializeAsString();
  return bytes;
}

void drain_queue() {
  kq::CLiveMessage m;
  while (kq::get_message_queue()->size() > 0 && kq::get_message_queue()->pop_front(m) == 0)
    kq::FreeBuffer(m.data, m.len);
}

// ---------------------------------------------------------------- receive

void BM_ReceiveBare(benchmark::State& state) {
  const std::string& bytes = tick_bytes();
  for (auto _ : state) {
    data::api::Tick tick;
    benchmark::DoNotOptimize(tick.ParseFromString(bytes));
  }
}

void BM_ReceiveSdk(benchmark::State& state) {
  std::string bytes = tick_bytes();
  MQTTClient_message m = MQTTClient_message_initializer;
  m.payload = bytes.data();
  m.payloadlen = static_cast<int>(bytes.size());
  int64_t n = 0;
  for (auto _ : state) {
    kq::route_mqtt_message(nullptr, "pb/data.api.Tick/SHSE/600000", &m);
    if (++n % 4096 == 0) {
      state.PauseTiming();
      drain_queue();
      state.ResumeTiming();
    }
  }
  drain_queue();
}

// The bus library thread's work for one 128-byte message: the SDK writes
// the event's bytes into a block and queues it; the bare consumer copies the
// body into a buffer of its own.
constexpr char kBusSubject[] = "bench.sdk";

void BM_BusReceiveBare(benchmark::State& state) {
  const std::string body(128, 'b');
  std::vector<char> copy(body.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), body.data(), body.size());
    benchmark::ClobberMemory();
  }
}

void BM_BusReceiveSdk(benchmark::State& state) {
  const std::string body(128, 'b');
  int64_t n = 0;
  for (auto _ : state) {
    kq::MessageBlock* b = kq::encode_bus_message(kBusSubject, body.data(), static_cast<int>(body.size()));
    kq::get_message_queue()->post_block(b, false);
    if (++n % 4096 == 0) {
      state.PauseTiming();
      drain_queue();
      state.ResumeTiming();
    }
  }
  drain_queue();
}

// ---------------------------------------------------------------- dispatch

// The message type of each event with a record form.
const std::map<std::string, std::string>& record_events() {
  static const std::map<std::string, std::string> m = {
      {"data.api.Tick", "data.api.Tick"},
      {"data.api.Bar", "data.api.Bar"},
      {"data.api.L2Transaction", "data.api.L2Transaction"},
      {"data.api.L2OrderQueue", "data.api.L2OrderQueue"},
      {"data.api.L2Order", "data.api.L2Order"},
      {"core.api.Order", "core.api.Order"},
      {"core.api.AlgoOrder", "core.api.AlgoOrder"},
      {"core.api.ExecRpt", "core.api.ExecRpt"},
      {"core.api.Position", "core.api.Position"},
      {"core.api.Cash", "core.api.Cash"},
      {"core.api.AccountStatus", "core.api.AccountStatus"},
      {"runtime-config", "rtconf.api.Parameters"},
      {"core.api.Indicator", "performance.api.Indicator"},
  };
  return m;
}

std::unique_ptr<google::protobuf::Message> new_message(const std::string& type) {
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(type);
  if (!d) return nullptr;
  return std::unique_ptr<google::protobuf::Message>(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

std::string event_payload(const std::string& event) {
  if (event == "data.api.Tick") return tick_bytes();
  auto msg = new_message(record_events().at(event));
  kqfake::fill_generated(msg.get(), 11, 3);
  return msg->SerializeAsString();
}

void BM_DispatchBare(benchmark::State& state, std::string event) {
  const std::string bytes = event_payload(event);
  auto msg = new_message(record_events().at(event));
  for (auto _ : state) {
    std::unique_ptr<google::protobuf::Message> fresh(msg->New());
    benchmark::DoNotOptimize(fresh->ParseFromString(bytes));
  }
}

void BM_DispatchSdk(benchmark::State& state, std::string event) {
  const std::string bytes = event_payload(event);
  kqi_set_event_callback(&empty_callback);
  for (auto _ : state) kq::deliver_event(event.c_str(), bytes.data(), static_cast<int>(bytes.size()));
}

// ---------------------------------------------------------------- control

const std::string kControl = R"({"message_type":2,"text":"server maintenance at 17:00","id":"c-1"})";

void BM_ControlBare(benchmark::State& state) {
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(kControl.c_str(), kControl.size());
    benchmark::DoNotOptimize(doc.IsObject());
  }
}

void BM_ControlSdk(benchmark::State& state) {
  for (auto _ : state) kq::handle_ctl_message(nullptr, kControl.data(), static_cast<int>(kControl.size()));
}

// ---------------------------------------------------------------- tick cache

void BM_TickCacheStoreBare(benchmark::State& state) {
  const std::string& bytes = tick_bytes();
  std::map<std::string, data::api::Tick> latest;
  for (auto _ : state) {
    data::api::Tick tick;
    tick.ParseFromString(bytes);
    latest[tick.symbol()] = std::move(tick);
  }
}

void BM_TickCacheStoreSdk(benchmark::State& state) {
  const std::string& bytes = tick_bytes();
  kq::CContext cache;
  for (auto _ : state) benchmark::DoNotOptimize(cache.post_tick(bytes.data(), static_cast<int>(bytes.size())));
}

void BM_TickCacheReadBare(benchmark::State& state) {
  const std::string& bytes = tick_bytes();
  std::map<std::string, data::api::Tick> latest;
  for (auto _ : state) {
    data::api::Tick tick;
    tick.ParseFromString(bytes);
    latest[tick.symbol()] = std::move(tick);
    data::api::Ticks out;
    *out.add_data() = latest.find("SHSE.600000")->second;
    benchmark::DoNotOptimize(out.data_size());
  }
}

void BM_TickCacheReadSdk(benchmark::State& state) {
  const std::string& bytes = tick_bytes();
  kq::CContext cache;
  for (auto _ : state) {
    cache.post_tick(bytes.data(), static_cast<int>(bytes.size()));
    data::api::Ticks out;
    cache.get_ticks("SHSE.600000", out, false);
    benchmark::DoNotOptimize(out.data_size());
  }
}

// ---------------------------------------------------------------- entry

void BM_EntryBare(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kq::error_text(1022));
}

void BM_EntrySdk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kqi_strerror(1022));
}

// One small event queued then taken; both sides queue it the same way.
constexpr char kPolledEvent[] = "customized_message";
const char kPolledBody[] = "{\"subject\":\"s\",\"body\":\"b\"}";

void BM_PollBare(benchmark::State& state) {
  kqi_set_event_callback(&empty_callback);
  kq::CLiveMessage m;
  for (auto _ : state) {
    kq::post_back_single_live_message(kPolledEvent, kPolledBody, sizeof kPolledBody - 1);
    kq::get_message_queue()->pop_front(m);
    kq::deliver_event(m.name, m.data, m.len);
    kq::FreeBuffer(m.data, m.len);
  }
}

void BM_PollSdk(benchmark::State& state) {
  kqi_set_event_callback(&empty_callback);
  for (auto _ : state) {
    kq::post_back_single_live_message(kPolledEvent, kPolledBody, sizeof kPolledBody - 1);
    benchmark::DoNotOptimize(kqi_poll());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("receive/bare", BM_ReceiveBare);
  benchmark::RegisterBenchmark("receive/sdk", BM_ReceiveSdk);
  benchmark::RegisterBenchmark("bus_receive/bare", BM_BusReceiveBare);
  benchmark::RegisterBenchmark("bus_receive/sdk", BM_BusReceiveSdk);
  for (const auto& [event, type] : record_events()) {
    benchmark::RegisterBenchmark(("dispatch/" + event + "/bare").c_str(), BM_DispatchBare, event);
    benchmark::RegisterBenchmark(("dispatch/" + event + "/sdk").c_str(), BM_DispatchSdk, event);
  }
  benchmark::RegisterBenchmark("control/bare", BM_ControlBare);
  benchmark::RegisterBenchmark("control/sdk", BM_ControlSdk);
  benchmark::RegisterBenchmark("tick_cache_store/bare", BM_TickCacheStoreBare);
  benchmark::RegisterBenchmark("tick_cache_store/sdk", BM_TickCacheStoreSdk);
  benchmark::RegisterBenchmark("tick_cache_read/bare", BM_TickCacheReadBare);
  benchmark::RegisterBenchmark("tick_cache_read/sdk", BM_TickCacheReadSdk);
  benchmark::RegisterBenchmark("entry/bare", BM_EntryBare);
  benchmark::RegisterBenchmark("entry/sdk", BM_EntrySdk);
  benchmark::RegisterBenchmark("poll/bare", BM_PollBare);
  benchmark::RegisterBenchmark("poll/sdk", BM_PollSdk);

  kqbench::run_paired(argc, argv, "bench_hotpaths", "message");
  return 0;
}
