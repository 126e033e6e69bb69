// Tables of the trading schema files: trading, algo-order, entrustable-volume,
// raw-function, trading-gateway and local account-channel services.
#include "aclocal.service.grpc.pb.h"
#include "algo.service.grpc.pb.h"
#include "schema_tables.h"
#include "trade.query.service.grpc.pb.h"
#include "trade.rawfunc.service.grpc.pb.h"
#include "trade.service.grpc.pb.h"
#include "tradegw.service.grpc.pb.h"

namespace {
// Type text shared by the properties map fields so each entry spells it the same way. Under the
// protobuf map encoding, each entry goes out as its own tagged sub-message with key as field 1 and
// value as field 2. In GetOrdersReq, properties field 5 holding k=v gives 2a 06 0a 01 6b 12 01 76,
// where 0x2a is (5<<3)|2 and 06 is the entry length.
constexpr const char* kProps = "map<string, string>";
}

// Field order below is declaration order; several messages number their
// fields out of that order, which the wire cases further down pin.
KQ_SCHEMA_FILE({"trade.service.proto", "trade.api", {"common.proto", "account.proto", "google/protobuf/empty.proto"},
  {
    {"trade.api.LoginReq", {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 7, "string"},
                            {"password", 3, "string"}, {"captcha", 4, "string"}, {"properties", 5, kProps},
                            {"use_cached_credentail", 6, "bool"}}},
    {"trade.api.LoginRsp", {{"account_id", 1, "string"}, {"account_name", 4, "string"}, {"channel_id", 5, "string"},
                            {"token", 2, "string"}, {"status", 3, "core.api.AccountStatus"}}},
    {"trade.api.LogoutReq", {{"account_id", 1, "string"}, {"account_name", 3, "string"}, {"channel_id", 4, "string"},
                             {"properties", 2, kProps}}},
    {"trade.api.LogoutRsp", {{"account_id", 1, "string"}, {"account_name", 3, "string"}, {"channel_id", 4, "string"},
                             {"status", 2, "core.api.AccountStatus"}}},
    {"trade.api.GetOrdersReq", {{"filter", 1, "core.api.Filter"}, {"account_id", 2, "string"},
                                {"account_name", 6, "string"}, {"channel_id", 7, "string"},
                                {"symbols", 3, "repeated string"}, {"cl_ord_ids", 4, "repeated string"},
                                {"properties", 5, kProps}}},
    {"trade.api.GetUnfinishedOrdersReq", {{"filter", 1, "core.api.Filter"}, {"account_id", 2, "string"},
                                          {"account_name", 4, "string"}, {"channel_id", 5, "string"},
                                          {"properties", 3, kProps}, {"symbols", 6, "repeated string"},
                                          {"cl_ord_ids", 7, "repeated string"}}},
    {"trade.api.GetIntradayOrdersReq", {{"filter", 1, "core.api.Filter"}, {"account_id", 2, "string"},
                                        {"account_name", 5, "string"}, {"channel_id", 6, "string"},
                                        {"properties", 3, kProps}, {"symbols", 7, "repeated string"},
                                        {"cl_ord_ids", 4, "repeated string"}}},
    {"trade.api.GetExecrptsReq", {{"filter", 1, "core.api.Filter"}, {"account_id", 2, "string"},
                                  {"account_name", 6, "string"}, {"channel_id", 7, "string"},
                                  {"cl_ord_id", 3, "string"}, {"exec_type", 4, "int32"}, {"properties", 5, kProps}}},
    {"trade.api.GetIntradayExecrptsReq", {{"filter", 1, "core.api.Filter"}, {"account_id", 2, "string"},
                                          {"account_name", 5, "string"}, {"channel_id", 8, "string"},
                                          {"exec_type", 3, "int32"}, {"sno_since", 6, "int64"},
                                          {"sno_since_end", 7, "int64"}, {"properties", 4, kProps}}},
    {"trade.api.GetCashReq", {{"filter", 1, "core.api.Filter"}, {"account_id", 2, "string"},
                              {"account_name", 4, "string"}, {"channel_id", 5, "string"}, {"properties", 3, kProps}}},
    {"trade.api.GetPositionsReq", {{"filter", 1, "core.api.Filter"}, {"account_id", 2, "string"},
                                   {"account_name", 6, "string"}, {"channel_id", 7, "string"}, {"symbol", 3, "string"},
                                   {"side", 4, "int32"}, {"properties", 5, kProps}}},
    {"trade.api.CancelAllOrdersReq", {{"account_ids", 1, "repeated string"}, {"properties", 2, kProps}}},
    {"trade.api.CloseAllPositionsReq", {{"operator_id", 3, "string"}, {"account_ids", 1, "repeated string"},
                                        {"properties", 2, kProps}}},
    {"trade.api.GetAccountStatusReq", {{"account_id", 1, "string"}, {"account_name", 2, "string"},
                                       {"channel_id", 3, "string"}}},
  },
  {}});

