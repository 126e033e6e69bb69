/*
 * Deterministic generators for test replies. A splitmix64 stream feeds gen_ticks and gen_bars,
 * which build price walks, and fill_message, which fills any message by reflection.
 * generated_reply derives the stream's seed from a base seed and the request bytes through
 * seed_for, then picks the generator by the reply's dynamic type. Every value comes from one
 * SeedRng in a fixed order, so the same seed and request give identical messages. Any change in
 * the order of draws changes every later value.
 */
#include "market_data_gen.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

namespace kqfake {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

uint64_t SeedRng::next() {
  // Each call advances the state by a fixed odd constant and mixes the result; the arithmetic
  // wraps modulo 2^64, so the same seed repeats the same stream exactly.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

uint64_t seed_for(uint64_t base, const std::string& request_bytes) {
  // Starts from the FNV-1a offset basis mixed with base, then folds in each request byte, so
  // changing the base or any request byte changes the seed.
  uint64_t h = 1469598103934665603ULL ^ base;  // FNV-1a
  for (unsigned char c : request_bytes) h = (h ^ c) * 1099511628211ULL;
  return h;
}

data::api::Ticks gen_ticks(uint64_t seed, int n, int levels, const std::string& symbol) {
  SeedRng rng(seed);
  data::api::Ticks out;
  out.mutable_data()->Reserve(n);
  // The starting price lies in [10.00, 19.99], in steps of 0.01.
  float price = 10.0f + static_cast<float>(rng.below(1000)) / 100.0f;
  int64_t cum_volume = 0;
  for (int i = 0; i < n; ++i) {
    data::api::Tick* t = out.add_data();
    t->set_symbol(symbol);
    // below(5) - 2 is in -2..2, so each tick moves the price by at most 0.02 either way.
    price += (static_cast<int>(rng.below(5)) - 2) * 0.01f;
    t->set_price(price);
    t->set_open(10.0f);
    t->set_high(price + 0.5f);
    t->set_low(price - 0.5f);
    // The last volume is a multiple of 100 from 100 to 5000; cumulative volume and amount build up
    // over the ticks.
    const int last = 100 * static_cast<int>(1 + rng.below(50));
    cum_volume += last;
    t->set_last_volume(last);
    t->set_last_amount(last * static_cast<double>(price));
    t->set_cum_volume(cum_volume);
    t->set_cum_amount(static_cast<double>(cum_volume) * price);
    t->set_trade_type(static_cast<int32_t>(rng.below(3)));
    // Ticks are one second apart from a fixed start second, each with a random whole-millisecond
    // part.
    t->mutable_created_at()->set_seconds(1700000000 + i);
    t->mutable_created_at()->set_nanos(static_cast<int32_t>(rng.below(1000)) * 1000000);
    for (int l = 0; l < levels; ++l) {
      data::api::Quote* q = t->add_quotes();
      // Level l sits (l+1) cents from the price on each side; for example, level 0 is at price
      // ±0.01 and level 4 at ±0.05.
      q->set_bid_p(price - 0.01f * (l + 1));
      q->set_ask_p(price + 0.01f * (l + 1));
      q->set_bid_v(100 * (1 + rng.below(100)));
      q->set_ask_v(100 * (1 + rng.below(100)));
      // Only the first level has order queues: bid entries 100, 200, 300 and ask entries 200, 400.
      // None of these draw from rng, so they do not shift the stream.
      if (l == 0) {
        q->mutable_bid_q()->set_total_orders(3);
        for (int k = 0; k < 3; ++k) q->mutable_bid_q()->add_queue_volumes(100 * (k + 1));
        q->mutable_ask_q()->set_total_orders(2);
        for (int k = 0; k < 2; ++k) q->mutable_ask_q()->add_queue_volumes(200 * (k + 1));
      }
    }
  }
  return out;
}

data::api::Bars gen_bars(uint64_t seed, int n, const std::string& frequency, const std::string& symbol) {
  SeedRng rng(seed);
  data::api::Bars out;
  out.mutable_data()->Reserve(n);
  float close = 10.0f + static_cast<float>(rng.below(1000)) / 100.0f;
  for (int i = 0; i < n; ++i) {
    data::api::Bar* b = out.add_data();
    b->set_symbol(symbol);
    b->set_frequency(frequency);
    const float open = close;
    // below(21) - 10 is in -10..10, a move of up to 0.10 per bar; each bar opens at the previous
    // close.
    close += (static_cast<int>(rng.below(21)) - 10) * 0.01f;
    b->set_open(open);
    b->set_close(close);
    b->set_high(std::max(open, close) + 0.02f);
    b->set_low(std::min(open, close) - 0.02f);
    b->set_pre_close(open);
    b->set_volume(100 * static_cast<int64_t>(1 + rng.below(10000)));
    b->set_amount(static_cast<double>(b->volume()) * close);
    // Bars cover consecutive 60-second windows whatever `frequency` says: bar i spans start+60i to
    // start+60i+60.
    b->mutable_bob()->set_seconds(1700000000 + 60LL * i);
    b->mutable_eob()->set_seconds(1700000060 + 60LL * i);
  }
  return out;
}

namespace {

std::string gen_text(SeedRng& rng) { return "t" + std::to_string(rng.below(100000)); }

void fill_field(Message* msg, const FieldDescriptor* f, SeedRng& rng, int rows, int depth);

void fill_message(Message* msg, SeedRng& rng, int rows, int depth) {
  const Descriptor* d = msg->GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) fill_field(msg, d->field(i), rng, rows, depth);
}

void fill_field(Message* msg, const FieldDescriptor* f, SeedRng& rng, int rows, int depth) {
  const Reflection* r = msg->GetReflection();
  // Message fields at depth 3 or more are left unset, which ends recursion on self-referencing
  // types; scalar fields are still filled at that depth.
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && depth >= 3) return;
  // Top-level repeated fields get `rows` entries, deeper ones two, and singular fields one; for
  // example, rows 3 gives three entries in a top-level list, and each nested list in them gets
  // two.
  const int count = f->is_repeated() ? (depth == 0 ? rows : 2) : 1;
  for (int i = 0; i < count; ++i) {
    const bool rep = f->is_repeated();
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: {
        int32_t v = static_cast<int32_t>(rng.below(1000000));
        rep ? r->AddInt32(msg, f, v) : r->SetInt32(msg, f, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_INT64: {
        int64_t v = 1600000000 + static_cast<int64_t>(rng.below(100000000));
        rep ? r->AddInt64(msg, f, v) : r->SetInt64(msg, f, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_UINT32: {
        uint32_t v = rng.below(1000000);
        rep ? r->AddUInt32(msg, f, v) : r->SetUInt32(msg, f, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_UINT64: {
        uint64_t v = rng.below(1000000000);
        rep ? r->AddUInt64(msg, f, v) : r->SetUInt64(msg, f, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_DOUBLE: {
        double v = rng.below(1000000) / 100.0;
        rep ? r->AddDouble(msg, f, v) : r->SetDouble(msg, f, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_FLOAT: {
        float v = static_cast<float>(rng.below(100000)) / 100.0f;
        rep ? r->AddFloat(msg, f, v) : r->SetFloat(msg, f, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_BOOL: {
        // Booleans draw nothing, so they do not shift the random stream.
        bool v = true;
        rep ? r->AddBool(msg, f, v) : r->SetBool(msg, f, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_ENUM: {
        const auto* e = f->enum_type();
        // Picks one of the enum's declared values by index, so the number is one the enum defines
        // even when its numbers have gaps.
        int v = e->value(static_cast<int>(rng.below(static_cast<uint32_t>(e->value_count()))))->number();
        rep ? r->AddEnumValue(msg, f, v) : r->SetEnumValue(msg, f, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_STRING: {
        std::string v = gen_text(rng);
        rep ? r->AddString(msg, f, v) : r->SetString(msg, f, v);
        break;
      }
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        Message* sub = rep ? r->AddMessage(msg, f) : r->MutableMessage(msg, f);
        // Timestamps are filled by field index (0 for seconds, 1 for nanos), with seconds from
        // 1600000000 upward and nanos below one billion.
        if (f->message_type()->full_name() == "google.protobuf.Timestamp") {
          sub->GetReflection()->SetInt64(sub, sub->GetDescriptor()->field(0),
                                         1600000000 + static_cast<int64_t>(rng.below(100000000)));
          sub->GetReflection()->SetInt32(sub, sub->GetDescriptor()->field(1),
                                         static_cast<int32_t>(rng.below(1000000000)));
        } else {
          // A nested message shares the same rng, so its draws depend on every field filled before
          // it.
          fill_message(sub, rng, rows, depth + 1);
        }
        break;
      }
    }
  }
}

}  // namespace

void fill_generated(Message* msg, uint64_t seed, int rows) {
  SeedRng rng(seed);
  fill_message(msg, rng, rows, 0);
}

void generated_reply(Message* reply, uint64_t seed, const std::string& request_bytes, int rows) {
  const uint64_t s = seed_for(seed, request_bytes);
  // Ticks and Bars get the structured generators with their default levels, frequency and symbol;
  // a message of any other class, dynamic messages included, is filled field by field.
  if (auto* ticks = dynamic_cast<data::api::Ticks*>(reply)) {
    *ticks = gen_ticks(s, rows);
  } else if (auto* bars = dynamic_cast<data::api::Bars*>(reply)) {
    *bars = gen_bars(s, rows);
  } else {
    fill_generated(reply, s, rows);
  }
}

}  // namespace kqfake
