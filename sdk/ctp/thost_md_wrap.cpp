#include "ctp/thost_md_wrap.h"

#include <dlfcn.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>
#include <algorithm>

#include "core/comma_list.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/fork_guard.h"
#include "core/logging.h"
#include "core/module_path.h"
#include "core/text.h"
#include "core/timeutil.h"
#include "ctp/ctp_internal.h"
#include "data.pb.h"
#include "runtime/events.h"
#include "runtime/live_queue.h"
#include "runtime/msg_status.h"
#include "runtime/runtime_state.h"

namespace kq {

std::atomic<ThostMdWrap*> g_thost_md_client{nullptr};

namespace {

constexpr int32_t kTickBufferSize = 1048576;
constexpr int64_t kStaleSeconds = 60;
std::atomic<unsigned> g_login_check_interval_ms{1000};

// Values at or above 1e100 stand for "no value"; NaN fails the test as well.
double x_rule(double v) { return v < 1e100 ? v : 0; }

// A count carried as a double (open interest): what x_rule keeps, when it
// fits an int64; anything else (a huge negative value, NaN) is no value.
// Converting an out-of-range double is undefined behaviour.
int64_t count_from(double v) {
  v = x_rule(v);
  return v > -9.2e18 && v < 9.2e18 ? static_cast<int64_t>(v) : 0;
}

// Fixed-width record texts need not be terminated by the peer.
template <size_t N>
std::string field_text(const char (&f)[N]) {
  return std::string(f, strnlen(f, N));
}

// Today's date in China time as "YYYYMMDD".
std::string china_today() {
  time_t t = time(nullptr) + kChinaOffset;
  struct tm tmv;
  to_utc_time(t, tmv);
  char buf[16];
  if (strftime(buf, sizeof buf, "%Y%m%d", &tmv) == 0) return std::string();
  return buf;
}

// What the front said when it refused a login, for the strategy's "error"
// event, under the code kqi_connect's failure to connect to a live-data
// server carries (the front's words are GBK on the wire; the event makes
// them UTF-8).
std::string login_refusal_detail(const CThostFtdcRspInfoField& info) {
  return "CTP front refused the login: " + std::to_string(info.ErrorID) + ", " + field_text(info.ErrorMsg);
}

// `text` without the ASCII white space at its ends.
std::string trimmed(const std::string& text) {
  static const char kBlanks[] = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The CTP thread's one tick, cleared and refilled for every record.
data::api::Tick& reusable_tick() {
  static data::api::Tick* tick = new data::api::Tick();
  return *tick;
}

}  // namespace

void set_ctp_login_check_interval_for_tests(unsigned ms) { g_login_check_interval_ms.store(ms); }

bool is_broker_uri_with_fix(const char* front) {
  // Only a scheme in front counts: a host whose name holds one of these words
  // ("md-ssl1.example:41216") still needs "tcp://", or the API never
  // connects. Both spellings of the proxy schemes are in use.
  static const char* const kSchemes[] = {"tcp", "udp", "ssl", "sock4", "sock4a", "sock5", "socks4", "socks4a", "socks5"};
  if (!front) return false;
  const char* sep = std::strstr(front, "://");
  if (!sep) return false;
  const size_t n = static_cast<size_t>(sep - front);
  for (const char* s : kSchemes)
    if (std::strlen(s) == n && strncasecmp(front, s, n) == 0) return true;
  return false;
}

// ---------------------------------------------------------------- CQuote

int64_t CQuote::make_timestamp(const char* date, const char* time) {
  long n = std::strtol(date ? date : "", nullptr, 10);
  int h = 0, mi = 0, s = 0;
  if (time) std::sscanf(time, "%d:%d:%d", &h, &mi, &s);
  struct tm tmv = {};
  tmv.tm_year = static_cast<int>(n / 10000) - 1900;
  tmv.tm_mon = static_cast<int>(n % 10000 / 100) - 1;
  tmv.tm_mday = static_cast<int>(n % 100);
  tmv.tm_hour = h;
  tmv.tm_min = mi;
  tmv.tm_sec = s;
  tmv.tm_isdst = 0;
  // China time has no daylight saving: UTC arithmetic minus the fixed offset
  // gives the same answer under any TZ of the process.
  return static_cast<int64_t>(from_utc_time(tmv)) - kChinaOffset;
}

int CQuote::calc_trade_type(double price, int32_t v, int32_t new_position, int32_t old_position, double mid) {
  int64_t d = static_cast<int64_t>(new_position) - old_position;
  bool up = price >= mid;
  if (d == 0) return up ? 7 : 8;
  if (d > 0) return v == d ? 1 : (up ? 3 : 4);
  return static_cast<int64_t>(v) + d == 0 ? 2 : (up ? 5 : 6);
}

void CQuote2::set_last_data(data::api::Tick& tick, bool /*flag*/) {
  auto it = contexts_.find(tick.symbol());
  bool has_quote = tick.quotes_size() > 0;
  if (it == contexts_.end()) {
    QuoteContext c;
    c.cum_volume = tick.cum_volume();
    c.cum_amount = tick.cum_amount();
    c.cum_position = tick.cum_position();
    c.ask_p = has_quote ? tick.quotes(0).ask_p() : 0;
    c.bid_p = has_quote ? tick.quotes(0).bid_p() : 0;
    contexts_.emplace(tick.symbol(), c);
    tick.set_last_volume(0);
    tick.set_last_amount(0);
    tick.set_trade_type(0);
    return;
  }
  QuoteContext& c = it->second;
  auto take_cumulative = [&] {
    c.cum_volume = tick.cum_volume();
    c.cum_amount = tick.cum_amount();
    c.cum_position = tick.cum_position();
  };
  if (tick.cum_volume() < c.cum_volume) {
    // A new trading day (or a front that restarted): start over from here.
    take_cumulative();
    if (has_quote) {
      c.ask_p = tick.quotes(0).ask_p();
      c.bid_p = tick.quotes(0).bid_p();
    }
    return;
  }
  int32_t last_volume = static_cast<int32_t>(tick.cum_volume() - c.cum_volume);
  tick.set_last_volume(last_volume);
  tick.set_last_amount(tick.cum_amount() - c.cum_amount);
  if (!has_quote) {
    take_cumulative();
    return;
  }
  tick.set_trade_type(calc_trade_type(tick.price(), last_volume, static_cast<int32_t>(tick.cum_position()),
                                      static_cast<int32_t>(c.cum_position), (c.ask_p + c.bid_p) / 2));
  take_cumulative();
  c.ask_p = tick.quotes(0).ask_p();
  c.bid_p = tick.quotes(0).bid_p();
}

// ---------------------------------------------------------------- ThostMdWrap

ThostMdWrap::ThostMdWrap() = default;

void ThostMdWrap::set_event_handle(CtpTickHandler on_tick, CtpReconnectHandler on_reconnect) {
  on_tick_ = on_tick;
  on_reconnect_ = on_reconnect;
  tick_buf_.reset(new char[kTickBufferSize]);
  tick_buf_size_ = kTickBufferSize;
}

std::string ThostMdWrap::get_current_module_directory() { return current_module_directory(); }

std::string ThostMdWrap::getFlowPath() {
  // Without the trailing slash: lstat would follow a link named "dir/".
  const std::string dir = get_log_dir(false) + std::to_string(static_cast<long>(getpid()));
  const std::string path = dir + "/";
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      KQ_LOG_ERROR("create_directory fail: " << path);
      return std::string();
    }
    if (lstat(dir.c_str(), &st) != 0) return std::string();
  }
  // The name is predictable; a directory planted there by someone else would
  // receive the API's flow files, so only our own plain directory is used.
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    KQ_LOG_ERROR("ctp flow directory refused (not our own directory): " << path);
    return std::string();
  }
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
    KQ_LOG_ERROR("ctp flow directory refused (mode): " << path);
    return std::string();
  }
  return path;
}

