// C entry points of the timers and schedules.
#include <cstring>

#include "core/c_boundary.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/timeutil.h"
#include "kqcsdk.h"
#include "runtime/backtest_mode.h"
#include "runtime/worker.h"

namespace kq {

namespace {

bool valid_time_rule(const char* rule) {
  int f[3];
  if (scan_ints(rule, "::", f, 3) != 3) return false;
  return f[0] >= 0 && f[0] <= 23 && f[1] >= 0 && f[1] <= 59 && f[2] >= 0 && f[2] <= 59;
}

bool valid_date_rule(const char* rule, bool backtest) {
  static const char* const kLive[] = {"1d", "daily"};
  static const char* const kBacktest[] = {"1d", "daily", "1w", "weekly", "1m", "monthly"};
  auto in = [rule](const char* const* first, const char* const* last) {
    for (; first != last; ++first)
      if (std::strcmp(rule, *first) == 0) return true;
    return false;
  };
  if (backtest) return in(std::begin(kBacktest), std::end(kBacktest));
  if (in_live()) return in(std::begin(kLive), std::end(kLive));
  return true;
}

}  // namespace

}  // namespace kq

KQ_API int kqi_schedule(const char* date_rule, const char* time_rule) {
  return KQ_C_ENTRY(ClearMessage, kq::ERR_INVALID_PARAMETER, [&] {
    if (!date_rule || !time_rule) return static_cast<int>(kq::ERR_INVALID_PARAMETER);
    const bool backtest = kq::in_backtest();
    if (!kq::valid_time_rule(time_rule) || !kq::valid_date_rule(date_rule, backtest))
      return static_cast<int>(kq::ERR_INVALID_PARAMETER);
    if (backtest) return kq::backtest_mode().schedule(date_rule, time_rule);
    return kq::g_work.schedule(date_rule, time_rule);
  });
}

KQ_API void kqi_set_timer(int interval) {
  KQ_C_ENTRY(KeepMessage, kq::kNoResult, [&] {
    if (!kq::in_backtest()) kq::g_work.set_timer(interval);
  });
}

KQ_API int kqi_user_timer(int period, int start_delay) {
  return KQ_C_ENTRY(ClearMessage, kq::ERR_INVALID_PARAMETER, [&] {
    if (kq::in_backtest()) return 0;
    return kq::g_work.user_timer(period, start_delay);
  });
}

KQ_API void kqi_user_timer_stop(int timer_id) {
  KQ_C_ENTRY(ClearMessage, kq::kNoResult, [&] {
    if (!kq::in_backtest()) kq::g_work.timer_stop(timer_id);
  });
}
