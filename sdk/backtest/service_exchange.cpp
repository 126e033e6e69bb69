#include "backtest/service_exchange.h"

#include <atomic>
#include <cstring>
#include <map>

#include "backtest/book.h"
#include "backtest/clock.h"
#include "backtest/events.h"
#include "backtest/market_lookups.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/timeutil.h"
#include "live/subscribe_manage.h"
#include "records/converters.h"
#include "rpc/backtest_services.h"
#include "rpc/call.h"

namespace kq {

std::vector<std::pair<int, int>> g_base_close_time;
std::vector<std::pair<int, int>> g_stock_open_time;

namespace {

using Stream = backtest::api::BacktestStreamService;
using Reference = BacktestReferenceService;

// The backtest service's retry rule.
constexpr int kServiceTries = 5;
constexpr int64_t kServicePauseMs = 1000;
constexpr int kReferenceDeadlineSeconds = 30;

struct ExchangeHours {
  const char* exchange;
  int open_time;
  int close_time;
};

// Opening and closing second of the day (China time); night-session
// exchanges open the evening before.
constexpr ExchangeHours kExchangeHours[] = {
    {"SHSE", abstime(930), abstime(1515)},  {"SZSE", abstime(930), abstime(1515)},
    {"CFFEX", abstime(915), abstime(1515)}, {"SHFE", abstime(2100), abstime(1515)},
    {"INE", abstime(2100), abstime(1515)},  {"DCE", abstime(2100), abstime(1515)},
    {"CZCE", abstime(2100), abstime(1515)}, {"GFEX", abstime(2100), abstime(1515)},
};

// Set by the first run; until then no exchange is known (live daily bars
// keep their plain start time). The table itself is constant, so the bar
// converter may read it from any thread.
std::atomic<bool> g_exchanges_known{false};

void deliver_indicator() {
  ::Indicator rec;
  std::memset(&rec, 0, sizeof rec);
  copy_msg_to_indicator(g_pb_Indicator, rec);
  deliver_event(BtEvent{"core.api.Indicator", &g_pb_Indicator, &rec, static_cast<int>(sizeof rec)});
}

}  // namespace

int get_close_of_exchange_from_symbol(const std::string& symbol) {
  if (!g_exchanges_known.load(std::memory_order_acquire)) return 0;
  const size_t dot = symbol.find('.');
  if (dot == std::string::npos) return 0;
  for (const ExchangeHours& e : kExchangeHours)
    if (symbol.compare(0, dot, e.exchange) == 0 && std::strlen(e.exchange) == dot) return e.close_time;
  return 0;
}

void init_exchange_info() {
  g_exchanges_known.store(true, std::memory_order_release);
  if (g_base_close_time.empty())
    g_base_close_time = {{abstime(1535), abstime(2050)}, {abstime(235), abstime(850)}, {abstime(1135), abstime(1255)}};
  if (g_stock_open_time.empty()) g_stock_open_time = {{abstime(910), abstime(1135)}, {abstime(1254), abstime(1535)}};
}

int fundamental_init() {
  CConfig* cfg = get_config();
  // Without the fundamentals address no call is made: the calendar cannot
  // be read.
  if (Rpc<Reference>::check() != 0) return ERR_CALL_FUNDAMENTAL_SERVICE;

  fundamental::api::GetTradingDatesReq dates_req;
  dates_req.set_exchange("SHSE");
  std::string from = cfg->backtest_start_time, to = cfg->backtest_end_time;
  for (int i = 0; i < 3; ++i) {
    from = NextDate(from.c_str(), -1);
    to = NextDate(to.c_str(), 1);
  }
  dates_req.set_start_date(from);
  dates_req.set_end_date(to);
  KQ_LOG_INFO("start to get trading dates.");
  fundamental::api::GetTradingDatesRsp dates;
  const CallSpec dates_call{"GetTradingDates", ERR_CALL_FUNDAMENTAL_SERVICE, true, kReferenceDeadlineSeconds};
  if (int rc = Rpc<Reference>::once<&Reference::Stub::GetTradingDates>(dates_call, dates_req, dates))
    return rc;
  for (const auto& d : dates.dates()) g_trade_dates.insert(d.seconds());
  KQ_LOG_INFO("end to get trading dates, count: " << g_trade_dates.size());

  fundamental::api::GetInstrumentInfosReq infos_req;
  infos_req.set_fields("symbol,multiplier,sec_type");
  KQ_LOG_INFO("start to get instrument infos ...");
  data::api::InstrumentInfos infos;
  const CallSpec infos_call{"GetInstrumentInfos", ERR_CALL_FUNDAMENTAL_SERVICE, true, kReferenceDeadlineSeconds};
  if (Rpc<Reference>::once<&Reference::Stub::GetInstrumentInfos>(infos_call, infos_req, infos) != 0)
    return 0;  // the run goes on; missing instruments count with multiplier 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  for (const data::api::InstrumentInfo& info : infos.data())
    g_pb_instrument.emplace(info.symbol(), InstrumentPb{info.symbol(), info.sec_type(), info.multiplier()});
#pragma GCC diagnostic pop
  KQ_LOG_INFO("end to get instrument infos, count: " << g_pb_instrument.size());
  return 0;
}

int backtest_start_req() {
  CConfig* cfg = get_config();
  if (cfg->strategy_id.empty()) return 0;
  backtest::api::BacktestReq req;
  req.set_strategy_id(cfg->strategy_id);
  req.mutable_start_time()->set_seconds(strtime2utc(cfg->backtest_start_time.c_str()));
  req.mutable_end_time()->set_seconds(strtime2utc(cfg->backtest_end_time.c_str()));
  req.set_initial_cash(cfg->initial_cash);
  req.set_transaction_ratio(cfg->transaction_ratio);
  req.set_commission_ratio(cfg->commission_ratio);
  req.set_commission_unit(cfg->commission_unit);
  req.set_slippage_ratio(cfg->slippage_ratio);
  req.set_option_float_margin_ratio1(cfg->option_float_margin_ratio1);
  req.set_option_float_margin_ratio2(cfg->option_float_margin_ratio2);
  req.set_adjust(cfg->adjust);
  req.set_match_mode(cfg->match_mode);
  req.set_mode(backtest::api::BacktestMode_Stream);
  backtest::api::BacktestRsp rsp;
  if (int rc = Rpc<Stream>::once<&Stream::Stub::Start>(CallSpec{"back_test_service.Start"}, req, rsp)) return rc;
  init_pb_trade_status(rsp.backtest_id(), rsp.has_cash() ? rsp.cash() : core::api::Cash());
  return 0;
}

int backtest_eod(double date) {
  if (get_config()->strategy_id.empty()) return 0;
  backtest::api::EODReq req;
  req.set_backtest_id(g_pb_id);
  req.mutable_date()->set_seconds(static_cast<int64_t>(date));
  backtest::api::EODRsp rsp;
  if (int rc = Rpc<Stream>::tries<&Stream::Stub::EOD>(CallSpec{"back_test_service.EOD"}, kServiceTries,
                                                     kServicePauseMs, req, rsp))
    return rc;
  set_pb_trade_status_by_eod(rsp);
  return 0;
}

void set_pb_trade_status_by_finish(const backtest::api::BacktestRes& res) {
  g_pb_cash = res.has_cash() ? res.cash() : core::api::Cash();
  g_pb_cash.set_account_name(g_pb_cash.account_id());
  g_pb_Indicator = res.has_indicator() ? res.indicator() : performance::api::Indicator();
}

int backtest_finish_req() {
  if (get_config()->strategy_id.empty()) return 0;
  deliver_event(BtEvent{"backtest-finished"});
  backtest::api::FinishReq req;
  req.set_backtest_id(g_pb_id);
  req.mutable_date()->set_seconds(static_cast<int64_t>(_get_pb_mk_time()));
  backtest::api::BacktestRes res;
  if (int rc = Rpc<Stream>::tries<&Stream::Stub::Finish>(CallSpec{"back_test_service.Finish"}, kServiceTries,
                                                        kServicePauseMs, req, res))
    return rc;
  set_pb_trade_status_by_finish(res);
  deliver_indicator();
  return 0;
}

void back_test_clear() {
  g_backtest_events.clear();
  g_backtest_schedule_settings.clear();
  g_pb_last_price.clear();
  g_pb_sub_change_count = 0;
  g_pb_symbol_list.clear();
  g_subscribe_manage.remove_all();
  // Changes queued too late to be applied (during a file replay, or after
  // the last record) would otherwise become the next run's subscriptions.
  g_pb_resub_opt_contexts.clear();
  g_pb_last_resubscribe_time = -1.0;
  // None belongs to the next run: answers still queued were placed after the
  // backtest was finished; replayed ticks and the last chunk's prices are of
  // this run's window (a market order placed in the next run's "init" would
  // otherwise be priced from them).
  g_backtest_trade_events.clear();
  clear_last_ticks();
  g_pb_price_map.clear();
}

}  // namespace kq
