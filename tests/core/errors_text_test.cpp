#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/address_text.h"
#include "core/errors.h"
#include "kqcsdk.h"

namespace {

struct CodeText {
  int code;
  const char* text;
};

// Every row of the table, byte for byte.
const CodeText kCodes[] = {
    {0, "成功"},
    {1000, "错误或无效的token"},
    {1001, "无法连接到终端服务"},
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

TEST(ErrorCodes, EveryCodeHasItsExactText) {
  ASSERT_EQ(sizeof(kCodes) / sizeof(kCodes[0]), 42u);
  for (const auto& row : kCodes) EXPECT_STREQ(kqi_strerror(row.code), row.text) << row.code;
  for (int unknown : {-1, 1, 999, 1003, 1032, 1099, 1205, 2004, 3000, 990000, 990002})
    EXPECT_STREQ(kqi_strerror(unknown), "") << unknown;
}

TEST(ErrorCodes, ConcurrentFirstCallsSeeAFullTable) {
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { got[i] = kqi_strerror(i % 2 ? 1010 : 3001); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], i % 2 ? "无法获取鲲擎服务器地址列表" : "超出数据接口调用频率限制(流控)");
}

TEST(ExtendedErrorMessage, StoresUtf8CutsAndRejectsGarbage) {
  const std::string gbk = "\xd6\xd0\xce\xc4";  // "中文" in GBK
  std::string long_chinese = "a";                // 1023 bytes end inside the 341st character
  for (int i = 0; i < 1000; ++i) long_chinese += "中";
  const std::string cut_chinese = long_chinese.substr(0, 1 + 340 * 3);
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"中文说明", "中文说明"},
      {gbk, "中文"},
      {std::string(2000, 'x'), std::string(1023, 'x')},
      {long_chinese, cut_chinese},
      {"\xff\xff\xff", ""},  // neither UTF-8 nor GBK
  };
  for (const auto& c : cases) {
    kq::set_ext_errormsg(c.input.c_str());
    EXPECT_EQ(kqi_get_ext_errormsg(), c.expected);
  }
  kq::set_ext_errormsg_raw(std::string(5000, 'y'));
  EXPECT_EQ(std::strlen(kqi_get_ext_errormsg()), 1023u);
  kq::zero_ext_errormsg_buf();
  EXPECT_STREQ(kqi_get_ext_errormsg(), "");

  // A stop reason goes through the same store.
  kq::set_stop_reason(long_chinese.c_str());
  ASSERT_TRUE(kq::take_stop_reason());
  EXPECT_EQ(kqi_get_ext_errormsg(), cut_chinese);
}

// A server's text becomes UTF-8 like the library's own, cut at a character;
// one neither UTF-8 nor GBK keeps its readable part rather than vanishing.
TEST(ExtendedErrorMessage, ServerTextsBecomeUtf8) {
  std::string long_emoji;  // 4-byte characters: 1023 bytes end inside one
  for (int i = 0; i < 750; ++i) long_emoji += "\xf0\x9f\x98\x80";
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"bad symbol", "bad symbol"},
      {"\xd6\xd0\xce\xc4 refused", "中文 refused"},
      {long_emoji, long_emoji.substr(0, 255 * 4)},
      {"bad \xff\xfe symbol \xe4\xb8", "bad \xef\xbf\xbd\xef\xbf\xbd symbol \xef\xbf\xbd\xef\xbf\xbd"},
      {std::string("up to\0 the NUL", 14), "up to"},
  };
  for (const auto& c : cases) {
    kq::set_ext_errormsg_raw(c.input);
    EXPECT_EQ(kqi_get_ext_errormsg(), c.expected) << c.input;
    EXPECT_EQ(kqi_is_str_utf8(kqi_get_ext_errormsg()), 1) << c.input;
  }
}