int ThostMdWrap::CreateFtdcMdApi(const char* flow_path, bool use_udp, bool multicast) {
  // Beside the SDK library first, by its absolute path, so that what ships
  // with the library wins; then by plain name, where the loader looks
  // (LD_LIBRARY_PATH, the system folders), for a shim installed there. The
  // working directory is left alone either way.
  static const char kShim[] = "libthostmd_wrap.so";
  std::string path = get_current_module_directory() + "/" + kShim;
  void* lib = dlopen(path.c_str(), RTLD_LAZY);
  if (!lib) {
    const char* err = dlerror();
    KQ_LOG_INFO("ctp shim not loaded from beside the library: " << (err ? err : ""));
    path = kShim;
    lib = dlopen(kShim, RTLD_LAZY);
  }
  if (!lib) {
    const char* err = dlerror();
    KQ_LOG_ERROR("dlopen fail: " << (err ? err : ""));
    return -1;
  }
  KQ_LOG_INFO("ctp shim: " << path);
  bool complete = true;
  auto resolve = [&](const char* name) {
    void* f = dlsym(lib, name);
    if (!f) {
      KQ_LOG_ERROR("dlsym " << name << " fail in " << path);
      complete = false;
    }
    return f;
  };
  auto create = reinterpret_cast<ThostCreateFtdcMdApiFn>(resolve("CreateFtdcMdApi"));
  auto release = reinterpret_cast<ThostReleaseFn>(resolve("Release"));
  auto init = reinterpret_cast<ThostInitFn>(resolve("Init"));
  auto join = reinterpret_cast<ThostJoinFn>(resolve("Join"));
  auto register_front = reinterpret_cast<ThostRegisterFrontFn>(resolve("RegisterFront"));
  auto register_spi = reinterpret_cast<ThostRegisterSpiFn>(resolve("RegisterSpi"));
  auto subscribe = reinterpret_cast<ThostSubscribeMarketDataFn>(resolve("SubscribeMarketData"));
  auto unsubscribe = reinterpret_cast<ThostUnSubscribeMarketDataFn>(resolve("UnSubscribeMarketData"));
  auto req_login = reinterpret_cast<ThostReqUserLoginFn>(resolve("ReqUserLogin"));
  auto req_logout = reinterpret_cast<ThostReqUserLogoutFn>(resolve("ReqUserLogout"));
  if (!complete) return -1;  // the library stays loaded; nothing calls into it
  void* api = create(flow_path, use_udp, multicast);
  if (!api) {
    KQ_LOG_ERROR("ctp CreateFtdcMdApi returned no api");
    return -1;
  }
  create_ = create;
  release_ = release;
  init_ = init;
  join_ = join;
  register_front_ = register_front;
  register_spi_ = register_spi;
  subscribe_ = subscribe;
  unsubscribe_ = unsubscribe;
  req_login_ = req_login;
  req_logout_ = req_logout;
  api_ = api;
  return 0;
}