// Algo-order file, with the same package and imports as the trade service file. GetAlgoOrdersReq
// repeats the names, numbers and types of trade.api.GetOrdersReq field for field, which is why the
// two full-query wire cases expect identical bytes. Renumbering a field here means changing the
// expected bytes of the algo case alone.
KQ_SCHEMA_FILE({"algo.service.proto", "trade.api", {"common.proto", "account.proto", "google/protobuf/empty.proto"},
  {
    {"trade.api.GetAlgoOrdersReq", {{"filter", 1, "core.api.Filter"}, {"account_id", 2, "string"},
                                    {"account_name", 6, "string"}, {"channel_id", 7, "string"},
                                    {"symbols", 3, "repeated string"}, {"cl_ord_ids", 4, "repeated string"},
                                    {"properties", 5, kProps}}},
  },
  {}});

// Gateway file in its own tradegw.api package. In the connection and status queries, account_ids
// is field 2 behind filter. The delete request has no filter and puts account_ids at 1, so the id
// "a" encodes as 12 01 61 in the first two but 0a 01 61 in the delete. GetAccountChannelsReq
// carries only the filter.
KQ_SCHEMA_FILE({"tradegw.service.proto", "tradegw.api", {"common.proto", "account.proto", "google/protobuf/empty.proto"},
  {
    {"tradegw.api.GetAccountConnectionsReq", {{"filter", 1, "core.api.Filter"}, {"account_ids", 2, "repeated string"}}},
    {"tradegw.api.DelAccountConnectionsReq", {{"account_ids", 1, "repeated string"}}},
    {"tradegw.api.GetAccountStatusesReq", {{"filter", 1, "core.api.Filter"}, {"account_ids", 2, "repeated string"}}},
    {"tradegw.api.GetAccountChannelsReq", {{"filter", 1, "core.api.Filter"}}},
  },
  {}});

// Entrustable-volume file; its messages use no core.api types, and common.proto is its only
// import. In the request, position_src, debtsno and repay_type are declared before rid and
// properties but numbered 10 to 12, so on the wire they follow rid (8) and properties (9). Worked
// values from the cases: order_business 500 is varint f4 03 (0x1f4: low seven bits 0x74 plus
// continuation bit 0x80, then 3). Price 1.5 is tag 0x29 followed by the little-endian double
// ending f8 3f. An err_code of -1 is sign-extended to ten bytes, nine ff then 01.
KQ_SCHEMA_FILE({"trade.query.service.proto", "trade.api", {"common.proto"},
  {
    {"trade.api.GetEntrustableVolumeBySymbolReq",
     {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 3, "string"}, {"symbol", 4, "string"},
      {"price", 5, "double"}, {"order_business", 6, "int32"}, {"order_type", 7, "int32"},
      {"position_src", 10, "int32"}, {"debtsno", 11, "string"}, {"repay_type", 12, "int32"}, {"rid", 8, "string"},
      {"properties", 9, kProps}}},
    {"trade.api.GetEntrustableVolumeBySymbolRsp",
     {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 3, "string"},
      {"max_entrustable_volume", 4, "int32"}, {"available_volume", 5, "int32"}, {"margin_per_unit", 6, "double"},
      {"rid", 7, "string"}, {"err_code", 8, "int32"}, {"err_msg", 9, "string"}}},
  },
  {}});

