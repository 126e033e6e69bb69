// C entry points of the fundamentals and reference queries: one per method
// of the fundamentals service (all but GetRawInstruments).
#include "data/query_tables.h"
#include "rpc/bytes_export.h"

using namespace kq;

#define KQ_DEFINE_FUNDAMENTAL_EXPORT(name, method) \
  KQ_DEFINE_BYTES_EXPORT(name, FundamentalService, method, #method, KQ_FUNDAMENTAL_DEFAULT_CODE)
KQ_FUNDAMENTAL_QUERIES(KQ_DEFINE_FUNDAMENTAL_EXPORT)
#undef KQ_DEFINE_FUNDAMENTAL_EXPORT
