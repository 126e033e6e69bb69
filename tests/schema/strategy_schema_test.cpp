// Tables of the strategy, runtime-parameter, performance and backtest
// schemas, and wire forms of what the library sends and receives on them.
#include "backtest.stream.query.service.grpc.pb.h"
#include "backtest.stream.service.grpc.pb.h"
#include "rtconf.service.grpc.pb.h"
#include "schema_tables.h"
#include "strategy.service.grpc.pb.h"

// Each message entry lists its fields as name, number and type, and the number alone fixes the
// wire tag. The tag is the number shifted left three bits, plus 0 for varints or 2 for strings and
// messages. So stage (5, int32) starts with 28 and updated_at (7, message) starts with 3a. Stage
// is declared int32, not the nested Stage enum, so any value, 7 included, is sent unchanged, and 0
// is left out. StopCommand.reason is a plain int32 as well, so -1 takes ten bytes.
// ConnectionStatus comes from common.proto, hence that import.
KQ_SCHEMA_FILE({"strategy.proto", "strategy.api", {"common.proto", "google/protobuf/timestamp.proto"},
  {
    {"strategy.api.Strategy", {{"strategy_id", 1, "string"}, {"name", 2, "string"}, {"intro", 3, "string"},
                               {"language", 4, "string"}, {"stage", 5, "int32"},
                               {"created_at", 6, "google.protobuf.Timestamp"},
                               {"updated_at", 7, "google.protobuf.Timestamp"}}},
    {"strategy.api.Strategies", {{"data", 1, "repeated strategy.api.Strategy"}}},
    {"strategy.api.StrategyStatus", {{"strategy_id", 1, "string"}, {"status", 2, "core.api.ConnectionStatus"}}},
    {"strategy.api.StrategyStatuses", {{"data", 1, "repeated strategy.api.StrategyStatus"}}},
    {"strategy.api.StopCommand", {{"strategy_id", 1, "string"}, {"reason", 2, "int32"}, {"reason_detail", 3, "string"}}},
    {"strategy.api.StartCommand", {{"strategy_id", 1, "string"}, {"command", 2, "string"}, {"directory", 3, "string"},
                                   {"path", 4, "string"}, {"interpreter_path", 5, "string"},
                                   {"interpreter_venv_path", 6, "string"}}},
    {"strategy.api.StartCommands", {{"data", 1, "repeated strategy.api.StartCommand"}}},
  },
  {{"strategy.api.Strategy.Stage", {{"Stage_Unknown", 0}, {"Stage_Backtest", 1}, {"Stage_Simulation", 2}, {"Stage_Live", 3}}}}});

// Request messages for the strategy service, built on the records of strategy.proto and the Filter
// of common.proto. GetAccountsRsp numbers its only field 2, so each account id starts with tag 12,
// not 0a, and repeated ids keep the order they were written in. GetStrategiesOfStageReq.stages is
// a repeated int32, so it can be packed into one length-prefixed field 2 (12 02 01 03 for stages 1
// and 3) or sent unpacked with one 10 tag per value. Standard protobuf parsers read both forms.
// The empty.proto import serves the replies in the service table below.
KQ_SCHEMA_FILE({"strategy.service.proto", "strategy.api",
  {"common.proto", "strategy.proto", "google/protobuf/empty.proto"},
  {
    {"strategy.api.SetAccountsReq", {{"strategy_id", 1, "string"}, {"stage", 2, "int32"}, {"account_ids", 3, "repeated string"}}},
    {"strategy.api.GetAccountsReq", {{"strategy_id", 1, "string"}, {"stage", 2, "int32"}}},
    {"strategy.api.GetAccountsRsp", {{"account_ids", 2, "repeated string"}}},
    {"strategy.api.GetStrategiesToAccountReq", {{"account_id", 1, "string"}}},
    {"strategy.api.GetStrategiesReq", {{"filter", 1, "core.api.Filter"}, {"strategy_ids", 2, "repeated string"}}},
    {"strategy.api.GetStrategiesOfStageReq", {{"filter", 1, "core.api.Filter"}, {"stages", 2, "repeated int32"}}},
    {"strategy.api.DelStrategiesReq", {{"strategy_ids", 1, "repeated string"}}},
    {"strategy.api.GetStartCommandsReq", {{"filter", 1, "core.api.Filter"}, {"strategy_ids", 2, "repeated string"}}},
    {"strategy.api.GetStrategyStatusesReq", {{"filter", 1, "core.api.Filter"}, {"strategy_ids", 2, "repeated string"}}},
    {"strategy.api.GetStrategyLogsReq", {{"filter", 1, "core.api.Filter"}, {"strategy_id", 2, "string"}}},
  },
  {}});

