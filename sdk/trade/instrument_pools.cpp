// Instrument pools: named symbol lists kept by the platform. The strategy
// names pools; the service knows them by id, so the by-name functions look
// the name up in the pool list first (exact, byte-wise; the first pool of
// that name in the service's order).
#include <string>

#include "core/c_boundary.h"
#include "core/config.h"
#include "core/errors.h"
#include "discovery/discovery.h"
#include "kqcsdk.h"
#include "rpc/call.h"
#include "rpc/message_bytes.h"
#include "trade/trade_channel.h"

namespace kq {

namespace {

namespace pool = instrument_pool::api;
using PoolStub = InstrumentPoolService::Stub;

// The discovery code unchanged (not mapped to 1010).
int discovery_check() { return query_data_service_addr(); }

// Each pool call is a single try through Rpc::once, named by the RPC for its CallSpec. Unlike the
// broker-side frame, nothing is added to the request: no account default, no rid and no
// properties.
template <auto Method, class Request, class Reply>
int pool_call(const char* name, const Request& request, Reply& reply) {
  return Rpc<InstrumentPoolService>::once<Method>(CallSpec{name}, request, reply);
}

// Lists every pool; it serves both the list export and each by-name lookup.
int get_pools(const pool::GetInstrumentPoolsReq& request, pool::GetInstrumentPoolsRsp& reply) {
  return pool_call<&PoolStub::GetInstrumentPools>("GetInstrumentPools", request, reply);
}

// The id of the first pool named `name`; empty when none has the name.
int _get_pool_id_by_name(const std::string& name, std::string& pool_id) {
  // Every lookup fetches the full list again with no caching, so deleting N names costs N list
  // calls.
  pool::GetInstrumentPoolsRsp pools;
  if (int rc = get_pools(pool::GetInstrumentPoolsReq(), pools)) return rc;
  // pool_id is cleared only after the list succeeds, so on a failed list the caller's string keeps
  // whatever it held before.
  pool_id.clear();
  for (const auto& item : pools.pools()) {
    // The first match wins. For example, with pools ("a","p1"), ("b","p2") and ("a","p3"), the
    // name "a" gives "p1".
    if (item.pool_name() == name) {
      pool_id = item.pool_id();
      break;
    }
  }
  return 0;
}

int get_pool_by_id(const pool::GetInstrumentPoolByIdReq& request, pool::InstrumentPool& reply) {
  zero_ext_errormsg_buf();
  return pool_call<&PoolStub::GetInstrumentPoolById>("GetInstrumentPoolById", request, reply);
}

int del_pools_by_id(const pool::DelInstrumentPoolReq& request) {
  zero_ext_errormsg_buf();
  // A delete answers with nothing, so an Empty message receives the reply.
  google::protobuf::Empty none;
  return pool_call<&PoolStub::DelInstrumentPool>("DelInstrumentPool", request, none);
}

// `request.pool_id` carries the pool's name.
int get_pool_by_name(const pool::GetInstrumentPoolByIdReq& request, pool::InstrumentPool& reply) {
  pool::GetInstrumentPoolByIdReq by_id;
  // The id is written straight into the by-id request. A failed list ends the call before any
  // by-id request is sent.
  if (int rc = _get_pool_id_by_name(request.pool_id(), *by_id.mutable_pool_id())) return rc;
  return get_pool_by_id(by_id, reply);
}

// Replaces the symbols of the pool named by `request.pool_id`, or creates a
// pool of that name with them.
int set_pool_symbols_by_name(pool::SetInstrumentPoolSymbolsReq& request) {
  std::string id;
  if (int rc = _get_pool_id_by_name(request.pool_id(), id)) return rc;
  // When the pool exists, the same request is sent with its name swapped for the id, and its
  // symbols are left unchanged.
  if (!id.empty()) {
    request.set_pool_id(id);
    google::protobuf::Empty none;
    return pool_call<&PoolStub::SetInstrumentPoolSymbols>("SetInstrumentPoolSymbols", request, none);
  }
  // When no pool has the name, a pool is created with that name and the given symbols, and the add
  // reply is discarded.
  pool::AddInstrumentPoolReq add;
  add.set_pool_name(request.pool_id());
  *add.mutable_symbols() = request.symbols();
  pool::AddInstrumentPoolRsp added;
  return pool_call<&PoolStub::AddInstrumentPool>("AddInstrumentPool", add, added);
}

// `request.pool_ids` carry names; names without a pool are skipped.
int del_pools_by_name(const pool::DelInstrumentPoolReq& request) {
  pool::DelInstrumentPoolReq by_id;
  // Names are resolved one at a time, and the first failed lookup returns before any pool is
  // deleted.
  for (const auto& name : request.pool_ids()) {
    std::string id;
    if (int rc = _get_pool_id_by_name(name, id)) return rc;
    if (!id.empty()) by_id.add_pool_ids(id);
  }
  // When no name matched a pool, the call succeeds without sending a delete.
  if (by_id.pool_ids_size() == 0) return 0;
  return del_pools_by_id(by_id);
}

template <class Request, class Reply, class Op>
int by_name_bytes(const void* request, int request_len, void** reply, int* reply_len, Op op) {
  // The discovery code is returned as it stands before the request bytes are parsed.
  if (int rc = discovery_check()) return rc;
  return message_op_bytes<Request, Reply>(request, request_len, reply, reply_len, op);
}

template <class Request, class Op>
int by_name_request(const void* request, int request_len, Op op) {
  if (int rc = discovery_check()) return rc;
  return message_op_request<Request>(request, request_len, op);
}

}  // namespace

}  // namespace kq

