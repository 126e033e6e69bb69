// A CTP depth record as the front may send it: every byte arbitrary (texts
// need not be terminated, prices may be NaN, huge or the "no value"
// marker). Half the inputs carry the current China date and time, so the
// record is fresh and travels on to serialization and the queue.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "ctp/thost_md_wrap.h"
#include "fuzz_support.h"

namespace {

int g_ticks = 0;
void count_tick(const char*, int32_t) { ++g_ticks; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kqfuzz::quiet_logger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kq::ThostMdWrap* wrap = [] {
    auto* w = new kq::ThostMdWrap();
    w->set_event_handle(&count_tick, nullptr);
    return w;
  }();
  // Input: a flag byte (bit 0: fresh), then the record's bytes (zero-filled
  // when short).
  if (size == 0) return 0;
  CThostFtdcDepthMarketDataField record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(&record, data + 1, std::min(size - 1, sizeof record));
  if (data[0] & 1) {
    const time_t china = time(nullptr) + 8 * 3600;
    struct tm t;
    gmtime_r(&china, &t);
    char day[16], clock[16];
    std::strftime(day, sizeof day, "%Y%m%d", &t);
    std::strftime(clock, sizeof clock, "%H:%M:%S", &t);
    std::memcpy(record.ActionDay, day, sizeof record.ActionDay);
    std::memcpy(record.UpdateTime, clock, sizeof record.UpdateTime);
  }
  wrap->OnRtnDepthMarketData(&record);
  return 0;
}