// Runtime parameters and symbol lists of one owner. There are no imports because every field is a
// scalar, a string, bytes, or a message declared here. Parameter.value, min and max are doubles,
// each sent as eight little-endian bytes after tags 11, 19 and 21; a value of 1.5 is 00 00 00 00
// 00 00 f8 3f. Zero numbers and readonly false are left off the wire. NaN does not have all-zero
// bits, so it is written. RuntimeConfig.value is bytes, so content that is not UTF-8, such as ff,
// is carried as is.
KQ_SCHEMA_FILE({"rtconf.proto", "rtconf.api", {},
  {
    {"rtconf.api.RuntimeConfig", {{"owner_id", 1, "string"}, {"key", 2, "string"}, {"value", 3, "bytes"},
                                  {"name", 4, "string"}, {"intro", 5, "string"}}},
    {"rtconf.api.Parameter", {{"key", 1, "string"}, {"value", 2, "double"}, {"min", 3, "double"}, {"max", 4, "double"},
                              {"name", 5, "string"}, {"intro", 6, "string"}, {"group", 7, "string"},
                              {"readonly", 8, "bool"}}},
    {"rtconf.api.Parameters", {{"owner_id", 1, "string"}, {"parameters", 2, "repeated rtconf.api.Parameter"}}},
    {"rtconf.api.Symbols", {{"owner_id", 1, "string"}, {"symbols", 2, "repeated string"}}},
  },
  {}});

// Queries and deletes for the runtime-config service. In both query messages owner_id is field 2,
// after the filter, so an owner id sent alone starts with 12. In DelParametersReq the same id is
// field 1 and starts with 0a, so the two layouts must not be mixed up. An empty filter is still
// written as 0a 00 once it is set, because message fields have presence. DelParametersReq.keys may
// be left empty; the wire cases encode both the keyless and the keyed form.
KQ_SCHEMA_FILE({"rtconf.service.proto", "rtconf.api", {"common.proto", "rtconf.proto", "google/protobuf/empty.proto"},
  {
    {"rtconf.api.GetParametersReq", {{"filter", 1, "core.api.Filter"}, {"owner_id", 2, "string"}}},
    {"rtconf.api.DelParametersReq", {{"owner_id", 1, "string"}, {"keys", 2, "repeated string"}}},
    {"rtconf.api.GetSymbolsReq", {{"filter", 1, "core.api.Filter"}, {"owner_id", 2, "string"}}},
  },
  {}});

// Performance records of an account. Indicator holds whole-run ratios and trade counts.
// IndicatorDuration holds money and positions for one span, with the span's length in a
// google.protobuf.Duration and positions taken from account.proto. Counts are int32, so a negative
// count is ten bytes long. Worked tags: calmar_ratio is field 12, a double, giving 12×8+1 = 97 =
// 61; created_at is 13, giving 13×8+2 = 106 = 6a. In IndicatorDuration, nav (7, double) gives 39
// and updated_at (15) gives 7a. That last tag still fits in one byte because field numbers up to
// 15 do.
KQ_SCHEMA_FILE({"performance.proto", "performance.api",
  {"account.proto", "google/protobuf/timestamp.proto", "google/protobuf/duration.proto"},
  {
    {"performance.api.Indicator", {{"account_id", 1, "string"}, {"pnl_ratio", 2, "double"},
                                   {"pnl_ratio_annual", 3, "double"}, {"sharp_ratio", 4, "double"},
                                   {"max_drawdown", 5, "double"}, {"risk_ratio", 6, "double"},
                                   {"open_count", 7, "int32"}, {"close_count", 8, "int32"},
                                   {"win_count", 9, "int32"}, {"lose_count", 10, "int32"},
                                   {"win_ratio", 11, "double"}, {"calmar_ratio", 12, "double"},
                                   {"created_at", 13, "google.protobuf.Timestamp"},
                                   {"updated_at", 14, "google.protobuf.Timestamp"}}},
    {"performance.api.Indicators", {{"data", 1, "repeated performance.api.Indicator"}}},
    {"performance.api.IndicatorDuration", {{"account_id", 1, "string"}, {"pnl_ratio", 2, "double"},
                                           {"pnl", 3, "double"}, {"fpnl", 4, "double"}, {"frozen", 5, "double"},
                                           {"cash", 6, "double"}, {"nav", 7, "double"},
                                           {"positions", 8, "repeated core.api.Position"},
                                           {"cum_pnl", 9, "double"}, {"cum_buy", 10, "double"},
                                           {"cum_sell", 11, "double"}, {"cum_commission", 12, "double"},
                                           {"duration", 13, "google.protobuf.Duration"},
                                           {"created_at", 14, "google.protobuf.Timestamp"},
                                           {"updated_at", 15, "google.protobuf.Timestamp"}}},
    {"performance.api.IndicatorDurations", {{"data", 1, "repeated performance.api.IndicatorDuration"}}},
  },
  {}});

