// The C-struct dispatch: arbitrary bytes as the payload of every event that
// becomes a kqdef.h record (and of one that is passed raw). The converters
// must take whatever parses (strings of any length, repeated fields of any
// size, odd enum values) without writing past a record.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "runtime/events.h"
#include "runtime/runtime_state.h"

namespace {

const char* const kNames[] = {
    "core.api.Cash",       "core.api.Position",     "core.api.Order",   "core.api.AlgoOrder",
    "core.api.ExecRpt",    "data.api.Tick",         "data.api.L2Transaction", "data.api.L2Order",
    "data.api.L2OrderQueue", "data.api.Bar",        "runtime-config",   "core.api.AccountStatus",
    "md-connected",
};

volatile unsigned g_sink;

// Reads the whole record, so a converter that wrote out of bounds shows up
// under the sanitizers.
void touch_record(const char*, const void* data, int size) {
  unsigned sum = 0;
  const auto* p = static_cast<const unsigned char*>(data);
  for (int i = 0; i < size; ++i) sum += p[i];
  g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kqfuzz::quiet_logger();
  kq::g_data_cb.store(&touch_record);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* name = kNames[data[0] % std::size(kNames)];
  std::vector<char> payload(data + 1, data + size);
  kq::handle_c_event(name, payload.empty() ? nullptr : payload.data(), static_cast<int>(payload.size()));
  return 0;
}
