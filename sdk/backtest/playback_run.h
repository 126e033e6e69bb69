// The backtest run behind kqi_run in run mode 2.
#pragma once

namespace kq {

// The whole backtest on the calling thread; 0 or the code that ended it.
int md_playback_run();

}  // namespace kq
