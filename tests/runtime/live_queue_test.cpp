// The live queue, its message blocks and the return buffer: the ownership
// and ordering rules every producer and the run loop rely on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "rpc/return_buffer.h"
#include "runtime/live_queue.h"

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST(MessageBlocks, PoolServesUpTo1024BytesAndHeapServesLarger) {
  char* pooled = kq::MallocBuffer(1024);
  kq::FreeBuffer(pooled, 1024);
  // A heap allocation must neither take the freed block nor return into the
  // pool: the next pool request gets the same block back.
  char* heap = kq::MallocBuffer(1025);
  EXPECT_NE(heap, pooled);
  kq::FreeBuffer(heap, 1025);
  char* again = kq::MallocBuffer(1024);
  EXPECT_EQ(again, pooled);
  kq::FreeBuffer(again, 1024);
}

TEST(MessageBlocks, RecordCopiesPayloadAndTerminatesShortText) {
  // Dirty a pool block so the zero fill is what terminates the text.
  char* block = kq::MallocBuffer(16);
  std::memset(block, 'x', kq::kBlockSize);
  kq::FreeBuffer(block, 16);

  const char text[] = "abc";
  kq::CLiveMessage m;
  kq::convert_single_message("md-connected", text, 3, m);
  ASSERT_EQ(m.data, block);
  EXPECT_EQ(m.len, 3);
  EXPECT_STREQ(m.data, "abc");
  EXPECT_STREQ(m.name, "md-connected");
  kq::FreeBuffer(m.data, m.len);

  kq::CLiveMessage empty;
  kq::convert_single_message("init", nullptr, 0, empty);
  ASSERT_NE(empty.data, nullptr);
  EXPECT_EQ(empty.data[0], '\0');
  EXPECT_EQ(empty.len, 0);
  kq::FreeBuffer(empty.data, empty.len);

  // A payload above the block size is copied whole.
  std::string big(5000, 'q');
  kq::CLiveMessage large;
  kq::convert_single_message("data.api.Tick", big.data(), 5000, large);
  EXPECT_EQ(std::string(large.data, 5000), big);
  kq::FreeBuffer(large.data, large.len);
}

TEST(MessageBlocks, OverlongNameIsCutAndTerminated) {
  std::string name(100, 'n');
  kq::CLiveMessage m;
  kq::convert_single_message(name.c_str(), "", 0, m);
  EXPECT_EQ(std::string(m.name), std::string(63, 'n'));
  kq::FreeBuffer(m.data, m.len);
}

TEST(LiveQueue, FrontPostsJumpTheQueueMostRecentFirst) {
  kq::post_back_single_live_message("X", "", 0);
  kq::post_front_single_live_message("A", "", 0);
  kq::post_front_single_live_message("B", "", 0);
  std::string order;
  kq::CLiveMessage m;
  while (kq::get_message_queue()->size() > 0) {
    ASSERT_EQ(kq::get_message_queue()->pop_front(m), 0);
    order += m.name;
    kq::FreeBuffer(m.data, m.len);
  }
  EXPECT_EQ(order, "BAX");
}

TEST(LiveQueue, EmptyQueueTimesOutAfterAboutOneSecond) {
  kq::CLiveMessage m;
  auto start = Clock::now();
  EXPECT_EQ(kq::get_message_queue()->pop_front(m), -1);
  long long waited = ms_since(start);
  EXPECT_GE(waited, 950);
  EXPECT_LT(waited, 2000);
}

TEST(LiveQueue, RecordPostedDuringTheWaitIsTakenAtOnce) {
  std::thread producer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kq::post_back_single_live_message("timer", "5|1", 3);
  });
  kq::CLiveMessage m;
  auto start = Clock::now();
  ASSERT_EQ(kq::get_message_queue()->pop_front(m), 0);
  EXPECT_LT(ms_since(start), 900);
  EXPECT_STREQ(m.name, "timer");
  EXPECT_EQ(std::string(m.data, m.len), "5|1");
  kq::FreeBuffer(m.data, m.len);
  producer.join();
}

