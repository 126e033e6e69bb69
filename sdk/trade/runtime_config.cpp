// Strategy logs, runtime parameters and the strategy's symbol list. The
// parameters and symbols belong to the strategy itself: every request's
// owner is the configured strategy id, whatever the caller put there. In run
// mode 2 nothing is sent.
#include <ctime>
#include <string>

#include "core/c_boundary.h"
#include "core/config.h"
#include "core/errors.h"
#include "kqcsdk.h"
#include "records/converters.h"
#include "rpc/call.h"
#include "rpc/message_bytes.h"
#include "runtime/runtime_hooks.h"
#include "trade/request_checks.h"
#include "trade/runtime_config.h"
#include "core/comma_list.h"
#include "discovery/discovery.h"
#include "trade/trade_channel.h"
#include "trade/trade_common.h"

namespace kq {

namespace {

// The number of tries of each query. Updates take theirs from their row of KQ_RTCONF_UPDATES
// instead: 1 for AddParameters and DelParameters, 5 for SetParameters and SetSymbols.
constexpr int kRetriedTries = 5;

// Address discovery must succeed before any call. Any failure of it is reported as
// ERR_QUERY_SERVER_ADDR, whatever code it gave itself.
int discovery_check() { return query_data_service_addr() == 0 ? 0 : ERR_QUERY_SERVER_ADDR; }

// The one frame of the runtime-config calls: discovery, the run-mode
// branch, the owner, then `tries` tries one right after the other.
template <auto Method, class Request, class Reply>
int rtconf_call(const char* name, Request& request, Reply& reply, int tries, bool local_when_simtrade) {
  if (int rc = discovery_check()) return rc;
  // In backtest, and in simulated-trading-only mode for queries whose row says so, success comes
  // back without a call. The reply is then left as the caller passed it in.
  if (in_backtest() || (local_when_simtrade && get_config()->simtrade_only)) return 0;
  // The owner is overwritten with the configured strategy id, whatever the caller put in the
  // request. Every request therefore speaks for this strategy.
  request.set_owner_id(get_config()->strategy_id);
  // Each try starts from a cleared reply, so a partial answer from an earlier try cannot mix into
  // the one that is returned.
  return repeat_tries(name, tries, 0, OnStop::kEnd, [&] {
    reply.Clear();
    return Rpc<RtconfService>::once<Method>(CallSpec{name}, request, reply);
  });
}

// Logs go to the strategy service in one call, with no discovery, owner or retry here. Both log
// exports check discovery and backtest themselves before calling this.
int add_strategy_logs(const core::api::Logs& logs) {
  google::protobuf::Empty none;
  return Rpc<StrategyService>::once<&StrategyService::Stub::AddStrategyLogs>(CallSpec{"AddStrategyLogs"}, logs,
                                                                            none);
}

}  // namespace

// Each row of KQ_RTCONF_UPDATES becomes an operation that sends its request with an empty reply
// and the row's number of tries. The simulated-trading shortcut is never taken for updates.
#define KQ_DEFINE_RTCONF_UPDATE(op, bytes_export, request, rpc, tries)                          \
  int op(rtconf::api::request& req) {                                                         \
    google::protobuf::Empty none;                                                             \
    return rtconf_call<&RtconfService::Stub::rpc>(#rpc, req, none, tries, false);             \
  }
// Expands to _add_parameters, _set_parameters, _del_parameters and _set_symbols.
KQ_RTCONF_UPDATES(KQ_DEFINE_RTCONF_UPDATE)
#undef KQ_DEFINE_RTCONF_UPDATE

#define KQ_DEFINE_RTCONF_QUERY(op, bytes_export, request, reply, rpc, local_when_simtrade)              \
  int op(rtconf::api::request& req, rtconf::api::reply& rsp) {                                       \
    return rtconf_call<&RtconfService::Stub::rpc>(#rpc, req, rsp, kRetriedTries, local_when_simtrade); \
  }
KQ_RTCONF_QUERIES(KQ_DEFINE_RTCONF_QUERY)
#undef KQ_DEFINE_RTCONF_QUERY

namespace {

// The comma list is checked as one text before it is split. A key that cannot travel therefore
// refuses the whole call, and nothing is sent.
int del_parameters(const char* keys) {
  if (int rc = check_request_texts({keys})) return rc;
  rtconf::api::DelParametersReq request;
  // Each item of the comma list becomes one key, moved into the request in list order.
  for (auto& key : list_items(keys)) request.add_keys(std::move(key));
  return _del_parameters(request);
}

// A negative count, or a null array with a positive count, is refused before anything is copied.
// Records are converted in order, and the first one that fails stops the loop with its code. Zero
// records give an empty request.
int parameters_from_records(Parameter* records, int count, rtconf::api::Parameters& out) {
  if (count < 0 || (count > 0 && !records)) return ERR_INVALID_PARAMETER;
  for (int i = 0; i < count; ++i)
    if (int rc = copy_parameter_to_msg(records[i], *out.add_parameters())) return rc;
  return 0;
}

// Start-up clears the strategy's parameters; its result is not used.
[[maybe_unused]] const bool g_registered = [] {
  // Start-up clears the parameters through the same path as kqi_del_parameters, passing null keys.
  live_startup_hooks().del_parameters = [] { return del_parameters(nullptr); };
  return true;
}();

}  // namespace

}  // namespace kq

using namespace kq;

// Each update row also gets a bytes export. It checks discovery before parsing, so a missing
// address is reported even for bytes that would not parse; the operation then checks discovery
// again.
#define KQ_DEFINE_RTCONF_UPDATE_EXPORT(op, bytes_export, request, rpc, tries)                  \
  KQ_API int bytes_export(const void* request_bytes, int request_len) {                      \
    return KQ_C_ENTRY(KeepMessage, ERR_CALL_RTCONFIG_SERVICE, [&] {                      \
      if (int rc = discovery_check()) return rc;                                             \
      return message_op_request<rtconf::api::request>(request_bytes, request_len, &op);     \
    });                                                                                      \
  }
// Expands to the four _pb update exports named in the table.
KQ_RTCONF_UPDATES(KQ_DEFINE_RTCONF_UPDATE_EXPORT)
#undef KQ_DEFINE_RTCONF_UPDATE_EXPORT

#define KQ_DEFINE_RTCONF_QUERY_EXPORT(op, bytes_export, request, reply, rpc, local_when_simtrade)            \
  KQ_API int bytes_export(const void* request_bytes, int request_len, void** reply_bytes, int* reply_len) { \
    return KQ_C_ENTRY(KeepMessage, ERR_CALL_RTCONFIG_SERVICE, [&] {                                    \
      if (int rc = discovery_check()) return rc;                                                           \
      return message_op_bytes<rtconf::api::request, rtconf::api::reply>(request_bytes, request_len,        \
                                                                        reply_bytes, reply_len, &op);      \
    });                                                                                                    \
  }
KQ_RTCONF_QUERIES(KQ_DEFINE_RTCONF_QUERY_EXPORT)
#undef KQ_DEFINE_RTCONF_QUERY_EXPORT

KQ_API int kqi_add_parameters(Parameter* parameters, int parameters_count) {
  // Every runtime-config export runs through KQ_C_ENTRY with KeepMessage and the fallback code
  // ERR_CALL_RTCONFIG_SERVICE.
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_RTCONFIG_SERVICE, [&] {
    rtconf::api::Parameters request;
    // Every record is converted before the call, so one bad record means nothing is sent.
    if (int rc = parameters_from_records(parameters, parameters_count, request)) return rc;
    return _add_parameters(request);
  });
}

KQ_API int kqi_set_parameters(Parameter* parameters, int parameters_count) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_RTCONFIG_SERVICE, [&] {
    rtconf::api::Parameters request;
    if (int rc = parameters_from_records(parameters, parameters_count, request)) return rc;
    // SetParameters gets five tries in a row, while AddParameters gets one.
    return _set_parameters(request);
  });
}

