// The strategy's account list under threads: a replacement never frees a
// list another thread is reading, and concurrent first trading calls resolve
// the accounts once.
#include <atomic>
#include <functional>
#include <thread>

#include "trade/trade_channel.h"
#include "trade_fixture.h"

namespace {

using kqfake::Response;

TEST(AccountList, ReadersKeepTheirSnapshotWhileTheListIsReplaced) {
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto list = kq::g_account_ids.snapshot();
        size_t total = 0;
        // Each id the writer uses, "acc-1000" to "acc-1003", is 8 characters long. A total that is
        // not a multiple of 8 therefore means a list was read while it was being replaced or
        // freed.
        for (const auto& rec : *list) total += rec.account_id.size();  // every id is "acc-NNNN..."
        EXPECT_EQ(total % 8, 0u);
        std::string id;
        if (kq::apply_single_account_default(id) == 0) {
          EXPECT_EQ(id.size() % 8, 0u);
        }
        reads.fetch_add(1);
      }
    });
  }
  // Makes at least 2000 replacements and keeps going until the readers have done 3000 reads
  // together, so reads and writes overlap.
  for (int i = 0; i < 2000 || reads.load() < 3000; ++i) {
    std::string ids;
    // i % 4 gives lists of 1 to 4 ids. For example, i = 2 gives "acc-1000,acc-1001,acc-1002".
    for (int k = 0; k <= i % 4; ++k) ids += (k ? "," : "") + std::string("acc-") + std::to_string(1000 + k);
    kqi_set_account_id(ids.c_str());
  }
  stop.store(true);
  for (auto& r : readers) r.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_TRUE(kq::g_account_ids.resolved());
}

class Resolution : public kqtest::TradePlatform {};

TEST_F(Resolution, ConcurrentFirstCallsAskTheStrategyServiceOnce) {
  // Clears the resolved list so that each of the four callers below finds the accounts unresolved.
  kq::g_account_ids.reset();
  // after(200) holds the reply of the first resolution while the other callers arrive. A second
  // GetAccounts call would show that resolution ran twice.
  strategy.script.set_default("GetAccounts", Response::ok(kqfake::accounts_reply({"A", "B"})).after(200));
  term_accounts.script.set_default("GetAccounts", Response::ok(tradeaccount::api::TradeAccounts()));
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      if (kq::check_account_ids() != 0) failures.fetch_add(1);
    });
  for (auto& c : callers) c.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(strategy.script.count("GetAccounts"), 1u);
  EXPECT_EQ(kq::all_account_ids(), (std::vector<std::string>{"A", "B"}));
}

// Accounts that cannot be resolved are the same failure for the account
// list as for every other trading call, never an empty list with 0.
TEST_F(Resolution, AccountInfoReportsAFailedResolution) {
  struct Case {
    const char* what;
    std::function<void()> fault;
  } cases[] = {
      {"platform addresses unknown",
       [&] {
         cfg->addr_query_ok.store(false);
         cfg->query_result = kq::ERR_QUERY_SERVER_ADDR;
       }},
      {"strategy service failing",
       [&] { strategy.script.set_default("GetAccounts", Response::fail(grpc::StatusCode::INTERNAL, "down")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kq::g_account_ids.reset();
    c.fault();
    Cash* cash = nullptr;
    int n = 0;
    // The failure code that kqi_get_cash returns is the one both account-info calls must return.
    const int expected = kqi_get_cash(nullptr, &cash, &n);
    ASSERT_NE(expected, 0);
    Account* rows = nullptr;
    // The -1 starting values show that a failed call leaves the row count and the length
    // untouched.
    n = -1;
    EXPECT_EQ(kqi_get_account_info(&rows, &n), expected);
    EXPECT_EQ(n, -1);
    void* reply = nullptr;
    int length = -1;
    EXPECT_EQ(kqi_get_account_info_pb(&reply, &length), expected);
    EXPECT_EQ(length, -1);
  }
}

}  // namespace
