// Generated market and reference data for the fake data services: the same
// seed always gives the same messages, so a test recomputes what a fake
// served instead of storing it.
#pragma once

#include <google/protobuf/message.h>

#include <cstdint>
#include <string>

#include "data.pb.h"

namespace kqfake {

// splitmix64: small, fast and identical on every platform.
class SeedRng {
 public:
  explicit SeedRng(uint64_t seed) : state_(seed) {}
  uint64_t next();
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }

 private:
  uint64_t state_;
};

// A seed that depends on both a base seed and the request bytes, so that a
// reply also proves which request it answers.
uint64_t seed_for(uint64_t base, const std::string& request_bytes);

// `n` ticks of one symbol, one second apart, each with `levels` quote levels
// (the first level with short order queues on both sides).
data::api::Ticks gen_ticks(uint64_t seed, int n, int levels = 5, const std::string& symbol = "SHSE.600000");
// `n` bars of one symbol and frequency, consecutive.
data::api::Bars gen_bars(uint64_t seed, int n, const std::string& frequency = "60s",
                         const std::string& symbol = "SHSE.600000");

// Fills every field of `msg` from the seed (texts are ASCII): a repeated
// field of the top-level message gets `rows` entries, nested ones two;
// nesting stops three levels down.
void fill_generated(google::protobuf::Message* msg, uint64_t seed, int rows = 3);

// What a fake data service answers to `request_bytes` with base seed `seed`:
// gen_ticks / gen_bars for Ticks and Bars, fill_generated for anything else.
void generated_reply(google::protobuf::Message* reply, uint64_t seed, const std::string& request_bytes, int rows);

}  // namespace kqfake

#include "scripted.h"

namespace kqfake {

// A scripted response that answers every request with generated_reply.
template <class Rsp>
Response generated_response(uint64_t seed, int rows) {
  return Response::compute([seed, rows](const std::string& request, std::string* out) {
    Rsp reply;
    generated_reply(&reply, seed, request, rows);
    *out = reply.SerializeAsString();
    return grpc::Status::OK;
  });
}

}  // namespace kqfake
