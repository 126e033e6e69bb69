// Current ticks, the last tick and latest prices: the run-mode routing and
// the one-try current-ticks call of the tick cache.
#include "data/current_queries.h"

#include <cstdint>

#include "core/config.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/data_queries.h"
#include "data/query_tables.h"
#include "live/tick_cache.h"
#include "records/converters.h"
#include "rpc/call.h"
#include "runtime/backtest_mode.h"

namespace kq {

namespace {

// The live query of kqi_current_pb_v2 under its call label and code.
const CallSpec kCurrentTicksCall{"GetCurrentTicks", ERR_CALL_HISTORY_SERVICE};

history::api::GetCurrentTicksReq current_request(const char* symbols, bool include_call_auction,
                                                 const char* fields) {
  history::api::GetCurrentTicksReq request;
  request.set_symbols(symbols);
  request.set_fields(fields);
  request.set_include_call_auction(include_call_auction);
  return request;
}

}  // namespace

std::string proto_repeated_string_to_strings(const google::protobuf::RepeatedPtrField<std::string>& field) {
  std::string out;
  for (int i = 0; i < field.size(); ++i) {
    if (i > 0) out += ',';
    out += field.Get(i);
  }
  return out;
}

int _context_get_ticks(const char* symbols, data::api::Ticks& ticks, bool include_call_auction) {
  g_context.get_ticks(symbols, ticks, include_call_auction);
  return 0;
}

int _context_get_tick_old(const char* symbol, data::api::Tick& tick) { return g_context.get_tick_old(symbol, tick); }

// The current ticks as a message: the backtest engine's at its clock in run
// mode 2, otherwise the history service's.
int current_ticks_message(const char* symbols, bool include_call_auction, const char* fields,
                          data::api::Ticks& ticks) {
  if (in_backtest()) return backtest_mode().current_ticks(symbols, fields, ticks);
  return Rpc<HistoryService>::message<&HistoryService::Stub::GetCurrentTicks>(
      kCurrentTicksCall, current_request(symbols, include_call_auction, fields), ticks);
}

int current_pb(const char* symbols, bool include_call_auction, const char* fields, void** reply, int* reply_length) {
  if (in_backtest()) {
    data::api::Ticks ticks;
    if (int rc = current_ticks_message(symbols, include_call_auction, fields, ticks)) return rc;
    return reply_to_returnbuf(ticks, reply, reply_length);
  }
  // The service's bytes are passed on as they came, as kqi_current_pb_v2
  // passes them.
  const std::string bytes = current_request(symbols, include_call_auction, fields).SerializeAsString();
  return Rpc<HistoryService>::bytes<&HistoryService::Stub::GetCurrentTicks>(
      kCurrentTicksCall, bytes.data(), static_cast<int>(bytes.size()), reply, reply_length);
}

int current_ticks(const char* symbols, bool include_call_auction, Tick** ticks, int* count) {
  // The request is sent as a message, not through kqi_current_pb_v2's parse,
  // which refuses symbols that are not UTF-8 (1011). Sent, they would be
  // refused by the service as unreadable (INTERNAL), and that answer is
  // retried 1025 times, a second apart.
  if (!in_backtest() && !is_wellformed_utf8(symbols)) {
    KQ_LOG_ERROR("GetCurrentTicks: request refused, its symbols are not UTF-8");
    return ERR_PARSE_MESSAGE;
  }
  data::api::Ticks reply;
  if (int rc = current_ticks_message(symbols, include_call_auction, "", reply)) return rc;
  return records_to_returnbuf<Tick>(reply.data(), &copy_msg_to_tick, ticks, count, &free_order_queue_in_ticks);
}

int last_tick_pb(const void* request, int request_length, void** reply, int* reply_length) {
  const bool backtest = in_backtest();
  if (!backtest && !in_live()) return ERR_MODE_NOT_SUPPORT;
  history::api::GetCurrentTicksReq req;
  if (!req.ParseFromArray(request, request_length)) return ERR_PARSE_MESSAGE;
  data::api::Ticks ticks;
  if (backtest) {
    int rc = backtest_mode().get_ticks(req.symbols().c_str(), ticks, req.include_call_auction());
    if (rc != 0) return rc;
  } else {
    _context_get_ticks(req.symbols().c_str(), ticks, req.include_call_auction());
  }
  return reply_to_returnbuf(ticks, reply, reply_length);
}

int current_price_pb(const void* request, int request_length, void** reply, int* reply_length) {
  if (!in_backtest()) return _current_price_pb(request, request_length, reply, reply_length);
  separate::api::LatestPriceReq req;
  if (!req.ParseFromArray(request, request_length)) return ERR_PARSE_MESSAGE;
  separate::api::LatestPriceRsp prices;
  if (int rc = backtest_mode().latest_prices(proto_repeated_string_to_strings(req.symbols()).c_str(), prices))
    return rc;
  return reply_to_returnbuf(prices, reply, reply_length);
}

}  // namespace kq
