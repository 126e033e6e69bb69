// The trading-date cache and the N-day queries, in a China-time process and
// in a UTC one: the same calendar days come back in both.
#include <cstdlib>
#include <ctime>

#include "fund_fixture.h"
#include "fundamentals/fund_queries.h"
#include "kqcsdk.h"
#include "kqfundamentals.h"

namespace {

using kqfake::Response;

constexpr long long kDay = 86400;
constexpr long long kUtcMidnight20231225 = 1703462400;

// 2023-12-25 (a Monday) to 2024-01-14, each record at the China midnight of
// its day as the platform sends them; trading days (weekdays but New Year's
// Day) carry a trade_date.
instrument::api::GetTradingDatesByYearResp calendar() {
  instrument::api::GetTradingDatesByYearResp out;
  for (int i = 0; i < 21; ++i) {
    const long long t = kUtcMidnight20231225 + i * kDay - 8 * 3600;
    auto* d = out.add_dates();
    d->mutable_date()->set_seconds(t);
    const bool weekend = i % 7 == 5 || i % 7 == 6;
    const bool new_year = i == 7;
    if (!weekend && !new_year) d->mutable_trade_date()->set_seconds(t);
  }
  return out;
}

const std::string kByYear = kqfake::method_path("instrument.api.InstrumentService", "GetTradingDatesByYear");

class TradingDates : public kqtest::FundPlatform, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    setenv("TZ", GetParam(), 1);
    tzset();
    FundPlatform::SetUp();
    fund.script.set_default(kByYear, Response::ok(calendar()));
  }

  // The container form, as texts.
  std::vector<std::string> dates(const char* date, int n, bool next, int* code = nullptr) {
    DataArray<char[LEN_ISO_DATATIME]>* a =
        next ? get_next_n_trading_dates("SZSE", date, n) : get_previous_n_trading_dates("SZSE", date, n);
    std::vector<std::string> out;
    for (int i = 0; i < a->count(); ++i) out.emplace_back(*a->at(i));
    if (code) *code = a->status();
    if (a->status() != 0) {
      EXPECT_STREQ(a->errer_msg(), kq::ext_errormsg());
    }
    a->release();
    return out;
  }

  // The bytes form: its reply's timestamps.
  template <class Req, class Rsp>
  int bytes(int (*fn)(const void*, int, void**, int*), const char* date, long long n, std::vector<long long>* out) {
    Req req;
    req.set_exchange("SHSE");
    if (date) req.set_date(date);
    req.set_n(n);
    const std::string bytes = req.SerializeAsString();
    void* reply = nullptr;
    int length = -1;
    int rc = fn(bytes.data(), static_cast<int>(bytes.size()), &reply, &length);
    if (rc != 0) return rc;
    Rsp rsp;
    EXPECT_TRUE(rsp.ParseFromArray(reply, length));
    for (const auto& t : rsp.trading_dates()) {
      EXPECT_EQ(t.nanos(), 0);
      out->push_back(t.seconds());
    }
    return 0;
  }
};

using Dates = std::vector<std::string>;

TEST_P(TradingDates, AnswerTheCalendarDaysAroundADateFromOneLoad) {
  struct {
    const char* date;
    int n;
    bool next;
    Dates expected;
  } cases[] = {
      // A trading day is never its own neighbour.
      {"2024-01-03", 3, true, {"2024-01-04", "2024-01-05", "2024-01-08"}},
      {"2024-01-03", 3, false, {"2023-12-28", "2023-12-29", "2024-01-02"}},
      // A holiday: the trading days on either side.
      {"2024-01-01", 2, true, {"2024-01-02", "2024-01-03"}},
      {"2024-01-01", 2, false, {"2023-12-28", "2023-12-29"}},
      // More than there are: all of them.
      {"2024-01-10", 100, true, {"2024-01-11", "2024-01-12"}},
      {"2023-12-27", 100, false, {"2023-12-25", "2023-12-26"}},
      // Before the first cached date: nothing before, the first ones after.
      {"2023-12-01", 5, false, {}},
      {"2023-12-01", 2, true, {"2023-12-25", "2023-12-26"}},
      // After the last cached date: nothing after, the last ones before.
      {"2024-02-01", 2, true, {}},
      {"2024-02-01", 2, false, {"2024-01-11", "2024-01-12"}},
      {"2024-01-12", 1, true, {}},
      {"2024-01-12", 1, false, {"2024-01-11"}},
  };
  for (const auto& c : cases) {
    int code = -1;
    EXPECT_EQ(dates(c.date, c.n, c.next, &code), c.expected) << c.date << (c.next ? " next " : " previous ") << c.n;
    EXPECT_EQ(code, 0);
  }
  EXPECT_EQ(fund.script.count(kByYear), 1u);

  // The whole calendar backwards from far after it: nothing is written
  // beyond the dates there are, whatever n asks for.
  EXPECT_EQ(dates("2030-01-01", 2147483647, false).size(), 14u);
  EXPECT_EQ(dates("1990-01-01", 2147483647, true).size(), 14u);
}

