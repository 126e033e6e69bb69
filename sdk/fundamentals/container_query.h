// The frame of the area's C++ container functions: build the request from
// the arguments, call the wrapper, and hand the outcome back in a new
// container that never is NULL and never lets an exception out.
//
// Request filling, as the function tables write it (inside a lambda whose
// parameter is `req`; each argument fills the request field of its name):
//   KQ_TEXT(f)          the text f when it is not NULL
//   KQ_LIST(f)          the comma list f, one entry per non-empty piece
//   KQ_NUM(f)           the number or flag f, always
//   KQ_TEXT_OR(f, d)    the text f, or d when f is NULL
//   KQ_LIST_OR(f, d)    the comma list f, or the one entry d when f is NULL
//   KQ_POSITIVE(f)      the number f when it is above 0
//   KQ_CONST(f, v)      the constant v
#pragma once

#include <utility>

#include "core/c_boundary.h"
#include "core/errors.h"
#include "core/logging.h"
#include "fundamentals/fund_queries.h"
#include "records/containers.h"
#include "records/fund_converters.h"
#include "records/record_arrays.h"

#define KQ_TEXT(f) \
  if (f) req.set_##f(f);
#define KQ_LIST(f) ::kq::split_proto_list(f, ",", req.mutable_##f());
#define KQ_NUM(f) req.set_##f(f);
#define KQ_TEXT_OR(f, d) req.set_##f((f) ? (f) : (d));
#define KQ_LIST_OR(f, d)                            \
  if (f)                                            \
    ::kq::split_proto_list(f, ",", req.mutable_##f()); \
  else                                              \
    req.add_##f(d);
#define KQ_POSITIVE(f) \
  if ((f) > 0) req.set_##f(f);
#define KQ_CONST(f, v) req.set_##f(v);

namespace kq {

// Runs `fill` into a container made by `make`; an exception becomes the
// area's default code on the container (NULL only when not even the
// container could be made).
template <class Container, class Fill>
Container* guarded_container(const char* label, Fill&& fill) {
  Container* out = nullptr;
  try {
    out = new Container();
    if (refused_in_forked_child_into(*out, label)) return out;
    SessionCallScope scope;
    fill(*out);
  } catch (const std::exception& e) {
    KQ_LOG_ERROR(label << ": " << e.what());
  } KQ_CATCH_ALL {
    KQ_LOG_ERROR(label << ": unknown exception");
  }
  return out;
}

// An array query: `fill_request` fills the wrapper's request, `records`
// picks the reply's repeated records.
template <class Elem, class Req, class Rsp, class FillRequest, class Records>
DataArray<Elem>* array_query(const char* label, int (*wrapper)(Req&, Rsp&), FillRequest&& fill_request,
                             Records&& records) {
  return guarded_container<CDataArrayImp<Elem>>(label, [&](CDataArrayImp<Elem>& array) {
    array.status_ = ERR_CALL_FUNDAMENTAL_SERVICE;  // until the call has answered
    Req req;
    fill_request(req);
    Rsp rsp;
    int rc = wrapper(req, rsp);
    if (rc == 0) rc = fill_record_array<Elem, RecordTraits<Elem>>(array, records(std::as_const(rsp)));
    else array.errer_msg_ = ext_errormsg();
    array.status_ = rc;
  });
}

}  // namespace kq
