// Current ticks, the last tick and latest prices: the run-mode routing and
// the one-try current-ticks call of the tick cache.
#include "data/current_queries.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/call_policy.h"
#include "core/config.h"
#include "core/logging.h"
#include "data/backtest_hooks.h"
#include "data/data_queries.h"
#include "data/query_frame.h"
#include "kqcsdk.h"
#include "live/tick_cache.h"
#include "records/converters.h"

namespace kq {

namespace {

constexpr int kCurrentTicksDeadlineSeconds = 10;

std::atomic<decltype(BacktestQueryHooks::current)> g_bt_current{nullptr};
std::atomic<decltype(BacktestQueryHooks::get_ticks)> g_bt_get_ticks{nullptr};

int run_mode() { return get_config()->mode; }

}  // namespace

void set_backtest_query_hooks(const BacktestQueryHooks& hooks) {
  g_bt_current.store(hooks.current);
  g_bt_get_ticks.store(hooks.get_ticks);
}

BacktestQueryHooks backtest_query_hooks() {
  BacktestQueryHooks h;
  h.current = g_bt_current.load();
  h.get_ticks = g_bt_get_ticks.load();
  return h;
}

std::string proto_repeated_string_to_strings(const google::protobuf::RepeatedPtrField<std::string>& field) {
  std::string out;
  for (int i = 0; i < field.size(); ++i) {
    if (i > 0) out += ',';
    out += field.Get(i);
  }
  return out;
}

int _current_v2(history::api::GetCurrentTicksReq& request, data::api::Ticks& reply) {
  // A stub of its own on the shared channel: this path serves the tick
  // cache, whose callers include the order re-placing timer's thread.
  auto stub = history::api::HistoryService::NewStub(get_history_srv_channel());
  grpc::ClientContext ctx;
  set_sysinfo(ctx, true, kCallDeadlineSeconds);
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(kCurrentTicksDeadlineSeconds));
  grpc::Status status = stub->GetCurrentTicks(&ctx, request, &reply);
  if (status.ok()) return 0;
  KQ_LOG_DEBUG("GetCurrentTicks fail: " << status.error_message());
  return status.error_code();
}

int _current_v2(std::vector<std::string>& symbols, bool include_call_auction, data::api::Ticks& reply) {
  history::api::GetCurrentTicksReq request;
  std::string joined;
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0) joined += ',';
    joined += symbols[i];
  }
  request.set_symbols(joined);
  request.set_include_call_auction(include_call_auction);
  return _current_v2(request, reply);
}

int _context_get_ticks(const char* symbols, data::api::Ticks& ticks, bool include_call_auction) {
  g_context.get_ticks(symbols, ticks, include_call_auction);
  return 0;
}

int _context_get_tick_old(const char* symbol, data::api::Tick& tick) { return g_context.get_tick_old(symbol, tick); }

int current_pb(const char* symbols, bool include_call_auction, const char* fields, void** reply, int* reply_length) {
  if (run_mode() == 2) {
    auto hook = g_bt_current.load();
    return hook ? hook(symbols, fields, 0, reply, reply_length) : ERR_MODE_NOT_SUPPORT;
  }
  history::api::GetCurrentTicksReq request;
  request.set_symbols(symbols);
  request.set_fields(fields);
  request.set_include_call_auction(include_call_auction);
  const std::string bytes = request.SerializeAsString();
  return kqi_current_pb_v2(bytes.data(), static_cast<int>(bytes.size()), reply, reply_length);
}

int current_ticks(const char* symbols, bool include_call_auction, Tick** ticks, int* count) {
  void* bytes = nullptr;
  int length = 0;
  int rc = current_pb(symbols, include_call_auction, "", &bytes, &length);
  if (rc != 0) return rc;
  // Parsed out of the return buffer before the records are written into it.
  data::api::Ticks reply;
  if (!reply.ParseFromArray(bytes, length)) return ERR_PARSE_MASSAGE;
  const int n = reply.data_size();
  const uint64_t size = static_cast<uint64_t>(n) * sizeof(Tick);
  if (!fits_return_buffer(size)) {
    zero_ext_errormsg_buf();
    return ERR_TOO_LARGE;
  }
  Tick* out = reinterpret_cast<Tick*>(get_returnbuf(static_cast<int64_t>(size)));
  for (int i = 0; i < n; ++i) {
    rc = copy_msg_to_tick(reply.data(i), out[i]);
    if (rc != 0) {
      free_order_queue_in_ticks(out, i);
      return rc;
    }
  }
  *ticks = out;
  *count = n;
  return 0;
}

int last_tick_pb(const void* request, int request_length, void** reply, int* reply_length) {
  const int mode = run_mode();
  if (mode != 1 && mode != 2) return ERR_MODE_NOT_SUPPORT;
  history::api::GetCurrentTicksReq req;
  if (!req.ParseFromArray(request, request_length)) return ERR_PARSE_MASSAGE;
  data::api::Ticks ticks;
  if (mode == 2) {
    auto hook = g_bt_get_ticks.load();
    if (!hook) return ERR_MODE_NOT_SUPPORT;
    int rc = hook(req.symbols().c_str(), ticks, req.include_call_auction());
    if (rc != 0) return rc;
  } else {
    _context_get_ticks(req.symbols().c_str(), ticks, req.include_call_auction());
  }
  return reply_to_returnbuf(ticks, reply, reply_length);
}

int current_price_pb(const void* request, int request_length, void** reply, int* reply_length) {
  if (run_mode() != 2) return _current_price_pb(request, request_length, reply, reply_length);
  separate::api::LatestPriceReq req;
  if (!req.ParseFromArray(request, request_length)) return ERR_PARSE_MASSAGE;
  auto hook = g_bt_current.load();
  if (!hook) return ERR_MODE_NOT_SUPPORT;
  const std::string joined = proto_repeated_string_to_strings(req.symbols());
  return hook(joined.c_str(), "", 1, reply, reply_length);
}

}  // namespace kq
