// SDK error codes, their texts and the process-wide extended error message.
#pragma once

#include <string>

namespace kq {

enum ErrorCode : int {
  KQ_OK = 0,
  ERR_INVALID_TOKEN = 1000,
  ERR_CONNECT_TERM_SERV = 1001,
  ERR_CONNECT_HISTORY_SERV = 1002,
  ERR_QUERY_SERVER_ADDR = 1010,
  ERR_PARSE_MASSAGE = 1011,
  ERR_PARSE_NETWORK_MASSAGE = 1012,
  ERR_CALL_TRADE_SERVICE = 1013,
  ERR_CALL_HISTORY_SERVICE = 1014,
  ERR_CALL_STRATEGY_SERIVCE = 1015,
  ERR_CALL_RTCONFIG_SERIVCE = 1016,
  ERR_CALL_FUNDAMENTAL_SERVICE = 1017,
  ERR_CALL_BACKTEST_SERVICE = 1018,
  ERR_CALL_TRADE_GW_SERIVCE = 1019,
  ERR_INVALID_ACCOUNT_ID = 1020,
  ERR_INVALID_DATE = 1021,
  ERR_TIMEOUT = 1022,
  ERR_TOO_MANY_REQUESTS = 1023,
  ERR_GET_ORGCODE = 1024,
  ERR_CONNECT_AUTH_SERV = 1025,
  ERR_UPDATE_TOKEN = 1026,
  ERR_INVALID_PARAMETER = 1027,
  ERR_NOT_SUPPORT = 1028,
  ERR_TOO_LARGE = 1029,
  ERR_MODE_NOT_SUPPORT = 1030,
  ERR_INIT_BUS = 1031,
  ERR_CONNECT_TRADE_SERV = 1100,
  ERR_DISCONNECT_TRADE_SERV = 1101,
  ERR_CONNECT_LIVE_SERV = 1200,
  ERR_DISCONNECT_LIVE_SERV = 1201,
  ERR_SUBSCRIBE = 1202,
  ERR_CTP_LOGIN_TIMEOUT = 1203,
  ERR_CTP_NOT_SUPPORT = 1204,
  ERR_INIT_BACKTEST = 1300,
  ERR_BACKTEST_PERIOD = 1301,
  ERR_BACKTEST_READ_CACHE = 1302,
  ERR_BACKTEST_WRITE_CACHE = 1303,
  ERR_NO_DATA_PERMISSION = 2001,
  ERR_OUT_OF_BUSINESS_SCOPE = 2002,
  ERR_TOO_MANY_SYMBOLS = 2003,
  ERR_FLOW_CONTROL = 3001,
  ERR_SH_MARKET_ORDER_NO_PROTECTION = 990001,
};

constexpr size_t kExtErrorMsgSize = 1024;

// The text of `code`; an empty text for a code outside the table. Never null.
const char* error_text(int code);

// Clears the whole extended error message.
void zero_ext_errormsg_buf();

// Stores `text` as UTF-8 (a GBK text is converted, anything else becomes
// empty), cut to 1023 bytes.
void set_ext_errormsg(const char* text);

// Stores raw bytes (a server's status message) without re-encoding, cut to
// 1023 bytes.
void set_ext_errormsg_raw(const std::string& text);

const char* ext_errormsg();

}  // namespace kq
