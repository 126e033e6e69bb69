// The protobuf-bytes form of a message-level operation: the shape of every
// export whose work is more than one remote method (account rules, several
// calls, a backtest branch). The bytes are parsed into the request (1011),
// the operation fills the reply message, and the reply is serialized into
// the calling thread's return buffer. Record forms call the same operation
// and convert the reply message; nothing reads a return buffer back.
#pragma once

#include "core/c_boundary.h"
#include "core/errors.h"
#include "rpc/return_buffer.h"

namespace kq {

// Request bytes in, reply bytes out: op(Request&, Reply&) -> code.
template <class Request, class Reply, class Op>
int message_op_bytes(const void* request, int request_length, void** reply, int* reply_length, Op&& op) {
  if (int rc = check_bytes_args(request, request_length, reply, reply_length)) return rc;
  Request req;
  if (!req.ParseFromArray(request, request_length)) return ERR_PARSE_MESSAGE;
  Reply rsp;
  if (int rc = op(req, rsp)) return rc;
  return reply_to_returnbuf(rsp, reply, reply_length);
}

// Request bytes in, no reply: op(Request&) -> code.
template <class Request, class Op>
int message_op_request(const void* request, int request_length, Op&& op) {
  if (int rc = check_request_args(request, request_length)) return rc;
  Request req;
  if (!req.ParseFromArray(request, request_length)) return ERR_PARSE_MESSAGE;
  return op(req);
}

}  // namespace kq
