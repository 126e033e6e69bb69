// Compile-time checks of how C signatures become module functions, for the
// shapes that no C function of the library has yet (the trading functions
// add them): compiling this file is the test.
#include "bridge.h"

namespace {

int pb_command(const void*, int) { return 0; }
int pb_query_with_texts(const void*, int, const char*, const char*, void**, int*) { return 0; }
int pb_query_on_texts(const char*, const char*, void**, int*) { return 0; }
int pb_query_without_request(void**, int*) { return 0; }
int numbers_and_texts(const char*, double, int, int, int, int, int, int, int, int, const char*) { return 0; }

using cbridge::Bridge;
using cbridge::count_params;

static_assert(Bridge<pb_command>::python_params() == count_params("req") && !Bridge<pb_command>::kQuery);
static_assert(Bridge<pb_query_with_texts>::python_params() == count_params("req,algo_name,algo_params") &&
              Bridge<pb_query_with_texts>::kQuery);
static_assert(Bridge<pb_query_on_texts>::python_params() == count_params("account_id,algo_id") &&
              Bridge<pb_query_on_texts>::kQuery);
static_assert(Bridge<pb_query_without_request>::python_params() == 0 && Bridge<pb_query_without_request>::kQuery);
static_assert(Bridge<numbers_and_texts>::python_params() ==
              count_params("symbol,price,volume,side,order_type,position_effect,repeat_n,max_price_offset,"
                           "time_out,time_wait,account"));
static_assert(Bridge<numbers_and_texts>::python_ordinal(10) == 10 && !Bridge<numbers_and_texts>::kQuery);

}  // namespace
