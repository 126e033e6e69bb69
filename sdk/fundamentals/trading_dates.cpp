// The trading-date cache and the N-day queries answered from it.
//
// The cache is the "SHSE" calendar as GetTradingDatesByYear returned it,
// loaded once per process and never refreshed. The service sends its
// records in ascending order of `date`, each at the China midnight of its
// day, with a `trade_date` on the trading days; the search relies on that
// order and never sorts.
#include <boost/date_time/date_parsing.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>

#include "core/c_boundary.h"
#include "core/timeutil.h"
#include "fundamentals/container_query.h"
#include "kqfundamentals.h"
#include "rpc/return_buffer.h"

namespace kq {

namespace {

using Calendar = instrument::api::GetTradingDatesByYearResp;

struct TradingDateCache {
  std::mutex lock;       // guards `calendar`
  std::mutex load_lock;  // one load at a time: concurrent first queries make one call
  std::shared_ptr<const Calendar> calendar;
};

// Leaked on purpose: a query on a detached thread may still read it while
// static destructors run at exit.
TradingDateCache& cache() {
  static auto* c = new TradingDateCache;
  return *c;
}

std::shared_ptr<const Calendar> cached_calendar() {
  std::lock_guard<std::mutex> guard(cache().lock);
  return cache().calendar;
}

bool holds_dates(const std::shared_ptr<const Calendar>& c) { return c && c->dates_size() > 0; }

// The first instant of `date` in China time (the instants the calendar's
// records carry), whatever the host's time zone.
long long china_midnight(const char* date) {
  const boost::gregorian::date d =
      boost::date_time::parse_date<boost::gregorian::date>(date, boost::date_time::ymd_order_iso);
  const long long days = (d - boost::gregorian::date(1970, 1, 1)).days();
  return days * kSecondsPerDay - kChinaOffset;
}

}  // namespace

int init_cache_trading_dates() {
  std::tm local;
  to_local_time(std::time(nullptr), local);
  instrument::api::GetTradingDatesByYearReq request;
  request.set_exchange("SHSE");
  request.set_start_year(1990);
  request.set_end_year(local.tm_year + 1900 + 1);
  auto loaded = std::make_shared<Calendar>();
  int rc = GetTradingDatesByYear(request, *loaded);
  if (rc != 0) return rc;
  std::lock_guard<std::mutex> guard(cache().lock);
  cache().calendar = std::move(loaded);
  return 0;
}

int GetTradingDatesN(const char* exchange, const char* date, int n, bool next, std::vector<std::string>& dates) {
  (void)exchange;  // every query reads the one cached calendar
  std::shared_ptr<const Calendar> calendar = cached_calendar();
  if (!holds_dates(calendar)) {
    std::lock_guard<std::mutex> loading(cache().load_lock);
    calendar = cached_calendar();
    if (!holds_dates(calendar)) {
      if (int rc = init_cache_trading_dates()) return rc;
      calendar = cached_calendar();
    }
  }
  if (!isDate(date)) {
    zero_ext_errormsg_buf();
    set_ext_errormsg("日期不符合[yyyy-mm-dd]格式规范");
    return ERR_INVALID_DATE;
  }
  if (n <= 0) {
    zero_ext_errormsg_buf();
    set_ext_errormsg("[n] 应该大于0");
    return ERR_INVALID_PARAMETER;
  }
  dates.clear();
  if (!calendar || calendar->dates_size() == 0) return 0;

  // The given day's records and everything between them are compared as
  // China-time instants: the day itself is never a result, in any time zone.
  const long long t = china_midnight(date);
  const auto& records = calendar->dates();
  const auto first_not_before = std::lower_bound(
      records.begin(), records.end(), t,
      [](const instrument::api::TradingDate& r, long long key) { return r.date().seconds() < key; });
  const size_t wanted = static_cast<size_t>(n);
  if (next) {
    for (auto it = first_not_before; it != records.end() && dates.size() < wanted; ++it) {
      const long long c = it->trade_date().seconds();
      if (c != 0 && c > t) dates.push_back(utc2strdate(c));
    }
    return 0;
  }
  // Backwards from that record (a date after the last cached one starts at
  // the last record), then oldest first.
  const int start = first_not_before == records.end() ? records.size() - 1
                                                       : static_cast<int>(first_not_before - records.begin());
  for (int i = start; i >= 0 && dates.size() < wanted; --i) {
    const long long c = records.Get(i).trade_date().seconds();
    if (c != 0 && c < t) dates.push_back(utc2strdate(c));
  }
  std::reverse(dates.begin(), dates.end());
  return 0;
}

namespace {

// The bytes form of the N-day queries. The request's parse is deliberately
// not checked: the fields read before a fault are used, and a date that
// did not arrive is refused as a date.
template <class Req, class Rsp>
int n_trading_dates_bytes(bool next, const void* request, int request_length, void** reply, int* reply_length) {
  if (int rc = Rpc<InstrumentService>::check()) return rc;
  Req req;
  (void)req.ParseFromArray(request, request_length);
  std::vector<std::string> dates;
  // n counts as its low 32 bits.
  const int n = static_cast<int>(static_cast<uint32_t>(req.n()));
  // The date is read as a C text: one with a NUL inside would be judged by
  // what comes before it, the rest never looked at. It is no date at all.
  const std::string& date = req.date();
  const char* date_text = date.find('\0') == std::string::npos ? date.c_str() : "";
  if (int rc = GetTradingDatesN(req.exchange().c_str(), date_text, n, next, dates)) return rc;
  Rsp rsp;
  for (const std::string& d : dates) {
    // Local midnight: a caller that reads the timestamp in local time gets
    // the same day back.
    google::protobuf::Timestamp* ts = rsp.add_trading_dates();
    ts->set_seconds(strdate2utc(d.c_str()));
    ts->set_nanos(0);
  }
  return reply_to_returnbuf(rsp, reply, reply_length);
}

using DateArray = CDataArrayImp<char[LEN_ISO_DATATIME]>;

DataArray<char[LEN_ISO_DATATIME]>* n_trading_dates_array(const char* label, const char* exchange, const char* date,
                                                        int n, bool next) {
  return guarded_container<DateArray>(label, [&](DateArray& array) {
    array.status_ = ERR_CALL_FUNDAMENTAL_SERVICE;  // until the search has answered
    std::vector<std::string> dates;
    const int rc = GetTradingDatesN(exchange, date, n, next, dates);
    if (rc != 0) {
      array.errer_msg_ = ext_errormsg();
      array.status_ = rc;
      return;
    }
    array.allocate(static_cast<int>(dates.size()));
    for (size_t i = 0; i < dates.size(); ++i) copy_text(array.data_[i], dates[i]);
    array.status_ = 0;
  });
}

}  // namespace

}  // namespace kq