// BacktestReq is listed in declaration order, which is not number order.
KQ_SCHEMA_FILE({"backtest.proto", "backtest.api",
  {"common.proto", "account.proto", "performance.proto", "google/protobuf/timestamp.proto",
   "google/protobuf/duration.proto"},
  {
    {"backtest.api.BacktestReq", {{"strategy_id", 1, "string"}, {"initial_cash", 2, "double"},
                                  {"initial_positions", 11, "repeated core.api.Position"},
                                  {"transaction_ratio", 3, "double"}, {"commission_ratio", 4, "double"},
                                  {"commission_unit", 15, "double"}, {"slippage_ratio", 5, "double"},
                                  {"adjust", 6, "int32"}, {"start_time", 7, "google.protobuf.Timestamp"},
                                  {"end_time", 8, "google.protobuf.Timestamp"}, {"mode", 9, "int32"},
                                  {"orders", 10, "repeated core.api.Order"}, {"not_save_result", 12, "bool"},
                                  {"option_float_margin_ratio1", 13, "double"},
                                  {"option_float_margin_ratio2", 14, "double"}, {"match_mode", 16, "int32"}}},
    {"backtest.api.Progress", {{"progress", 1, "float"}, {"updated_at", 2, "google.protobuf.Timestamp"}}},
    {"backtest.api.BacktestRes", {{"backtest_id", 1, "string"}, {"request", 2, "backtest.api.BacktestReq"},
                                  {"cash", 3, "core.api.Cash"}, {"indicator", 4, "performance.api.Indicator"},
                                  {"progress", 5, "backtest.api.Progress"}, {"comment", 6, "string"},
                                  {"error", 7, "core.api.Error"}, {"created_at", 8, "google.protobuf.Timestamp"},
                                  {"updated_at", 9, "google.protobuf.Timestamp"}}},
  },
  {{"backtest.api.BacktestMode", {{"BacktestMode_Unknown", 0}, {"BacktestMode_Stream", 1}, {"BacktestMode_Batch", 2}}}}});

