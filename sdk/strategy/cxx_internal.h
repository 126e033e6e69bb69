// Shared pieces of the C++ strategy interface (kqstrategy.h): its own run
// mode, the containers it hands out and the rejected-order record.
#pragma once

#include <cstring>
#include <exception>
#include <new>

#include "core/errors.h"
#include "core/logging.h"
#include "kqdef.h"
#include "records/containers.h"

namespace kq {

// The run mode of the C++ interface (0 none, 1 live, 2 backtest), written by
// Strategy::set_mode and the constructor with a mode; kqi_set_mode alone
// leaves it.
int cxx_run_mode();
void set_cxx_run_mode(int mode);

// The registered strategy's address, for tests: null when none.
const void* cxx_registered_strategy();

// A container of a failed call: its error text is the calling thread's
// extended message as the failure left it. Null stays null.
template <class T>
CDataArrayImp<T>* with_failure(CDataArrayImp<T>* out) noexcept {
  if (!out) return out;
  try {
    out->errer_msg_ = ext_errormsg();
  } catch (const std::exception&) {
    // Out of memory for the text: the status still tells.
  }
  return out;
}

// The array of a C function that hands out `count` records in the return
// buffer: status `rc` (with the failure's text), and on 0 a copy of the
// records.
template <class T>
DataArray<T>* copy_rows(const char* label, int rc, const T* rows, int count) noexcept {
  auto* out = new (std::nothrow) CDataArrayImp<T>(rc);
  if (!out) return nullptr;
  if (rc != 0) return with_failure(out);
  if (rows == nullptr || count <= 0) return out;
  try {
    out->allocate(count);
    std::memcpy(static_cast<void*>(out->data_), rows, sizeof(T) * static_cast<size_t>(count));
  } catch (const std::exception&) {
    KQ_LOG_ERROR(label << ": out of memory");
    out->status_ = ERR_PARSE_NETWORK_MESSAGE;
  }
  return out;
}

// An order that was not placed: zero apart from status 8 (rejected) and the
// reason, the extended message for a trading-service failure, else the
// code's text.
Order rejected_order(int rc) noexcept;
AlgoOrder rejected_algo_order(int rc) noexcept;

}  // namespace kq

#include "account.pb.h"

namespace kq {

// The single-order path: `order` through kqi_place_order (one order, not
// combined); the accepted order or a rejected one.
Order _place_order_for_c(Order& order);
// The six volume/value/percent forms: every argument into its field.
Order _place_order(int order_style, const char* symbol, long long volume, double value, double percent,
                   int position_side, int side, int order_type, int position_effect, double price,
                   const char* account, long long target_volume, double target_value,
                   double target_percent);
// The protobuf path: the first accepted order in `result`, or the request
// with status 8.
Order _place_order_for_c(core::api::Order& order, Order& result);

}  // namespace kq
