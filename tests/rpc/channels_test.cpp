// Service checks, channels and stubs of the data services, and the frame
// behaviours that do not depend on the query: discovery failures, empty
// addresses, the backtest address of the history channel, flow control,
// the receive limit and concurrent first use.
#include <atomic>
#include <thread>

#include "data/data_queries.h"
#include "data/query_tables.h"
#include "data_fixture.h"
#include "kqcsdk.h"
#include "rpc/call.h"
#include "session_fakes.h"

namespace {

using kqfake::Response;

using BytesExport = int (*)(const void*, int, void**, int*);

// Ties a service to the config field that holds its address and to the bytes exports that must
// refuse at once when that field is empty; the label only names the case in traces.
struct ServiceExports {
  const char* service;
  std::string kq::CConfig::*address;
  std::vector<BytesExport> exports;
};

// Which exports each service's address governs.
std::vector<ServiceExports> exports_by_service() {
  // These lists are what the first test holds each export to. kqi_current_pb_v2 sits with the
  // history exports, so it too must refuse when history_addr is empty.
  return {
      {"history",
       &kq::CConfig::history_addr,
       {kqi_history_ticks_pb, kqi_history_bars_pb, kqi_history_ticks_n_pb, kqi_history_bars_n_pb, kqi_current_pb_v2}},
      {"level-2 history",
       &kq::CConfig::history_l2_addr,
       {kqi_history_ticks_l2_pb, kqi_history_bars_l2_pb, kqi_history_transaction_l2_pb, kqi_history_order_l2_pb,
        kqi_history_order_queue_l2_pb}},
      {"latest price", &kq::CConfig::separate_addr, {kqi_current_price_pb}},
      {"fundamentals",
       &kq::CConfig::fundamental_addr,
       {kqi_get_instruments, kqi_get_fundamentals, kqi_get_fundamentals_n, kqi_get_instrumentInfos,
        kqi_get_fuzzy_match_instrumentInfos, kqi_get_history_instruments, kqi_get_constituents, kqi_get_sector,
        kqi_get_industry, kqi_get_concept, kqi_get_trading_dates, kqi_get_previous_trading_date,
        kqi_get_next_trading_date, kqi_get_dividends, kqi_get_dividends_snapshot, kqi_get_continuous_contracts,
        kqi_get_varietyinfos, kqi_get_trading_time, kqi_get_trading_times_ext, kqi_option_get_symbols_by_exchange,
        kqi_option_get_symbols_by_in_at_out, kqi_option_get_delisted_dates, kqi_option_get_exercise_prices,
        kqi_get_convertible_bond_call_info}},
  };
}

// Unparsable bytes, used below both as a request that must never be read and as the reply
// GarbageHistory sends.
const std::string kBroken("\x0a\x05" "ab", 4);

class Channels : public kqtest::DataPlatform {};

TEST_F(Channels, AnEmptyAddressRefusesItsServiceAtOnceAndLeavesTheOthersWorking) {
  history.serve_generated(1, 2);
  l2.serve_generated(1, 2);
  for (const auto& svc : exports_by_service()) {
    SCOPED_TRACE(svc.service);
    // Restores every address each round, so only the service blanked next is empty, not those
    // blanked in earlier rounds.
    point_all_services_at(server.address());
    // Blanks through the member pointer, so one loop covers history_addr, history_l2_addr,
    // separate_addr and fundamental_addr.
    cfg->*svc.address = "";
    for (BytesExport fn : svc.exports) {
      // A stale message is planted so that the empty string checked below proves the refusal
      // clears it.
      kq::set_ext_errormsg("left over");
      void* out = nullptr;
      // -1 and nullptr are sentinels: they must survive the call, showing that the refusal writes
      // neither out-parameter.
      int length = -1;
      // Unparsable bytes: the address is checked before the request is read.
      EXPECT_EQ(fn(kBroken.data(), static_cast<int>(kBroken.size()), &out, &length), 1028);
      EXPECT_STREQ(kq::ext_errormsg(), "");
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(length, -1);
    }
  }
  // With only the level-2 address empty the level-1 history still answers.
  point_all_services_at(server.address());
  cfg->history_l2_addr = "";
  void* out = nullptr;
  int length = 0;
  // A null request with length 0 is taken as an empty request on the level-1 path, while level-2
  // still refuses with 1028.
  EXPECT_EQ(kqi_history_ticks_pb(nullptr, 0, &out, &length), 0);
  EXPECT_EQ(kqi_history_ticks_l2_pb(nullptr, 0, &out, &length), 1028);
}

TEST_F(Channels, AFailedDiscoveryIsReturnedAndNeverRepeated) {
  kqfake::FakeDiscovery discovery;
  kqfake::FakeTermext termext;
  kqfake::FakeServer discovery_server;
  discovery_server.add(&discovery);
  discovery_server.add(&termext);
  ASSERT_TRUE(discovery_server.start());
  termext.script.set_default("GetEntry", Response::fail(grpc::StatusCode::UNIMPLEMENTED));
  discovery.script.set_default("GetServices", Response::fail(grpc::StatusCode::NOT_FOUND));
  // Puts the config back to not yet discovered, so the first call must ask discovery, whose
  // GetServices answers NOT_FOUND while termext's GetEntry answers UNIMPLEMENTED.
  cfg->addr_query_ok.store(false);
  cfg->query_result = -1;
  cfg->set_discovery_addr(discovery_server.address().c_str());

  void* out = nullptr;
  int length = -1;
  // History, fundamentals and the service check all get 1010 from the same failed lookup.
  EXPECT_EQ(kqi_history_ticks_pb(nullptr, 0, &out, &length), 1010);
  EXPECT_EQ(kqi_get_trading_dates(nullptr, 0, &out, &length), 1010);
  EXPECT_EQ(kq::Rpc<kq::FundamentalService>::check(), 1010);
  // Only one GetServices after three callers: the failed result is kept and handed back, not asked
  // again.
  EXPECT_EQ(discovery.script.count("GetServices"), 1u);
  EXPECT_EQ(out, nullptr);
  // The history service is never reached once discovery has failed.
  EXPECT_EQ(history.script.count("GetHistoryTicks"), 0u);
}

TEST_F(Channels, ServicesOnOneChannelShareItAndKeepTheirStubs) {
  // The check passes, and two stub() calls return the same pointer: the stub is made once and
  // kept.
  EXPECT_EQ(kq::Rpc<kq::FundamentalService>::check(), 0);
  auto first = kq::Rpc<kq::FundamentalService>::stub();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(kq::Rpc<kq::FundamentalService>::stub(), first);
  // The history service's channel is the object that get_channel returns for ChannelId::History,
  // and level-2 history gets a separate channel.
  EXPECT_EQ(kq::Rpc<kq::HistoryService>::channel().get(), kq::get_channel(kq::ChannelId::History).get());
  EXPECT_NE(kq::get_channel(kq::ChannelId::History).get(), kq::get_channel(kq::ChannelId::HistoryL2).get());
}

TEST_F(Channels, InBacktestModeTheHistoryChannelGoesToTheBacktestAddress) {
  kqfake::FakeHistory backtest;
  kqfake::FakeServer backtest_server;
  backtest_server.add(&backtest);
  ASSERT_TRUE(backtest_server.start());
  // Both servers can answer GetHistoryBars, so the counts below alone show which one was called.
  backtest.serve_generated(7, 3);
  history.serve_generated(7, 3);
  cfg->backtest_addr = backtest_server.address();
  // With mode 2 the history channel goes to backtest_addr, as the counts and the x-source header
  // on the recorded call show.
  cfg->mode = 2;

  void* out = nullptr;
  int length = 0;
  ASSERT_EQ(kqi_history_bars_pb(nullptr, 0, &out, &length), 0);
  EXPECT_EQ(backtest.script.count("GetHistoryBars"), 1u);
  EXPECT_EQ(history.script.count("GetHistoryBars"), 0u);
  EXPECT_EQ(backtest.script.calls("GetHistoryBars")[0].value("x-source"), "backtest");

  // The check still tests the live address, also in backtest mode.
  cfg->history_addr = "";
  EXPECT_EQ(kqi_history_bars_pb(nullptr, 0, &out, &length), 1028);
}

TEST_F(Channels, FlowControlWaitsAreTheServersPlusOneAndNotCounted) {
  // Three RESOURCE_EXHAUSTED replies carrying retry-after 5 come before the generated answer. Each
  // wait is 5 + 1 = 6, so the sleeps are {6, 6, 6} and the log shows "wait: 6ms" three times.
  auto busy = Response::fail(grpc::StatusCode::RESOURCE_EXHAUSTED, "slow down").header("retry-after", "5");
  for (int i = 0; i < 3; ++i) history.script.push("GetHistoryTicks", busy);
  history.serve_generated(3, 2);
  void* out = nullptr;
  int length = 0;
  EXPECT_EQ(kqi_history_ticks_pb(nullptr, 0, &out, &length), 0);
  EXPECT_EQ(recorded_sleeps(), (std::vector<int64_t>{6, 6, 6}));
  EXPECT_EQ(capture->count("GetHistoryTicks wait: 6ms"), 3u);

  // Without "retry-after" the same status is a reply too large: no retry.
  history.script.push("GetHistoryTicks", Response::fail(grpc::StatusCode::RESOURCE_EXHAUSTED, "big"));
  EXPECT_EQ(kqi_history_ticks_pb(nullptr, 0, &out, &length), 1029);
  // Still three sleeps: the "big" failure ended the call with 1029 without a fourth wait.
  EXPECT_EQ(recorded_sleeps().size(), 3u);
}

TEST_F(Channels, AReplyOverTheReceiveLimitEndsAtOnceWith1029) {
  data::api::Ticks big;
  // One 17 MiB symbol makes the reply larger than the channel will receive. The call ends with
  // 1029 after one try, through the bytes export and through kq::GetHistoryTicks alike.
  big.add_data()->set_symbol(std::string(17 * 1024 * 1024, 'x'));
  history.script.set_default("GetHistoryTicks", Response::ok(big));
  void* out = nullptr;
  int length = 0;
  EXPECT_EQ(kqi_history_ticks_pb(nullptr, 0, &out, &length), 1029);
  EXPECT_EQ(history.script.count("GetHistoryTicks"), 1u);
  data::api::Ticks reply;
  history::api::GetHistoryTicksReq req;
  EXPECT_EQ(kq::GetHistoryTicks(req, reply), 1029);
}

TEST_F(Channels, AnEmptyRequestAndAnEmptyReplyAreValid) {
  history.script.set_default("GetHistoryTicks", Response::ok(data::api::Ticks()));
  void* out = nullptr;
  int length = -1;
  ASSERT_EQ(kqi_history_ticks_pb(nullptr, 0, &out, &length), 0);
  // An empty Ticks serializes to zero bytes. The export still reports success with length 0 and
  // points out at the return buffer, not at nullptr.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(out, kq::get_returnbuf(0));
  // The null request with length 0 went out as an empty message.
  EXPECT_EQ(history.script.calls("GetHistoryTicks")[0].request, "");
}

TEST_F(Channels, ConcurrentFirstUseMakesOneChannelAndOneStubPerService) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  std::vector<const void*> stubs(kThreads), l2_stubs(kThreads), channels(kThreads), fund(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Each thread counts itself in and spins until all eight have, so their first uses of the
      // channel and the stubs overlap as closely as the scheduler allows.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      channels[i] = kq::get_channel(kq::ChannelId::History).get();
      stubs[i] = kq::Rpc<kq::HistoryService>::stub().get();
      l2_stubs[i] = kq::Rpc<kq::HistoryL2Service>::stub().get();
      fund[i] = kq::Rpc<kq::FundamentalService>::stub().get();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 1; i < kThreads; ++i) {
    EXPECT_EQ(channels[i], channels[0]);
    EXPECT_EQ(stubs[i], stubs[0]);
    EXPECT_EQ(l2_stubs[i], l2_stubs[0]);
    EXPECT_EQ(fund[i], fund[0]);
  }
  EXPECT_NE(stubs[0], nullptr);
  // The channel made during the race is the one kept afterwards.
  EXPECT_EQ(kq::get_channel(kq::ChannelId::History).get(), channels[0]);
}