// Messages for stepping one backtest through separate calls: the start reply, order placement, end
// of day and finish. PlaceOrdersReq, EODReq and FinishReq carry backtest_id as field 1, the same
// number the start reply uses for it. EODReq puts date at 3, after exchange, while FinishReq puts
// it at 2. So the same timestamp begins with 1a in one message and 12 in the other. EODRsp gathers
// cash, positions, both performance records and a Progress, hence the performance.proto and
// backtest.proto imports.
KQ_SCHEMA_FILE({"backtest.stream.service.proto", "backtest.api",
  {"common.proto", "account.proto", "backtest.proto", "performance.proto", "google/protobuf/timestamp.proto"},
  {
    {"backtest.api.BacktestRsp", {{"backtest_id", 1, "string"}, {"cash", 2, "core.api.Cash"}, {"error", 3, "core.api.Error"}}},
    {"backtest.api.PlaceOrdersReq", {{"backtest_id", 1, "string"}, {"orders", 2, "repeated core.api.Order"}}},
    {"backtest.api.PlaceOrdersRsp", {{"orders", 1, "repeated core.api.Order"}, {"cash", 2, "core.api.Cash"},
                                     {"positions", 3, "repeated core.api.Position"}, {"error", 4, "core.api.Error"}}},
    {"backtest.api.EODReq", {{"backtest_id", 1, "string"}, {"exchange", 2, "string"},
                             {"date", 3, "google.protobuf.Timestamp"}}},
    {"backtest.api.EODRsp", {{"cash", 1, "core.api.Cash"}, {"positions", 2, "repeated core.api.Position"},
                             {"indicator", 3, "performance.api.Indicator"},
                             {"indicator_duration", 4, "performance.api.IndicatorDuration"},
                             {"progress", 5, "backtest.api.Progress"}, {"error", 6, "core.api.Error"}}},
    {"backtest.api.FinishReq", {{"backtest_id", 1, "string"}, {"date", 2, "google.protobuf.Timestamp"}}},
  },
  {}});

// Same short names as the trade.api query, other numbers: 1 is the run id
// here, and 2 and 3 (request) and 1 to 3 (reply) are unused.
KQ_SCHEMA_FILE({"backtest.stream.query.service.proto", "backtest.api", {},
  {
    {"backtest.api.GetEntrustableVolumeBySymbolReq", {{"backtest_id", 1, "string"}, {"symbol", 4, "string"},
                                                      {"price", 5, "double"}, {"order_business", 6, "int32"},
                                                      {"order_type", 7, "int32"}}},
    {"backtest.api.GetEntrustableVolumeBySymbolRsp", {{"max_entrustable_volume", 4, "int32"},
                                                      {"available_volume", 5, "int32"},
                                                      {"margin_per_unit", 6, "double"}}},
  },
  {}});