using namespace kq;

KQ_API int kqi_get_previous_n_trading_dates(const void* request, int request_length, void** reply,
                                            int* reply_length) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_FUNDAMENTAL_SERVICE, [&] {
    if (int rc = check_bytes_args(request, request_length, reply, reply_length)) return rc;
    return n_trading_dates_bytes<instrument::api::GetTradingDatesPrevNReq, instrument::api::GetTradingDatesPrevNResp>(
        false, request, request_length, reply, reply_length);
  });
}

KQ_API int kqi_get_next_n_trading_dates(const void* request, int request_length, void** reply, int* reply_length) {
  return KQ_C_ENTRY(KeepMessage, ERR_CALL_FUNDAMENTAL_SERVICE, [&] {
    if (int rc = check_bytes_args(request, request_length, reply, reply_length)) return rc;
    return n_trading_dates_bytes<instrument::api::GetTradingDatesNextNReq, instrument::api::GetTradingDatesNextNResp>(
        true, request, request_length, reply, reply_length);
  });
}

DataArray<char[LEN_ISO_DATATIME]>* get_previous_n_trading_dates(const char* exchange, const char* date, int n) {
  return n_trading_dates_array("get_previous_n_trading_dates", exchange, date, n, false);
}

DataArray<char[LEN_ISO_DATATIME]>* get_next_n_trading_dates(const char* exchange, const char* date, int n) {
  return n_trading_dates_array("get_next_n_trading_dates", exchange, date, n, true);
}
