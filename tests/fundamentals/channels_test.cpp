// The fund-data and instrument channels: which address governs which
// functions, their receive limit, the five fund-data services on one channel
// and concurrent first use.
#include <atomic>
#include <thread>

#include "fund.stk.service.pb.h"
#include "fund_fixture.h"
#include "fundamentals/fund_queries.h"
#include "kqcsdk.h"
#include "kqfundamentals.h"

namespace {

using kqfake::Response;
using BytesExport = int (*)(const void*, int, void**, int*);

// Built with an explicit length, so all four bytes are kept. The function table below rejects it
// before reading it when an address is empty, and the reply parser answers it with 1012 (see the
// parse test).
const std::string kBroken("\x0a\x05" "ab", 4);

// Links one configured address to the exports it governs, plus one export of the other channel
// that should still answer while this address is blank.
struct AddressCase {
  const char* name;
  // A pointer to a member, so the loop can blank either address through `cfg->*c.address` without
  // naming it.
  std::string kq::CConfig::*address;
  std::vector<BytesExport> governed;
  BytesExport other;  // a function of the other channel, which keeps working
};

class FundChannels : public kqtest::FundPlatform {};

TEST_F(FundChannels, AnEmptyAddressRefusesItsFunctionsAtOnceAndLeavesTheOtherChannelWorking) {
  const AddressCase cases[] = {
      {"fund data", &kq::CConfig::fund_addr,
       {kqi_get_open_call_auction, kqi_stk_get_dividend, stk_get_ration, kqi_stk_get_daily_basic_pt,
        kqi_stk_get_finance_forecast, kqi_fut_get_contract_info, kqi_fnd_get_etf_components, kqi_bnd_get_analysis},
       kqi_get_symbol_infos},
      {"instrument", &kq::CConfig::instrument_addr,
       {kqi_get_symbol_infos, kqi_get_trading_dates_by_year, kqi_get_previous_n_trading_dates,
        kqi_get_next_n_trading_dates},
       kqi_stk_get_dividend},
  };
  fund.serve_generated(1, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both addresses point back at the fake server at the start of each case, because the previous
    // case left one of them blank.
    cfg->fund_addr = cfg->instrument_addr = server.address();
    cfg->*c.address = "";
    for (BytesExport fn : c.governed) {
      // The error text is seeded so that the check below proves the refusal clears it rather than
      // leaving stale text.
      kq::set_ext_errormsg("left over");
      void* out = nullptr;
      int length = -1;
      // The address is checked before the request is read.
      EXPECT_EQ(fn(kBroken.data(), static_cast<int>(kBroken.size()), &out, &length), 1028);
      EXPECT_STREQ(kq::ext_errormsg(), "");
      // `out` and `length` keep the values set above, so a refused call writes nothing back.
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(length, -1);
    }
    void* out = nullptr;
    int length = -1;
    // A null, zero-length request on the other channel still returns 0, so only the blanked
    // channel refuses.
    EXPECT_EQ(c.other(nullptr, 0, &out, &length), 0);
  }
  // The container functions carry the same code, with an empty text.
  cfg->fund_addr = "";
  // Seeded again so that the empty `errer_msg` below is shown to be written by this call.
  kq::set_ext_errormsg("left over");
  auto* ration = stk_get_ration("SHSE.600000", nullptr, nullptr);
  EXPECT_EQ(ration->status(), 1028);
  EXPECT_STREQ(ration->errer_msg(), "");
  EXPECT_EQ(ration->count(), 0);
  ration->release();
  // The fake server saw no GetRation call, so the container function refused before sending
  // anything.
  EXPECT_EQ(fund.script.count(kqfake::method_path("data.fund.api.FundStkService", "GetRation")), 0u);
}

TEST_F(FundChannels, AFailedDiscoveryIsEveryFunctionsCode) {
  cfg->addr_query_ok.store(false);
  cfg->query_result = 1010;  // a query that failed: its code stands, no new query
  void* out = nullptr;
  int length = -1;
  // Both channels return the stored discovery code unchanged, and so does the container function
  // below.
  EXPECT_EQ(kqi_get_symbol_infos(nullptr, 0, &out, &length), 1010);
  EXPECT_EQ(kqi_fnd_get_split(nullptr, 0, &out, &length), 1010);
  auto* dates = get_next_n_trading_dates("SHSE", "2024-01-02", 3);
  EXPECT_EQ(dates->status(), 1010);
  dates->release();
}

TEST_F(FundChannels, AReplyOverTheReceiveLimitEndsAtOnceWith1029OnBothChannels) {
  data::fund::api::GetIndustryCategoryRsp big_fund;
  // 17 * 1024 * 1024 = 17,825,792 bytes of text in one record; the test relies on this being over
  // the receive limit of both channels.
  big_fund.add_data()->set_industry_name(std::string(17 * 1024 * 1024, 'x'));
  instrument::api::GetSymbolInfosResp big_instrument;
  big_instrument.add_symbol_infos()->set_sec_name(std::string(17 * 1024 * 1024, 'x'));
  const std::string fund_path = kqfake::method_path("data.fund.api.FundStkService", "GetIndustryCategory");
  const std::string instrument_path = kqfake::method_path("instrument.api.InstrumentService", "GetSymbolInfos");
  fund.script.set_default(fund_path, Response::ok(big_fund));
  fund.script.set_default(instrument_path, Response::ok(big_instrument));
  void* out = nullptr;
  int length = 0;
  EXPECT_EQ(kqi_stk_get_industry_category(nullptr, 0, &out, &length), 1029);
  EXPECT_EQ(kqi_get_symbol_infos(nullptr, 0, &out, &length), 1029);
  auto* infos = get_symbol_infos(0, 0, nullptr, nullptr);
  EXPECT_EQ(infos->status(), 1029);
  infos->release();
  // One fund call and two instrument calls (the bytes export and the container) each reached the
  // server exactly once, so an oversized reply is not retried.
  EXPECT_EQ(fund.script.count(fund_path), 1u);
  EXPECT_EQ(fund.script.count(instrument_path), 2u);
  // No sleep was recorded, so no back-off wait came before the 1029.
  EXPECT_TRUE(recorded_sleeps().empty());
}

TEST_F(FundChannels, AReplyThatDoesNotParseIsNeverASuccess) {
  const std::string path = kqfake::method_path("data.fund.api.FundBndService", "GetCallInfo");
  // The reply bytes are set directly instead of through `Response::ok`, so the server returns
  // bytes that do not parse as the reply message.
  Response garbage;
  garbage.reply = kBroken;
  fund.script.set_default(path, garbage);
  void* out = nullptr;
  int length = -1;
  EXPECT_EQ(kqi_bnd_get_call_info(nullptr, 0, &out, &length), 1012);
  // A failed parse leaves `length` untouched.
  EXPECT_EQ(length, -1);
  auto* calls = bnd_get_call_info("SHSE.110059", nullptr, nullptr);
  // Only a nonzero status and no records are required here, not a particular code.
  EXPECT_NE(calls->status(), 0);
  EXPECT_EQ(calls->count(), 0);
  calls->release();
}

TEST_F(FundChannels, TheFiveFundDataServicesShareOneChannelAndTheInstrumentServiceHasItsOwn) {
  // Raw pointers are compared, so equality means the very same channel object, not an equal
  // configuration.
  const void* fund_channel = kq::get_channel(kq::ChannelId::Fund).get();
  EXPECT_EQ(kq::Rpc<kq::FundStkService>::channel().get(), fund_channel);
  EXPECT_EQ(kq::Rpc<kq::FundFutService>::channel().get(), fund_channel);
  EXPECT_EQ(kq::Rpc<kq::FundFndService>::channel().get(), fund_channel);
  EXPECT_EQ(kq::Rpc<kq::FundBndService>::channel().get(), fund_channel);
  EXPECT_EQ(kq::Rpc<kq::FundGeneralService>::channel().get(), fund_channel);
  EXPECT_NE(kq::Rpc<kq::InstrumentService>::channel().get(), fund_channel);
}

TEST_F(FundChannels, ConcurrentFirstCallsEachGetTheirAnswer) {
  fund.serve_generated(5, 2);
  constexpr int kThreads = 8;
  // `ready` is a start barrier: each thread spins until all eight have arrived, so the first calls
  // on both channels overlap.
  std::atomic<int> ready{0};
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  const BytesExport fns[] = {kqi_get_symbol_infos, kqi_stk_get_dividend, kqi_fut_get_contract_info,
                             kqi_fnd_get_split,    kqi_bnd_get_analysis, kqi_get_open_call_auction,
                             kqi_get_history_symbol, kqi_stk_get_daily_basic};
  for (int i = 0; i < kThreads; ++i) {
    // `i` is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      void* out = nullptr;
      int length = 0;
      // Success counts only when the call returns 0 and the reply is non-empty.
      if (fns[i](nullptr, 0, &out, &length) == 0 && length > 0) ok.fetch_add(1);
    });
  }
  for (auto& t : threads) t.join();
  // Every one of the eight threads must succeed, one per export in `fns`.
  EXPECT_EQ(ok.load(), kThreads);
}