// Bytes worked out by hand from what the library sends or receives.
// 1577808000 is 2020-01-01 00:00:00 China time (varint 80 e1 ad f0 05),
// 1577836800 eight hours later (80 c2 af f0 05).
KQ_WIRE_CASES({
  // The worker's status report: one entry, state LOGGEDIN, no error.
  {"status report", "strategy.api.StrategyStatuses", "data { strategy_id: \"s1\" status { state: 3 } }",
   "0a 08 0a 02 73 31 12 02 08 03"},
  {"status report without strategy id", "strategy.api.StrategyStatuses", "data { status { state: 3 } }",
   "0a 04 12 02 08 03"},
  {"stage unknown is not written", "strategy.api.Strategy", "stage: 0", ""},
  {"undeclared stage travels as is", "strategy.api.Strategy", "stage: 7", "28 07"},
  {"strategy timestamps", "strategy.api.Strategy", "strategy_id: \"s\" created_at { seconds: 1 } updated_at { nanos: 2 }",
   "0a 01 73 32 02 08 01 3a 02 10 02"},
  {"stop reason is a plain int32", "strategy.api.StopCommand", "reason: -1 reason_detail: \"r\"",
   "10 ff ff ff ff ff ff ff ff ff 01 1a 01 72"},
  {"start command last field", "strategy.api.StartCommand", "interpreter_venv_path: \"v\"", "32 01 76"},

  {"accounts query of check_account_ids", "strategy.api.GetAccountsReq", "strategy_id: \"s1\"", "0a 02 73 31"},
  {"accounts query without strategy id", "strategy.api.GetAccountsReq", "", ""},
  {"accounts query with stage", "strategy.api.GetAccountsReq", "strategy_id: \"s1\" stage: 3", "0a 02 73 31 10 03"},
  {"accounts reply keeps order", "strategy.api.GetAccountsRsp", "account_ids: \"b\" account_ids: \"a\"",
   "12 01 62 12 01 61"},
  {"stages packed", "strategy.api.GetStrategiesOfStageReq", "stages: 1 stages: 3", "12 02 01 03"},
  {"stages unpacked", "strategy.api.GetStrategiesOfStageReq", "stages: 1 stages: 3", "10 01 10 03",
   kqtest::Wire::Parse},
  {"negative stage", "strategy.api.GetStrategiesOfStageReq", "stages: -1",
   "12 0a ff ff ff ff ff ff ff ff ff 01"},
  {"strategy logs query", "strategy.api.GetStrategyLogsReq", "filter { limit: 5 } strategy_id: \"s\"",
   "0a 02 20 05 12 01 73"},
  // kqi_log: one record with level "info" and whole seconds.
  {"log line", "core.api.Logs",
   "data { level: \"info\" msg: \"hi\" owner_id: \"s1\" created_at { seconds: 1577808000 } }",
   "0a 16 12 04 69 6e 66 6f 1a 02 68 69 22 02 73 31 2a 06 08 80 e1 ad f0 05"},

  {"parameter with every field", "rtconf.api.Parameter",
   "key: \"k\" value: 1.5 min: 0 max: 2 name: \"n\" intro: \"i\" group: \"g\" readonly: true",
   "0a 01 6b 11 00 00 00 00 00 00 f8 3f 21 00 00 00 00 00 00 00 40 2a 01 6e 32 01 69 3a 01 67 40 01"},
  {"parameter with zero numbers sends texts only", "rtconf.api.Parameter", "key: \"k\" value: 0 readonly: false",
   "0a 01 6b"},
  {"NaN is written", "rtconf.api.Parameter", "value: nan", "11 00 00 00 00 00 00 f8 7f"},
  {"parameters of the strategy", "rtconf.api.Parameters", "owner_id: \"s1\" parameters { key: \"a\" } parameters { key: \"b\" }",
   "0a 02 73 31 12 03 0a 01 61 12 03 0a 01 62"},
  {"symbol list", "rtconf.api.Symbols", "owner_id: \"s1\" symbols: \"a\" symbols: \"b\"",
   "0a 02 73 31 12 01 61 12 01 62"},
  {"clear every parameter", "rtconf.api.DelParametersReq", "owner_id: \"s1\"", "0a 02 73 31"},
  {"delete by keys", "rtconf.api.DelParametersReq", "owner_id: \"s1\" keys: \"x\"", "0a 02 73 31 12 01 78"},
  {"parameters query", "rtconf.api.GetParametersReq", "owner_id: \"s1\"", "12 02 73 31"},
  {"symbols query", "rtconf.api.GetSymbolsReq", "filter { } owner_id: \"s1\"", "0a 00 12 02 73 31"},
  {"runtime config bytes value", "rtconf.api.RuntimeConfig", "key: \"k\" value: \"\\377\" intro: \"i\"",
   "12 01 6b 1a 01 ff 2a 01 69"},

  {"empty indicator", "performance.api.Indicator", "", ""},
  {"negative count takes ten bytes", "performance.api.Indicator", "open_count: -1",
   "38 ff ff ff ff ff ff ff ff ff 01"},
  {"calmar ratio and timestamp nanos", "performance.api.Indicator",
   "account_id: \"a\" calmar_ratio: 0.5 created_at { seconds: 1 nanos: 5 }",
   "0a 01 61 61 00 00 00 00 00 00 e0 3f 6a 04 08 01 10 05"},
  {"indicator counts", "performance.api.Indicator",
   "win_ratio: 0.5 close_count: 2 win_count: 1 lose_count: 1 updated_at { seconds: 1 }",
   "40 02 48 01 50 01 59 00 00 00 00 00 00 e0 3f 72 02 08 01"},
  {"indicator duration", "performance.api.IndicatorDuration",
   "nav: 1 positions { } duration { seconds: 60 } updated_at { seconds: 1 }",
   "39 00 00 00 00 00 00 f0 3f 42 00 6a 02 08 3c 7a 02 08 01"},

  // The start request as the engine builds it from the default settings.
  {"start request", "backtest.api.BacktestReq",
   "strategy_id: \"s1\" initial_cash: 1000000 transaction_ratio: 1 mode: 1 "
   "start_time { seconds: 1577808000 } end_time { seconds: 1577836800 }",
   "0a 02 73 31 11 00 00 00 00 80 84 2e 41 19 00 00 00 00 00 00 f0 3f "
   "3a 06 08 80 e1 ad f0 05 42 06 08 80 c2 af f0 05 48 01"},
  {"start request in number order", "backtest.api.BacktestReq",
   "initial_positions { } commission_unit: 1 orders { } option_float_margin_ratio2: 1 match_mode: 2",
   "52 00 5a 00 71 00 00 00 00 00 00 f0 3f 79 00 00 00 00 00 00 f0 3f 80 01 02"},
  {"progress", "backtest.api.Progress", "progress: 0.5 updated_at { seconds: 1 }", "0d 00 00 00 3f 12 02 08 01"},
  {"finish reply without cash or indicator", "backtest.api.BacktestRes", "backtest_id: \"b\" comment: \"c\"",
   "0a 01 62 32 01 63"},
  {"finish reply with empty records", "backtest.api.BacktestRes", "cash { } indicator { } error { code: 1 }",
   "1a 00 22 00 3a 02 08 01"},

  {"start reply", "backtest.api.BacktestRsp", "backtest_id: \"b1\" cash { }", "0a 02 62 31 12 00"},
  {"end of day", "backtest.api.EODReq", "backtest_id: \"b1\" date { seconds: 1577808000 }",
   "0a 02 62 31 1a 06 08 80 e1 ad f0 05"},
  {"end of day reply", "backtest.api.EODRsp", "positions { } indicator { open_count: 1 } progress { }",
   "12 00 1a 02 38 01 2a 00"},
  {"finish", "backtest.api.FinishReq", "backtest_id: \"b1\" date { seconds: 1577808000 }",
   "0a 02 62 31 12 06 08 80 e1 ad f0 05"},
  {"place orders reply", "backtest.api.PlaceOrdersRsp", "orders { } cash { } positions { } error { }",
   "0a 00 12 00 1a 00 22 00"},
  {"place orders", "backtest.api.PlaceOrdersReq", "backtest_id: \"b1\" orders { } orders { }",
   "0a 02 62 31 12 00 12 00"},
  {"entrustable volume query", "backtest.api.GetEntrustableVolumeBySymbolReq",
   "backtest_id: \"b\" symbol: \"x\" price: 1.5 order_business: 500 order_type: 2",
   "0a 01 62 22 01 78 29 00 00 00 00 00 00 f8 3f 30 f4 03 38 02"},
  {"entrustable volume reply", "backtest.api.GetEntrustableVolumeBySymbolRsp",
   "max_entrustable_volume: 100 available_volume: 50 margin_per_unit: 0.5",
   "20 64 28 32 31 00 00 00 00 00 00 e0 3f"},
});