// Each thread has its own message: a reader used to get another thread's
// text about one read in ten with 16 threads. A clearing entry point clears
// only its caller's.
TEST(ExtendedErrorMessage, EachThreadReadsItsOwn) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 2000;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string mine = "thread " + std::to_string(t);
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        kq::set_ext_errormsg(mine.c_str());
        std::this_thread::yield();
        if (kqi_get_ext_errormsg() != mine) ++wrong;
        if (kqi_schedule(nullptr, nullptr) != 1027 || *kqi_get_ext_errormsg() != '\0') ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(TextHelpers, WellFormednessTests) {
  struct Case {
    const char* text;
    int gbk;
    int utf8;
  } cases[] = {
      {"", 1, 1},
      {"ascii", 1, 1},
      {"ab\xb0", 0, 0},              // GBK text cut after a first byte
      {"\xe4\xb8", 1, 0},            // UTF-8 cut inside a sequence; a whole GBK pair
      {"\xe4\xb8\xad", 0, 1},        // "中"; 0xAD after 0xB8 makes the second GBK pair invalid
      {"\xd6\xd0\xce\xc4", 1, 0},    // "中文" in GBK
      {"\x80", 0, 0},
      {"\xff\x41", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kqi_is_str_gbk(c.text), c.gbk) << c.text;
    EXPECT_EQ(kqi_is_str_utf8(c.text), c.utf8) << c.text;
  }
}

TEST(TextHelpers, ConversionsShareOneBoundedBuffer) {
  const char* a = kqi_gbk2utf("\xd6\xd0\xce\xc4");
  EXPECT_STREQ(a, "中文");
  const char* b = kqi_utf2gbk("中文");
  EXPECT_EQ(a, b);  // same buffer: the first result is gone
  EXPECT_STREQ(b, "\xd6\xd0\xce\xc4");

  // 600 GBK characters become 1800 UTF-8 bytes: cut to 1023, terminated.
  std::string long_gbk;
  for (int i = 0; i < 600; ++i) long_gbk += "\xd6\xd0";
  const char* cut = kqi_gbk2utf(long_gbk.c_str());
  EXPECT_EQ(std::strlen(cut), 1023u);

  // A character GB2312 cannot express is dropped, the rest kept.
  EXPECT_STREQ(kqi_utf2gbk("a\xf0\x9f\x98\x80" "b"), "ab");
}

// What the log and the error texts show of an address: never its user
// information or query; a list split only where an item names its scheme.
TEST(TextHelpers, AddressesShowNoCredentials) {
  struct Case {
    const char* in;
    const char* shown;
    std::vector<std::string> secrets;
  } cases[] = {
      {"127.0.0.1:7001", "127.0.0.1:7001", {}},
      {"user:pw@127.0.0.1:7001", "127.0.0.1:7001", {"user:pw", "pw"}},
      {"s3cret@host:7001", "host:7001", {"s3cret"}},
      {"dns:///user:pw@host:7001", "dns:///host:7001", {"user:pw", "pw"}},
      {"dns://8.8.8.8/pw@host:7001", "dns://8.8.8.8/host:7001", {"pw"}},
      {"host:7001?token=abc", "host:7001?***", {"token=abc"}},
      {"u:p/w,x@host:7001", "host:7001", {"u:p/w,x", "p/w,x"}},  // a password holding '/' and ','
      {"ipv4:10.0.0.1:1,10.0.0.2:2", "ipv4:10.0.0.1:1,10.0.0.2:2", {}},
      {"nats://127.0.0.1:4222", "nats://127.0.0.1:4222", {}},
      {"nats://alice:pw@127.0.0.1:4222", "nats://127.0.0.1:4222", {"alice:pw", "pw"}},
      {"tls://tok3n@host:4443/path@x", "tls://host:4443/path@x", {"tok3n"}},
      {"a:b@h1:1,nats://c:d@h2:2", "h1:1,nats://h2:2", {"a:b", "b", "c:d", "d"}},
      {"nats://us@er:p@ss@host:1", "nats://host:1", {"us@er:p@ss", "p@ss"}},
      // A URI parser reads a password holding '#' or '?' as ending there,
      // and decodes a percent-encoded one: those forms are secrets too.
      {"alice:pa#ss@host:1", "host:1", {"alice:pa#ss", "alice:pa", "pa#ss", "pa"}},
      {"nats://alice:pa?ss@host:1", "nats://host:1", {"alice:pa?ss", "alice:pa", "pa?ss", "pa"}},
      {"u:p%40ss@host:1", "host:1", {"u:p%40ss", "u:p@ss", "p%40ss", "p@ss"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kq::redact_address(c.in), c.shown) << c.in;
    EXPECT_EQ(kq::address_secrets(c.in), c.secrets) << c.in;
  }
}

}  // namespace
