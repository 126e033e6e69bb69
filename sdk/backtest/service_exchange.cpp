/*
 * Carries a backtest's calls to the remote services and folds their answers into the run:
 * fundamental_init reads the trading calendar and the instrument table into the engine,
 * backtest_start_req opens a stream backtest and seeds the run's book, and backtest_eod and
 * backtest_finish_req report each day end and the end of the run. EOD and Finish send the backtest
 * id held by the book, which is set from the Start answer, so Start must come first. The three
 * stream calls return 0 without calling anything when no strategy id is configured. A failing call
 * returns its error code and leaves the book unchanged.
 */
#include "backtest/service_exchange.h"

#include <set>
#include <algorithm>
#include <cstring>
#include <map>

#include "backtest/book.h"
#include "backtest/clock.h"
#include "backtest/engine.h"
#include "backtest/events.h"
#include "backtest/run.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/timeutil.h"
#include "records/converters.h"
#include "rpc/backtest_services.h"
#include "rpc/call.h"

namespace kq {

namespace {

using Stream = backtest::api::BacktestStreamService;
using Reference = BacktestReferenceService;

// The backtest service's retry rule.
constexpr int kServiceTries = 5;
// EOD and Finish are tried up to 5 times, 1000 ms apart; Start and the two reference calls are
// made once.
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

void deliver_indicator(const Book& book) {
  ::Indicator rec;
  // Zeroing first leaves any field copy_msg_to_indicator does not set at zero in the delivered
  // plain struct.
  std::memset(&rec, 0, sizeof rec);
  copy_msg_to_indicator(book.indicator, rec);
  deliver_event(BtEvent{"core.api.Indicator", &book.indicator, &rec, static_cast<int>(sizeof rec)});
}

}  // namespace

// Gives 0 until init_exchange_info has run, for a symbol without a dot, and for an exchange not in
// the table. For "SHFE.rb2101" the dot is at 4, the prefix "SHFE" matches, and the result is
// abstime(1515).
int get_close_of_exchange_from_symbol(const std::string& symbol) {
  if (!backtest_engine().exchanges_known()) return 0;
  const size_t dot = symbol.find('.');
  if (dot == std::string::npos) return 0;
  for (const ExchangeHours& e : kExchangeHours)
    if (symbol.compare(0, dot, e.exchange) == 0 && std::strlen(e.exchange) == dot) return e.close_time;
  return 0;
}

void init_exchange_info() { backtest_engine().set_exchanges_known(); }

int fundamental_init(BacktestRun& run) {
  CConfig* cfg = get_config();
  // Without the fundamentals address no call is made: the calendar cannot
  // be read.
  if (Rpc<Reference>::check() != 0) return ERR_CALL_FUNDAMENTAL_SERVICE;

  fundamental::api::GetTradingDatesReq dates_req;
  dates_req.set_exchange("SHSE");
  std::string from = cfg->backtest_start_time, to = cfg->backtest_end_time;
  // Each step moves the dates by one through NextDate, so the calendar request reaches three steps
  // before the start and three after the end.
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
  // trade_dates belongs to the engine and outlives the run; the set drops dates already held.
  // calendar_last starts at kNoTradingDate (INT64_MIN), so it stays there when the answer has no
  // dates.
  std::set<int64_t>& trade_dates = run.engine.trade_dates;
  for (const auto& d : dates.dates()) {
    trade_dates.insert(d.seconds());
    run.calendar_last = std::max(run.calendar_last, static_cast<int64_t>(d.seconds()));
  }
  KQ_LOG_INFO("end to get trading dates, count: " << trade_dates.size());

  fundamental::api::GetInstrumentInfosReq infos_req;
  infos_req.set_fields("symbol,multiplier,sec_type");
  KQ_LOG_INFO("start to get instrument infos ...");
  data::api::InstrumentInfos infos;
  const CallSpec infos_call{"GetInstrumentInfos", ERR_CALL_FUNDAMENTAL_SERVICE, true, kReferenceDeadlineSeconds};
  // A failed instrument call is not an error for the run.
  if (Rpc<Reference>::once<&Reference::Stub::GetInstrumentInfos>(infos_call, infos_req, infos) != 0)
    return 0;  // the run goes on; missing instruments count with multiplier 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  auto& instruments = run.engine.instruments;
  for (const data::api::InstrumentInfo& info : infos.data())
    instruments.emplace(info.symbol(), BacktestInstrument{info.symbol(), info.sec_type(), info.multiplier()});
#pragma GCC diagnostic pop
  KQ_LOG_INFO("end to get instrument infos, count: " << instruments.size());
  return 0;
}

int backtest_start_req(BacktestRun& run) {
  CConfig* cfg = get_config();
  // Without a strategy id the book is not initialised from the service.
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
  // A Start answer without cash seeds the book with an empty Cash message.
  init_pb_trade_status(run.book, rsp.backtest_id(), rsp.has_cash() ? rsp.cash() : core::api::Cash());
  return 0;
}

int backtest_eod(BacktestRun& run, double date) {
  if (get_config()->strategy_id.empty()) return 0;
  backtest::api::EODReq req;
  req.set_backtest_id(run.book.backtest_id);
  // The date is cut to whole seconds by the cast.
  req.mutable_date()->set_seconds(static_cast<int64_t>(date));
  backtest::api::EODRsp rsp;
  if (int rc = Rpc<Stream>::tries<&Stream::Stub::EOD>(CallSpec{"back_test_service.EOD"}, kServiceTries,
                                                     kServicePauseMs, req, rsp))
    return rc;
  set_pb_trade_status_by_eod(run, rsp);
  return 0;
}

void set_pb_trade_status_by_finish(BacktestRun& run, const backtest::api::BacktestRes& res) {
  Book& book = run.book;
  book.cash = res.has_cash() ? res.cash() : core::api::Cash();
  // The Finish answer's cash replaces the book's cash, and its account name is set to its account
  // id.
  book.cash.set_account_name(book.cash.account_id());
  book.indicator = res.has_indicator() ? res.indicator() : performance::api::Indicator();
}

int backtest_finish_req(BacktestRun& run) {
  if (get_config()->strategy_id.empty()) return 0;
  // This event is delivered before the call, so it reaches the strategy even when every try of
  // Finish fails.
  deliver_event(BtEvent{"backtest-finished"});
  backtest::api::FinishReq req;
  req.set_backtest_id(run.book.backtest_id);
  // The end date is the current replay time from _get_pb_mk_time, cut to whole seconds.
  req.mutable_date()->set_seconds(static_cast<int64_t>(_get_pb_mk_time()));
  backtest::api::BacktestRes res;
  if (int rc = Rpc<Stream>::tries<&Stream::Stub::Finish>(CallSpec{"back_test_service.Finish"}, kServiceTries,
                                                        kServicePauseMs, req, res))
    return rc;
  set_pb_trade_status_by_finish(run, res);
  // The indicator is delivered only after a successful Finish, from the book just updated.
  deliver_indicator(run.book);
  return 0;
}

}  // namespace kq