TEST(ReturnBufferLimit, SizesAreJudgedInSixtyFourBits) {
  struct {
    uint64_t bytes;
    bool fits;
  } cases[] = {
      {0, true},
      {209715200, true},
      {209715201, false},
      {(1ULL << 32) + 100, false},  // 100 when cut to 32 bits
      {(1ULL << 31) + 5, false},    // negative as a 32-bit int
  };
  // 209715200 fits and one byte more does not, so the limit is exact. The two cases above 2^31 are
  // refused only if the size is not narrowed to 32 bits on the way.
  for (const auto& c : cases) EXPECT_EQ(kq::fits_return_buffer(c.bytes), c.fits) << c.bytes;
}

TEST(ReturnBufferLimit, AnOversizedReplyIsRefusedBeforeTheBufferIsTouched) {
  data::api::Ticks big;
  // The symbol alone is 209715200 bytes, so the tags and lengths around it push the serialized
  // Ticks past the limit.
  big.add_data()->set_symbol(std::string(209715200, 's'));
  kq::set_ext_errormsg("left over");
  void* out = nullptr;
  int length = -1;
  // Refused with 1029 before anything is written: out and length keep their sentinels, the message
  // set above is cleared, and the buffer is not grown to the reply's size.
  EXPECT_EQ(kq::reply_to_returnbuf(big, &out, &length), 1029);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(length, -1);
  EXPECT_STREQ(kq::ext_errormsg(), "");
  EXPECT_LE(kq::returnbuf_capacity(), 1024);
}

}  // namespace

