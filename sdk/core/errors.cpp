#include "core/errors.h"

#include <cstring>
#include <map>
#include <mutex>

#include "core/text.h"
#include "kqcsdk.h"

namespace kq {

namespace {

// The one process-wide message, written by the strategy's thread and by
// network threads (a terminal stop, a lost connection). Writers take the
// lock; a reader gets a copy taken under it, so a text is never torn. Never
// freed: it must outlive every static destructor that could log.
struct ExtMessage {
  std::mutex lock;
  char text[kExtErrorMsgSize] = {};
};
ExtMessage& ext_message() {
  static auto* m = new ExtMessage;
  return *m;
}

const std::map<int, const char*>& code_table() {
  // Filled exactly once even if the first calls race; never freed, because
  // MQTT threads still look codes up while static destructors run at exit.
  static const auto* table = new std::map<int, const char*>{
      {0, "成功"},
      {1001, "无法连接到终端服务"},
      {1000, "错误或无效的token"},
      {1002, "无法连接到历史行情服务"},
      {1010, "无法获取鲲擎服务器地址列表"},
      {1011, "消息包解析错误"},
      {1012, "网络消息包解析错误"},
      {1013, "交易服务调用错误"},
      {1014, "历史行情服务调用错误"},
      {1015, "策略服务调用错误"},
      {1016, "动态参数调用错误"},
      {1017, "基本面数据服务调用错误"},
      {1018, "回测服务调用错误"},
      {1019, "交易网关服务调用错误"},
      {1020, "无效的ACCOUNT_ID"},
      {1021, "非法日期时间格式"},
      {1022, "执行超时"},
      {1023, "执行过于频繁，服务拒绝请求"},
      {1024, "获取orgcode错误"},
      {1025, "无法连接到认证服务"},
      {1026, "更新令牌错误"},
      {1027, "接口调用错误,无效入参"},
      {1028, "不支持的服务"},
      {1029, "查询结果过大,超出最大限制设置"},
      {1030, "该函数不支持在当前策略运行模式"},
      {1031, "初始化BUS失败"},
      {1100, "交易消息服务连接失败"},
      {1101, "交易消息服务断开"},
      {1200, "实时行情服务连接失败"},
      {1201, "实时行情服务连接断开"},
      {1202, "订阅实时行情失败"},
      {1203, "连接CTP行情服务超时"},
      {1204, "不支持CTP行情模块"},
      {1300, "初始化回测失败，可能是终端未启动或无法连接到终端"},
      {1301, "回测时间区间错误"},
      {1302, "回测读取缓存数据错误"},
      {1303, "回测写入缓存数据错误"},
      {2001, "用户无此数据接口权限"},
      {2002, "超出业务授权范围"},
      {2003, "实时行情订阅代码数量超过用户权限"},
      {3001, "超出数据接口调用频率限制(流控)"},
      {990001, "上交所股票市价单未指定保护价格"},
  };
  return *table;
}

void store(const char* data, size_t len) {
  ExtMessage& m = ext_message();
  if (len > kExtErrorMsgSize - 1) len = kExtErrorMsgSize - 1;
  std::lock_guard<std::mutex> guard(m.lock);
  std::memset(m.text, 0, kExtErrorMsgSize);
  std::memcpy(m.text, data, len);
}

}  // namespace

const char* error_text(int code) {
  const auto& table = code_table();
  auto it = table.find(code);
  return it == table.end() ? "" : it->second;
}

void zero_ext_errormsg_buf() {
  ExtMessage& m = ext_message();
  std::lock_guard<std::mutex> guard(m.lock);
  std::memset(m.text, 0, kExtErrorMsgSize);
}

void set_ext_errormsg(const char* text) {
  if (!text) {
    zero_ext_errormsg_buf();
    return;
  }
  std::string utf8;
  if (kqi_is_str_utf8(text)) {
    utf8 = text;
  } else if (kqi_is_str_gbk(text)) {
    utf8 = gbk_to_utf8(text);
  }
  store(utf8.data(), utf8.size());
}

void set_ext_errormsg_raw(const std::string& text) { store(text.data(), text.size()); }

const char* ext_errormsg() {
  // The caller's own copy: valid until this thread asks again, never changed
  // by another thread's failure meanwhile.
  thread_local char copy[kExtErrorMsgSize];
  ExtMessage& m = ext_message();
  std::lock_guard<std::mutex> guard(m.lock);
  std::memcpy(copy, m.text, kExtErrorMsgSize);
  return copy;
}

}  // namespace kq

KQ_API const char* kqi_strerror(int code) { return kq::error_text(code); }

KQ_API const char* kqi_get_ext_errormsg() { return kq::ext_errormsg(); }
