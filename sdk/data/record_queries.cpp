#include "data/record_queries.h"

#include <new>

#include "core/c_boundary.h"
#include "core/errors.h"
#include "data/data_queries.h"
#include "records/containers.h"
#include "records/converters.h"
#include "records/record_pool.h"

namespace kq {

namespace {

// Query, then one record per reply element, in order. The reply is parsed
// on an arena of pool memory: for a large reply this is both fewer
// allocations and no fresh pages.
template <class Rec, class Reply, class Request, class Convert>
DataArray<Rec>* query_records(const char* label, int (*query)(Request&, Reply&), Request& request, Convert convert,
                              void (*release)(void*, int)) {
  auto* array = new (std::nothrow) CDataArrayImp<Rec>(0);
  if (!array) return nullptr;
  try {
    if (refused_in_forked_child_into(*array, label)) return array;
    SessionCallScope scope;
    google::protobuf::Arena arena(record_pool_arena_options());
    Reply& reply = *google::protobuf::Arena::CreateMessage<Reply>(&arena);
    array->status_ = query(request, reply);
    if (array->status_ != 0) {
      array->errer_msg_ = ext_errormsg();
      return array;
    }
    array->allocate(reply.data_size());
    for (int i = 0; i < reply.data_size(); ++i) {
      if (int rc = convert(reply.data(i), array->data_[i])) {
        if (release) release(array->data_, i);
        array->allocate(0);
        array->status_ = rc;
        return array;
      }
    }
    array->hook_ = release;
  } KQ_CATCH_ALL {  // memory for the reply or the records
    array->allocate(0);
    array->status_ = kRecordConvertFailed;
  }
  return array;
}

}  // namespace

DataArray<Tick>* history_ticks_records(history::api::GetHistoryTicksReq& request) {
  return query_records<Tick, data::api::Ticks>("history_ticks", &GetHistoryTicks, request, &copy_msg_to_tick,
                                               &free_order_queue_in_ticks);
}

DataArray<Bar>* history_bars_records(history::api::GetHistoryBarsReq& request) {
  return query_records<Bar, data::api::Bars>("history_bars", &GetHistoryBars, request, &copy_msg_to_bar, nullptr);
}

}  // namespace kq
