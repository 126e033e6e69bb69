// Level-1 and level-2 history services: messages, example bytes, methods.
#include <gtest/gtest.h>

#include "history-l2.service.grpc.pb.h"
#include "history.service.grpc.pb.h"
#include "schema_tables.h"

namespace {

// Both range requests of the level-1 service; the level-2 ones are copied
// from them field for field, so they share these lists.
const std::vector<kqtest::ExpectedField> kTicksReqFields = {
    {"symbols", 1, "string"},         {"start_time", 2, "string"},   {"end_time", 3, "string"},
    {"fields", 4, "string"},          {"skip_suspended", 5, "bool"}, {"fill_missing", 6, "string"},
    {"adjust", 7, "int32"},           {"adjust_end_time", 8, "string"}};
// Same fields as kTicksReqFields with frequency inserted as field 2, so every later field number
// is one higher; the wire case "bars start_time is field 3" pins that shift in bytes.
const std::vector<kqtest::ExpectedField> kBarsReqFields = {
    {"symbols", 1, "string"},      {"frequency", 2, "string"},   {"start_time", 3, "string"},
    {"end_time", 4, "string"},     {"fields", 5, "string"},      {"skip_suspended", 6, "bool"},
    {"fill_missing", 7, "string"}, {"adjust", 8, "int32"},       {"adjust_end_time", 9, "string"}};
// Only the four range fields, with no flags and no adjustment; the level-2 orders, order-queues
// and transactions requests all use this one list, so editing it changes the expectation for all
// three.
const std::vector<kqtest::ExpectedField> kL2RangeReqFields = {
    {"symbols", 1, "string"}, {"start_time", 2, "string"}, {"end_time", 3, "string"}, {"fields", 4, "string"}};

}  // namespace

// The import list is compared in order against the file's dependencies, and each message's fields
// are compared in declaration order, so rows must follow the .proto rather than be sorted. The
// nested BenchmarkReturn is listed under its dotted full name, the same form scalar_type_name
// prints for the repeated data field.
KQ_SCHEMA_FILE({"history.service.proto", "history.api", {"data.proto", "google/protobuf/timestamp.proto"},
  {
    {"history.api.GetCurrentTicksReq", {{"symbols", 1, "string"}, {"fields", 2, "string"}, {"include_call_auction", 3, "bool"}}},
    {"history.api.GetHistoryTicksReq", kTicksReqFields},
    {"history.api.GetHistoryBarsReq", kBarsReqFields},
    {"history.api.GetHistoryTicksNReq",
     {{"symbol", 1, "string"}, {"count", 2, "int32"}, {"end_time", 3, "string"}, {"fields", 4, "string"},
      {"skip_suspended", 5, "bool"}, {"fill_missing", 6, "string"}, {"adjust", 7, "int32"},
      {"adjust_end_time", 8, "string"}, {"filter_zero_volume", 9, "bool"}}},
    {"history.api.GetHistoryBarsNReq",
     {{"symbol", 1, "string"}, {"frequency", 2, "string"}, {"count", 3, "int32"}, {"end_time", 4, "string"},
      {"fields", 5, "string"}, {"skip_suspended", 6, "bool"}, {"fill_missing", 7, "string"}, {"adjust", 8, "int32"},
      {"adjust_end_time", 9, "string"}}},
    {"history.api.GetBenchmarkReturnReq",
     {{"symbol", 1, "string"}, {"frequency", 2, "string"}, {"start_time", 3, "string"}, {"end_time", 4, "string"},
      {"adjust", 5, "int32"}, {"adjust_end_time", 6, "string"}}},
    {"history.api.GetBenchmarkReturnRsp", {{"data", 1, "repeated history.api.GetBenchmarkReturnRsp.BenchmarkReturn"}}},
    {"history.api.GetBenchmarkReturnRsp.BenchmarkReturn", {{"ratio", 1, "float"}, {"created_at", 2, "google.protobuf.Timestamp"}}},
  },
  {}});

// Level-2 requests reuse the level-1 lists, so a change to kTicksReqFields or kBarsReqFields moves
// the level-1 and the level-2 expectations together.
KQ_SCHEMA_FILE({"history-l2.service.proto", "history.api", {"data.proto"},
  {
    {"history.api.GetHistoryL2TicksReq", kTicksReqFields},
    {"history.api.GetHistoryL2BarsReq", kBarsReqFields},
    {"history.api.GetHistoryL2OrdersReq", kL2RangeReqFields},
    {"history.api.GetHistoryL2OrderQueuesReq", kL2RangeReqFields},
    {"history.api.GetHistoryL2TransactionsReq", kL2RangeReqFields},
  },
  {}});

