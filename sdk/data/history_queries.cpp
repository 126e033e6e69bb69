// The message-level queries, one per row of KQ_MESSAGE_QUERIES.
#include "data/data_queries.h"
#include "data/query_tables.h"
#include "rpc/call.h"

namespace kq {

// The parameter types come from the stub method's signature, so each generated function has to
// match its declaration in data_queries.h.
#define KQ_DEFINE_MESSAGE_QUERY(fn, service, method, label, code)                                          \
  int fn(UnaryTraits<&service::Stub::method>::Request& request, UnaryTraits<&service::Stub::method>::Reply& reply) { \
    return Rpc<service>::message<&service::Stub::method>(CallSpec{label, code}, request, reply);          \
  }
KQ_MESSAGE_QUERIES(KQ_DEFINE_MESSAGE_QUERY)
#undef KQ_DEFINE_MESSAGE_QUERY

int _current_price_pb(const void* request, int request_length, void** reply, int* reply_length) {
  // The reply bytes are copied into the return buffer as the service sent them; failures fall back
  // to the history-service code.
  return Rpc<SeparateService>::bytes<&SeparateService::Stub::LatestPrice>(
      CallSpec{"LatestPrice", ERR_CALL_HISTORY_SERVICE}, request, request_length, reply, reply_length);
}

}  // namespace kq
