// Message-level fundamentals and reference-data queries (for the C++ API
// and the area's own container functions), the comma-list splitter and the
// trading-date cache.
//
// Every call wrapper runs on the caller's thread and blocks it for the whole
// attempt loop: its service check (1028 when the service has no address,
// discovery's code when discovery failed), then up to 1025 counted attempts
// under the call policy. 0 with the reply filled, or the mapped code (1017
// for a failure without a mapping of its own). A failed call leaves the reply
// in an unspecified state.
#pragma once

#include <google/protobuf/repeated_field.h>

#include <string>
#include <vector>

#include "fundamentals/fund_tables.h"
#include "rpc/call.h"

namespace kq {

#define KQ_DECLARE_FUND_WRAPPER(service, method, wrapper, label, bytes_export)        \
  int wrapper(UnaryTraits<&service::Stub::method>::Request& request,                 \
              UnaryTraits<&service::Stub::method>::Reply& reply);
KQ_FUND_METHODS(KQ_DECLARE_FUND_WRAPPER)
#undef KQ_DECLARE_FUND_WRAPPER

// Appends the non-empty pieces of `text`, cut at every character of
// `separators`, to `field`, in order and unchanged (blanks are kept). Does
// nothing when any argument is NULL.
// (The area's own splitter until the project has one for every area.)
void split_proto_list(const char* text, const char* separators, google::protobuf::RepeatedPtrField<std::string>* field);

// ---------------------------------------------------------------------------
// Trading-date cache
// ---------------------------------------------------------------------------

// Loads the trading calendar of "SHSE" from 1990 to the year after the
// current local year through GetTradingDatesByYear into the process-wide
// cache. 0, or the call's code with the cache left as it was. The cache is
// replaced only by a successful load; nothing else writes it.
int init_cache_trading_dates();

// The n trading dates after (`next`) or before `date` ("YYYY-MM-DD"), from
// the cache (loaded first when it holds no date), as "YYYY-MM-DD" texts in
// calendar order; `date` itself is never among them. `exchange` is not used:
// every query reads the one cached calendar. Codes: the load's code; 1021
// for a date that is not a date; 1027 for n <= 0 (extended message set).
int GetTradingDatesN(const char* exchange, const char* date, int n, bool next, std::vector<std::string>& dates);

}  // namespace kq
