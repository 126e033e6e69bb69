// Class Strategy running a backtest after a live session of the same
// process: the backtest replays the subscriptions it was given, not those
// the live session left behind. The live platform and the backtest services
// share one fake server (discovery names it for every service).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "backtest_fakes.h"
#include "data.pb.h"
#include "fundamental_fakes.h"
#include "kqstrategy.h"
#include "live_platform.h"
#include "mqtt_publisher.h"

namespace {

class LiveThenBacktest : public Strategy {
 public:
  LiveThenBacktest() : Strategy("tok", "strat-cxx", 1) {}
  bool live = true;
  std::map<std::string, int> ticks, bars;  // by symbol
  int inits = 0;
  int finished = 0;

  void on_init() override {
    ++inits;
    if (live) {
      EXPECT_EQ(subscribe("SHSE.600000", "tick"), 0);
      EXPECT_EQ(subscribe("SHSE.600000", "60s"), 0);
      EXPECT_GT(timer(100, 100), 0);
    } else {
      EXPECT_EQ(subscribe("SZSE.000001", "60s"), 0);
    }
  }
  void on_tick(Tick* t) override { ++ticks[t->symbol]; }
  void on_bar(Bar* b) override { ++bars[b->symbol]; }
  void on_timer(int) override {
    // Live ticks of the subscription, then the end of the session.
    if (ticks["SHSE.600000"] < 3) {
      data::api::Tick tick;
      tick.set_symbol("SHSE.600000");
      tick.set_price(10.5f);
      publish_tick(tick.SerializeAsString());
      return;
    }
    stop();
  }
  void on_backtest_finished(Indicator*) override { ++finished; }

  std::function<void(const std::string&)> publish_tick;
};

TEST(StrategyBacktest, AfterALiveSessionReplaysOnlyItsOwnSubscriptions) {
  kqfake::BacktestMarket market(20240304);
  kqfake::FakeBacktestService service([&market](const std::string& s, int64_t t) { return market.price(s, t); });
  kqfake::FakeBacktestQuery query(service);
  kqfake::FakeBacktestHistory history(market);
  kqfake::FakeFundamental fundamental;
  kqfake::LivePlatform platform;
  for (grpc::Service* s : std::vector<grpc::Service*>{&service, &query, &history, &fundamental})
    platform.server.add(s);
  ASSERT_TRUE(platform.start());
  kqfake::serve_backtest_reference(fundamental, {"SHSE.600000", "SZSE.000001"});
  // This history has no ticks for backtests (UNIMPLEMENTED, 1028 to the
  // caller): a backtest loading the live session's tick subscription would
  // end with it right after on_init.
  history.script.set_default("GetHistoryTicks", kqfake::Response::fail(grpc::StatusCode::UNIMPLEMENTED, "no ticks"));
  kqi_set_serv_addr(platform.address().c_str());

  // The replay cache goes to ./kqcache/: a directory of the test's own.
  char dir[] = "/tmp/kqstrategy_bt.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const boost::filesystem::path before = boost::filesystem::current_path();
  ASSERT_EQ(chdir(dir), 0);
  struct Back {
    boost::filesystem::path to, dir;
    ~Back() {
      boost::system::error_code ec;
      boost::filesystem::current_path(to, ec);
      boost::filesystem::remove_all(dir, ec);
    }
  } back{before, dir};

  LiveThenBacktest s;
  kqfake::Publisher publisher(platform.data_uri());
  ASSERT_TRUE(publisher.connected());
  s.publish_tick = [&publisher](const std::string& payload) {
    publisher.publish("pb/data.api.Tick/SHSE/600000", payload);
  };
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(s.run(), 0) << s.get_last_error_detail();
  ASSERT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));  // only a fault takes this long
  ASSERT_GE(s.ticks["SHSE.600000"], 3) << "the live session received its ticks";

  s.live = false;
  s.ticks.clear();
  s.set_mode(2);
  ASSERT_EQ(s.set_backtest_config("2024-03-05 09:00:00", "2024-03-05 15:30:00", 1000000.0, 1.0, 0.0001, 0.0, 0, 1),
            0);
  EXPECT_EQ(s.run(), 0) << s.get_last_error_detail();
  EXPECT_EQ(s.inits, 2);
  EXPECT_EQ(s.finished, 1);
  // 240 minute bars of the one symbol subscribed in the backtest; nothing of
  // the live session's symbol.
  EXPECT_EQ(s.bars["SZSE.000001"], 240);
  EXPECT_EQ(s.bars.count("SHSE.600000"), 0u);
  EXPECT_TRUE(s.ticks.empty());
}

}  // namespace
