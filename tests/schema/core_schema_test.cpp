// Hand-copied tables of the core trading and market-data schema files, their
// example wire bytes, and the behaviours of the generated messages that the
// rest of the library relies on.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account.pb.h"
#include "common.pb.h"
#include "data.pb.h"
#include "schema_tables.h"
#include "tradetime.pb.h"

namespace {

// Spells the timestamp type the way the schema rows below name it, so the many `created_at`,
// `updated_at` and date fields share one spelling instead of repeating the literal.
const char* const kTs = "google.protobuf.Timestamp";
// The string-to-string map type, spelled as a .proto file spells it. Every `properties`,
// `address`, `conn_conf`, `ext_info` and `algo_params` row uses it. Maps whose values are not
// strings, such as `map<string, core.api.Property>` and `map<string, float>`, are written out in
// full where they occur.
const char* const kStrMap = "map<string, string>";

}  // namespace

// Each table lists a file name, its package and its imports. It then gives each message's fields
// as name, number and type text, and each enum's value names and numbers. Nested types use a
// dotted name (`ConnectionStatus.State`). Fields follow declaration order, which need not be
// number order. Heartbeat's only field is number 5, so its tag byte is (5 << 3) | 2 = 42, as the
// first wire case checks.
KQ_SCHEMA_FILE({"common.proto", "core.api", {"google/protobuf/timestamp.proto", "gogo.proto"},
  {
    {"core.api.Property", {{"key", 1, "string"}, {"val", 2, "string"}, {"name", 3, "string"}, {"index", 4, "int32"}, {"visible", 5, "bool"}}},
    {"core.api.Filter", {{"fields", 1, "string"}, {"filter", 2, "string"}, {"sort", 3, "string"}, {"limit", 4, "int32"},
                         {"page", 5, "int32"}, {"pagesize", 6, "int32"}, {"fromdate", 7, "string"}, {"todate", 8, "string"}}},
    {"core.api.Error", {{"code", 1, "int32"}, {"type", 2, "string"}, {"info", 3, "string"}}},
    {"core.api.ConnectionStatus", {{"state", 1, "int32"}, {"error", 2, "core.api.Error"}}},
    {"core.api.Log", {{"source", 1, "string"}, {"level", 2, "string"}, {"msg", 3, "string"}, {"owner_id", 4, "string"}, {"created_at", 5, kTs}}},
    {"core.api.Logs", {{"data", 1, "repeated core.api.Log"}}},
    {"core.api.Heartbeat", {{"created_at", 5, kTs}}},
    {"core.api.CustomizedMessage", {{"msg_type", 1, "string"}, {"msg_body", 2, "string"}}},
    {"core.api.ConnectionAddress", {{"title", 1, "string"}, {"address", 2, kStrMap}, {"sites", 3, "repeated string"}, {"id", 4, "string"}}},
    {"core.api.MFP", {{"CPU", 1, "string"}, {"FDSN", 2, "string"}, {"HD", 3, "string"}, {"LIP", 4, "string"}, {"IIP", 5, "string"},
                      {"IPORT", 6, "string"}, {"MAC", 7, "string"}, {"OSV", 8, "string"}, {"PCN", 9, "string"}, {"PI", 10, "string"},
                      {"VER", 11, "string"}, {"PRDID", 12, "string"}, {"UUID", 13, "string"}, {"VOL", 14, "string"}}},
    {"core.api.ServiceStatus", {{"err", 1, "core.api.Error"}, {"service_name", 2, "string"}, {"startup_at", 3, kTs}, {"ext_info", 4, kStrMap}}},
  },
  {
    {"core.api.ConnectionStatus.State", {{"State_UNKNOWN", 0}, {"State_CONNECTING", 1}, {"State_CONNECTED", 2}, {"State_LOGGEDIN", 3},
                                         {"State_DISCONNECTING", 4}, {"State_DISCONNECTED", 5}, {"State_ERROR", 6}}},
  }});