// Each entry names a gRPC method by its full path, /package.Service/Method, followed by its
// request and reply types. Those types refer to the message tables above or to imported well-known
// types. Among the fifteen strategy methods, each Get call has its own request message, while most
// Add and Set calls send the record itself. AddStrategy returns a Strategy; every other Add, Set,
// Del and Stop call returns google.protobuf.Empty. core.api.Logs serves as both the
// AddStrategyLogs request and the GetStrategyLogs reply.
KQ_SERVICE_FILE({"strategy.service.proto", {
  {"/strategy.api.StrategyService/AddStrategy", "strategy.api.Strategy", "strategy.api.Strategy"},
  {"/strategy.api.StrategyService/GetStrategies", "strategy.api.GetStrategiesReq", "strategy.api.Strategies"},
  {"/strategy.api.StrategyService/GetStrategiesOfStage", "strategy.api.GetStrategiesOfStageReq", "strategy.api.Strategies"},
  {"/strategy.api.StrategyService/SetStrategy", "strategy.api.Strategy", "google.protobuf.Empty"},
  {"/strategy.api.StrategyService/DelStrategies", "strategy.api.DelStrategiesReq", "google.protobuf.Empty"},
  {"/strategy.api.StrategyService/SetAccounts", "strategy.api.SetAccountsReq", "google.protobuf.Empty"},
  {"/strategy.api.StrategyService/GetAccounts", "strategy.api.GetAccountsReq", "strategy.api.GetAccountsRsp"},
  {"/strategy.api.StrategyService/GetStrategiesToAccount", "strategy.api.GetStrategiesToAccountReq", "strategy.api.Strategies"},
  {"/strategy.api.StrategyService/GetStrategyStatuses", "strategy.api.GetStrategyStatusesReq", "strategy.api.StrategyStatuses"},
  {"/strategy.api.StrategyService/SetStrategyStatuses", "strategy.api.StrategyStatuses", "google.protobuf.Empty"},
  {"/strategy.api.StrategyService/StopStrategy", "strategy.api.StopCommand", "google.protobuf.Empty"},
  {"/strategy.api.StrategyService/GetStartCommands", "strategy.api.GetStartCommandsReq", "strategy.api.StartCommands"},
  {"/strategy.api.StrategyService/SetStartCommand", "strategy.api.StartCommand", "google.protobuf.Empty"},
  {"/strategy.api.StrategyService/AddStrategyLogs", "core.api.Logs", "google.protobuf.Empty"},
  {"/strategy.api.StrategyService/GetStrategyLogs", "strategy.api.GetStrategyLogsReq", "core.api.Logs"},
}});