TEST(LiveQueue, ManyProducersLoseNothing) {
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        int v = t * kEach + i;
        kq::post_back_single_live_message("n", &v, sizeof v);
      }
    });
  std::vector<bool> seen(kThreads * kEach, false);
  for (int got = 0; got < kThreads * kEach; ++got) {
    kq::CLiveMessage m;
    ASSERT_EQ(kq::get_message_queue()->pop_front(m), 0);
    int v;
    std::memcpy(&v, m.data, sizeof v);
    EXPECT_FALSE(seen[v]);
    seen[v] = true;
    kq::FreeBuffer(m.data, m.len);
  }
  for (auto& p : producers) p.join();
}

// Producers are network threads: a post wakes the consumer only when it
// sleeps, never one that is busy or watching the queue.
TEST(LiveQueue, PostsSignalOnlyASleepingConsumer) {
  kq::CLiveMessageQueue q;
  kq::CLiveMessage m;
  for (int i = 0; i < 100; ++i) {
    kq::convert_single_message("n", &i, sizeof i, m);
    q.post_back(m);
  }
  EXPECT_EQ(q.signals(), 0u) << "nobody waited";
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(q.pop_front(m), 0);
    kq::FreeBuffer(m.data, m.len);
  }
  EXPECT_EQ(q.signals(), 0u);

  // A consumer asleep on the empty queue (a wait that cannot end before
  // the test does): the first post wakes it, once.
  std::atomic<int> taken{0};
  std::thread consumer([&] {
    kq::CLiveMessage got;
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(q.pop_front(got, std::chrono::minutes(10)), 0);
      kq::FreeBuffer(got.data, got.len);
      taken.fetch_add(1);
    }
  });
  // Waits for the state, not for time: the consumer spins briefly first.
  auto until = Clock::now() + std::chrono::seconds(30);
  while (q.sleepers() == 0 && Clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(q.sleepers(), 1);
  kq::convert_single_message("a", "", 0, m);
  q.post_back(m);
  while (taken.load() == 0 && Clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(taken.load(), 1);
  EXPECT_EQ(q.signals(), 1u);
  // Asleep again: the front post wakes it as well.
  while (q.sleepers() == 0 && Clock::now() < until) std::this_thread::yield();
  kq::convert_single_message("b", "", 0, m);
  q.post_front(m);
  consumer.join();
  EXPECT_EQ(taken.load(), 2);
  EXPECT_EQ(q.signals(), 2u);
  EXPECT_EQ(q.sleepers(), 0);
}

TEST(ReturnBuffer, GrowsOnDemandAndNeverShrinks) {
  char* first = kq::get_returnbuf(5000);
  std::memset(first, 'r', 5000);
  EXPECT_EQ(kq::returnbuf_capacity(), 5000);

  char* same = kq::get_returnbuf(100);
  EXPECT_EQ(same, first);
  EXPECT_EQ(same[4999], 'r');  // contents kept
  EXPECT_EQ(kq::returnbuf_capacity(), 5000);

  char* bigger = kq::get_returnbuf(6000);
  EXPECT_EQ(kq::returnbuf_capacity(), 6000);
  bigger[5999] = 'z';  // the whole grant is writable

  EXPECT_EQ(kq::get_returnbuf(kq::kMaxReturnBuffer + 1), bigger);
  EXPECT_EQ(kq::returnbuf_capacity(), 6000);

  // Another thread has a buffer of its own: its replies never land in ours.
  char* other = nullptr;
  int64_t other_capacity = 0;
  std::thread([&] {
    other = kq::get_returnbuf(100);
    std::memset(other, 'o', 100);
    other_capacity = kq::returnbuf_capacity();
  }).join();
  EXPECT_NE(other, bigger);
  EXPECT_EQ(other_capacity, 1024);
  EXPECT_EQ(bigger[5999], 'z');
}

TEST(Helpers, MyAtoi64ParsesLikeStrtoll) {
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {{"  -42abc", -42}, {"+9223372036854775807", INT64_MAX}, {"abc", 0}, {"", 0}, {"12 34", 12}};
  for (const auto& c : cases) EXPECT_EQ(kq::MyAtoi64(c.text), c.value) << c.text;
}

}  // namespace