TEST_F(FundChannels, TextsThatAreNotUtf8OrHoldLineBreaksTravelAsGiven) {
  const std::string path = kqfake::method_path("data.fund.api.FundStkService", "GetSymbolSector");
  // An empty reply is enough, since the test looks only at what was sent.
  fund.script.set_default(path, Response::ok(data::fund::api::GetSymbolSectorRsp()));
  // The comma splits the first argument into two items, and neither the line break nor the bytes
  // that are not UTF-8 may be altered or rejected.
  auto* sectors = stk_get_symbol_sector("SHSE.600000\r\n,\xff\xfe", "\xe9\x93");
  EXPECT_EQ(sectors->status(), 0);
  EXPECT_EQ(sectors->count(), 0);
  sectors->release();
  auto calls = fund.script.calls(path);
  ASSERT_EQ(calls.size(), 1u);
  const std::string& sent = calls[0].request;
  // The first item keeps its trailing CR LF.
  EXPECT_NE(sent.find("SHSE.600000\r\n"), std::string::npos);
  EXPECT_NE(sent.find(std::string("\x0a\x02\xff\xfe", 4)), std::string::npos);  // the second item, whole
  // The second argument's bytes appear unchanged in the request.
  EXPECT_NE(sent.find("\xe9\x93"), std::string::npos);
}

}  // namespace
