// C entry points of the history, level-2 history, current-tick, last-tick
// and latest-price queries.
#include "core/c_boundary.h"
#include "data/current_queries.h"
#include "data/query_tables.h"
#include "kqcsdk.h"
#include "rpc/bytes_export.h"

using namespace kq;

// Each row of the history bytes table becomes one protobuf-bytes export through
// KQ_DEFINE_BYTES_EXPORT, as in the fundamentals file.
KQ_HISTORY_BYTES_QUERIES(KQ_DEFINE_BYTES_EXPORT)

KQ_API int kqi_current_pb(const char* symbols, bool include_call_auction, const char* fields, void** reply,
                          int* reply_length) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_HISTORY_SERVICE, [&] {
    // A null pointer is refused before any call, but an empty `fields` string passes through to
    // the query.
    if (!symbols || !fields || !reply || !reply_length) return static_cast<int>(ERR_INVALID_PARAMETER);
    return current_pb(symbols, include_call_auction, fields, reply, reply_length);
  });
}

KQ_API int kqi_current(const char* symbols, bool include_call_auction, Tick** ticks, int* count) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_HISTORY_SERVICE, [&] {
    // No `fields` argument here: current_ticks always asks for an empty field list.
    if (!symbols || !ticks || !count) return static_cast<int>(ERR_INVALID_PARAMETER);
    return current_ticks(symbols, include_call_auction, ticks, count);
  });
}

KQ_API int kqi_last_tick_pb(const void* request, int request_length, void** reply, int* reply_length) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_HISTORY_SERVICE, [&] {
    // The byte arguments are checked before the run mode; a nonzero result is returned unchanged.
    int rc = check_bytes_args(request, request_length, reply, reply_length);
    if (rc != 0) return rc;
    // Outside backtest and live modes, last_tick_pb answers ERR_MODE_NOT_SUPPORT.
    return last_tick_pb(request, request_length, reply, reply_length);
  });
}

KQ_API int kqi_current_price_pb(const void* request, int request_length, void** reply, int* reply_length) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_HISTORY_SERVICE, [&] {
    int rc = check_bytes_args(request, request_length, reply, reply_length);
    if (rc != 0) return rc;
    // Outside backtest the request bytes go to the latest-price service as they came; in backtest
    // they are parsed and their symbols joined with commas.
    return current_price_pb(request, request_length, reply, reply_length);
  });
}
