// The message-level queries, one per row of KQ_MESSAGE_QUERIES.
#include "data/data_queries.h"
#include "data/query_frame.h"
#include "data/query_tables.h"

namespace kq {

#define KQ_DEFINE_MESSAGE_QUERY(fn, family, method, label, code)                                           \
  int fn(UnaryTraits<&family::Stub::method>::Request& request, UnaryTraits<&family::Stub::method>::Reply& reply) { \
    return QueryFrame<family>::message<&family::Stub::method>(label, code, request, reply);              \
  }
KQ_MESSAGE_QUERIES(KQ_DEFINE_MESSAGE_QUERY)
#undef KQ_DEFINE_MESSAGE_QUERY

int _current_price_pb(const void* request, int request_length, void** reply, int* reply_length) {
  return QueryFrame<SeparateFamily>::bytes<&SeparateFamily::Stub::LatestPrice>("LatestPrice", "LatestPrice", ERR_CALL_HISTORY_SERVICE,
                                                                                request, request_length, reply,
                                                                                reply_length);
}

}  // namespace kq
