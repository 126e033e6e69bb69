/*
 * kqerrors.h - the error codes of libkq3-c.
 *
 * Every kqi_ function returns 0 (KQ_OK) or one of these codes;
 * kqi_strerror() gives the text below (UTF-8) and kqi_get_ext_errormsg()
 * the detail of the calling thread's last failure. A function may also
 * pass on a code that is not listed (a negative code, or a gRPC status
 * number where its documentation says so).
 *
 * Three codes are easily confused:
 * - KQ_ERR_PARSE_MESSAGE (1011): a request the caller gave as bytes does
 *   not parse; nothing was sent.
 * - KQ_ERR_PARSE_NETWORK_MESSAGE (1012): the platform answered, but its
 *   reply does not parse (malformed bytes, or text that is not UTF-8). The
 *   call is never tried again; kqi_get_ext_errormsg() names the method and,
 *   for a placement, cancellation, close-all or algo order and for a
 *   broker call that acts (a raw function, a cash repayment, an option
 *   entrust), says that the platform may have acted on the request: query
 *   before placing again.
 * - KQ_ERR_NOT_SUPPORT (1028): the platform lists no address for the
 *   service, or its server does not implement the method.
 */
#ifndef KQERRORS_H
#define KQERRORS_H

/* X(name, value, text): the one list of codes. */
#define KQ_ERROR_CODES(X)                                                          \
  X(OK, 0, "成功")                                                                 \
  X(INVALID_TOKEN, 1000, "错误或无效的token")                                      \
  X(CONNECT_TERM_SERV, 1001, "无法连接到终端服务")                                 \
  X(CONNECT_HISTORY_SERV, 1002, "无法连接到历史行情服务")                          \
  X(QUERY_SERVER_ADDR, 1010, "无法获取鲲擎服务器地址列表")                         \
  X(PARSE_MESSAGE, 1011, "消息包解析错误")                                         \
  X(PARSE_NETWORK_MESSAGE, 1012, "网络消息包解析错误")                             \
  X(CALL_TRADE_SERVICE, 1013, "交易服务调用错误")                                  \
  X(CALL_HISTORY_SERVICE, 1014, "历史行情服务调用错误")                            \
  X(CALL_STRATEGY_SERVICE, 1015, "策略服务调用错误")                               \
  X(CALL_RTCONFIG_SERVICE, 1016, "动态参数调用错误")                               \
  X(CALL_FUNDAMENTAL_SERVICE, 1017, "基本面数据服务调用错误")                      \
  X(CALL_BACKTEST_SERVICE, 1018, "回测服务调用错误")                               \
  X(CALL_TRADE_GW_SERVICE, 1019, "交易网关服务调用错误")                           \
  X(INVALID_ACCOUNT_ID, 1020, "无效的ACCOUNT_ID")                                  \
  X(INVALID_DATE, 1021, "非法日期时间格式")                                        \
  X(TIMEOUT, 1022, "执行超时")                                                     \
  X(TOO_MANY_REQUESTS, 1023, "执行过于频繁，服务拒绝请求")                         \
  X(GET_ORGCODE, 1024, "获取orgcode错误")                                          \
  X(CONNECT_AUTH_SERV, 1025, "无法连接到认证服务")                                 \
  X(UPDATE_TOKEN, 1026, "更新令牌错误")                                            \
  X(INVALID_PARAMETER, 1027, "接口调用错误,无效入参")                              \
  X(NOT_SUPPORT, 1028, "不支持的服务")                                             \
  X(TOO_LARGE, 1029, "查询结果过大,超出最大限制设置")                              \
  X(MODE_NOT_SUPPORT, 1030, "该函数不支持在当前策略运行模式")                      \
  X(INIT_BUS, 1031, "初始化BUS失败")                                               \
  X(CONNECT_TRADE_SERV, 1100, "交易消息服务连接失败")                              \
  X(DISCONNECT_TRADE_SERV, 1101, "交易消息服务断开")                               \
  X(CONNECT_LIVE_SERV, 1200, "实时行情服务连接失败")                               \
  X(DISCONNECT_LIVE_SERV, 1201, "实时行情服务连接断开")                            \
  X(SUBSCRIBE, 1202, "订阅实时行情失败")                                           \
  X(CTP_LOGIN_TIMEOUT, 1203, "连接CTP行情服务超时")                                \
  X(CTP_NOT_SUPPORT, 1204, "不支持CTP行情模块")                                    \
  X(INIT_BACKTEST, 1300, "初始化回测失败，可能是终端未启动或无法连接到终端")       \
  X(BACKTEST_PERIOD, 1301, "回测时间区间错误")                                     \
  X(BACKTEST_READ_CACHE, 1302, "回测读取缓存数据错误")                             \
  X(BACKTEST_WRITE_CACHE, 1303, "回测写入缓存数据错误")                            \
  X(NO_DATA_PERMISSION, 2001, "用户无此数据接口权限")                              \
  X(OUT_OF_BUSINESS_SCOPE, 2002, "超出业务授权范围")                               \
  X(TOO_MANY_SYMBOLS, 2003, "实时行情订阅代码数量超过用户权限")                    \
  X(FLOW_CONTROL, 3001, "超出数据接口调用频率限制(流控)")                          \
  X(SH_MARKET_ORDER_NO_PROTECTION, 990001, "上交所股票市价单未指定保护价格")

/* KQ_OK, KQ_ERR_INVALID_TOKEN (1000), ... KQ_ERR_SH_MARKET_ORDER_NO_PROTECTION. */
#define KQ_ERROR_ENUM_ENTRY(name, value, text) KQ_ERR_##name = value,
enum kq_error_code {
  KQ_ERROR_CODES(KQ_ERROR_ENUM_ENTRY)
  KQ_OK = KQ_ERR_OK
};
#undef KQ_ERROR_ENUM_ENTRY

#endif /* KQERRORS_H */
