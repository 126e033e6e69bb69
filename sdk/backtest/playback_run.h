// The backtest run behind kqi_run in run mode 2.
#pragma once

namespace kq {

struct BacktestRun;

// The whole backtest on the calling thread, from the period check to
// Finish; 0 or the code that ended it. The engine frames it (one run at a
// time, service discovery, the next run object afterwards).
int md_playback_run(BacktestRun& run);

}  // namespace kq
