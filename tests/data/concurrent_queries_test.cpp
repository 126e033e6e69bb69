// Queries from many threads at once: each thread gets its own replies in its
// own return buffer, and the extended error message is never torn.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "data_fixture.h"
#include "kqcsdk.h"
#include "market_data_gen.h"

namespace {

class ConcurrentQueries : public kqtest::DataPlatform {};

TEST_F(ConcurrentQueries, EachThreadReadsItsOwnRepliesAndWholeErrorTexts) {
  constexpr uint64_t kSeed = 21;
  constexpr int kRows = 40;
  constexpr int kThreads = 16;
  constexpr int kRounds = 25;
  history.serve_generated(kSeed, kRows);

  std::atomic<int> ready{0};
  std::atomic<int> wrong_replies{0};
  std::atomic<int> failed_calls{0};
  std::atomic<int> torn_texts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread's own error text: one letter repeated, so a mix of two
      // writers shows at once.
      const std::string mine(600, static_cast<char>('a' + t));
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        history::api::GetHistoryTicksReq req;
        req.set_symbols("T" + std::to_string(t) + "." + std::to_string(r));
        const std::string bytes = req.SerializeAsString();
        void* out = nullptr;
        int length = 0;
        if (kqi_history_ticks_pb(bytes.data(), static_cast<int>(bytes.size()), &out, &length) != 0) {
          ++failed_calls;
          continue;
        }
        data::api::Ticks expected;
        kqfake::generated_reply(&expected, kSeed, bytes, kRows);
        // Another thread's query runs meanwhile; this reply must stay ours.
        std::this_thread::yield();
        if (std::string(static_cast<const char*>(out), static_cast<size_t>(length)) != expected.SerializeAsString())
          ++wrong_replies;

        kq::set_ext_errormsg(mine.c_str());
        const std::string seen = kqi_get_ext_errormsg();
        if (seen.size() != mine.size() || seen.find_first_not_of(seen[0]) != std::string::npos) ++torn_texts;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed_calls.load(), 0);
  EXPECT_EQ(wrong_replies.load(), 0);
  EXPECT_EQ(torn_texts.load(), 0);
  EXPECT_EQ(history.script.count("GetHistoryTicks"), static_cast<size_t>(kThreads * kRounds));
}

}  // namespace
