// The CTP front: tick arithmetic, China-time stamps, and the wrapper driven
// through the test shim (libthostmd_wrap.so beside this executable), whose
// fake front calls back on its own thread like the CTP API.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/module_path.h"
#include "ctp/ctp_internal.h"
#include "ctp/thost_md_wrap.h"
#include "data.pb.h"
#include "kqcsdk.h"
#include "live/mqtt_client.h"
#include "live/subscribe_api.h"
#include "live/subscribe_manage.h"
#include "live_platform.h"
#include "log_capture.h"
#include "mqtt_stand_in.h"
#include "scratch_dir.h"
#include "runtime/live_queue.h"
#include "runtime/msg_status.h"

namespace {

using kq::CQuote;
using kq::CQuote2;

void set_tz(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

// The test shim's control functions, from the same object the library loads.
struct Shim {
  void (*set_front_up)(int);
  void (*set_login_error)(int);
  void (*set_login_error_message)(const char*);
  void (*set_fail_create)(int);
  void (*push)(const CThostFtdcDepthMarketDataField*);
  void (*drop)(int);
  void (*wait_idle)();
  int (*fronts)(char*, int);
  int (*subscribed)(char*, int);
  int (*flow_path)(char*, int);
  int (*stat)(int);

  static Shim& get() {
    static Shim s = [] {
      Shim x{};
      void* h = dlopen((kq::current_module_directory() + "/libthostmd_wrap.so").c_str(), RTLD_NOW);
      EXPECT_NE(h, nullptr) << dlerror();
      auto sym = [&](const char* n) {
        void* f = h ? dlsym(h, n) : nullptr;
        EXPECT_NE(f, nullptr) << n;
        return f;
      };
      x.set_front_up = reinterpret_cast<void (*)(int)>(sym("kqtest_ctp_set_front_up"));
      x.set_login_error = reinterpret_cast<void (*)(int)>(sym("kqtest_ctp_set_login_error"));
      x.set_login_error_message = reinterpret_cast<void (*)(const char*)>(sym("kqtest_ctp_set_login_error_message"));
      x.set_fail_create = reinterpret_cast<void (*)(int)>(sym("kqtest_ctp_set_fail_create"));
      x.push = reinterpret_cast<void (*)(const CThostFtdcDepthMarketDataField*)>(sym("kqtest_ctp_push"));
      x.drop = reinterpret_cast<void (*)(int)>(sym("kqtest_ctp_drop"));
      x.wait_idle = reinterpret_cast<void (*)()>(sym("kqtest_ctp_wait_idle"));
      x.fronts = reinterpret_cast<int (*)(char*, int)>(sym("kqtest_ctp_fronts"));
      x.subscribed = reinterpret_cast<int (*)(char*, int)>(sym("kqtest_ctp_subscribed"));
      x.flow_path = reinterpret_cast<int (*)(char*, int)>(sym("kqtest_ctp_flow_path"));
      x.stat = reinterpret_cast<int (*)(int)>(sym("kqtest_ctp_stat"));
      return x;
    }();
    return s;
  }
  std::string text(int (*f)(char*, int)) {
    char buf[1024];
    f(buf, sizeof buf);
    return buf;
  }
};

// China date and time texts of now + offset seconds.
void china_stamp(long offset, char (&date)[9], char (&time)[9]) {
  time_t t = ::time(nullptr) + offset + 28800;
  struct tm tmv;
  gmtime_r(&t, &tmv);
  strftime(date, sizeof date, "%Y%m%d", &tmv);
  strftime(time, sizeof time, "%H:%M:%S", &tmv);
}

CThostFtdcDepthMarketDataField record(const char* exchange, const char* code, long offset = 0) {
  CThostFtdcDepthMarketDataField r;
  std::memset(&r, 0, sizeof r);
  std::strcpy(r.ExchangeID, exchange);
  std::strcpy(r.InstrumentID, code);
  china_stamp(offset, r.ActionDay, r.UpdateTime);
  std::strcpy(r.TradingDay, r.ActionDay);
  r.UpdateMillisec = 500;
  r.LastPrice = 3500;
  r.OpenPrice = 3490;
  r.HighestPrice = 3510;
  r.LowestPrice = 3480;
  r.Volume = 1000;
  r.Turnover = 3.5e7;
  r.OpenInterest = 20000;
  r.BidPrice1 = 3499;
  r.BidVolume1 = 7;
  r.AskPrice1 = 3501;
  r.AskVolume1 = 9;
  return r;
}

// The payloads of the events named `name` queued so far, until `want` of
// them came or `wait_ms` passed (by default only a fault waits that long);
// other events are dropped.
std::vector<std::string> take_events(const char* name, size_t want, int wait_ms = 60000) {
  std::vector<std::string> out;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (out.size() < want && std::chrono::steady_clock::now() < until) {
    kq::CLiveMessage m;
    if (kq::get_message_queue()->pop_front(m) != 0) continue;
    if (std::string(m.name) == name) out.emplace_back(m.data, m.data + m.len);
    kq::FreeBuffer(m.data, m.len);
  }
  return out;
}

std::vector<data::api::Tick> take_ticks(size_t want, int wait_ms = 60000) {
  std::vector<data::api::Tick> out;
  for (const std::string& bytes : take_events("data.api.Tick", want, wait_ms)) {
    data::api::Tick t;
    EXPECT_TRUE(t.ParseFromString(bytes));
    out.push_back(t);
  }
  return out;
}

std::vector<std::string> g_direct_events;
void record_direct(const char* name, const void* data, int size) {
  g_direct_events.push_back(std::string(name) + "=" + std::string(static_cast<const char*>(data), size));
}

int g_reconnects = 0;
void count_reconnect() {
  ++g_reconnects;
  char* codes[] = {const_cast<char*>("rb2501")};
  kq::ctp_subscribe_market_data(codes, "SHFE", 1);
}

class CtpFront : public ::testing::Test {
 protected:
  void SetUp() override {
    set_tz("UTC");  // stamps must not depend on the process's zone
    shim_ = &Shim::get();
    kq::set_ctp_login_check_interval_for_tests(30);
    kqi_set_ctp_md_info("127.0.0.1:41205,,tcp://10.0.0.1:41213,ssl.example:1", "investor", "s3cret-pw");
  }
  Shim* shim_ = nullptr;
  kqtest::LogCapture log_;
};

// ---------------------------------------------------------------- arithmetic

TEST(CtpQuote, TradeTypeFromVolumeAndPositionChange) {
  struct Case {
    double price;
    int v, new_pos, old_pos;
    int code;
  } cases[] = {
      {10, 5, 100, 100, 7},  {9.9, 5, 100, 100, 8},  // no position change: side by mid (10)
      {10, 4, 104, 100, 1},  {10, 6, 104, 100, 3},  {9, 6, 104, 100, 4},   // opening
      {10, 4, 96, 100, 2},   {10, 6, 96, 100, 5},   {9, 6, 96, 100, 6},    // closing
  };
  for (const Case& c : cases)
    EXPECT_EQ(CQuote::calc_trade_type(c.price, c.v, c.new_pos, c.old_pos, 10.0), c.code)
        << c.price << " " << c.v << " " << c.new_pos << " " << c.old_pos;
}

TEST(CtpQuote, TimestampIsChinaTimeWhateverTheProcessZone) {
  // 2024-01-02 09:30:05 in China is 01:30:05 UTC.
  const int64_t expected = 1704159005;
  for (const char* tz : {"UTC", "America/New_York", "Asia/Shanghai"}) {
    set_tz(tz);
    EXPECT_EQ(CQuote::make_timestamp("20240102", "09:30:05"), expected) << tz;
  }
  set_tz("UTC");
  EXPECT_EQ(CQuote::make_timestamp("20240102", "00:00:00"), expected - 9 * 3600 - 30 * 60 - 5);
}

TEST(CtpQuote, LastVolumeAmountAndTradeTypeFollowThePreviousTick) {
  CQuote2 q;
  auto tick = [](int64_t vol, double amount, int64_t pos, float price, float bid, float ask) {
    data::api::Tick t;
    t.set_symbol("SHFE.rb2501");
    t.set_cum_volume(vol);
    t.set_cum_amount(amount);
    t.set_cum_position(pos);
    t.set_price(price);
    auto* qq = t.add_quotes();
    qq->set_bid_p(bid);
    qq->set_ask_p(ask);
    return t;
  };
  data::api::Tick first = tick(100, 1000, 50, 10, 9, 11);
  q.set_last_data(first, true);
  EXPECT_EQ(first.last_volume(), 0);
  EXPECT_EQ(first.last_amount(), 0);
  EXPECT_EQ(first.trade_type(), 0);

  data::api::Tick up = tick(110, 1100.5, 50, 10, 9.5, 10.5);  // price at the previous mid (10)
  q.set_last_data(up, true);
  EXPECT_EQ(up.last_volume(), 10);
  EXPECT_DOUBLE_EQ(up.last_amount(), 100.5);
  EXPECT_EQ(up.trade_type(), 7);

  data::api::Tick down = tick(115, 1150, 50, 9.9f, 9, 11);  // below the new mid (10)
  q.set_last_data(down, true);
  EXPECT_EQ(down.last_volume(), 5);
  EXPECT_EQ(down.trade_type(), 8);

  data::api::Tick opened = tick(125, 1250, 60, 10, 9, 11);  // ten opened by ten traded
  q.set_last_data(opened, true);
  EXPECT_EQ(opened.trade_type(), 1);

  // Cumulative volume going back (a new day) only resets the context.
  data::api::Tick reset = tick(3, 30, 58, 10, 9, 11);
  q.set_last_data(reset, true);
  EXPECT_EQ(reset.last_volume(), 0);
  EXPECT_EQ(reset.trade_type(), 0);
  data::api::Tick next = tick(5, 50, 58, 12, 9, 11);
  q.set_last_data(next, true);
  EXPECT_EQ(next.last_volume(), 2);
  EXPECT_DOUBLE_EQ(next.last_amount(), 20);
  EXPECT_EQ(next.trade_type(), 7);
}

// Open interest travels as a double. One beyond the int64 range (or NaN)
// used to be converted with undefined behaviour, giving INT64_MIN (found by
// fuzzing the record conversion); it now counts as no value, like 1e100.
TEST(CtpRecord, OpenInterestOutsideInt64IsNoValue) {
  kq::ThostMdWrap wrap;
  const struct {
    double open_interest;
    int64_t position;
  } cases[] = {{-5.72778e250, 0}, {std::nan(""), 0}, {1e19, 0}, {-1e19, 0}, {1e100, 0}, {12345.0, 12345}, {-3.0, -3}};
  for (const auto& c : cases) {
    auto r = record("SHFE", "rb2501");
    r.OpenInterest = c.open_interest;
    data::api::Tick t;
    wrap.convert(&r, t);
    EXPECT_EQ(t.cum_position(), c.position) << c.open_interest;
  }
}

// A front is registered as given only when it begins with a transport the
// CTP API knows and "://"; anything else gets "tcp://". A scheme word inside
// a host name used to count as a scheme, so "md-ssl1.example:41216" was
// registered bare and never connected.
TEST(CtpQuote, FrontAddressSchemeWords) {
  struct Case {
    const char* front;
    bool kept;
  } cases[] = {
      {"127.0.0.1:41205", false},       {"front.example.com:1", false}, {"md-ssl1.example:41216", false},
      {"mytcphost:1", false},           {"udpfront:1", false},          {"sock5.example:1", false},
      {"tcp:/h:1", false},              {"h:1/tcp://x", false},         {"xtcp://h:1", false},
      {"tcp://1.2.3.4:1", true},        {"TCP://h:1", true},            {"ssl://h:1", true},
      {"udp://h:1", true},              {"sock4://h:1", true},          {"sock4a://h:1", true},
      {"sock5://h:1", true},            {"socks4://h:1", true},         {"socks4a://h:1", true},
      {"socks5://p:1/u:pw@h:2", true},
  };
  for (const Case& c : cases) EXPECT_EQ(kq::is_broker_uri_with_fix(c.front), c.kept) << c.front;
}

// ---------------------------------------------------------------- through the shim

TEST_F(CtpFront, StartsLogsInWithAnEmptyRequestAndReportsConnected) {
  kqi_set_event_callback_pb(record_direct);
  ASSERT_EQ(kq::start_ctp(count_reconnect), 0);

  EXPECT_EQ(shim_->text(shim_->fronts), "tcp://127.0.0.1:41205|tcp://10.0.0.1:41213|tcp://ssl.example:1");
  EXPECT_EQ(shim_->stat(0), 1);
  EXPECT_EQ(shim_->stat(1), 2) << "the first login uses request id 2";
  EXPECT_EQ(shim_->stat(2), 1) << "the login request carries no broker, user or password";
  EXPECT_EQ(g_direct_events, std::vector<std::string>{"md-connected=exechanges: [CTP]"});
  EXPECT_EQ(g_reconnects, 0) << "the first login is not a reconnection";

  std::string flow = shim_->text(shim_->flow_path);
  EXPECT_EQ(flow, "/tmp/" + std::to_string(getpid()) + "/");
  struct stat st;
  ASSERT_EQ(lstat(flow.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  rmdir(flow.c_str());

  EXPECT_TRUE(kq::get_config()->ctp_password.empty()) << "the password is dropped once the front started";
  for (const char* level : {"DEBUG", "INFO", "WARN", "ERROR"})
    for (const auto& line : log_.lines(level, ""))
      EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
}

// A list written with blanks after its commas, or read from a file with its
// line end, still names the fronts: the scheme is looked for past the
// blanks. " tcp://h:2" used to be registered as "tcp:// tcp://h:2", which the
// API can never connect to.
TEST_F(CtpFront, BlanksAroundAFrontAreNotPartOfItsAddress) {
  kqi_set_ctp_md_info("tcp://10.0.0.1:41213, tcp://10.0.0.2:41213 ,\t10.0.0.3:41213\r\n, ,ssl://h:1", nullptr, nullptr);
  ASSERT_EQ(kq::start_ctp(count_reconnect), 0);
  EXPECT_EQ(shim_->text(shim_->fronts), "tcp://10.0.0.1:41213|tcp://10.0.0.2:41213|tcp://10.0.0.3:41213|ssl://h:1");
  rmdir(("/tmp/" + std::to_string(getpid()) + "/").c_str());
}

TEST_F(CtpFront, DepthRecordsBecomeTicksOnTheQueue) {
  ASSERT_EQ(kq::start_ctp(count_reconnect), 0);
  char* shfe[] = {const_cast<char*>("rb2501"), const_cast<char*>("cu2502")};
  ASSERT_EQ(kq::ctp_subscribe_market_data(shfe, "SHFE", 2), 0);
  char* dce[] = {const_cast<char*>("i2501")};
  ASSERT_EQ(kq::ctp_subscribe_market_data(dce, "DCE", 1), 0);
  EXPECT_EQ(shim_->text(shim_->subscribed), "cu2502,i2501,rb2501");
  const int64_t before = kq::g_msg_status.received(kq::Counter::CtpTick);

  auto full = record("", "rb2501");  // no exchange: taken from the subscription
  shim_->push(&full);
  auto none = record("SHFE", "cu2502");  // "no value" prices and a NaN become 0
  none.LastPrice = 1e100;
  none.OpenPrice = std::numeric_limits<double>::max();
  none.HighestPrice = std::nan("");
  none.LowestPrice = 1.5e100;
  none.BidPrice1 = 1e101;
  none.AskPrice1 = 1e100;
  none.Turnover = 1e100;
  none.OpenInterest = 1e100;
  shim_->push(&none);
  auto unknown = record("", "zz9999");
  shim_->push(&unknown);
  auto dce_rec = record("DCE", "i2501");  // DCE: today's date, not the action day
  std::strcpy(dce_rec.ActionDay, "19990101");
  std::strcpy(dce_rec.TradingDay, "19990101");
  shim_->push(&dce_rec);
  for (long off : {-61L, 61L}) {  // stale: dropped
    auto stale = record("SHFE", "rb2501", off);
    shim_->push(&stale);
  }
  for (long off : {-59L, 59L}) {  // within a minute: delivered
    auto fresh = record("SHFE", "rb2501", off);
    shim_->push(&fresh);
  }
  shim_->wait_idle();

  std::vector<data::api::Tick> ticks = take_ticks(6);
  ASSERT_EQ(ticks.size(), 6u);
  EXPECT_TRUE(take_ticks(1, 300).empty()) << "the two stale records produce no event";
  EXPECT_EQ(kq::g_msg_status.received(kq::Counter::CtpTick) - before, 6);

  const data::api::Tick& t = ticks[0];
  EXPECT_EQ(t.symbol(), "SHFE.rb2501");
  EXPECT_FLOAT_EQ(t.price(), 3500);
  EXPECT_FLOAT_EQ(t.open(), 3490);
  EXPECT_FLOAT_EQ(t.high(), 3510);
  EXPECT_FLOAT_EQ(t.low(), 3480);
  EXPECT_EQ(t.cum_volume(), 1000);
  EXPECT_DOUBLE_EQ(t.cum_amount(), 3.5e7);
  EXPECT_EQ(t.cum_position(), 20000);
  ASSERT_EQ(t.quotes_size(), 1);
  EXPECT_FLOAT_EQ(t.quotes(0).bid_p(), 3499);
  EXPECT_EQ(t.quotes(0).bid_v(), 7);
  EXPECT_FLOAT_EQ(t.quotes(0).ask_p(), 3501);
  EXPECT_EQ(t.quotes(0).ask_v(), 9);
  EXPECT_EQ(t.flag(), 0);
  EXPECT_EQ(t.trade_type(), 0) << "first tick of its symbol";
  EXPECT_NEAR(static_cast<double>(t.created_at().seconds()), static_cast<double>(time(nullptr)), 2);
  EXPECT_EQ(t.created_at().nanos(), 500000000);

  const data::api::Tick& n = ticks[1];
  EXPECT_EQ(n.symbol(), "SHFE.cu2502");
  EXPECT_EQ(n.price(), 0);
  EXPECT_EQ(n.open(), 0);
  EXPECT_EQ(n.high(), 0);
  EXPECT_EQ(n.low(), 0);
  EXPECT_EQ(n.quotes(0).bid_p(), 0);
  EXPECT_EQ(n.quotes(0).ask_p(), 0);
  EXPECT_EQ(n.cum_amount(), 0);
  EXPECT_EQ(n.cum_position(), 0);

  EXPECT_EQ(ticks[2].symbol(), ".zz9999") << "never subscribed: no exchange to fill in";
  EXPECT_EQ(ticks[3].symbol(), "DCE.i2501");
  EXPECT_NEAR(static_cast<double>(ticks[3].created_at().seconds()), static_cast<double>(time(nullptr)), 2);
  EXPECT_EQ(ticks[4].symbol(), "SHFE.rb2501");
  EXPECT_EQ(ticks[5].symbol(), "SHFE.rb2501");
  rmdir(("/tmp/" + std::to_string(getpid()) + "/").c_str());
}

TEST_F(CtpFront, ReconnectionLogsInAgainAndResubscribes) {
  ASSERT_EQ(kq::start_ctp(count_reconnect), 0);
  ASSERT_EQ(g_reconnects, 0);
  char* codes[] = {const_cast<char*>("rb2501")};
  ASSERT_EQ(kq::ctp_subscribe_market_data(codes, "SHFE", 1), 0);
  ASSERT_EQ(shim_->text(shim_->subscribed), "rb2501");
  shim_->set_front_up(0);
  shim_->drop(4097);
  shim_->wait_idle();
  EXPECT_FALSE(kq::g_thost_md_client.load()->is_connected());
  EXPECT_EQ(log_.lines("ERROR", "ctp on_front_disconnected: 4097").size(), 1u);
  EXPECT_EQ(shim_->text(shim_->subscribed), "") << "the new session starts empty";

  shim_->set_front_up(1);  // the API reconnects by itself and logs in again
  ASSERT_TRUE(log_.wait_for("INFO", "ctp on_rsp_user_login.", 2, 60000));
  shim_->wait_idle();
  EXPECT_TRUE(kq::g_thost_md_client.load()->is_connected());
  EXPECT_EQ(g_reconnects, 1);
  EXPECT_EQ(shim_->stat(1), 3) << "each login takes the next request id";
  EXPECT_EQ(shim_->text(shim_->subscribed), "rb2501") << "the reconnect handler subscribed again";
  rmdir(("/tmp/" + std::to_string(getpid()) + "/").c_str());
}

TEST_F(CtpFront, NoLoginInTimeIs1203) {
  shim_->set_login_error(3);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(kq::start_ctp(count_reconnect), kq::ERR_CTP_LOGIN_TIMEOUT);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 90) << "four checks, three pauses";
  ASSERT_TRUE(log_.wait_for("ERROR", "ctp on_rsp_user_login fail: 3, login refused", 1, 60000));
  EXPECT_FALSE(kq::g_thost_md_client.load()->is_connected());
  rmdir(("/tmp/" + std::to_string(getpid()) + "/").c_str());
}

TEST_F(CtpFront, UnusableFlowDirectoryOrShimIs1204) {
  const std::string flow = "/tmp/" + std::to_string(getpid());
  char target[] = "/tmp/kqctp-target-XXXXXX";
  ASSERT_NE(mkdtemp(target), nullptr);
  ASSERT_EQ(symlink(target, flow.c_str()), 0);
  EXPECT_EQ(kq::start_ctp(count_reconnect), kq::ERR_CTP_NOT_SUPPORT) << "a planted symbolic link is refused";
  unlink(flow.c_str());
  rmdir(target);
  EXPECT_EQ(shim_->stat(0), 0) << "nothing was started";

  shim_->set_fail_create(1);
  EXPECT_EQ(kq::start_ctp(count_reconnect), kq::ERR_CTP_NOT_SUPPORT) << "the shim returned no API";
  char* codes[] = {const_cast<char*>("rb2501")};
  EXPECT_EQ(kq::ctp_subscribe_market_data(codes, "SHFE", 1), -1) << "no call through a missing API";
  rmdir((flow + "/").c_str());
}

// A front that stays connected but refuses the login after a reconnection
// offers no other: the ticks stop. The refusal used to reach only the log;
// the strategy now gets an "error" event with the front's answer, GBK made
// UTF-8 and bytes of neither U+FFFD, for each refusal.
TEST_F(CtpFront, RefusedReloginIsAnErrorEventWithTheFrontsAnswer) {
  ASSERT_EQ(kq::start_ctp(count_reconnect), 0);
  take_events("error", 1, 0);
  const std::string unterminated(81, 'x');  // the whole field, no NUL
  const struct {
    std::string sent;
    std::string told;
  } cases[] = {
      {"\xb5\xc7\xc2\xbc\xca\xa7\xb0\xdc", "登录失败"},
      {"no such user \xff", "no such user \xef\xbf\xbd"},
      {unterminated + "tail", unterminated},
  };
  shim_->set_login_error(3);
  for (const auto& c : cases) {
    shim_->set_login_error_message(c.sent.c_str());
    shim_->drop(4097);
    shim_->wait_idle();
    const std::vector<std::string> errors = take_events("error", 2, 300);
    ASSERT_EQ(errors.size(), 1u) << c.told;
    EXPECT_EQ(errors[0], "1200|实时行情服务连接失败: CTP front refused the login: 3, " + c.told);
  }
  EXPECT_FALSE(kq::g_thost_md_client.load()->is_connected());
  EXPECT_EQ(g_reconnects, 0);
  rmdir(("/tmp/" + std::to_string(getpid()) + "/").c_str());
}

// The strategy subscribes and unsubscribes CTP ticks while the front logs
// in again and again, each login subscribing the registry's ticks in the
// new session. A change used to reach the front before the registry, so a
// re-login in between brought back an instrument just unsubscribed, or
// subscribed one twice in a session. At the end the session holds exactly
// the registry's ticks, and no session was given an instrument twice.
TEST_F(CtpFront, SubscriptionsRacingReloginsLeaveTheFrontWithTheRegistry) {
  // The exchange's data client, which a tick group needs too; it answers a
  // little late, as a server some way off does.
  kqfake::MqttStandIn data;
  ASSERT_TRUE(data.start());
  data.set_answer_delay(std::chrono::milliseconds(5));
  kq::get_config()->mode = 1;
  auto* client = new kq::CMqttClient;  // lives as long as the process, like the library's
  client->set(data.uri().c_str(), nullptr, nullptr, nullptr, nullptr);
  client->add_tag("SHFE");
  ASSERT_EQ(client->init(), 0);
  ASSERT_EQ(client->connect(3), 0);
  kq::add_mqtt_data_client(client);
  ASSERT_EQ(kq::start_ctp(kq::on_ctp_reconnect), 0);

  std::atomic<bool> done{false};
  std::thread relogins([&] {
    while (!done.load()) {
      shim_->drop(0);
      shim_->wait_idle();
    }
  });
  std::mt19937 pick(43);
  int changes = 0;
  // Two seconds of racing at least, and as long as it takes a loaded
  // machine to make over 100 changes across over 50 sessions (a minute
  // only on a fault).
  const auto start = std::chrono::steady_clock::now();
  auto raced = [&] {
    const auto ran = std::chrono::steady_clock::now() - start;
    return (ran >= std::chrono::seconds(2) && changes > 100 && shim_->stat(5) > 50) || ran >= std::chrono::seconds(60);
  };
  for (; !raced(); ++changes) {
    const std::string symbol = "SHFE.rb25" + std::to_string(10 + pick() % 12);
    const int rc = kq::issubscribe(symbol.c_str(), "tick") ? kqi_unsubscribe(symbol.c_str(), "tick")
                                                          : kqi_subscribe(symbol.c_str(), "tick", 0);
    ASSERT_EQ(rc, 0) << symbol;
  }
  done.store(true);
  relogins.join();
  shim_->wait_idle();

  std::string wanted;  // the registry's ticks as the front lists them
  for (const std::string& t : kq::g_subscribe_manage.topics_snapshot())
    wanted += (wanted.empty() ? "" : ",") + kq::CSubscribeManage::get_secid_from_topic(t.c_str());
  ASSERT_EQ(shim_->stat(7), 1) << "logged in at the end";
  EXPECT_EQ(shim_->text(shim_->subscribed), wanted);
  EXPECT_EQ(shim_->stat(6), 0) << "instruments subscribed twice in one session";
  EXPECT_GT(shim_->stat(5), 50) << "sessions";
  EXPECT_GT(changes, 100);
  rmdir(("/tmp/" + std::to_string(getpid()) + "/").c_str());
}

// ---------------------------------------------------------------- where the shim is found

// A copy of the library started live with a CTP front: the shim is taken
// from beside the library first, then where the loader looks
// (LD_LIBRARY_PATH here). It used to be looked for beside the library
// only, so a shim installed on the search path gave 1204.
TEST(CtpShimLoading, BesideTheLibraryFirstThenOnTheLoadersPath) {
  kqfake::LivePlatform platform;
  ASSERT_TRUE(platform.start());
  kqfake::ScratchDir scratch("kqctp-lib");
  ASSERT_FALSE(scratch.path().empty());
  const struct {
    const char* name;
    bool beside;
    bool on_path;
    int rc;
    const char* loaded_from;  // "lib", "path" or ""
  } cases[] = {
      {"on the path only", false, true, 0, "path"},
      {"beside and on the path", true, true, 0, "lib"},
      {"nowhere", false, false, kq::ERR_CTP_NOT_SUPPORT, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = scratch.path() + "/" + std::to_string(&c - cases);
    const std::string lib = dir + "/lib", path = dir + "/path";
    std::filesystem::create_directories(lib);
    std::filesystem::create_directories(path);
    std::filesystem::copy_file(KQ_PUBLIC_LIBRARY, lib + "/libkq3-c.so");
    if (c.beside) std::filesystem::copy_file(KQ_CTP_SHIM, lib + "/libthostmd_wrap.so");
    if (c.on_path) std::filesystem::copy_file(KQ_CTP_SHIM, path + "/libthostmd_wrap.so");

    kqfake::ChildProcess child;
    ASSERT_TRUE(child.start({KQ_LOAD_CHILD, lib + "/libkq3-c.so", platform.address(), "ctp"},
                            {"LD_LIBRARY_PATH=" + path}));
    const std::string flow = "/tmp/" + std::to_string(child.pid());
    const std::string out = child.read_until("");
    int status = 0;
    ASSERT_TRUE(child.wait(std::chrono::seconds(30), status)) << out;
    std::filesystem::remove_all(flow);
    EXPECT_NE(out.find("rc " + std::to_string(c.rc) + "\n"), std::string::npos) << out;
    const std::string shim = *c.loaded_from ? dir + "/" + c.loaded_from + "/libthostmd_wrap.so" : "";
    EXPECT_NE(out.find("shim " + shim + "\n"), std::string::npos) << out;
  }
}

}  // namespace