void ThostMdWrap::start(const char* fronts, const char* /*user*/, const char* /*password*/) {
  if (!api_) return;
  register_spi_(api_, this);
  for (std::string item : split_list(fronts ? fronts : "", EmptyItems::Drop)) {
    // Blanks around an item ("a, b", a line end) are no part of an address,
    // and the scheme is looked for at its start: " tcp://h" must not become
    // "tcp:// tcp://h".
    item = trimmed(item);
    if (item.empty()) continue;
    if (!is_broker_uri_with_fix(item.c_str())) item = "tcp://" + item;
    std::vector<char> text(item.begin(), item.end());
    text.push_back('\0');
    register_front_(api_, text.data());
  }
  KQ_LOG_INFO("ctp start connect ...");
  init_(api_);
}

void ThostMdWrap::OnFrontConnected() {
  KQ_LOG_INFO("ctp on_front_connected.");
  KQ_LOG_INFO("ctp start login ...");
  int id = ++request_id_;
  CThostFtdcReqUserLoginField req;
  std::memset(&req, 0, sizeof req);
  int rc = req_login_ ? req_login_(api_, &req, id) : -1;
  if (rc != 0) KQ_LOG_ERROR("ctp req_login fail: " << rc);
}

void ThostMdWrap::OnFrontDisconnected(int nReason) {
  {
    std::lock_guard<std::mutex> guard(ctp_session_lock());
    session_.store(0);
  }
  connected_.store(false);
  KQ_LOG_ERROR("ctp on_front_disconnected: " << nReason);
}

