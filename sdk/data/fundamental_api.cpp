// C entry points of the fundamentals and reference queries: one per method
// of the fundamentals service (all but GetRawInstruments).
#include "data/api_guard.h"
#include "data/query_frame.h"
#include "data/query_tables.h"
#include "kqcsdk.h"

using namespace kq;

#define KQ_DEFINE_FUNDAMENTAL_EXPORT(name, method)                                                          \
  KQ_API int name(const void* request, int request_length, void** reply, int* reply_length) {              \
    return guarded_query(#method, KQ_FUNDAMENTAL_DEFAULT_CODE, [&] {                                        \
      int rc = check_bytes_args(request, request_length, reply, reply_length);                              \
      if (rc != 0) return rc;                                                                               \
      return QueryFrame<FundamentalFamily>::bytes<&FundamentalFamily::Stub::method>(                         \
          #method, #method, KQ_FUNDAMENTAL_DEFAULT_CODE, request, request_length, reply, reply_length);              \
    });                                                                                                     \
  }
KQ_FUNDAMENTAL_QUERIES(KQ_DEFINE_FUNDAMENTAL_EXPORT)
#undef KQ_DEFINE_FUNDAMENTAL_EXPORT