// Raw-function file. channel_id is declared third in each message that carries an account, but it
// is numbered last (8 in the request, 6 in the answer, 5 in the meta request), so it is the final
// field written, after properties in the request. func_args and data are bytes rather than string,
// so octets such as ff fe that are not valid UTF-8 pass through as they are; the meta answer's
// data is a string. An empty error sub-message still appears as 22 00, its tag then zero length,
// because a set message field is written even when it is empty.
KQ_SCHEMA_FILE({"trade.rawfunc.service.proto", "trade.api", {"common.proto"},
  {
    {"trade.api.RawFuncReq", {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 8, "string"},
                              {"sys_id", 3, "string"}, {"func_id", 4, "string"}, {"func_args", 5, "bytes"},
                              {"rid", 6, "string"}, {"properties", 7, kProps}}},
    {"trade.api.RawFuncRsp", {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 6, "string"},
                              {"data", 3, "bytes"}, {"error", 4, "core.api.Error"}, {"rid", 5, "string"}}},
    {"trade.api.RawFuncMetaReq", {{"account_id", 1, "string"}, {"account_name", 2, "string"},
                                  {"channel_id", 5, "string"}, {"tags", 3, "repeated string"},
                                  {"func_ids", 4, "repeated string"}}},
    {"trade.api.RawFuncMetaRsp", {{"data", 1, "string"}, {"error", 2, "core.api.Error"}}},
  },
  {}});

// Local account-channel file. It is named aclocal but declares into tradegw.api, and it is the
// only file here that imports data.proto, for the data.api.Instruments field. The nested LoginReq
// is listed under its dotted full name, which is how GetLoginRsp's login field refers to it. It
// keeps trade.api.LoginReq's numbers 1 to 5 but has no channel_id or cached-credential flag. It is
// also the only file with an enum table: CmdType's zero value UNKNOWN is the default and is not
// written, and an undeclared number such as 7 survives as 08 07.
KQ_SCHEMA_FILE({"aclocal.service.proto", "tradegw.api",
  {"data.proto", "common.proto", "account.proto", "google/protobuf/empty.proto"},
  {
    {"tradegw.api.GetLoginReq", {{"account_id", 1, "string"}}},
    {"tradegw.api.GetLoginRsp", {{"login", 1, "tradegw.api.GetLoginRsp.LoginReq"},
                                 {"conn_addr", 2, "core.api.ConnectionAddress"},
                                 {"conn_properties", 3, "map<string, core.api.Property>"},
                                 {"instruments", 4, "data.api.Instruments"},
                                 {"unfinished_orders", 5, "core.api.Orders"}}},
    {"tradegw.api.GetLoginRsp.LoginReq", {{"account_id", 1, "string"}, {"account_name", 2, "string"},
                                          {"password", 3, "string"}, {"captcha", 4, "string"},
                                          {"properties", 5, kProps}}},
    {"tradegw.api.SetHeartbeatReq", {{"account_id", 1, "string"}}},
    {"tradegw.api.PullMsgReq", {{"account_id", 1, "string"}}},
    {"tradegw.api.PullMsgRsp", {{"cmd_type", 1, "tradegw.api.PullMsgRsp.CmdType"}, {"msg_type", 2, "string"},
                                {"msg_body", 3, "bytes"}}},
  },
  {
    {"tradegw.api.PullMsgRsp.CmdType", {{"UNKNOWN", 0}, {"PLACE_ORDER", 1}, {"CANCEL_ORDER", 2}, {"LOGOUT", 3}}},
  }});