using namespace kq;

// Unlike the by-id exports, this one runs the discovery check itself before parsing.
KQ_API int kqi_get_instrument_pools_pb(const void* request, int request_len, void** reply, int* reply_len) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_TRADE_SERVICE, [&] {
    if (int rc = discovery_check()) return rc;
    zero_ext_errormsg_buf();
    return message_op_bytes<pool::GetInstrumentPoolsReq, pool::GetInstrumentPoolsRsp>(request, request_len, reply,
                                                                                      reply_len, &get_pools);
  });
}

// The by-id exports skip the discovery check that the list and by-name exports run.
KQ_CXX_API int kqi_get_instrument_pool_by_id_pb(const void* request, int request_len, void** reply,
                                                int* reply_len) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    return message_op_bytes<pool::GetInstrumentPoolByIdReq, pool::InstrumentPool>(request, request_len, reply,
                                                                                  reply_len, &get_pool_by_id);
  });
}

KQ_API int kqi_get_instrument_pool_by_name_pb(const void* request, int request_len, void** reply,
                                              int* reply_len) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_TRADE_SERVICE, [&] {
    return by_name_bytes<pool::GetInstrumentPoolByIdReq, pool::InstrumentPool>(request, request_len, reply,
                                                                               reply_len, &get_pool_by_name);
  });
}

KQ_API int kqi_set_instrument_pool_symbols_pb(const void* request, int request_len) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_TRADE_SERVICE, [&] {
    return by_name_request<pool::SetInstrumentPoolSymbolsReq>(request, request_len, &set_pool_symbols_by_name);
  });
}

// Ids are sent as given, with no lookup, so this reaches the service in a single call.
KQ_CXX_API int kqi_del_instrument_pool_by_id_pb(const void* request, int request_len) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_TRADE_SERVICE, [&] {
    return message_op_request<pool::DelInstrumentPoolReq>(request, request_len, &del_pools_by_id);
  });
}

KQ_API int kqi_del_instrument_pool_by_name_pb(const void* request, int request_len) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_TRADE_SERVICE, [&] {
    return by_name_request<pool::DelInstrumentPoolReq>(request, request_len, &del_pools_by_name);
  });
}