// Rows keep declaration order even where numbers jump, for example AlgoOrder's `channel_id` 40
// sits fourth and Order's `trigger_type` 50 sits near the end. The wire cases below check that
// output still follows number order. `AccountInfo.properties` is number 99, whose key is (99 << 3)
// | 2 = 794, the varint `9a 06`. Enum numbers have gaps and are not sorted (OrderRejectReason
// lists 17 before 15 and ends at 999). Int32 fields like `status` still carry numbers no enum
// names.
KQ_SCHEMA_FILE({"account.proto", "core.api", {"common.proto", "google/protobuf/timestamp.proto", "gogo.proto"},
  {
    {"core.api.AlgoOrder", {
      {"strategy_id", 1, "string"}, {"account_id", 2, "string"}, {"account_name", 3, "string"}, {"channel_id", 40, "string"},
      {"cl_ord_id", 4, "string"}, {"order_id", 5, "string"}, {"ex_ord_id", 6, "string"}, {"symbol", 7, "string"},
      {"side", 8, "int32"}, {"position_effect", 9, "int32"}, {"position_side", 10, "int32"}, {"order_type", 11, "int32"},
      {"order_business", 37, "int32"}, {"order_duration", 12, "int32"}, {"order_qualifier", 13, "int32"}, {"order_src", 14, "int32"},
      {"position_src", 38, "int32"}, {"status", 15, "int32"}, {"ord_rej_reason", 16, "int32"}, {"ord_rej_reason_detail", 17, "string"},
      {"price", 18, "double"}, {"stop_price", 19, "double"}, {"order_style", 20, "int32"}, {"volume", 21, "int64"},
      {"value", 22, "double"}, {"percent", 23, "double"}, {"target_volume", 24, "int64"}, {"target_value", 25, "double"},
      {"target_percent", 26, "double"}, {"filled_volume", 27, "int64"}, {"filled_vwap", 28, "double"}, {"filled_amount", 29, "double"},
      {"filled_commission", 32, "double"}, {"algo_name", 33, "string"}, {"algo_provider", 41, "string"}, {"algo_params", 42, kStrMap},
      {"algo_param", 34, "string"}, {"algo_status", 35, "int32"}, {"algo_comment", 36, "string"}, {"properties", 39, kStrMap},
      {"created_at", 30, kTs}, {"updated_at", 31, kTs}}},
    {"core.api.AlgoOrders", {{"data", 1, "repeated core.api.AlgoOrder"}, {"properties", 2, kStrMap}}},
    {"core.api.Order", {
      {"strategy_id", 1, "string"}, {"account_id", 2, "string"}, {"account_name", 3, "string"}, {"channel_id", 37, "string"},
      {"cl_ord_id", 4, "string"}, {"order_id", 5, "string"}, {"ex_ord_id", 6, "string"}, {"algo_order_id", 33, "string"},
      {"symbol", 7, "string"}, {"side", 8, "int32"}, {"position_effect", 9, "int32"}, {"position_side", 10, "int32"},
      {"order_type", 11, "int32"}, {"order_business", 34, "int32"}, {"order_duration", 12, "int32"}, {"order_qualifier", 13, "int32"},
      {"order_src", 14, "int32"}, {"position_src", 35, "int32"}, {"status", 15, "int32"}, {"ord_rej_reason", 16, "int32"},
      {"ord_rej_reason_detail", 17, "string"}, {"price", 18, "double"}, {"stop_price", 19, "double"}, {"trigger_type", 50, "int32"},
      {"order_style", 20, "int32"}, {"volume", 21, "int64"}, {"value", 22, "double"}, {"percent", 23, "double"},
      {"target_volume", 24, "int64"}, {"target_value", 25, "double"}, {"target_percent", 26, "double"}, {"filled_volume", 27, "int64"},
      {"filled_vwap", 28, "double"}, {"filled_amount", 29, "double"}, {"filled_commission", 32, "double"}, {"properties", 36, kStrMap},
      {"debtsno", 38, "string"}, {"repay_type", 39, "int32"}, {"buy_price", 40, "double"}, {"buy_volume", 41, "int64"},
      {"buy_filled_volume", 42, "int64"}, {"buy_cancelled_volume", 43, "int64"}, {"sell_price", 44, "double"}, {"sell_volume", 45, "int64"},
      {"sell_filled_volume", 46, "int64"}, {"sell_cancelled_volume", 47, "int64"}, {"float_br", 48, "double"}, {"order_auto_fill", 49, "int32"},
      {"created_at", 30, kTs}, {"updated_at", 31, kTs}}},
    {"core.api.Orders", {{"data", 1, "repeated core.api.Order"}, {"is_combined", 2, "int32"}, {"properties", 3, kStrMap}}},
    {"core.api.ExecRpt", {
      {"strategy_id", 1, "string"}, {"account_id", 2, "string"}, {"account_name", 3, "string"}, {"channel_id", 24, "string"},
      {"cl_ord_id", 4, "string"}, {"order_id", 5, "string"}, {"exec_id", 6, "string"}, {"symbol", 7, "string"},
      {"order_business", 21, "int32"}, {"position_effect", 10, "int32"}, {"side", 11, "int32"}, {"ord_rej_reason", 12, "int32"},
      {"ord_rej_reason_detail", 13, "string"}, {"exec_type", 14, "int32"}, {"price", 15, "double"}, {"volume", 16, "int64"},
      {"amount", 17, "double"}, {"commission", 19, "double"}, {"cost", 20, "double"}, {"properties", 23, kStrMap},
      {"created_at", 18, kTs}, {"sno", 22, "int64"}}},
    {"core.api.ExecRpts", {{"data", 1, "repeated core.api.ExecRpt"}}},
    {"core.api.Cash", {
      {"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 26, "string"}, {"currency", 3, "int32"},
      {"nav", 4, "double"}, {"pnl", 5, "double"}, {"fpnl", 6, "double"}, {"fpnl_diluted", 29, "double"},
      {"frozen", 7, "double"}, {"order_frozen", 8, "double"}, {"available", 9, "double"}, {"balance", 22, "double"},
      {"market_value", 23, "double"}, {"cum_inout", 10, "double"}, {"cum_trade", 11, "double"}, {"cum_pnl", 12, "double"},
      {"cum_commission", 13, "double"}, {"last_trade", 14, "double"}, {"last_pnl", 15, "double"}, {"last_commission", 16, "double"},
      {"last_inout", 17, "double"}, {"change_reason", 18, "int32"}, {"change_event_id", 19, "string"}, {"market_value_long", 24, "double"},
      {"market_value_short", 25, "double"}, {"used_bail", 27, "double"}, {"enable_bail", 28, "double"},
      {"created_at", 20, kTs}, {"updated_at", 21, kTs}}},
    {"core.api.Cashes", {{"data", 1, "repeated core.api.Cash"}}},
    {"core.api.Position", {
      {"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 33, "string"}, {"symbol", 3, "string"},
      {"side", 6, "int32"}, {"volume", 7, "int64"}, {"volume_today", 8, "int64"}, {"vwap", 9, "double"},
      {"vwap_diluted", 26, "double"}, {"vwap_open", 29, "double"}, {"amount", 10, "double"}, {"price", 11, "double"},
      {"fpnl", 12, "double"}, {"fpnl_diluted", 34, "double"}, {"fpnl_open", 30, "double"}, {"cost", 13, "double"},
      {"order_frozen", 14, "int64"}, {"order_frozen_today", 15, "int64"}, {"available", 16, "int64"}, {"available_today", 17, "int64"},
      {"available_now", 28, "int64"}, {"market_value", 27, "double"}, {"last_price", 18, "double"}, {"last_volume", 19, "int64"},
      {"last_inout", 20, "int64"}, {"change_reason", 21, "int32"}, {"change_event_id", 22, "string"}, {"has_dividend", 23, "int32"},
      {"covered_flag", 32, "int32"}, {"properties", 31, kStrMap}, {"created_at", 24, kTs}, {"updated_at", 25, kTs}}},
    {"core.api.Positions", {{"data", 1, "repeated core.api.Position"}}},
    {"core.api.Account", {
      {"account_id", 1, "string"}, {"account_name", 2, "string"}, {"title", 3, "string"}, {"intro", 4, "string"},
      {"comment", 5, "string"}, {"exchanges", 8, "repeated string"}, {"sec_types", 9, "repeated int32"},
      {"info", 10, "core.api.AccountInfo"}, {"created_at", 6, kTs}, {"updated_at", 7, kTs}}},
    {"core.api.AccountInfo", {{"is_active", 1, "bool"}, {"appid", 2, "string"}, {"properties", 99, kStrMap}}},
    {"core.api.Accounts", {{"data", 1, "repeated core.api.Account"}}},
    {"core.api.AccountStatus", {{"account_id", 1, "string"}, {"account_name", 2, "string"}, {"channel_id", 4, "string"},
                                {"status", 3, "core.api.ConnectionStatus"}}},
    {"core.api.AccountStatuses", {{"data", 1, "repeated core.api.AccountStatus"}}},
    {"core.api.AccountChannel", {
      {"channel_id", 1, "string"}, {"channel_type", 15, "int32"}, {"title", 2, "string"}, {"intro", 3, "string"},
      {"logo", 13, "string"}, {"mode", 4, "int32"}, {"exchanges", 5, "repeated string"}, {"sec_types", 6, "repeated int32"},
      {"conn_addr", 7, "repeated core.api.ConnectionAddress"}, {"conn_addr_fixed", 8, "bool"}, {"conn_conf", 9, kStrMap},
      {"conn_type", 10, "int32"}, {"conn_properties", 11, "map<string, core.api.Property>"}, {"conn_ssl", 12, "bool"},
      {"tags", 14, "repeated string"}}},
    {"core.api.AccountChannels", {{"data", 1, "repeated core.api.AccountChannel"}}},
    {"core.api.AccountConnection", {{"account", 1, "core.api.Account"}, {"channel_id", 2, "string"},
                                    {"conn_addr", 3, "repeated core.api.ConnectionAddress"},
                                    {"conn_properties", 4, "map<string, core.api.Property>"}, {"conn_type", 5, "int32"}}},
    {"core.api.AccountConnections", {{"data", 1, "repeated core.api.AccountConnection"}}},
  },
  {
    {"core.api.AccountChannel.Mode", {{"Mode_Unknown", 0}, {"Mode_Local", 1}, {"Mode_Remote", 2}, {"Mode_RemoteShare", 3},
                                      {"Mode_LocalPipe", 4}, {"Mode_Natsgw", 5}}},
    {"core.api.AccountChannel.Type", {{"Type_Unknown", 0}, {"Type_Simulate", 1}, {"Type_Live", 2}}},
    {"core.api.AccountChannel.ChannelType", {{"ChannelType_Unknown", 0}, {"ChannelType_Normal", 1}, {"ChannelType_Credit", 2},
                                             {"ChannelType_Future", 3}, {"ChannelType_Option", 4}}},
    {"core.api.ExecType", {{"ExecType_Unknown", 0}, {"ExecType_New", 1}, {"ExecType_DoneForDay", 4}, {"ExecType_Canceled", 5},
                           {"ExecType_PendingCancel", 6}, {"ExecType_Stopped", 7}, {"ExecType_Rejected", 8}, {"ExecType_Suspended", 9},
                           {"ExecType_PendingNew", 10}, {"ExecType_Calculated", 11}, {"ExecType_Expired", 12}, {"ExecType_Restated", 13},
                           {"ExecType_PendingReplace", 14}, {"ExecType_Trade", 15}, {"ExecType_TradeCorrect", 16},
                           {"ExecType_TradeCancel", 17}, {"ExecType_OrderStatus", 18}, {"ExecType_CancelRejected", 19}}},
    {"core.api.OrderStatus", {{"OrderStatus_Unknown", 0}, {"OrderStatus_New", 1}, {"OrderStatus_PartiallyFilled", 2},
                              {"OrderStatus_Filled", 3}, {"OrderStatus_DoneForDay", 4}, {"OrderStatus_Canceled", 5},
                              {"OrderStatus_PendingCancel", 6}, {"OrderStatus_Stopped", 7}, {"OrderStatus_Rejected", 8},
                              {"OrderStatus_Suspended", 9}, {"OrderStatus_PendingNew", 10}, {"OrderStatus_Calculated", 11},
                              {"OrderStatus_Expired", 12}, {"OrderStatus_AcceptedForBidding", 13}, {"OrderStatus_PendingReplace", 14},
                              {"OrderStatus_PendingTrigger", 15}, {"OrderStatus_Triggered", 16}}},
    {"core.api.OrderRejectReason", {
      {"OrderRejectReason_Unknown", 0}, {"OrderRejectReason_RiskRuleCheckFailed", 1}, {"OrderRejectReason_NoEnoughCash", 2},
      {"OrderRejectReason_NoEnoughPosition", 3}, {"OrderRejectReason_IllegalAccountId", 4}, {"OrderRejectReason_IllegalStrategyId", 5},
      {"OrderRejectReason_IllegalSymbol", 6}, {"OrderRejectReason_IllegalVolume", 7}, {"OrderRejectReason_IllegalPrice", 8},
      {"OrderRejectReason_AccountDisabled", 10}, {"OrderRejectReason_AccountDisconnected", 11}, {"OrderRejectReason_AccountLoggedout", 12},
      {"OrderRejectReason_NotInTradingSession", 13}, {"OrderRejectReason_OrderTypeNotSupported", 14},
      {"OrderRejectReason_OrderStyleNotSupported", 17}, {"OrderRejectReason_Throttle", 15}, {"OrderRejectReason_SymbolSusppended", 16},
      {"OrderRejectReason_Internal", 999}, {"CancelOrderRejectReason_OrderFinalized", 101}, {"CancelOrderRejectReason_UnknownOrder", 102},
      {"CancelOrderRejectReason_BrokerOption", 103}, {"CancelOrderRejectReason_AlreadyInPendingCancel", 104}}},
    {"core.api.OrderSide", {{"OrderSide_Unknown", 0}, {"OrderSide_Buy", 1}, {"OrderSide_Sell", 2}}},
    {"core.api.OrderType", {
      {"OrderType_Unknown", 0}, {"OrderType_Limit", 1}, {"OrderType_Limit_FAK", 10}, {"OrderType_Limit_FOK", 11},
      {"OrderType_Market", 2}, {"OrderType_Market_BOC", 20}, {"OrderType_Market_BOP", 21}, {"OrderType_Market_FAK", 22},
      {"OrderType_Market_FOK", 23}, {"OrderType_Market_B5TC", 24}, {"OrderType_Market_B5TL", 25}, {"OrderType_Market_FAL", 26},
      {"OrderType_Market_BOPC", 27}, {"OrderType_Market_BOPL", 28}, {"OrderType_Stop", 3}, {"OrderType_Limit_Stop", 30},
      {"OrderType_Limit_StopPrift", 31}, {"OrderType_Market_Stop", 32}, {"OrderType_Market_StopProfit", 33}, {"OrderType_AHT", 4}}},
    {"core.api.OrderDuration", {{"OrderDuration_Unknown", 0}, {"OrderDuration_FAK", 1}, {"OrderDuration_FOK", 2}, {"OrderDuration_GFD", 3},
                                {"OrderDuration_GFS", 4}, {"OrderDuration_GTD", 5}, {"OrderDuration_GTC", 6}, {"OrderDuration_GFA", 7},
                                {"OrderDuration_AHT", 8}}},
    {"core.api.OrderQualifier", {{"OrderQualifier_Unknown", 0}, {"OrderQualifier_BOC", 1}, {"OrderQualifier_BOP", 2},
                                 {"OrderQualifier_B5TC", 3}, {"OrderQualifier_B5TL", 4}}},
    {"core.api.OrderStyle", {{"OrderStyle_Unknown", 0}, {"OrderStyle_Volume", 1}, {"OrderStyle_Value", 2}, {"OrderStyle_Percent", 3},
                             {"OrderStyle_TargetVolume", 4}, {"OrderStyle_TargetValue", 5}, {"OrderStyle_TargetPercent", 6}}},
    {"core.api.OrderBusiness", {
      {"OrderBusiness_NORMAL", 0}, {"OrderBusiness_STOCK_BUY", 1}, {"OrderBusiness_STOCK_SELL", 2}, {"OrderBusiness_MARKET_MAKING", 6},
      {"OrderBusiness_FUTURE_BUY_OPEN", 10}, {"OrderBusiness_FUTURE_SELL_CLOSE", 11}, {"OrderBusiness_FUTURE_SELL_CLOSE_TODAY", 12},
      {"OrderBusiness_FUTURE_SELL_CLOSE_YESTERDAY", 13}, {"OrderBusiness_FUTURE_SELL_OPEN", 14}, {"OrderBusiness_FUTURE_BUY_CLOSE", 15},
      {"OrderBusiness_FUTURE_BUY_CLOSE_TODAY", 16}, {"OrderBusiness_FUTURE_BUY_CLOSE_YESTERDAY", 17},
      {"OrderBusiness_FUTURE_CTP_CONDITIONAL_ORDER", 18}, {"OrderBusiness_IPO_BUY", 100}, {"OrderBusiness_CREDIT_BOM", 200},
      {"OrderBusiness_CREDIT_SS", 201}, {"OrderBusiness_CREDIT_RSBBS", 202}, {"OrderBusiness_CREDIT_RCBSS", 203},
      {"OrderBusiness_CREDIT_DRS", 204}, {"OrderBusiness_CREDIT_DRC", 211}, {"OrderBusiness_CREDIT_CPOM", 205},
      {"OrderBusiness_CREDIT_CPOSS", 206}, {"OrderBusiness_CREDIT_BOC", 207}, {"OrderBusiness_CREDIT_SOC", 208},
      {"OrderBusiness_CREDIT_CI", 209}, {"OrderBusiness_CREDIT_CO", 210}, {"OrderBusiness_CREDIT_BOM_VIP", 212},
      {"OrderBusiness_CREDIT_SS_VIP", 213}, {"OrderBusiness_CREDIT_RSBBS_VIP", 214}, {"OrderBusiness_CREDIT_RCBSS_VIP", 215},
      {"OrderBusiness_CREDIT_DRS_VIP", 216}, {"OrderBusiness_CREDIT_DRC_VIP", 217}, {"OrderBusiness_ETF_BUY", 301},
      {"OrderBusiness_ETF_RED", 302}, {"OrderBusiness_FUND_SUB", 303}, {"OrderBusiness_FUND_BUY", 304}, {"OrderBusiness_FUND_RED", 305},
      {"OrderBusiness_FUND_CONVERT", 306}, {"OrderBusiness_FUND_SPLIT", 307}, {"OrderBusiness_FUND_MERGE", 308},
      {"OrderBusiness_BOND_RRP", 400}, {"OrderBusiness_BOND_CONVERTIBLE_BUY", 401}, {"OrderBusiness_BOND_CONVERTIBLE_CALL", 402},
      {"OrderBusiness_BOND_CONVERTIBLE_PUT", 403}, {"OrderBusiness_BOND_CONVERTIBLE_PUT_CANCEL", 404},
      {"OrderBusiness_OPTION_BUY_OPEN", 500}, {"OrderBusiness_OPTION_SELL_CLOSE", 501}, {"OrderBusiness_OPTION_SELL_OPEN", 502},
      {"OrderBusiness_OPTION_BUY_CLOSE", 503}, {"OrderBusiness_OPTION_COVERED_SELL_OPEN", 504},
      {"OrderBusiness_OPTION_COVERED_BUY_CLOSE", 505}, {"OrderBusiness_OPTION_EXERCISE", 506}}},
    {"core.api.PositionSide", {{"PositionSide_Unknown", 0}, {"PositionSide_Long", 1}, {"PositionSide_Short", 2}}},
    {"core.api.PositionEffect", {{"PositionEffect_Unknown", 0}, {"PositionEffect_Open", 1}, {"PositionEffect_Close", 2},
                                 {"PositionEffect_CloseToday", 3}, {"PositionEffect_CloseYesterday", 4}}},
    {"core.api.CashPositionChangeReason", {{"CashPositionChangeReason_Unknown", 0}, {"CashPositionChangeReason_Trade", 1},
                                           {"CashPositionChangeReason_Inout", 2}, {"CashPositionChangeReason_Dividend", 3},
                                           {"CashPositionChangeReason_Delivery", 4}, {"CashPositionChangeReason_UpdateVolumeToday", 5}}},
    {"core.api.AlgoOrderStatus", {{"AlgoOrderStatus_Unknown", 0}, {"AlgoOrderStatus_Resume", 1}, {"AlgoOrderStatus_Pause", 2},
                                  {"AlgoOrderStatus_PauseAndCancelSubOrders", 3}}},
    {"core.api.PositionSrc", {{"PositionSrc_Unknown", 0}, {"PositionSrc_L1", 1}, {"PositionSrc_L2", 2}}},
    {"core.api.OrderTriggerType", {
      {"OrderTriggerType_Unknown", 0}, {"OrderTriggerType_LastPriceGreaterThanStopPrice", 1},
      {"OrderTriggerType_LastPriceGreaterEqualStopPrice", 2}, {"OrderTriggerType_LastPriceLessThanStopPrice", 3},
      {"OrderTriggerType_LastPriceLessEqualStopPrice", 4}, {"OrderTriggerType_AskPriceGreaterThanStopPrice", 5},
      {"OrderTriggerType_AskPriceGreaterEqualStopPrice", 6}, {"OrderTriggerType_AskPriceLessThanStopPrice", 7},
      {"OrderTriggerType_AskPriceLessEqualStopPrice", 8}, {"OrderTriggerType_BidPriceGreaterThanStopPrice", 9},
      {"OrderTriggerType_BidPriceGreaterEqualStopPrice", 10}, {"OrderTriggerType_BidPriceLessThanStopPrice", 11},
      {"OrderTriggerType_BidPriceLessEqualStopPrice", 12}}},
  }});

// Prices here are mostly `float`, written as four bytes under wire type 5, while amounts and
// ratios are `double`, written as eight bytes under wire type 1. The instrument tests below mix
// both in one message. `Quote.OrderQueue` is nested inside Quote and is referred to by its full
// dotted name from both `bid_q` and `ask_q`. Tick lists `flag` 14 before `created_at` 13, and
// InstrumentInfo's numbers are scattered, which is why several cases check byte order.
KQ_SCHEMA_FILE({"data.proto", "data.api", {"google/protobuf/timestamp.proto", "gogo.proto"},
  {
    {"data.api.Quote", {{"bid_p", 1, "float"}, {"bid_v", 2, "int64"}, {"ask_p", 3, "float"}, {"ask_v", 4, "int64"},
                        {"bid_q", 5, "data.api.Quote.OrderQueue"}, {"ask_q", 6, "data.api.Quote.OrderQueue"}}},
    {"data.api.Quote.OrderQueue", {{"total_orders", 1, "int32"}, {"queue_volumes", 2, "repeated int32"}}},
    {"data.api.L2OrderBook", {{"symbol", 1, "string"}, {"quotes", 2, "repeated data.api.Quote"}, {"created_at", 3, kTs}}},
    {"data.api.L2OrderBooks", {{"data", 1, "repeated data.api.L2OrderBook"}}},
    {"data.api.L2OrderQueue", {{"symbol", 1, "string"}, {"side", 2, "string"}, {"price", 3, "float"}, {"volume", 4, "int32"},
                               {"total_orders", 5, "int32"}, {"queue_orders", 6, "int32"}, {"queue_volumes", 7, "repeated int32"},
                               {"created_at", 8, kTs}}},
    {"data.api.L2OrderQueues", {{"data", 1, "repeated data.api.L2OrderQueue"}}},
    {"data.api.L2Order", {{"symbol", 1, "string"}, {"side", 2, "string"}, {"price", 3, "float"}, {"volume", 4, "int32"},
                          {"order_type", 6, "string"}, {"order_index", 7, "int64"}, {"created_at", 5, kTs}}},
    {"data.api.L2Orders", {{"data", 1, "repeated data.api.L2Order"}}},
    {"data.api.L2Transaction", {{"symbol", 1, "string"}, {"side", 2, "string"}, {"price", 3, "float"}, {"volume", 4, "int32"},
                                {"exec_type", 6, "string"}, {"exec_index", 7, "int64"}, {"ask_order_index", 8, "int64"},
                                {"bid_order_index", 9, "int64"}, {"created_at", 5, kTs}}},
    {"data.api.L2Transactions", {{"data", 1, "repeated data.api.L2Transaction"}}},
    {"data.api.Tick", {{"symbol", 1, "string"}, {"open", 2, "float"}, {"high", 3, "float"}, {"low", 4, "float"},
                       {"price", 5, "float"}, {"quotes", 6, "repeated data.api.Quote"}, {"cum_volume", 7, "int64"},
                       {"cum_amount", 8, "double"}, {"cum_position", 9, "int64"}, {"last_amount", 10, "double"},
                       {"last_volume", 11, "int32"}, {"trade_type", 12, "int32"}, {"flag", 14, "int32"},
                       {"created_at", 13, kTs}, {"iopv", 15, "double"}}},
    {"data.api.Ticks", {{"data", 1, "repeated data.api.Tick"}}},
    {"data.api.Bar", {{"symbol", 1, "string"}, {"frequency", 2, "string"}, {"open", 3, "float"}, {"high", 4, "float"},
                      {"low", 5, "float"}, {"close", 6, "float"}, {"volume", 7, "int64"}, {"amount", 8, "double"},
                      {"position", 9, "int64"}, {"pre_close", 10, "float"}, {"bob", 11, kTs}, {"eob", 12, kTs}}},
    {"data.api.Bars", {{"data", 1, "repeated data.api.Bar"}}},
    {"data.api.SimpleQuote", {{"price", 1, "double"}, {"volume", 2, "int64"}, {"accumulate", 3, "int64"}, {"updated_at", 4, kTs}}},
    {"data.api.Depth", {{"symbol", 1, "string"}, {"points", 2, "int32"}, {"bids_mm", 3, "repeated data.api.SimpleQuote"},
                        {"asks_mm", 4, "repeated data.api.SimpleQuote"}, {"bids", 5, "repeated data.api.SimpleQuote"},
                        {"asks", 6, "repeated data.api.SimpleQuote"}, {"bids_mm_mg", 7, "repeated data.api.SimpleQuote"},
                        {"asks_mm_mg", 8, "repeated data.api.SimpleQuote"}, {"created_at", 9, kTs}}},
    {"data.api.VarietyInfo", {{"variety_name", 1, "string"}, {"sec_type", 2, "int32"}, {"sec_type_ext", 3, "int32"},
                              {"exchange", 4, "string"}, {"quote_unit", 5, "string"}, {"price_tick", 6, "double"},
                              {"multiplier", 7, "double"}, {"trade_n", 8, "int32"}, {"margin_ratio", 10, "double"},
                              {"option_type", 9, "string"}, {"option_margin_ratio1", 11, "double"},
                              {"option_margin_ratio2", 12, "double"}}},
    {"data.api.VarietyInfos", {{"data", 1, "repeated data.api.VarietyInfo"}}},
    {"data.api.InstrumentInfo", {
      {"symbol", 1, "string"}, {"sec_type", 2, "int32"}, {"exchange", 3, "string"}, {"sec_id", 4, "string"},
      {"sec_name", 5, "string"}, {"sec_abbr", 6, "string"}, {"sec_asset", 10, "string"}, {"price_tick", 7, "double"},
      {"trade_n", 11, "int32"}, {"board", 12, "int32"}, {"multiplier", 20, "double"}, {"margin_ratio", 23, "double"},
      {"option_margin_ratio1", 24, "double"}, {"option_margin_ratio2", 25, "double"}, {"sec_type_ext", 21, "int32"},
      {"quote_unit", 22, "string"}, {"option_type", 13, "string"}, {"call_or_put", 14, "string"},
      {"underlying_symbol", 15, "string"}, {"is_strike_price_adjusted", 16, "bool"}, {"exercise_price", 19, "double"},
      {"conversion_price", 17, "double"}, {"conversion_start_date", 18, kTs}, {"listed_date", 8, kTs},
      {"delisted_date", 9, kTs}, {"delisting_begin_date", 26, "string"}}},
    {"data.api.InstrumentInfos", {{"data", 1, "repeated data.api.InstrumentInfo"}}},
    {"data.api.Instrument", {
      {"symbol", 1, "string"}, {"sec_level", 2, "int32"}, {"is_suspended", 3, "int32"}, {"multiplier", 4, "double"},
      {"margin_ratio", 5, "double"}, {"settle_price", 6, "float"}, {"position", 7, "int64"}, {"pre_close", 8, "float"},
      {"pre_settle", 14, "float"}, {"upper_limit", 9, "double"}, {"lower_limit", 10, "double"}, {"adj_factor", 11, "double"},
      {"strike_price", 15, "float"}, {"conversion_price", 16, "double"}, {"is_strike_price_adjusted", 18, "bool"},
      {"info", 12, "data.api.InstrumentInfo"}, {"created_at", 13, kTs}, {"redemption_record_date", 17, kTs}}},
    {"data.api.Instruments", {{"data", 1, "repeated data.api.Instrument"}}},
    {"data.api.Dividend", {{"symbol", 1, "string"}, {"cash_div", 2, "double"}, {"share_div_ratio", 3, "double"},
                           {"share_trans_ratio", 4, "double"}, {"allotment_ratio", 5, "double"}, {"allotment_price", 6, "double"},
                           {"created_at", 7, kTs}}},
    {"data.api.Dividends", {{"data", 1, "repeated data.api.Dividend"}}},
    {"data.api.ContinuousContract", {{"symbol", 1, "string"}, {"created_at", 2, kTs}}},
    {"data.api.ContinuousContracts", {{"data", 1, "repeated data.api.ContinuousContract"}}},
    {"data.api.Constituent", {{"constituents", 1, "map<string, float>"}, {"created_at", 2, kTs}}},
    {"data.api.Constituents", {{"data", 1, "repeated data.api.Constituent"}}},
  },
  {
    {"data.api.Tick.Flag", {{"Flag_Default", 0}, {"Flag_AfterHourTrading", 1}}},
    {"data.api.SecurityType", {{"SecurityType_Unknown", 0}, {"SecurityType_Stock", 1}, {"SecurityType_Fund", 2},
                               {"SecurityType_Index", 3}, {"SecurityType_Future", 4}, {"SecurityType_Option", 5},
                               {"SecurityType_Credit", 6}, {"SecurityType_Bond", 7}, {"SecurityType_Bond_Convertible", 8}}},
  }});

// The second brace pair is empty because this file declares no enums. Field names such as `secIds`
// and `initializeAt` are given exactly as the file spells them.
KQ_SCHEMA_FILE({"tradetime.proto", "data.api", {"gogo.proto"},
  {
    {"data.api.TradeTimeSection", {{"secIds", 1, "repeated string"}, {"sections", 2, "repeated string"}, {"auctions", 3, "repeated string"}}},
    {"data.api.ExchangeTradeTimeSection", {{"exchange", 1, "repeated string"}, {"defaults", 2, "data.api.TradeTimeSection"},
                                           {"specific", 3, "repeated data.api.TradeTimeSection"}, {"crossday", 4, "bool"},
                                           {"initializeAt", 5, "string"}, {"settlementAt", 6, "string"}}},
  },
  {}});

// D1 / F1 below: the little-endian double 1.0 and float 1.0.
#define D1 " 00 00 00 00 00 00 f0 3f "
// Each of these byte macros starts and ends with a space, so it can be pasted between other hex
// text by string-literal concatenation. For example, `"1d" F1` becomes `"1d 00 00 80 3f "`, with
// the bytes still apart.
#define F1 " 00 00 80 3f "
// The macro begins with the entry's own length byte (06), so a case puts only the map field's key
// before it. For `Order.properties`, number 36, that key is (36 << 3) | 2 = 290, the varint `a2
// 02`, hence `"a2 02" KV`.
#define KV " 06 0a 01 6b 12 01 76 "  // one map entry key "k", value "v"
// A negative int32 is sign-extended to 64 bits before varint encoding. Sixty-four bits in groups
// of seven need ten bytes: nine with the continuation bit set, then a final `01`. That is why
// `code: -1` and `side: -1` take eleven bytes with their key.
#define MINUS1 " ff ff ff ff ff ff ff ff ff 01 "

using kqtest::Wire;

// Each case gives a label, a full message name, the message in text form and its hex bytes.
// Scalars left at their default, empty strings and false are not written, so several cases expect
// no bytes at all. A sub-message that is present but empty is still written as key plus length 00.
// Rows ending in `Wire::Parse` hold input that is not what writing would give, paired with the
// text it must read as. Examples are unpacked repeated values, fields out of number order, a
// repeated map key and a map entry without key or value.
KQ_WIRE_CASES({
  // common.proto
  {"heartbeat time stamp is field 5, tag byte 42", "core.api.Heartbeat", "created_at { seconds: 1 }", "2a 02 08 01"},
  {"connection status state 0 without error is empty", "core.api.ConnectionStatus", "state: 0", ""},
  {"customized message from empty bus data holds the type only", "core.api.CustomizedMessage", "msg_type: \"a.b\"", "0a 03 61 2e 62"},
  {"connection address: title, entries, sites in list order, id", "core.api.ConnectionAddress",
   "title: \"t\" address { key: \"a\" value: \"1\" } address { key: \"b\" value: \"2\" } sites: \"s1\" sites: \"s2\" id: \"i\"",
   "0a 01 74  12 06 0a 01 61 12 01 31  12 06 0a 01 62 12 01 32  1a 02 73 31  1a 02 73 32  22 01 69"},
  {"map entry with empty key and value writes both", "core.api.ConnectionAddress", "address { key: \"\" value: \"\" }", "12 04 0a 00 12 00"},
  {"map entry without key or value reads as the empty key", "core.api.ConnectionAddress", "address { key: \"\" value: \"\" }", "12 00",
   Wire::Parse},
  {"MFP VOL only: tag byte 114", "core.api.MFP", "VOL: \"v\"", "72 01 76"},
  {"MFP PCN only: tag byte 74", "core.api.MFP", "PCN: \"p\"", "4a 01 70"},
  {"service status with empty err", "core.api.ServiceStatus", "err { }", "0a 00"},
  {"int32 -1 takes ten bytes", "core.api.Error", "code: -1", "08" MINUS1},

  // account.proto: orders
  {"default order is empty", "core.api.Order", "", ""},
  {"default orders is empty", "core.api.Orders", "", ""},
  {"default algo order is empty", "core.api.AlgoOrder", "", ""},
  {"default algo orders is empty", "core.api.AlgoOrders", "", ""},
  {"order ord_rej_reason key 80 01", "core.api.Order", "ord_rej_reason: 1", "80 01 01"},
  {"order price key 91 01", "core.api.Order", "price: 1", "91 01" D1},
  {"order created_at key f2 01", "core.api.Order", "created_at { }", "f2 01 00"},
  {"order properties entry key a2 02", "core.api.Order", "properties { key: \"k\" value: \"v\" }", "a2 02" KV},
  {"order trigger_type key 90 03", "core.api.Order", "trigger_type: 1", "90 03 01"},
  {"order writes by number, not declaration", "core.api.Order",
   "strategy_id: \"s\" channel_id: \"c\" algo_order_id: \"a\" order_business: 6 trigger_type: 2 filled_commission: 0.5 "
   "properties { key: \"k\" value: \"v\" } debtsno: \"d\" created_at { seconds: 1 } updated_at { seconds: 2 }",
   "0a 01 73  f2 01 02 08 01  fa 01 02 08 02  81 02 00 00 00 00 00 00 e0 3f  8a 02 01 61  90 02 06  a2 02" KV
   "aa 02 01 63  b2 02 01 64  90 03 02"},
  {"order status 17 passes unchanged", "core.api.Order", "status: 17", "78 11"},
  {"order order_type 5 passes unchanged", "core.api.Order", "order_type: 5", "58 05"},
  {"NaN double is written", "core.api.Order", "price: nan", "91 01 00 00 00 00 00 00 f8 7f"},
  // Protobuf 3.21 tests the bit pattern, so minus zero is written and kept.
  {"minus zero double is written", "core.api.Order", "price: -0", "91 01 00 00 00 00 00 00 00 80"},
  {"orders is_combined 1 alone", "core.api.Orders", "is_combined: 1", "10 01"},
  {"algo order keys from field 39 up, algo_params last", "core.api.AlgoOrder",
   "channel_id: \"c\" algo_provider: \"p\" algo_params { key: \"price\" value: \"1\" } properties { key: \"k\" value: \"v\" } created_at { }",
   "f2 01 00  ba 02" KV "c2 02 01 63  ca 02 01 70  d2 02 0a 0a 05 70 72 69 63 65 12 01 31"},

  // account.proto: execution reports, cash, positions
  {"default execution report is empty", "core.api.ExecRpt", "", ""},
  {"empty execution report list is empty", "core.api.ExecRpts", "", ""},
  {"execution report writes by number", "core.api.ExecRpt",
   "channel_id: \"c\" order_business: 1 position_effect: 1 volume: 100 properties { key: \"k\" value: \"v\" } created_at { } sno: 7",
   "50 01  80 01 64  92 01 00  a8 01 01  b0 01 07  ba 01" KV "c2 01 01 63"},
  {"exec_type 2 passes unchanged", "core.api.ExecRpt", "exec_type: 2", "70 02"},
  {"exec_type 3 passes unchanged", "core.api.ExecRpt", "exec_type: 3", "70 03"},
  {"exec_type 20 passes unchanged", "core.api.ExecRpt", "exec_type: 20", "70 14"},
  {"default cash is empty", "core.api.Cash", "", ""},
  {"default position is empty", "core.api.Position", "", ""},
  {"empty cash list is empty", "core.api.Cashes", "", ""},
  {"empty position list is empty", "core.api.Positions", "", ""},
  {"cash writes by number, channel_id d2 01", "core.api.Cash",
   "channel_id: \"c\" currency: 1 fpnl_diluted: 1 created_at { } updated_at { }",
   "18 01  a2 01 00  aa 01 00  d2 01 01 63  e9 01" D1},
  {"position writes by number, channel_id 8a 02", "core.api.Position",
   "channel_id: \"c\" symbol: \"s\" side: 1 fpnl_diluted: 1 covered_flag: 1 properties { key: \"k\" value: \"v\" } created_at { }",
   "1a 01 73  30 01  c2 01 00  fa 01" KV "80 02 01  8a 02 01 63  91 02" D1},
  {"position side 3 passes unchanged", "core.api.Position", "side: 3", "30 03"},
  {"position side -1 passes unchanged", "core.api.Position", "side: -1", "30" MINUS1},
  {"position change_reason 6 passes unchanged", "core.api.Position", "change_reason: 6", "a8 01 06"},

  // account.proto: accounts and channels
  {"account writes 1 to 10 by number", "core.api.Account",
   "account_id: \"a\" exchanges: \"x\" sec_types: 1 sec_types: 2 info { is_active: true } created_at { } updated_at { }",
   "0a 01 61  32 00  3a 00  42 01 78  4a 02 01 02  52 02 08 01"},
  {"account sec_types read unpacked under tag byte 72", "core.api.Account", "sec_types: 1 sec_types: 2", "48 01 48 02", Wire::Parse},
  {"account info properties entry key 9a 06", "core.api.AccountInfo", "properties { key: \"k\" value: \"v\" }", "9a 06" KV},
  {"account status writes channel_id after status", "core.api.AccountStatus", "status { state: 3 } channel_id: \"c\"",
   "1a 02 08 03 22 01 63"},
  {"account status with empty status is present", "core.api.AccountStatus", "status { }", "1a 00"},
  {"account channel writes channel_type last", "core.api.AccountChannel",
   "channel_id: \"c\" channel_type: 2 logo: \"l\" mode: 1 tags: \"t\" conn_ssl: true",
   "0a 01 63  20 01  60 01  6a 01 6c  72 01 74  78 02"},
  {"account channel sec_types packed under tag byte 50", "core.api.AccountChannel", "sec_types: 1 sec_types: 2", "32 02 01 02"},
  {"account channel sec_types read unpacked under tag byte 48", "core.api.AccountChannel", "sec_types: 1 sec_types: 2", "30 01 30 02",
   Wire::Parse},
  {"account channel undeclared mode, channel_type, conn_type pass", "core.api.AccountChannel",
   "mode: 6 conn_type: 12345 channel_type: 5", "20 06  50 b9 60  78 05"},

  // data.proto: level 1
  {"tick writes created_at (13) before flag (14)", "data.api.Tick", "flag: 1 created_at { seconds: 1 }", "6a 02 08 01 70 01"},
  {"tick flag before created_at reads the same", "data.api.Tick", "flag: 1 created_at { seconds: 1 }", "70 01 6a 02 08 01", Wire::Parse},
  {"order queue packed", "data.api.Quote.OrderQueue", "total_orders: 2 queue_volumes: 3 queue_volumes: 5", "08 02 12 02 03 05"},
  {"order queue unpacked reads the same", "data.api.Quote.OrderQueue", "total_orders: 2 queue_volumes: 3 queue_volumes: 5",
   "08 02 10 03 10 05", Wire::Parse},
  {"quote with empty bid_q", "data.api.Quote", "bid_q { }", "2a 00"},
  {"quote without bid_q writes nothing for it", "data.api.Quote", "ask_p: 1", "1d" F1},
  {"NaN float price is written", "data.api.Tick", "price: nan", "2d 00 00 c0 7f"},
  // Protobuf 3.21 tests the bit pattern, so minus zero is written and kept.
  {"minus zero float price is written", "data.api.Tick", "price: -0", "2d 00 00 00 80"},
  {"tick keeps 12 quote levels", "data.api.Tick",
   "quotes { } quotes { } quotes { } quotes { } quotes { } quotes { } quotes { } quotes { } quotes { } quotes { } quotes { } quotes { }",
   "32 00 32 00 32 00 32 00 32 00 32 00 32 00 32 00 32 00 32 00 32 00 32 00"},
  {"tick flag 7 passes unchanged", "data.api.Tick", "flag: 7", "70 07"},

  // data.proto: level 2
  {"L2 order writes created_at (5) between volume and order_type", "data.api.L2Order",
   "symbol: \"s\" side: \"B\" price: 1 volume: 2 order_type: \"L\" order_index: 3 created_at { seconds: 1 }",
   "0a 01 73  12 01 42  1d" F1 "20 02  2a 02 08 01  32 01 4c  38 03"},
  {"L2 transaction writes 1 to 9 by number", "data.api.L2Transaction",
   "symbol: \"s\" side: \"S\" price: 1 volume: 2 exec_type: \"F\" exec_index: 3 ask_order_index: 4 bid_order_index: 5 "
   "created_at { seconds: 1 }",
   "0a 01 73  12 01 53  1d" F1 "20 02  2a 02 08 01  32 01 46  38 03  40 04  48 05"},
  {"L2 order queue volumes packed under key 3a", "data.api.L2OrderQueue", "queue_volumes: 100 queue_volumes: 200", "3a 03 64 c8 01"},
  {"L2 order queue volumes read unpacked under key 38", "data.api.L2OrderQueue", "queue_volumes: 100 queue_volumes: 200",
   "38 64 38 c8 01", Wire::Parse},
  {"L2 empty order_type is not written", "data.api.L2Order", "order_type: \"\"", ""},

  // data.proto: instruments
  {"variety info writes option_type (9) before margin_ratio (10)", "data.api.VarietyInfo", "margin_ratio: 1 option_type: \"C\"",
   "4a 01 43  51" D1},
  {"instrument info writes dates 8, 9 before sec_asset 10", "data.api.InstrumentInfo",
   "sec_asset: \"a\" listed_date { } delisted_date { }", "42 00  4a 00  52 01 61"},
  {"instrument info is_strike_price_adjusted alone", "data.api.InstrumentInfo", "is_strike_price_adjusted: true", "80 01 01"},
  {"instrument is_strike_price_adjusted alone", "data.api.Instrument", "is_strike_price_adjusted: true", "90 01 01"},
  {"instrument floats and doubles", "data.api.Instrument",
   "multiplier: 1 margin_ratio: 1 settle_price: 1 pre_close: 1 pre_settle: 1 upper_limit: 1 lower_limit: 1 adj_factor: 1 "
   "strike_price: 1 conversion_price: 1",
   "21" D1 "29" D1 "35" F1 "45" F1 "49" D1 "51" D1 "59" D1 "75" F1 "7d" F1 "81 01" D1},
  {"instruments with one default record", "data.api.Instruments", "data { }", "0a 00"},
  {"instrument info sec_type 9 passes unchanged", "data.api.InstrumentInfo", "sec_type: 9", "10 09"},
  {"instrument info negative sec_type passes unchanged", "data.api.InstrumentInfo", "sec_type: -1", "10" MINUS1},
  {"instrument info deprecated fields travel like others", "data.api.InstrumentInfo",
   "multiplier: 2 margin_ratio: 0.5 conversion_price: 1",
   "89 01" D1 "a1 01 00 00 00 00 00 00 00 40  b9 01 00 00 00 00 00 00 e0 3f"},

  // tradetime.proto
  {"crossday true", "data.api.ExchangeTradeTimeSection", "crossday: true", "20 01"},
  {"crossday false is not written", "data.api.ExchangeTradeTimeSection", "crossday: false", ""},
  {"empty defaults is present", "data.api.ExchangeTradeTimeSection", "defaults { }", "12 00"},
  {"sections keep order and empty strings", "data.api.TradeTimeSection", "sections: \"\" sections: \"a\"", "12 00 12 01 61"},

  // data.proto: dividends and constituents
  {"constituent: later entry of a key wins", "data.api.Constituent", "constituents { key: \"a\" value: 2 }",
   "0a 08 0a 01 61 15" F1 "0a 08 0a 01 61 15 00 00 00 40", Wire::Parse},
  {"constituent weight is a float", "data.api.Constituent", "constituents { key: \"a\" value: 0.1 }", "0a 08 0a 01 61 15 cd cc cc 3d"},
  {"three empty constituents", "data.api.Constituents", "data { } data { } data { }", "0a 00 0a 00 0a 00"},
  {"dividend with created_at only", "data.api.Dividend", "cash_div: 0 created_at { seconds: 1 }", "3a 02 08 01"},
});

#undef D1
#undef F1
#undef KV
#undef MINUS1

namespace {

// Builds a byte string from integer values. This lets the tables below write bytes above 0x7f,
// such as 0xff, and zero bytes, which a C string literal would end at. Each value is cast to char,
// so 0xff becomes the single byte 0xff.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// Map entries come out in an undefined order unless asked otherwise.
std::string wire(const google::protobuf::Message& m) {
  // Writes through a CodedOutputStream rather than SerializeAsString so that deterministic mode
  // can be switched on. With it, map entries are written sorted by key, and two serializations of
  // equal messages give equal bytes to compare.
  std::string out;
  {
    // The stream objects live in an inner block. The coded stream hands its buffered bytes back to
    // `out` only when it is destroyed, so `out` is complete only after the block closes.
    google::protobuf::io::StringOutputStream stream(&out);
    // Wraps the string stream; both objects point into `out` and must not outlive it.
    google::protobuf::io::CodedOutputStream coded(&stream);
    // Must be set before anything is written; without it the byte comparisons below could fail on
    // map order alone.
    coded.SetSerializationDeterministic(true);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the enclosing function,
    // which only works in functions returning void.
    EXPECT_TRUE(m.SerializeToCodedStream(&coded));
  }
  // Read only after the block above has closed, by which point the coded stream has flushed and
  // `out` holds every byte.
  return out;
}

}  // namespace

// Reading keeps what it does not understand, normalises what it does, and
// refuses broken input and text that is not UTF-8 (map keys and values too;
// plain string fields are covered for every file elsewhere).
TEST(CoreSchemaWire, ParseThenSerialize) {
  // One parse case. It holds a label for the failure trace, a factory for a fresh message of the
  // right type, the input bytes and whether parsing must succeed. When parsing succeeds, it also
  // holds the exact bytes the parsed message must serialize to.
  struct Row {
    const char* label;
    // A factory rather than a message, so each row parses into a new, empty object and no state
    // carries from one row to the next.
    std::function<google::protobuf::Message*()> make;
    std::string in;
    bool ok;
    std::string out;
  };
  // Takes a default-constructed message by value only so `decltype` can name its type. The
  // returned lambda allocates a new one of that type on every call, and the caller owns the
  // result, which the loop below hands to a unique_ptr.
  auto make = [](auto proto) {
    return [] { return static_cast<google::protobuf::Message*>(new decltype(proto)()); };
  };
  // Worked rows, first to fifth. Field 1 (`08 01`) is unknown to Heartbeat, so it is kept and
  // written after the known field 5. `0a` is field 1 with length-delimited type, but Error's field
  // 1 is an int32, so that record too is kept as unknown. Repeating a scalar keeps the last value
  // (`08 02`). A second `status` record merges into the first, giving state 3 plus an error with
  // code 1, now six bytes long. For a repeated map key the later entry wins.
  const std::vector<Row> rows = {
    {"heartbeat field 1 is undeclared, kept after field 5", make(core::api::Heartbeat{}), bytes({0x08, 0x01, 0x2a, 0x00}), true,
     bytes({0x2a, 0x00, 0x08, 0x01})},
    {"length-delimited record on an int32 number stays undeclared", make(core::api::Error{}), bytes({0x08, 0x05, 0x0a, 0x01, 0x78}),
     true, bytes({0x08, 0x05, 0x0a, 0x01, 0x78})},
    {"later scalar record replaces", make(core::api::Error{}), bytes({0x08, 0x01, 0x08, 0x02}), true, bytes({0x08, 0x02})},
    {"later sub-message record merges", make(core::api::AccountStatus{}),
     bytes({0x1a, 0x02, 0x08, 0x03, 0x1a, 0x04, 0x12, 0x02, 0x08, 0x01}), true,
     bytes({0x1a, 0x06, 0x08, 0x03, 0x12, 0x02, 0x08, 0x01})},
    {"string map: later entry of a key wins", make(core::api::ConnectionAddress{}),
     bytes({0x12, 0x06, 0x0a, 0x01, 0x61, 0x12, 0x01, 0x31, 0x12, 0x06, 0x0a, 0x01, 0x61, 0x12, 0x01, 0x32}), true,
     bytes({0x12, 0x06, 0x0a, 0x01, 0x61, 0x12, 0x01, 0x32})},
    {"repeated int32 mixed packed and unpacked is written packed", make(core::api::Account{}),
     bytes({0x48, 0x01, 0x4a, 0x02, 0x02, 0x03, 0x48, 0x04}), true, bytes({0x4a, 0x04, 0x01, 0x02, 0x03, 0x04})},
    {"length beyond the end", make(core::api::Log{}), bytes({0x1a, 0x05, 0x78}), false, ""},
    {"broken varint", make(core::api::Error{}), bytes({0x08, 0xff}), false, ""},
    {"bad UTF-8 in a ConnectionAddress key", make(core::api::ConnectionAddress{}),
     bytes({0x12, 0x06, 0x0a, 0x02, 0xff, 0xfe, 0x12, 0x00}), false, ""},
    {"bad UTF-8 in a ConnectionAddress value", make(core::api::ConnectionAddress{}),
     bytes({0x12, 0x06, 0x0a, 0x00, 0x12, 0x02, 0xff, 0xfe}), false, ""},
    {"bad UTF-8 in a conn_conf key", make(core::api::AccountChannel{}), bytes({0x4a, 0x06, 0x0a, 0x02, 0xff, 0xfe, 0x12, 0x00}),
     false, ""},
    {"bad UTF-8 in a conn_conf value", make(core::api::AccountChannel{}), bytes({0x4a, 0x06, 0x0a, 0x00, 0x12, 0x02, 0xff, 0xfe}),
     false, ""},
    {"bad UTF-8 in a channel conn_properties key", make(core::api::AccountChannel{}),
     bytes({0x5a, 0x06, 0x0a, 0x02, 0xff, 0xfe, 0x12, 0x00}), false, ""},
    {"bad UTF-8 inside a channel conn_properties Property", make(core::api::AccountChannel{}),
     bytes({0x5a, 0x08, 0x0a, 0x00, 0x12, 0x04, 0x0a, 0x02, 0xff, 0xfe}), false, ""},
    {"bad UTF-8 in a connection conn_properties key", make(core::api::AccountConnection{}),
     bytes({0x22, 0x06, 0x0a, 0x02, 0xff, 0xfe, 0x12, 0x00}), false, ""},
    {"bad UTF-8 in a constituent key", make(data::api::Constituent{}),
     bytes({0x0a, 0x09, 0x0a, 0x02, 0xff, 0xfe, 0x15, 0x00, 0x00, 0x00, 0x00}), false, ""},
  };
  // Each row is checked in turn, with the row's label attached to any failure reported inside the
  // loop.
  for (const auto& row : rows) {
    // Without this trace a failure would show only the line of the shared check, not which row
    // failed.
    SCOPED_TRACE(row.label);
    // The unique_ptr takes ownership of the factory's allocation and frees it when this iteration
    // ends.
    std::unique_ptr<google::protobuf::Message> m(row.make());
    // ASSERT inside the loop ends the whole test at the first row whose parse result differs, so
    // later rows do not run on a wrong assumption.
    ASSERT_EQ(m->ParseFromString(row.in), row.ok);
    // Output is compared only after a successful parse, because a failed parse may leave part of
    // the input in the message, so its contents mean nothing here. Example: `08 ff` sets the
    // continuation bit and then ends, so the varint never finishes and parsing fails.
    if (row.ok) {
      // For the mixed repeated row, `48 01` (field 9 unpacked), `4a 02 02 03` (packed) and `48 04`
      // collect 1, 2, 3, 4, which must come back packed as `4a 04 01 02 03 04`.
      EXPECT_EQ(m->SerializeAsString(), row.out);
    }
  }
}

// What code that builds messages relies on: merging skips defaults and keeps
// undeclared records, absent sub-messages read as the shared default
// instance, Clear() forgets everything.
TEST(CoreSchemaMessages, MergeCopyClearAndPresence) {
  // The target holds values of several kinds — strings, an int, a double, a sub-message and a map
  // — so the merge below can be checked on each kind.
  core::api::Order target;
  target.set_symbol("SHSE.600000");
  target.set_status(3);
  target.set_price(1.5);
  target.mutable_created_at()->set_seconds(10);
  (*target.mutable_properties())["a"] = "1";

  // The source sets none of the target's scalar fields, so a merge that copied default values
  // across would show up as a lost symbol, status or price.
  core::api::Order source;
  // Order declares no field 99, so this record is kept among the unknown fields. The key is (99 <<
  // 3) | 0 = 792, the varint `98 06`, and the value is 7.
  ASSERT_TRUE(source.ParseFromString(bytes({0x98, 0x06, 0x07})));  // field 99, varint 7
  // Only `nanos` is set, so the merge must combine the two timestamps field by field: seconds 10
  // from the target and nanos 5 from the source.
  source.mutable_created_at()->set_nanos(5);
  (*source.mutable_properties())["a"] = "2";
  (*source.mutable_properties())["b"] = "3";

  // Fields the source has set overwrite the target's, and fields it leaves at their default do
  // not. Sub-messages merge recursively, map entries replace per key and add new keys, and unknown
  // fields are appended.
  target.MergeFrom(source);
  EXPECT_EQ(target.symbol(), "SHSE.600000");
  EXPECT_EQ(target.status(), 3);
  EXPECT_EQ(target.price(), 1.5);
  EXPECT_EQ(target.created_at().seconds(), 10);
  EXPECT_EQ(target.created_at().nanos(), 5);
  // Key "a" existed in both maps; the source's "2" replaces the target's "1", while "b" is new.
  EXPECT_EQ(target.properties().at("a"), "2");
  EXPECT_EQ(target.properties().at("b"), "3");
  // Serialized deterministically so the map entries come out sorted by key and the bytes can be
  // compared again after the copy below.
  const std::string out = wire(target);
  // Unknown fields are written after all declared fields, so the merged record must be the last
  // three bytes, after even `properties` (36) and `debtsno` (38).
  EXPECT_EQ(out.substr(out.size() - 3), bytes({0x98, 0x06, 0x07})) << "undeclared record follows the declared fields";

  // The next steps check that merging a repeated field of messages appends rather than merging
  // element by element.
  core::api::Orders batch;
  *batch.add_data() = target;
  core::api::Orders more;
  more.add_data()->set_symbol("SZSE.000001");
  // Appends `more`'s one record after the existing one, giving two records: the merged order
  // first, then a new one with only the symbol set.
  batch.MergeFrom(more);
  ASSERT_EQ(batch.data_size(), 2);
  // Index 1 is the appended record; the first is untouched.
  EXPECT_EQ(batch.data(1).symbol(), "SZSE.000001");

  // Copies into an empty message; CopyFrom replaces the contents, unlike MergeFrom.
  core::api::Order copy;
  copy.CopyFrom(target);
  // Copying a message onto itself must leave it unchanged. A copy that cleared the destination
  // before reading would first empty its own source, and the comparison below would then fail.
  copy.CopyFrom(copy);
  // Equal bytes here mean the copy kept everything, including the unknown field 99 record.
  EXPECT_EQ(wire(copy), out);
  // Clear drops declared fields, sub-message presence, map entries and unknown fields alike, so
  // nothing is left to write.
  copy.Clear();
  EXPECT_FALSE(copy.has_created_at());
  EXPECT_EQ(wire(copy), "");

  // A fresh message has no sub-messages, so presence of `bid_q` must read false.
  data::api::Quote quote;
  EXPECT_FALSE(quote.has_bid_q());
  // The getter of an absent sub-message returns the type's one shared default object, not a new
  // one. Code that compares by address, or reads without checking presence, relies on that.
  EXPECT_EQ(&quote.bid_q(), &data::api::Quote_OrderQueue::default_instance());
  // Creates an empty `bid_q` and marks it present. It is written as `2a 00` (field 5, length 0),
  // as the quote wire case shows, so presence survives a round trip even with no content.
  quote.mutable_bid_q();
  data::api::Quote back;
  ASSERT_TRUE(back.ParseFromString(wire(quote)));
  EXPECT_TRUE(back.has_bid_q());
  // Only the sub-message actually created is present after reading; `ask_q` stays absent.
  EXPECT_FALSE(back.has_ask_q());

  // `1a 00` is field 3, `status`, with length 0: a present but empty ConnectionStatus.
  core::api::AccountStatus status;
  ASSERT_TRUE(status.ParseFromString(bytes({0x1a, 0x00})));
  ASSERT_TRUE(status.has_status());
  // Presence of the outer message says nothing about its own sub-messages; `error` was never in
  // the bytes.
  EXPECT_FALSE(status.status().has_error());
  // An unset enum field reads as value 0, here State_UNKNOWN.
  EXPECT_EQ(status.status().state(), core::api::ConnectionStatus::State_UNKNOWN);
}

namespace {
// The log handler takes no user-data argument, so it reaches the test's vector through this
// pointer. It is null outside a capture, so messages logged then are dropped by the handler rather
// than written anywhere.
std::vector<std::string>* g_log = nullptr;
// Matches protobuf's log-handler signature of level, file, line and message. It keeps only ERROR
// and above, so lower-level notes do not change the counts checked below.
void capture_log(google::protobuf::LogLevel level, const char*, int, const std::string& message) {
  if (g_log && level >= google::protobuf::LOGLEVEL_ERROR) g_log->push_back(message);
}
}  // namespace

// Text that is not UTF-8 is written unchanged with one logged error naming
// the field; reading it back keeps what was read and reports failure.
TEST(CoreSchemaMessages, InvalidUtf8IsWrittenAndLogged) {
  // The bytes 0xff and 0xfe never occur in valid UTF-8, so any UTF-8 check on a string holding
  // them must fail.
  const std::string bad = bytes({0xff, 0xfe});
  // A plain string field with a valid `msg_type` and an invalid `msg_body`, so the logged error
  // must name the body field specifically.
  core::api::CustomizedMessage msg;
  msg.set_msg_type("bus.subject");
  msg.set_msg_body(bad);
  // A map key holding the invalid bytes, with a valid value, checks that keys are checked too.
  core::api::ConnectionAddress addr;
  (*addr.mutable_address())[bad] = "v";

  // Pairs a message with the full field name its logged error must mention.
  struct Row {
    const google::protobuf::Message* message;
    std::string field;
  };
  // For the map, the name is that of the generated entry message,
  // `ConnectionAddress.AddressEntry`, with its `key` field, not `address`.
  for (const Row& row : {Row{&msg, "core.api.CustomizedMessage.msg_body"},
                         Row{&addr, "core.api.ConnectionAddress.AddressEntry.key"}}) {
    // Names the field in failure output, since both rows run through the same checks.
    SCOPED_TRACE(row.field);
    std::vector<std::string> log;
    // The vector is set before the handler is installed, so no message reaches the handler while
    // the pointer is still null.
    g_log = &log;
    // Keeps the handler that was in place so it can be put back right after the one call.
    auto previous = google::protobuf::SetLogHandler(capture_log);
    std::string out;
    // Serializing succeeds even though the text is not UTF-8; the problem is only logged.
    const bool ok = row.message->SerializeToString(&out);
    // Restored immediately, so only this one serialization's messages are counted and other tests
    // keep their logging.
    google::protobuf::SetLogHandler(previous);
    // Cleared before `log` goes out of scope at the end of the iteration, so the global never
    // points at a destroyed vector.
    g_log = nullptr;
    EXPECT_TRUE(ok);
    // The invalid bytes are written unchanged, not replaced or dropped.
    EXPECT_NE(out.find(bad), std::string::npos);
    // Exactly one error per serialization: one bad field gives one message.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(row.field), std::string::npos) << log[0];
    // A partial word, so either "serializing" or "serialization" in the message matches.
    EXPECT_NE(log[0].find("serializ"), std::string::npos) << log[0];
  }

  core::api::CustomizedMessage back;
  // Reading the same bytes back is refused because `msg_body` is not UTF-8.
  EXPECT_FALSE(back.ParseFromString(msg.SerializeAsString()));
  // Even though the parse reports failure, the field read before the bad one keeps its value.
  EXPECT_EQ(back.msg_type(), "bus.subject");
  // The bad string itself is also stored before the failure is reported, so callers must check the
  // return value instead of inspecting the fields.
  EXPECT_EQ(back.msg_body(), bad);
}