// Sub-messages are filled empty ("filter {}") so the bytes depend on this
// group's files alone, not on the fields of the shared core.api records.
KQ_WIRE_CASES({
  // The keep-alive request: nothing set, nothing on the wire.
  {"keep-alive status request", "trade.api.GetAccountStatusReq", "", ""},
  {"false bool and empty text stay off the wire", "trade.api.LoginReq",
   "use_cached_credentail: false account_id: \"\"", ""},
  {"login with cached credential", "trade.api.LoginReq", "account_id: \"a\" use_cached_credentail: true",
   "0a 01 61 30 01"},
  // account_ids (tag 0x0a) goes before operator_id (tag 0x1a).
  {"close-all ids before operator", "trade.api.CloseAllPositionsReq", "operator_id: \"op\" account_ids: \"a1\"",
   "0a 02 61 31 1a 02 6f 70"},
  // filter, account_id, symbols, cl_ord_ids, properties, account_name, channel_id.
  {"full order query in number order", "trade.api.GetOrdersReq",
   "filter {} account_id: \"a\" account_name: \"n\" channel_id: \"c\" symbols: \"s\" cl_ord_ids: \"o\" "
   "properties { key: \"k\" value: \"v\" }",
   "0a 00 12 01 61 1a 01 73 22 01 6f 2a 06 0a 01 6b 12 01 76 32 01 6e 3a 01 63"},
  {"later duplicate property wins", "trade.api.GetOrdersReq", "properties { key: \"k\" value: \"w\" }",
   "2a 06 0a 01 6b 12 01 76 2a 06 0a 01 6b 12 01 77", kqtest::Wire::Parse},

  {"empty algo query", "trade.api.GetAlgoOrdersReq", "", ""},
  {"full algo query in number order", "trade.api.GetAlgoOrdersReq",
   "filter {} account_id: \"a\" account_name: \"n\" channel_id: \"c\" symbols: \"s\" cl_ord_ids: \"o\" "
   "properties { key: \"k\" value: \"v\" }",
   "0a 00 12 01 61 1a 01 73 22 01 6f 2a 06 0a 01 6b 12 01 76 32 01 6e 3a 01 63"},

  // account_ids is field 1 only in the delete request.
  {"delete connections ids", "tradegw.api.DelAccountConnectionsReq", "account_ids: \"a\"", "0a 01 61"},
  {"connection query ids", "tradegw.api.GetAccountConnectionsReq", "account_ids: \"a\"", "12 01 61"},
  {"status query ids", "tradegw.api.GetAccountStatusesReq", "account_ids: \"a\" account_ids: \"b\"",
   "12 01 61 12 01 62"},
  {"empty status query", "tradegw.api.GetAccountStatusesReq", "", ""},

  // rid (8) and properties (9) go before position_src, debtsno, repay_type.
  {"full entrustable query in number order", "trade.api.GetEntrustableVolumeBySymbolReq",
   "account_id: \"a\" account_name: \"n\" channel_id: \"c\" symbol: \"s\" price: 1.5 order_business: 500 "
   "order_type: 1 position_src: 1 debtsno: \"d\" repay_type: 2 rid: \"r\" properties { key: \"k\" value: \"v\" }",
   "0a 01 61 12 01 6e 1a 01 63 22 01 73 29 00 00 00 00 00 00 f8 3f 30 f4 03 38 01 42 01 72 "
   "4a 06 0a 01 6b 12 01 76 50 01 5a 01 64 60 02"},
  // The margin query prices at 0, so no price field goes out.
  {"margin query without price", "trade.api.GetEntrustableVolumeBySymbolReq",
   "symbol: \"s\" price: 0 order_business: 502 order_type: 2", "22 01 73 30 f6 03 38 02"},
  {"entrustable answer", "trade.api.GetEntrustableVolumeBySymbolRsp",
   "max_entrustable_volume: 300 available_volume: 7 margin_per_unit: 0.5 rid: \"r\" err_code: -1 err_msg: \"e\"",
   "20 ac 02 28 07 31 00 00 00 00 00 00 e0 3f 3a 01 72 40 ff ff ff ff ff ff ff ff ff 01 4a 01 65"},

  // channel_id (8) is written last, after properties (7); func_args is bytes.
  {"raw function request", "trade.api.RawFuncReq",
   "account_id: \"a\" channel_id: \"c\" func_id: \"f\" func_args: \"{}\" rid: \"r\" "
   "properties { key: \"k\" value: \"v\" }",
   "0a 01 61 22 01 66 2a 02 7b 7d 32 01 72 3a 06 0a 01 6b 12 01 76 42 01 63"},
  {"raw function args take any octets", "trade.api.RawFuncReq", "func_args: \"\\377\\376\"", "2a 02 ff fe"},
  {"raw function answer", "trade.api.RawFuncRsp",
   "account_id: \"a\" channel_id: \"c\" data: \"\\377\" error {} rid: \"r\"",
   "0a 01 61 1a 01 ff 22 00 2a 01 72 32 01 63"},
  {"raw function meta request", "trade.api.RawFuncMetaReq",
   "account_id: \"a\" channel_id: \"c\" tags: \"t\" func_ids: \"f\"", "0a 01 61 1a 01 74 22 01 66 2a 01 63"},

  {"default command", "tradegw.api.PullMsgRsp", "cmd_type: UNKNOWN msg_type: \"\" msg_body: \"\"", ""},
  {"place-order command", "tradegw.api.PullMsgRsp", "cmd_type: PLACE_ORDER msg_type: \"t\" msg_body: \"\\377\"",
   "08 01 12 01 74 1a 01 ff"},
  // An undeclared command number is kept as the field's value.
  {"undeclared command number kept", "tradegw.api.PullMsgRsp", "cmd_type: 7", "08 07"},
  {"empty login answer", "tradegw.api.GetLoginRsp", "", ""},
  {"login answer", "tradegw.api.GetLoginRsp",
   "login { account_id: \"a\" properties { key: \"k\" value: \"v\" } } "
   "conn_properties { key: \"k\" value {} }",
   "0a 0b 0a 01 61 2a 06 0a 01 6b 12 01 76 1a 05 0a 01 6b 12 00"},
  {"login properties later key wins", "tradegw.api.GetLoginRsp.LoginReq", "properties { key: \"k\" value: \"w\" }",
   "2a 06 0a 01 6b 12 01 76 2a 06 0a 01 6b 12 01 77", kqtest::Wire::Parse},
});

