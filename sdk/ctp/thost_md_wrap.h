// The CTP market-data front: futures ticks from a CTP front, through the shim
// library libthostmd_wrap.so loaded at run time from beside the SDK library,
// or else from the loader's search path. Ticks leave this module only as
// "data.api.Tick" events on the live queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "ctp/thostmd_shim.h"

namespace data {
namespace api {
class Tick;
}
}  // namespace data

namespace kq {

// Consecutive-tick arithmetic: trade type and the China-time timestamp.
class CQuote {
 public:
  // Seconds since the epoch of a China-time date (YYYYMMDD as a number in
  // text) and time ("H:M:S"), independent of the process's time zone.
  static int64_t make_timestamp(const char* date, const char* time);
  // Trade-type code 1..8 from the price, the volume change, the new and old
  // open interest and the previous mid price.
  static int calc_trade_type(double price, int32_t volume_change, int32_t new_position, int32_t old_position,
                             double mid);
};

// The previous tick of every symbol, for last volume, last amount and trade
// type. Used from the CTP API's thread only.
class CQuote2 : public CQuote {
 public:
  struct QuoteContext {
    int64_t cum_volume = 0;
    double cum_amount = 0;
    int64_t cum_position = 0;
    double ask_p = 0;
    double bid_p = 0;
  };
  void set_last_data(data::api::Tick& tick, bool flag);

 private:
  std::map<std::string, QuoteContext> contexts_;
};

using CtpTickHandler = void (*)(const char* data, int32_t len);
using CtpReconnectHandler = void (*)();

class ThostMdWrap : public CThostFtdcMdSpi {
 public:
  ThostMdWrap();
  ThostMdWrap(const ThostMdWrap&) = delete;
  ThostMdWrap& operator=(const ThostMdWrap&) = delete;

  void set_event_handle(CtpTickHandler on_tick, CtpReconnectHandler on_reconnect);
  // 0 with the shim loaded and its API created; -1 otherwise (logged).
  int CreateFtdcMdApi(const char* flow_path, bool use_udp, bool multicast);
  // Registers every front and starts the API. The user name and password
  // are not kept: the login request is empty.
  void start(const char* fronts, const char* user, const char* password);
  bool is_connected() const { return connected_.load(); }
  // The login that the front's subscriptions belong to: a number that
  // changes with every successful login, 0 while not logged in. A front
  // forgets its subscriptions with its connection.
  uint64_t session() const { return session_.load(); }
  void set_init_complete() { init_complete_.store(true); }

  // The shim's result (0 sent); -1 when no API exists. Records each code's
  // exchange whatever the shim answered, for records without an exchange.
  int SubscribeMarketData(char* codes[], const char* exchange, int count);
  int UnSubscribeMarketData(char* codes[], int count);
  // Copies the exchange of a subscribed code into `exchange` (9 bytes); an
  // unknown code leaves it unchanged. Returns `exchange`.
  char* get_exchange_by_secid(const char* code, char* exchange);
  void convert(CThostFtdcDepthMarketDataField* record, data::api::Tick& tick);

  static std::string get_current_module_directory();
  // "/tmp/<pid>/", created with mode 0700; empty when the directory exists
  // but is a symbolic link, not a directory, or not ours.
  static std::string getFlowPath();

  void OnFrontConnected() override;
  void OnFrontDisconnected(int nReason) override;
  void OnRspUserLogin(CThostFtdcRspUserLoginField* pRspUserLogin, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                      bool bIsLast) override;
  void OnRspError(CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) override;
  void OnRspSubMarketData(CThostFtdcSpecificInstrumentField* pSpecificInstrument, CThostFtdcRspInfoField* pRspInfo,
                          int nRequestID, bool bIsLast) override;
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* pDepthMarketData) override;

 private:
  void* api_ = nullptr;
  ThostCreateFtdcMdApiFn create_ = nullptr;
  ThostReleaseFn release_ = nullptr;
  ThostInitFn init_ = nullptr;
  ThostJoinFn join_ = nullptr;
  ThostRegisterFrontFn register_front_ = nullptr;
  ThostRegisterSpiFn register_spi_ = nullptr;
  ThostSubscribeMarketDataFn subscribe_ = nullptr;
  ThostUnSubscribeMarketDataFn unsubscribe_ = nullptr;
  ThostReqUserLoginFn req_login_ = nullptr;
  ThostReqUserLogoutFn req_logout_ = nullptr;
  CtpTickHandler on_tick_ = nullptr;
  CtpReconnectHandler on_reconnect_ = nullptr;
  std::unique_ptr<char[]> tick_buf_;
  int32_t tick_buf_size_ = 0;
  CQuote2 quote_;
  std::atomic<int32_t> request_id_{1};
  std::map<std::string, std::string> exchanges_;
  std::shared_mutex lock_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> init_complete_{false};
  std::atomic<uint64_t> session_{0};
  uint64_t logins_ = 0;  // the CTP API's thread only
};

// The process's one wrapper; null unless kqi_connect started CTP.
extern std::atomic<ThostMdWrap*> g_thost_md_client;

// The tick handler: queues the serialized tick as "data.api.Tick".
void on_ctp_tick_msg(const char* data, int32_t len);

// kqi_connect's CTP step, called when ctp_enabled: creates g_thost_md_client
// with on_ctp_tick_msg and `on_reconnect` (the subscription side's
// re-subscription, on_ctp_reconnect), loads the shim, starts the fronts and
// waits for the login (four checks 1000 ms apart). On success marks the
// initialisation complete and delivers "md-connected" ("exechanges: [CTP]")
// directly to the callbacks. Returns 0, 1204 (shim or API not available,
// or an unusable flow directory) or 1203 (no login in time; the API keeps
// trying in the background). Strategy thread.
int start_ctp(CtpReconnectHandler on_reconnect);

// For the subscription manager: the wrapper's SubscribeMarketData /
// UnSubscribeMarketData, or -1 when CTP was not started.
int ctp_subscribe_market_data(char* codes[], const char* exchange, int count);
int ctp_unsubscribe_market_data(char* codes[], int count);
// The wrapper's session(); -1 when CTP was not started.
int64_t ctp_session();
// Held by the subscription side while it tells the front what to
// subscribe, and by the wrapper when a session ends: a request sent under
// it belongs to the session that ctp_session() gives, since a new login is
// asked for only after the end of the old session was seen.
std::mutex& ctp_session_lock();

}  // namespace kq
