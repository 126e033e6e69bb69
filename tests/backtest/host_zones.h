// The host time zones the backtest's calendars must not depend on: China's
// own; UTC, where most servers run; and zones west (UTC-10) and east
// (UTC+14) of China, where the local date differs from China's at other
// hours of the day. A test parameterised by them runs each case in each
// zone and expects the same China-time answer.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

namespace kqtest {

// POSIX forms for the two offsets no city keeps all year (the sign of a
// POSIX offset is west-positive).
inline const char* const kHostZones[] = {"Asia/Shanghai", "UTC", "<-10>10", "<+14>-14"};

inline std::string host_zone_name(const ::testing::TestParamInfo<const char*>& info) {
  const std::string z = info.param;
  if (z == "Asia/Shanghai") return "Shanghai";
  if (z == "UTC") return "UTC";
  return z == "<-10>10" ? "UTCminus10" : "UTCplus14";
}

// Runs the case with the process in the zone of its parameter, and puts the
// zone it found back afterwards.
class InHostZone : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    had_tz_ = tz != nullptr;
    if (tz) old_tz_ = tz;
    setenv("TZ", GetParam(), 1);
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

}  // namespace kqtest
