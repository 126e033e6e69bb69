// The backtest replay cache reader: a file in ./kqcache/ is read back by a
// later backtest, and whatever wrote or damaged it, the reader must either
// refuse it (the run then loads from the service) or replay it without a
// fault. The file is checked, then replayed to registered callbacks with a
// subscription of each kind (so the next-price map and both converters run)
// and clock events pending (so the replay's times drive the clock).
//
// Input: a flags byte, then either the file's bytes as they are (bit 0 set)
// or records that the target completes into a well-formed file (cut to
// whole 604-byte records, the trailer added), so that mutations reach the
// replay instead of the trailer check. Bit 1 chooses the match mode.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "backtest/clock.h"
#include "backtest/engine.h"
#include "backtest/replay_cache.h"
#include "backtest/replay_record.h"
#include "backtest/run.h"
#include "core/config.h"
#include "core/errors.h"
#include "fuzz_support.h"
#include "kqcsdk.h"
#include "live/subscribe_manage.h"
#include "runtime/backtest_mode.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void ignore_event(const char*, const void*, int) {}

std::string g_dir;
std::string g_path;
std::string g_symbol_list;

void remove_dir() {
  ::unlink(g_path.c_str());
  ::rmdir(g_dir.c_str());
}

void put_le_int32(std::string& out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kqfuzz::quiet_logger();
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kq-replay-fuzz-XXXXXX";
  check(::mkdtemp(&templ[0]) != nullptr);
  g_dir = templ;
  g_path = g_dir + "/cache";
  std::atexit(remove_dir);
  kq::set_backtest_cache_check(1);
  kq::g_subscribe_manage.subscribe("SHSE.600000", "tick");
  kq::g_subscribe_manage.subscribe("SZSE.000001", "60s");
  kq::g_subscribe_manage.subscribe("SHFE.rb2405", "1d");
  g_symbol_list = kq::g_subscribe_manage.get_pb_symbol_string();
  kqi_set_event_callback(&ignore_event);
  kqi_set_event_callback_pb(&ignore_event);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!(flags & 1)) {
    file.resize(file.size() / kq::kFileRecordSize * kq::kFileRecordSize);
    put_le_int32(file, kq::kTrailerMagic1);
    put_le_int32(file, kq::kTrailerMagic2);
    put_le_int32(file, 0);
    put_le_int32(file, 0);
  }
  {
    std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    check(out.good());
  }

  kq::get_config()->match_mode = (flags & 2) ? 1 : 0;
  // A run of its own for every input.
  kq::BacktestRun run(kq::backtest_engine());
  run.cache_path = g_path;
  run.symbol_list = g_symbol_list;
  kq::backtest_engine().set_clock(0);
  // Due at the first record of 2024 and later: an end of day (without a
  // strategy id it asks no service) and a schedule on a day that is no
  // trading day.
  run.events.push_back({kq::BacktestEvent::kEndOfDay, 1704067200, "", ""});
  run.events.push_back({kq::BacktestEvent::kSchedule, 1704153600, "1d", "09:31:00"});

  // A refused file is never replayed.
  if (kq::is_in_cache(run)) {
    kq::play_file(run);
  } else {
    check(kq::play_file(run) == kq::ERR_BACKTEST_READ_CACHE);
  }
  return 0;
}