// The six runtime-config methods. AddParameters and SetParameters send the same Parameters
// message, so only the method path tells them apart. SetSymbols sends Symbols, the same type
// GetSymbols returns, and GetParameters returns Parameters. Each of the four calls that write
// returns google.protobuf.Empty, so the caller receives no data back from a write.
KQ_SERVICE_FILE({"rtconf.service.proto", {
  {"/rtconf.api.RuntimeConfigService/AddParameters", "rtconf.api.Parameters", "google.protobuf.Empty"},
  {"/rtconf.api.RuntimeConfigService/SetParameters", "rtconf.api.Parameters", "google.protobuf.Empty"},
  {"/rtconf.api.RuntimeConfigService/GetParameters", "rtconf.api.GetParametersReq", "rtconf.api.Parameters"},
  {"/rtconf.api.RuntimeConfigService/DelParameters", "rtconf.api.DelParametersReq", "google.protobuf.Empty"},
  {"/rtconf.api.RuntimeConfigService/SetSymbols", "rtconf.api.Symbols", "google.protobuf.Empty"},
  {"/rtconf.api.RuntimeConfigService/GetSymbols", "rtconf.api.GetSymbolsReq", "rtconf.api.Symbols"},
}});

// A "stream" in name only: each step of a run is its own unary call.
KQ_SERVICE_FILE({"backtest.stream.service.proto", {
  {"/backtest.api.BacktestStreamService/Start", "backtest.api.BacktestReq", "backtest.api.BacktestRsp", false, false},
  {"/backtest.api.BacktestStreamService/PlaceOrders", "backtest.api.PlaceOrdersReq", "backtest.api.PlaceOrdersRsp", false, false},
  {"/backtest.api.BacktestStreamService/EOD", "backtest.api.EODReq", "backtest.api.EODRsp", false, false},
  {"/backtest.api.BacktestStreamService/Finish", "backtest.api.FinishReq", "backtest.api.BacktestRes", false, false},
}});

// The one method of the backtest query service, written in the same five-part form as the stream
// service entries, with both trailing values false. The request puts the run id in field 1 and
// symbol, price, order_business and order_type in fields 4 to 7. The reply starts at field 4, so
// max_entrustable_volume 100 is encoded as 20 64. An order_business of 500 needs two varint bytes,
// f4 03.
KQ_SERVICE_FILE({"backtest.stream.query.service.proto", {
  {"/backtest.api.BacktestStreamQueryService/GetEntrustableVolumeBySymbol",
   "backtest.api.GetEntrustableVolumeBySymbolReq", "backtest.api.GetEntrustableVolumeBySymbolRsp", false, false},
}});

// Each KQ_SERVE names a service class generated into one of the included grpc.pb.h headers. The
// proto package becomes C++ namespaces, so strategy.api turns into strategy::api, and the class
// name matches the service segment of the method paths above.
KQ_SERVE(strategy::api::StrategyService);
// Generated from rtconf.service.grpc.pb.h; its six methods are the ones in the rtconf service
// table.
KQ_SERVE(rtconf::api::RuntimeConfigService);
// Start, PlaceOrders, EOD and Finish come from backtest.stream.service.grpc.pb.h.
KQ_SERVE(backtest::api::BacktestStreamService);
// This service has its own proto file and header, so it is named as a separate class even though
// it shares the backtest.api package.
KQ_SERVE(backtest::api::BacktestStreamQueryService);