TEST_P(TradingDates, RefuseABadDateThenABadCountAfterLoading) {
  struct {
    const char* date;
    int n;
    int code;
    const char* message;
  } cases[] = {
      {"2024-13-01", 3, 1021, "日期不符合[yyyy-mm-dd]格式规范"},
      {"", 3, 1021, "日期不符合[yyyy-mm-dd]格式规范"},
      {nullptr, 3, 1021, "日期不符合[yyyy-mm-dd]格式规范"},
      {"2024-01-03\r\n", 3, 1021, "日期不符合[yyyy-mm-dd]格式规范"},
      {"\xff\xfe", 3, 1021, "日期不符合[yyyy-mm-dd]格式规范"},
      {"bad", 0, 1021, "日期不符合[yyyy-mm-dd]格式规范"},
      {"2024-01-03", 0, 1027, "[n] 应该大于0"},
      {"2024-01-03", -1, 1027, "[n] 应该大于0"},
  };
  for (const auto& c : cases) {
    for (bool next : {false, true}) {
      int code = -1;
      EXPECT_TRUE(dates(c.date, c.n, next, &code).empty());
      EXPECT_EQ(code, c.code) << (c.date ? c.date : "NULL") << " " << c.n;
      EXPECT_STREQ(kq::ext_errormsg(), c.message);
    }
  }
  EXPECT_EQ(fund.script.count(kByYear), 1u) << "checked after the calendar is loaded";
}

TEST_P(TradingDates, BytesFormCarriesLocalMidnightsAndTakesTheLow32BitsOfN) {
  std::vector<long long> got;
  ASSERT_EQ((bytes<instrument::api::GetTradingDatesNextNReq, instrument::api::GetTradingDatesNextNResp>(
                kqi_get_next_n_trading_dates, "2024-01-03", (1LL << 32) + 2, &got)),
            0);
  // Each date as the local midnight of its day: a reader in this time zone
  // gets the same day back.
  std::tm jan4{};
  jan4.tm_year = 124;
  jan4.tm_mon = 0;
  jan4.tm_mday = 4;
  jan4.tm_isdst = -1;
  const long long local_jan4 = std::mktime(&jan4);
  EXPECT_EQ(got, (std::vector<long long>{local_jan4, local_jan4 + kDay}));

  got.clear();
  ASSERT_EQ((bytes<instrument::api::GetTradingDatesPrevNReq, instrument::api::GetTradingDatesPrevNResp>(
                kqi_get_previous_n_trading_dates, "2024-01-05", 2, &got)),
            0);
  EXPECT_EQ(got, (std::vector<long long>{local_jan4 - kDay, local_jan4}));

  // A request that does not parse is not refused as such: without a date it
  // is refused as a date.
  const std::string broken("\x0a\x05" "ab", 4);
  void* reply = nullptr;
  int length = -1;
  EXPECT_EQ(kqi_get_previous_n_trading_dates(broken.data(), static_cast<int>(broken.size()), &reply, &length), 1021);
  EXPECT_EQ(length, -1);
  // A date followed by a NUL and more is not that date.
  instrument::api::GetTradingDatesNextNReq tail;
  tail.set_date(std::string("2024-01-03\0zz", 13));
  tail.set_n(2);
  const std::string tail_bytes = tail.SerializeAsString();
  EXPECT_EQ(kqi_get_next_n_trading_dates(tail_bytes.data(), static_cast<int>(tail_bytes.size()), &reply, &length),
            1021);
  EXPECT_STREQ(kq::ext_errormsg(), "日期不符合[yyyy-mm-dd]格式规范");
  EXPECT_EQ(length, -1);
  EXPECT_EQ(fund.script.count(kByYear), 1u);
}

TEST_P(TradingDates, OnlyTheCacheLoadFillsTheCacheAndAFailedLoadIsTriedAgain) {
  // The calendar of its own query is not the cache.
  void* reply = nullptr;
  int length = -1;
  ASSERT_EQ(kqi_get_trading_dates_by_year(nullptr, 0, &reply, &length), 0);
  DataArray<TradingDateContent>* by_year = get_trading_dates_by_year("SHSE", 2023, 2024);
  ASSERT_EQ(by_year->status(), 0);
  EXPECT_EQ(by_year->count(), 21);
  EXPECT_STREQ(by_year->at(0)->date, "2023-12-25");
  EXPECT_STREQ(by_year->at(7)->trade_date, "");
  by_year->release();

  fund.script.push(kByYear, Response::fail(grpc::StatusCode::INVALID_ARGUMENT, "year out of range"));
  int code = -1;
  EXPECT_TRUE(dates("2024-01-03", 1, true, &code).empty());
  EXPECT_EQ(code, 1027);
  EXPECT_STREQ(kq::ext_errormsg(), "year out of range");

  // An empty calendar loads but holds nothing: answered empty, loaded again
  // by the next query.
  fund.script.push(kByYear, Response::ok(instrument::api::GetTradingDatesByYearResp()));
  EXPECT_TRUE(dates("2024-01-03", 1, true, &code).empty());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dates("2024-01-03", 1, true), Dates{"2024-01-04"});
  EXPECT_EQ(dates("2024-01-04", 1, true), Dates{"2024-01-05"});

  auto calls = fund.script.calls(kByYear);
  ASSERT_EQ(calls.size(), 5u);  // two direct, then three loads
  instrument::api::GetTradingDatesByYearReq load;
  ASSERT_TRUE(load.ParseFromString(calls[4].request));
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_EQ(load.exchange(), "SHSE");
  EXPECT_EQ(load.start_year(), 1990);
  EXPECT_EQ(load.end_year(), local.tm_year + 1900 + 1);
}

INSTANTIATE_TEST_SUITE_P(TimeZones, TradingDates, ::testing::Values("Asia/Shanghai", "UTC"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "UTC" ? std::string("Utc") : std::string("Shanghai");
                         });

}  // namespace