// A tag is the field number shifted left by three, ORed with the wire type: symbols gives 1<<3|2 =
// 0x0a, skip_suspended 5<<3|0 = 0x28 and adjust 7<<3|0 = 0x38. For start_time, field 3 gives 0x1a
// and field 2 gives 0x12. A negative int32 or int64 is sign-extended to 64 bits, so -1 needs ten
// varint bytes.
KQ_WIRE_CASES({
  {"all-default request is empty", "history.api.GetHistoryTicksReq", "", ""},
  {"defaults left out, number order", "history.api.GetHistoryL2TicksReq",
   "adjust: 1 skip_suspended: true symbols: \"abc\"", "0a 03 61 62 63 28 01 38 01"},
  {"bars start_time is field 3", "history.api.GetHistoryL2BarsReq", "start_time: \"abc\"", "1a 03 61 62 63"},
  {"ticks start_time is field 2", "history.api.GetHistoryL2TicksReq", "start_time: \"abc\"", "12 03 61 62 63"},
  {"negative adjust takes ten bytes", "history.api.GetHistoryL2TicksReq", "adjust: -1",
   "38 ff ff ff ff ff ff ff ff ff 01"},
  {"negative count takes ten bytes", "history.api.GetHistoryTicksNReq", "count: -1",
   "10 ff ff ff ff ff ff ff ff ff 01"},
});

// Method sets are compared both ways, so every method of HistoryService must have a row here. The
// Ticks and Bars replies are data.api messages from the data.proto import.
KQ_SERVICE_FILE({"history.service.proto", {
  {"/history.api.HistoryService/GetCurrentTicks", "history.api.GetCurrentTicksReq", "data.api.Ticks"},
  {"/history.api.HistoryService/GetHistoryTicks", "history.api.GetHistoryTicksReq", "data.api.Ticks"},
  {"/history.api.HistoryService/GetHistoryBars", "history.api.GetHistoryBarsReq", "data.api.Bars"},
  {"/history.api.HistoryService/GetHistoryTicksN", "history.api.GetHistoryTicksNReq", "data.api.Ticks"},
  {"/history.api.HistoryService/GetHistoryBarsN", "history.api.GetHistoryBarsNReq", "data.api.Bars"},
  {"/history.api.HistoryService/GetBenchmarkReturn", "history.api.GetBenchmarkReturnReq", "history.api.GetBenchmarkReturnRsp"},
}});

// The level-2 service reuses the level-1 method names; only the service segment of the path and
// the request types tell the two services apart.
KQ_SERVICE_FILE({"history-l2.service.proto", {
  {"/history.api.HistoryL2Service/GetHistoryTicks", "history.api.GetHistoryL2TicksReq", "data.api.Ticks"},
  {"/history.api.HistoryL2Service/GetHistoryBars", "history.api.GetHistoryL2BarsReq", "data.api.Bars"},
  {"/history.api.HistoryL2Service/GetHistoryOrders", "history.api.GetHistoryL2OrdersReq", "data.api.L2Orders"},
  {"/history.api.HistoryL2Service/GetHistoryOrderQueues", "history.api.GetHistoryL2OrderQueuesReq", "data.api.L2OrderQueues"},
  {"/history.api.HistoryL2Service/GetHistoryTransactions", "history.api.GetHistoryL2TransactionsReq", "data.api.L2Transactions"},
}});

// One KQ_SERVE per service named in the paths above; the in-process server test fails every path
// whose service has none.
KQ_SERVE(history::api::HistoryService);
KQ_SERVE(history::api::HistoryL2Service);

// A declared field number arriving with another wire type is kept aside
// rather than rejected, so pass-through request bytes reach the service as
// the caller wrote them.
TEST(HistorySchema, DeclaredNumberWithOtherWireTypeIsKeptVerbatim) {
  history::api::GetHistoryL2TicksReq req;
  const std::string in("\x08\x05", 2);  // symbols (field 1) as a varint
  ASSERT_TRUE(req.ParseFromString(in));
  // The mismatched record does not fill symbols, which stays at its empty default, and
  // serialization then writes the record back byte for byte.
  EXPECT_EQ(req.symbols(), "");
  EXPECT_EQ(req.SerializeAsString(), in);
}