namespace {

// A history service that answers GetHistoryTicks with bytes no Ticks
// message parses (a length-delimited field that claims more than it has).
class GarbageHistory
    : public history::api::HistoryService::WithRawCallbackMethod_GetHistoryTicks<history::api::HistoryService::Service> {
 public:
  // Atomic because the server's callback thread increments it while the test thread reads it.
  std::atomic<int> calls{0};
  // As a raw callback method it returns the bytes as they are, so the client receives exactly
  // kBroken with an OK status.
  grpc::ServerUnaryReactor* GetHistoryTicks(grpc::CallbackServerContext* ctx, const grpc::ByteBuffer*,
                                            grpc::ByteBuffer* reply) override {
    ++calls;
    grpc::Slice slice(kBroken);
    *reply = grpc::ByteBuffer(&slice, 1);
    auto* r = ctx->DefaultReactor();
    r->Finish(grpc::Status::OK);
    return r;
  }
};

TEST(MalformedReply, IsAParseErrorNotASuccess) {
  GarbageHistory garbage;
  kqfake::FakeServer server;
  server.add(&garbage);
  ASSERT_TRUE(server.start());
  kq::CConfig* cfg = kq::get_config();
  cfg->history_addr = server.address();
  cfg->addr_query_ok.store(true);
  void* out = nullptr;
  int length = -1;
  // An OK status with unparsable bytes gives 1012 and leaves the out-parameters at their
  // sentinels.
  EXPECT_EQ(kqi_history_ticks_pb(nullptr, 0, &out, &length), 1012);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(garbage.calls.load(), 1);
  // The message-level form the same, and neither tries again.
  history::api::GetHistoryTicksReq req;
  data::api::Ticks reply;
  EXPECT_EQ(kq::GetHistoryTicks(req, reply), 1012);
  EXPECT_EQ(garbage.calls.load(), 2);
}

}  // namespace