// Trade service table; each entry gives the full method path, then the request and response type
// names. Placing and cancelling orders send the shared core.api.Orders list directly instead of a
// trade.api request. The calls that only act return google.protobuf.Empty, a type this file's
// schema imports through empty.proto. Every entry here has just these three parts.
KQ_SERVICE_FILE({"trade.service.proto", {
  {"/trade.api.TradeService/Login", "trade.api.LoginReq", "trade.api.LoginRsp"},
  {"/trade.api.TradeService/Logout", "trade.api.LogoutReq", "trade.api.LogoutRsp"},
  {"/trade.api.TradeService/PlaceOrders", "core.api.Orders", "core.api.Orders"},
  {"/trade.api.TradeService/CancelOrders", "core.api.Orders", "google.protobuf.Empty"},
  {"/trade.api.TradeService/CancelAllOrders", "trade.api.CancelAllOrdersReq", "google.protobuf.Empty"},
  {"/trade.api.TradeService/CloseAllPositions", "trade.api.CloseAllPositionsReq", "core.api.Orders"},
  {"/trade.api.TradeService/GetCash", "trade.api.GetCashReq", "core.api.Cashes"},
  {"/trade.api.TradeService/GetPositions", "trade.api.GetPositionsReq", "core.api.Positions"},
  {"/trade.api.TradeService/GetOrders", "trade.api.GetOrdersReq", "core.api.Orders"},
  {"/trade.api.TradeService/GetIntradayOrders", "trade.api.GetIntradayOrdersReq", "core.api.Orders"},
  {"/trade.api.TradeService/GetUnfinishedOrders", "trade.api.GetUnfinishedOrdersReq", "core.api.Orders"},
  {"/trade.api.TradeService/GetExecrpts", "trade.api.GetExecrptsReq", "core.api.ExecRpts"},
  {"/trade.api.TradeService/GetIntradayExecrpts", "trade.api.GetIntradayExecrptsReq", "core.api.ExecRpts"},
  {"/trade.api.TradeService/GetAccountStatus", "trade.api.GetAccountStatusReq", "core.api.AccountStatus"},
}});
// Names the C++ class that gRPC code generation gives trade.api.TradeService, from the included
// trade.service.grpc.pb.h; the package dots become namespace separators.
KQ_SERVE(trade::api::TradeService);

// Every algo method moves core.api.AlgoOrders except the query, which takes the request from the
// algo file's table. Placing returns the orders, while cancelling and pausing return Empty.
KQ_SERVICE_FILE({"algo.service.proto", {
  {"/trade.api.AlgoService/PlaceAlgoOrders", "core.api.AlgoOrders", "core.api.AlgoOrders"},
  {"/trade.api.AlgoService/CancelAlgoOrders", "core.api.AlgoOrders", "google.protobuf.Empty"},
  {"/trade.api.AlgoService/PauseAlgoOrders", "core.api.AlgoOrders", "google.protobuf.Empty"},
  {"/trade.api.AlgoService/GetAlgoOrders", "trade.api.GetAlgoOrdersReq", "core.api.AlgoOrders"},
}});
// Generated class from algo.service.grpc.pb.h, in the trade::api namespace.
KQ_SERVE(trade::api::AlgoService);