void ThostMdWrap::OnRspUserLogin(CThostFtdcRspUserLoginField*, CThostFtdcRspInfoField* pRspInfo, int, bool) {
  if (pRspInfo && pRspInfo->ErrorID != 0) {
    // CTP's texts are GBK; the log is UTF-8.
    std::string msg = field_text(pRspInfo->ErrorMsg);
    KQ_LOG_ERROR("ctp on_rsp_user_login fail: " << pRspInfo->ErrorID << ", " << platform_text_utf8(msg));
    // A front that stays connected never offers another login: without a
    // word the strategy would just stop receiving ticks. During kqi_connect
    // its result (1203) says it instead.
    if (init_complete_.load()) {
      post_error_event(ERR_CONNECT_LIVE_SERV, login_refusal_detail(*pRspInfo));
    }
    return;
  }
  KQ_LOG_INFO("ctp on_rsp_user_login.");
  // A new session before the handler subscribes in it.
  session_.store(++logins_);
  if (init_complete_.load() && on_reconnect_) on_reconnect_();
  connected_.store(true);
}

void ThostMdWrap::OnRspError(CThostFtdcRspInfoField*, int, bool) {}

void ThostMdWrap::OnRspSubMarketData(CThostFtdcSpecificInstrumentField*, CThostFtdcRspInfoField*, int, bool) {}

int ThostMdWrap::SubscribeMarketData(char* codes[], const char* exchange, int count) {
  if (!api_ || !subscribe_) return -1;
  int rc = subscribe_(api_, codes, count);
  std::unique_lock<std::shared_mutex> guard(lock_);
  for (int i = 0; i < count; ++i)
    if (codes && codes[i]) exchanges_[codes[i]] = exchange ? exchange : "";
  return rc;
}

int ThostMdWrap::UnSubscribeMarketData(char* codes[], int count) {
  if (!api_ || !unsubscribe_) return -1;
  return unsubscribe_(api_, codes, count);
}

char* ThostMdWrap::get_exchange_by_secid(const char* code, char* exchange) {
  std::unique_lock<std::shared_mutex> guard(lock_);
  auto it = exchanges_.find(code ? code : "");
  if (it != exchanges_.end()) {
    size_t n = std::min<size_t>(it->second.size(), sizeof(CThostFtdcDepthMarketDataField::ExchangeID) - 1);
    std::memcpy(exchange, it->second.data(), n);
    exchange[n] = '\0';
  }
  return exchange;
}

void ThostMdWrap::convert(CThostFtdcDepthMarketDataField* r, data::api::Tick& tick) {
  if (r->ExchangeID[0] == '\0') get_exchange_by_secid(field_text(r->InstrumentID).c_str(), r->ExchangeID);
  std::string exchange = field_text(r->ExchangeID);
  char symbol[32];
  snprintf(symbol, sizeof symbol, "%s.%s", exchange.c_str(), field_text(r->InstrumentID).c_str());
  tick.set_flag(0);
  tick.set_symbol(symbol);
  tick.set_open(static_cast<float>(x_rule(r->OpenPrice)));
  tick.set_high(static_cast<float>(x_rule(r->HighestPrice)));
  tick.set_low(static_cast<float>(x_rule(r->LowestPrice)));
  tick.set_price(static_cast<float>(x_rule(r->LastPrice)));
  tick.set_cum_volume(static_cast<int64_t>(r->Volume));
  tick.set_cum_amount(x_rule(r->Turnover));
  tick.set_cum_position(count_from(r->OpenInterest));
  data::api::Quote* q = tick.add_quotes();
  q->set_bid_p(static_cast<float>(x_rule(r->BidPrice1)));
  q->set_bid_v(r->BidVolume1);
  q->set_ask_p(static_cast<float>(x_rule(r->AskPrice1)));
  q->set_ask_v(r->AskVolume1);
  // DCE stamps night-session records with the next trading day, so its
  // records take today's date.
  std::string date;
  if (exchange == "DCE")
    date = china_today();
  else if (r->ActionDay[0] != '\0')
    date = field_text(r->ActionDay);
  else
    date = field_text(r->TradingDay);
  auto* ts = tick.mutable_created_at();
  ts->set_seconds(CQuote::make_timestamp(date.c_str(), field_text(r->UpdateTime).c_str()));
  int ms = r->UpdateMillisec;
  ts->set_nanos(ms >= 0 && ms < 1000 ? ms * 1000000 : 0);
}