KQ_API int kqi_del_parameters(const char* keys) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_RTCONFIG_SERVICE, [&] { return del_parameters(keys); });
}

KQ_API int kqi_get_parameters(Parameter** rows, int* count) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_RTCONFIG_SERVICE, [&] {
    // Both out-pointers are required, and they are checked before any call is made.
    if (!rows || !count) return static_cast<int>(ERR_INVALID_PARAMETER);
    rtconf::api::GetParametersReq request;
    rtconf::api::Parameters reply;
    // In backtest this returns 0 without a call, and the reply keeps no parameters.
    if (int rc = _get_parameters(request, reply)) return rc;
    // The reply's rows are converted with copy_msg_to_parameter into a buffer returned through
    // rows and count.
    return records_to_returnbuf<Parameter>(reply.parameters(), &copy_msg_to_parameter, rows, count);
  });
}

KQ_API int kqi_set_symbols(const char* symbols) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_RTCONFIG_SERVICE, [&] {
    // The symbol list is checked as one text before it is split into the request.
    if (int rc = check_request_texts({symbols})) return rc;
    rtconf::api::Symbols request;
    for (auto& s : list_items(symbols)) request.add_symbols(std::move(s));
    // The stored list becomes exactly the given symbols, in order, with the owner set to the
    // strategy id.
    return _set_symbols(request);
  });
}

