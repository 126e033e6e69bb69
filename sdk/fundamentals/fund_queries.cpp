// The call wrappers and the protobuf-bytes C functions of the area, one of
// each per row of fund_tables.h.
#include "fundamentals/fund_queries.h"

#include "core/comma_list.h"
#include "kqfundapi.h"
#include "rpc/bytes_export.h"

namespace kq {

#define KQ_DEFINE_FUND_WRAPPER(service, method, wrapper, label, bytes_export)                  \
  int wrapper(UnaryTraits<&service::Stub::method>::Request& request,                          \
              UnaryTraits<&service::Stub::method>::Reply& reply) {                            \
    return Rpc<service>::message<&service::Stub::method>(CallSpec{label}, request, reply);    \
  }
KQ_FUND_METHODS(KQ_DEFINE_FUND_WRAPPER)
#undef KQ_DEFINE_FUND_WRAPPER

void split_proto_list(const char* text, const char* separators, google::protobuf::RepeatedPtrField<std::string>* field) {
  if (!text || !separators || !field) return;
  for (std::string& item : split_list_any(text, EmptyItems::Drop, separators)) field->Add()->swap(item);
}

}  // namespace kq

using namespace kq;

// The bytes form logs under the method's name whatever the wrapper's label.
#define KQ_DEFINE_FUND_BYTES_EXPORT(service, method, wrapper, label, bytes_export) \
  KQ_DEFINE_BYTES_EXPORT(bytes_export, service, method, #method, ERR_CALL_FUNDAMENTAL_SERVICE)
KQ_FUND_METHODS(KQ_DEFINE_FUND_BYTES_EXPORT)
#undef KQ_DEFINE_FUND_BYTES_EXPORT