void ThostMdWrap::OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* record) {
  if (!record) return;
  data::api::Tick& tick = reusable_tick();
  tick.Clear();
  convert(record, tick);
  quote_.set_last_data(tick, true);
  int64_t age = tick.created_at().seconds() - static_cast<int64_t>(time(nullptr));
  if (age >= kStaleSeconds || age <= -kStaleSeconds) return;
  if (!on_tick_ || !tick_buf_) return;
  size_t n = tick.ByteSizeLong();
  if (n > static_cast<size_t>(tick_buf_size_)) return;
  tick.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(tick_buf_.get()));
  on_tick_(tick_buf_.get(), static_cast<int32_t>(n));
}

// ---------------------------------------------------------------- entry points

void on_ctp_tick_msg(const char* data, int32_t len) {
  post_event(Event::Tick, data, len);
  g_msg_status.count(Counter::CtpTick);
}

int start_ctp(CtpReconnectHandler on_reconnect) {
  own_session();
  CConfig* cfg = get_config();
  // Until the API exists nothing but this function knows the wrapper, so a
  // start that fails there (and may be retried) frees it; once the API runs,
  // its threads hold the wrapper and it lives until the process ends.
  auto owned = std::make_unique<ThostMdWrap>();
  owned->set_event_handle(on_ctp_tick_msg, on_reconnect);
  std::string flow = ThostMdWrap::getFlowPath();
  if (flow.empty() || owned->CreateFtdcMdApi(flow.c_str(), false, false) != 0) return ERR_CTP_NOT_SUPPORT;
  ThostMdWrap* wrap = owned.release();
  g_thost_md_client.store(wrap);
  wrap->start(cfg->ctp_front_addresses.c_str(), cfg->ctp_user_name.c_str(), cfg->ctp_password.c_str());
  // The login request carries no credentials, so the password has no further
  // use; wipe it rather than keep it for the life of the process.
  std::fill(cfg->ctp_password.begin(), cfg->ctp_password.end(), '\0');
  cfg->ctp_password.clear();
  for (int check = 0; !wrap->is_connected(); ++check) {
    if (check == 3) return ERR_CTP_LOGIN_TIMEOUT;
    MySleep(g_login_check_interval_ms.load());
  }
  wrap->set_init_complete();
  static const char kConnected[] = "exechanges: [CTP]";
  deliver_event(Event::MdConnected, kConnected, static_cast<int>(sizeof kConnected - 1));
  // A child forked in that callback starts nothing more (kqi_init ends with
  // 1030).
  return in_forked_child() ? ERR_CTP_NOT_SUPPORT : 0;
}

int ctp_subscribe_market_data(char* codes[], const char* exchange, int count) {
  ThostMdWrap* w = g_thost_md_client.load();
  return w ? w->SubscribeMarketData(codes, exchange, count) : -1;
}

int ctp_unsubscribe_market_data(char* codes[], int count) {
  ThostMdWrap* w = g_thost_md_client.load();
  return w ? w->UnSubscribeMarketData(codes, count) : -1;
}

std::mutex& ctp_session_lock() {
  static auto* lock = new std::mutex();  // the CTP thread may take it while the process exits
  return *lock;
}

int64_t ctp_session() {
  ThostMdWrap* w = g_thost_md_client.load();
  return w ? static_cast<int64_t>(w->session()) : -1;
}

}  // namespace kq