KQ_API int kqi_get_symbols(char** symbols) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_RTCONFIG_SERVICE, [&] {
    if (!symbols) return static_cast<int>(ERR_INVALID_PARAMETER);
    rtconf::api::GetSymbolsReq request;
    rtconf::api::Symbols reply;
    // Unlike GetParameters, this query is sent even in simulated-trading-only mode.
    if (int rc = _get_symbols(request, reply)) return rc;
    std::string text;
    // The symbols are joined into one text with a comma written after each one, so three symbols
    // give "a,b,c,".
    for (const auto& s : reply.symbols()) text.append(s).push_back(',');
    return bytes_to_returnbuf(text.data(), text.size(), symbols, nullptr, true);
  });
}

KQ_API int kqi_log(const char* msg, const char* level, const char* source, const char* owner_id,
                   long long created_at) {
  // Log exports use ClearMessage and ERR_CALL_STRATEGY_SERVICE in place of the runtime-config
  // pair.
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_STRATEGY_SERVICE, [&] {
    // msg is required, while level, source and owner_id may be null.
    if (!msg) return static_cast<int>(ERR_INVALID_PARAMETER);
    if (int rc = check_request_texts({msg, level, source, owner_id})) return rc;
    if (int rc = discovery_check()) return rc;
    // Backtest accepts the log without a call, but only after the text and discovery checks. A
    // backtest therefore refuses what live trading would refuse.
    if (in_backtest()) return 0;
    core::api::Logs logs;
    core::api::Log* log = logs.add_data();
    log->set_msg(msg);
    // A null or empty level becomes "info", and a null source becomes empty.
    log->set_level(level && *level ? level : "info");
    log->set_source(source ? source : "");
    // A null or empty owner becomes the configured strategy id.
    log->set_owner_id(owner_id && *owner_id ? owner_id : get_config()->strategy_id);
    // A created_at of 0 or less means now, in whole seconds. Nanoseconds are always 0 here.
    log->mutable_created_at()->set_seconds(created_at > 0 ? created_at : static_cast<long long>(std::time(nullptr)));
    log->mutable_created_at()->set_nanos(0);
    return add_strategy_logs(logs);
  });
}

KQ_API int kqi_log_pb(const void* request, int request_len) {
  return KQ_C_ENTRY(ClearMessage, ERR_CALL_STRATEGY_SERVICE, [&] {
    // The checks run in this order: arguments, discovery, parse, and only then backtest. Malformed
    // bytes are therefore refused with ERR_PARSE_MESSAGE even in backtest.
    if (int rc = check_request_args(request, request_len)) return rc;
    if (int rc = discovery_check()) return rc;
    core::api::Logs logs;
    // Parsing refuses text that is not UTF-8, so no text check is needed for this path.
    if (!logs.ParseFromArray(request, request_len)) return static_cast<int>(ERR_PARSE_MESSAGE);
    if (in_backtest()) return 0;
    return add_strategy_logs(logs);
  });
}
