// The strategy's runtime parameters and symbol list on the runtime-config
// service, as rows of two tables (calls without a reply, queries); each row
// is a message-level operation here and a protobuf-bytes export in the C
// API. Every operation checks discovery (1010), does nothing in run mode 2
// (an empty reply for the queries), sets the request's owner to the
// strategy id and makes its tries one right after the other; a failure
// maps to 1016 unless its status has a code of its own.
#pragma once

#include "rtconf.service.pb.h"

namespace kq {

// X(operation, bytes export, request, RPC, tries)
#define KQ_RTCONF_UPDATES(X)                                               \
  X(_add_parameters, kqi_add_parameters_pb, Parameters, AddParameters, 1) \
  X(_set_parameters, kqi_set_parameters_pb, Parameters, SetParameters, 5) \
  X(_del_parameters, kqi_del_parameters_pb, DelParametersReq, DelParameters, 1) \
  X(_set_symbols, kqi_set_symbols_pb, Symbols, SetSymbols, 5)

// X(operation, bytes export, request, reply, RPC, empty answer without a
// call in simulated-trading-only mode)
#define KQ_RTCONF_QUERIES(X)                                                           \
  X(_get_parameters, kqi_get_parameters_pb, GetParametersReq, Parameters, GetParameters, true) \
  X(_get_symbols, kqi_get_symbols_pb, GetSymbolsReq, Symbols, GetSymbols, false)

#define KQ_DECLARE_RTCONF_UPDATE(op, bytes_export, request, rpc, tries) int op(rtconf::api::request& req);
KQ_RTCONF_UPDATES(KQ_DECLARE_RTCONF_UPDATE)
#undef KQ_DECLARE_RTCONF_UPDATE

#define KQ_DECLARE_RTCONF_QUERY(op, bytes_export, request, reply, rpc, local_when_simtrade) \
  int op(rtconf::api::request& req, rtconf::api::reply& rsp);
KQ_RTCONF_QUERIES(KQ_DECLARE_RTCONF_QUERY)
#undef KQ_DECLARE_RTCONF_QUERY

}  // namespace kq