// Gateway methods. Adding and setting both take one core.api.AccountConnection, but adding answers
// with a connection while setting answers Empty. The query and delete methods take the
// gateway-package requests whose account_ids numbering the wire cases pin.
KQ_SERVICE_FILE({"tradegw.service.proto", {
  {"/tradegw.api.TradegwService/GetAccountChannels", "tradegw.api.GetAccountChannelsReq", "core.api.AccountChannels"},
  {"/tradegw.api.TradegwService/AddAccountConnection", "core.api.AccountConnection", "core.api.AccountConnection"},
  {"/tradegw.api.TradegwService/GetAccountConnections", "tradegw.api.GetAccountConnectionsReq",
   "core.api.AccountConnections"},
  {"/tradegw.api.TradegwService/SetAccountConnection", "core.api.AccountConnection", "google.protobuf.Empty"},
  {"/tradegw.api.TradegwService/DelAccountConnections", "tradegw.api.DelAccountConnectionsReq",
   "google.protobuf.Empty"},
  {"/tradegw.api.TradegwService/GetAccountStatuses", "tradegw.api.GetAccountStatusesReq", "core.api.AccountStatuses"},
}});
// Lives in tradegw::api, following the gateway file's package rather than the trade one.
KQ_SERVE(tradegw::api::TradegwService);

// The one query method pairs the two entrustable-volume messages, both of which carry rid: at 8 in
// the request and 7 in the answer.
KQ_SERVICE_FILE({"trade.query.service.proto", {
  {"/trade.api.TradeQueryService/GetEntrustableVolumeBySymbol", "trade.api.GetEntrustableVolumeBySymbolReq",
   "trade.api.GetEntrustableVolumeBySymbolRsp"},
}});
// Shares the trade::api namespace with the trade service because the query file declares into
// trade.api.
KQ_SERVE(trade::api::TradeQueryService);

KQ_SERVICE_FILE({"trade.rawfunc.service.proto", {
  {"/trade.api.TradeRawFuncService/RawFunc", "trade.api.RawFuncReq", "trade.api.RawFuncRsp"},
  {"/trade.api.TradeRawFuncService/RawFuncMeta", "trade.api.RawFuncMetaReq", "trade.api.RawFuncMetaRsp"},
}});
// Generated class from trade.rawfunc.service.grpc.pb.h.
KQ_SERVE(trade::api::TradeRawFuncService);

// Local account-channel methods. PullMsg is the only entry in the file with two more values after
// its type names, false then true; every other entry has three parts. Each Set method except
// SetHeartbeat takes a single core.api record (cash, position, order, execution report or status)
// and answers Empty. SetHeartbeat takes the gateway-package request that holds only account_id.
KQ_SERVICE_FILE({"aclocal.service.proto", {
  {"/tradegw.api.AccountChannelLocal/GetLogin", "tradegw.api.GetLoginReq", "tradegw.api.GetLoginRsp"},
  {"/tradegw.api.AccountChannelLocal/PullMsg", "tradegw.api.PullMsgReq", "tradegw.api.PullMsgRsp", false, true},
  {"/tradegw.api.AccountChannelLocal/SetCash", "core.api.Cash", "google.protobuf.Empty"},
  {"/tradegw.api.AccountChannelLocal/SetPosition", "core.api.Position", "google.protobuf.Empty"},
  {"/tradegw.api.AccountChannelLocal/SetOrder", "core.api.Order", "google.protobuf.Empty"},
  {"/tradegw.api.AccountChannelLocal/SetExecRpt", "core.api.ExecRpt", "google.protobuf.Empty"},
  {"/tradegw.api.AccountChannelLocal/SetAccountStatus", "core.api.AccountStatus", "google.protobuf.Empty"},
  {"/tradegw.api.AccountChannelLocal/SetHeartbeat", "tradegw.api.SetHeartbeatReq", "google.protobuf.Empty"},
}});
// The namespace is tradegw::api, taken from the aclocal file's package rather than its file name.
KQ_SERVE(tradegw::api::AccountChannelLocal);
