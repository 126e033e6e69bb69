/*
 * Builds the fund-data and instrument replies from each request with no stored state, so every run
 * gives the same answers. `answer` parses the request bytes and serializes whatever the compute
 * function returns. `serve_fund_data` installs four of these as default responses in the fake's
 * script and adds it to the server; the caller owns the returned fake.
 */
#include "fund_data.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "fund.stk.service.pb.h"
#include "instrument.service.pb.h"

namespace kqlocal {

namespace {

constexpr long long kDay = 86400;
// Eight hours in seconds; `china_midnight` subtracts it so that a day's midnight at UTC+8 comes
// out as UTC seconds, e.g. day 0 gives -28800.
constexpr long long kChinaOffset = 28800;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long days_from_civil(int y, int m, int d) {
  // Counts years from March, so the leap day falls at the end of a year; for 1970-01-01 this gives
  // y=1969, era=4, yoe=369, doy=306, doe=135080, and 584388+135080-719468=0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Day 0 gives 3 (Thursday) and day 2 gives 5 (Saturday, not a weekday).
bool weekday(long long day) { return (day + 3) % 7 < 5; }  // 1970-01-01 was a Thursday
long long china_midnight(long long day) { return day * kDay - kChinaOffset; }

// "YYYY-MM-DD" as days since 1970; `fallback` when the text is no date.
long long day_of(const std::string& text, long long fallback) {
  int y = 0, m = 0, d = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d) != 3 || m < 1 || m > 12 || d < 1 || d > 31) return fallback;
  return days_from_civil(y, m, d);
}

instrument::api::GetTradingDatesByYearResp trading_dates(const instrument::api::GetTradingDatesByYearReq& req) {
  instrument::api::GetTradingDatesByYearResp out;
  // Years are clamped to 1990..2100; a range entirely outside it, such as 2200 to 2300, gives
  // first > last and an empty reply.
  const int first = static_cast<int>(std::max<int64_t>(1990, req.start_year()));
  const int last = static_cast<int>(std::min<int64_t>(2100, req.end_year()));
  if (first > last) return out;
  // The end is exclusive: January 1 of the year after the last.
  const long long end = days_from_civil(last + 1, 1, 1);
  for (long long day = days_from_civil(first, 1, 1); day < end; ++day) {
    auto* r = out.add_dates();
    r->mutable_date()->set_seconds(china_midnight(day));
    // Every calendar day gets a record, but only weekdays set `trade_date`, so weekends are the
    // days without it.
    if (weekday(day)) r->mutable_trade_date()->set_seconds(china_midnight(day));
  }
  return out;
}

instrument::api::GetSymbolInfosResp symbol_infos(const instrument::api::GetSymbolInfosReq& req) {
  struct Known {
    const char* symbol;
    const char* exchange;
    const char* sec_id;
    const char* sec_name;
    int listed_year;
  } known[] = {{"SHSE.600000", "SHSE", "600000", "浦发银行", 1999}, {"SZSE.000001", "SZSE", "000001", "平安银行", 1991}};
  instrument::api::GetSymbolInfosResp out;
  for (const auto& k : known) {
    // An empty symbol list asks for every known symbol.
    const bool asked = req.symbols().empty() ||
                       std::find(req.symbols().begin(), req.symbols().end(), k.symbol) != req.symbols().end();
    if (!asked) continue;
    auto* s = out.add_symbol_infos();
    s->set_symbol(k.symbol);
    s->set_sec_type1(1010);
    s->set_sec_type2(101001);
    s->set_exchange(k.exchange);
    s->set_sec_id(k.sec_id);
    s->set_sec_name(k.sec_name);
    s->set_sec_abbr(k.sec_name);
    s->set_price_tick(0.01);
    s->set_trade_n(1);
    s->mutable_listed_date()->set_seconds(china_midnight(days_from_civil(k.listed_year, 11, 10)));
  }
  return out;
}

// One record per weekday of [start_date, end_date] (at most ten years), the
// indicators computed from the symbol and the day.
template <class Rsp, class Req>
Rsp daily(const Req& req, const std::vector<std::pair<const char*, double>>& indicators) {
  Rsp out;
  long long first = day_of(req.start_date(), days_from_civil(2024, 1, 1));
  // A missing or unparsable end date means a single day; a missing start date means 2024-01-01.
  long long last = day_of(req.end_date(), first);
  // The range is capped at 3650 days, about ten years.
  last = std::min(last, first + 3650);
  unsigned salt = 0;
  // A hash of the symbol, so that values differ between symbols but stay the same from run to run.
  for (char c : req.symbol()) salt = salt * 31 + static_cast<unsigned char>(c);
  for (long long day = first; day <= last; ++day) {
    if (!weekday(day)) continue;
    auto* r = out.add_data();
    r->set_symbol(req.symbol());
    r->mutable_trade_date()->set_seconds(china_midnight(day));
    for (const auto& [name, base] : indicators) {
      const bool asked =
          req.fields().empty() || std::find(req.fields().begin(), req.fields().end(), name) != req.fields().end();
      if (!asked) continue;
      char value[32];
      // The value is base plus a tenth of (salt + 7·day) mod 100, so it lies between base and
      // base+9.9; a remainder of 37 with base 10.0 gives "13.70".
      std::snprintf(value, sizeof value, "%.2f", base + static_cast<double>((salt + day * 7) % 100) / 10.0);
      (*r->mutable_data())[name] = value;
    }
  }
  return out;
}

// A scripted answer computed from the request.
template <class Req, class F>
kqfake::Response answer(F compute) {
  return kqfake::Response::compute([compute](const std::string& bytes, std::string* out) {
    Req req;
    // A body that does not parse as the request type is answered with INVALID_ARGUMENT and no
    // reply.
    if (!req.ParseFromString(bytes)) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "bad request");
    *out = compute(req).SerializeAsString();
    return grpc::Status::OK;
  });
}

}  // namespace

std::unique_ptr<kqfake::FakeFundData> serve_fund_data(kqfake::FakeServer& server) {
  auto fund = std::make_unique<kqfake::FakeFundData>();
  const std::string instrument = "instrument.api.InstrumentService";
  const std::string stock = "data.fund.api.FundStkService";
  // Defaults are keyed by the full method path, which combines the service name with the method
  // name.
  fund->script.set_default(kqfake::method_path(instrument, "GetTradingDatesByYear"),
                           answer<instrument::api::GetTradingDatesByYearReq>(trading_dates));
  fund->script.set_default(kqfake::method_path(instrument, "GetSymbolInfos"),
                           answer<instrument::api::GetSymbolInfosReq>(symbol_infos));
  fund->script.set_default(kqfake::method_path(stock, "GetDailyBasic"),
                           answer<data::fund::api::GetDailyBasicReq>([](const data::fund::api::GetDailyBasicReq& r) {
                             return daily<data::fund::api::GetDailyBasicRsp>(r, {{"tclose", 10.0}, {"turnrate", 0.5}});
                           }));
  fund->script.set_default(
      kqfake::method_path(stock, "GetDailyValuation"),
      answer<data::fund::api::GetDailyValuationReq>([](const data::fund::api::GetDailyValuationReq& r) {
        return daily<data::fund::api::GetDailyValuationRsp>(r, {{"pe_ttm", 5.0}, {"pb_mrq", 0.4}});
      }));
  server.add(fund.get());
  return fund;
}

}  // namespace kqlocal
