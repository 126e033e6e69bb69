// The C-struct forms of the history queries, for the C++ API: the reply's
// records in a DataArray that the caller reads and releases (status() is 0,
// or the query's code with errer_msg() its extended message; an array that
// cannot be filled for lack of memory has status 1011 and no elements).
// Null only when not even the container could be made.
#pragma once

#include "history.service.pb.h"
#include "kqcontainers.h"

namespace kq {

// Each Tick owns its order-queue blocks until release().
DataArray<Tick>* history_ticks_records(history::api::GetHistoryTicksReq& request);
DataArray<Bar>* history_bars_records(history::api::GetHistoryBarsReq& request);

}  // namespace kq
