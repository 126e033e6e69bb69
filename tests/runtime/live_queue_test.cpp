// The live queue, its message blocks and the return buffer: the ownership
// and ordering rules every producer and the run loop rely on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rpc/return_buffer.h"
#include "runtime/live_queue.h"

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Every block holds what was asked for and a NUL after it, whatever its size
// (recycled classes, the largest class's edge, plain heap blocks), and the
// length given back to FreeBuffer no longer matters.
TEST(MessageBlocks, HoldTheAskedSizeAndATerminator) {
  const int sizes[] = {0, 1, 47, 48, 1023, 1024, 1025, 65536 - 81, 65536 - 80, 1 << 20};
  for (int round = 0; round < 2; ++round) {  // the second round gets recycled blocks
    for (int n : sizes) {
      SCOPED_TRACE(n);
      char* p = kq::MallocBuffer(n);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p[n], '\0');
      std::memset(p, 'x', static_cast<size_t>(n) + 1);  // the terminator's byte is part of the block
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
      kq::FreeBuffer(p, round == 0 ? n : 0);
    }
  }
  char* empty = kq::MallocBuffer(-5);  // a negative size is an empty block
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  kq::FreeBuffer(empty, -5);
}

TEST(MessageBlocks, RecordCopiesPayloadAndTerminatesShortText) {
  // Dirty a block so a recycled one cannot terminate the text by luck.
  char* block = kq::MallocBuffer(16);
  std::memset(block, 'x', 17);
  kq::FreeBuffer(block, 16);

  const char text[] = "abc";
  kq::CLiveMessage m;
  kq::convert_single_message("md-connected", text, 3, m);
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

  // A length without data gives zero bytes, not whatever the block held.
  kq::CLiveMessage zeros;
  kq::convert_single_message("x", nullptr, 20, zeros);
  EXPECT_EQ(std::string(zeros.data, 20), std::string(20, '\0'));
  kq::FreeBuffer(zeros.data, zeros.len);

  // A payload above every block class is copied whole.
  std::string big(100000, 'q');
  kq::CLiveMessage large;
  kq::convert_single_message("data.api.Tick", big.data(), 100000, large);
  EXPECT_EQ(std::string(large.data, 100000), big);
  EXPECT_EQ(large.data[100000], '\0');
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

// A record posted while the consumer sleeps on the empty queue wakes it: the
// take comes back with the record as soon as the consumer's thread runs,
// never at the end of its wait. Judged by events, not by how soon: the post
// comes once the consumer is asleep (its state, not a guess at how long its
// watch lasts), and the take waits far longer than any scheduling delay, so
// only a post that woke nobody lets it run to its deadline.
TEST(LiveQueue, RecordPostedDuringTheWaitIsTakenAtOnce) {
  static constexpr std::chrono::seconds kWait(30);
  kq::CLiveMessageQueue* q = kq::get_message_queue();
  bool saw_sleeper = false;
  std::thread producer([q, &saw_sleeper] {
    const auto until = Clock::now() + kWait / 3;
    while (q->sleepers() == 0 && Clock::now() < until) std::this_thread::yield();
    saw_sleeper = q->sleepers() > 0;
    kq::post_back_single_live_message("timer", "5|1", 3);
  });
  kq::CLiveMessage m;
  const auto start = Clock::now();
  const int got = q->pop_front(m, kWait);
  const auto waited = Clock::now() - start;
  producer.join();
  EXPECT_TRUE(saw_sleeper) << "the consumer never slept on the empty queue";
  ASSERT_EQ(got, 0);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(),
            std::chrono::milliseconds(kWait).count())
      << "the take ran to its deadline: the post did not wake the sleeping consumer";
  EXPECT_STREQ(m.name, "timer");
  EXPECT_EQ(std::string(m.data, m.len), "5|1");
  kq::FreeBuffer(m.data, m.len);
}

// Several producers at once while the consumer takes (and sleeps when it
// runs dry): every message arrives exactly once, and each producer's back
// posts in the order it made them.
TEST(LiveQueue, ManyProducersNeitherLoseReorderNorDuplicate) {
  constexpr int kBackThreads = 4, kEach = 20000, kUrgent = 2000;
  kq::CLiveMessageQueue q;
  struct Seq {
    int producer, index;
  };
  std::vector<std::thread> producers;
  for (int t = 0; t <= kBackThreads; ++t)
    producers.emplace_back([t, &q] {
      const bool urgent = t == kBackThreads;
      for (int i = 0; i < (urgent ? kUrgent : kEach); ++i) {
        const Seq v{t, i};
        kq::CLiveMessage m;
        kq::convert_single_message(urgent ? "urgent" : "n", &v, sizeof v, m);
        urgent ? q.post_front(m) : q.post_back(m);
        if (i % 1000 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));  // let it run dry
      }
    });
  std::vector<int> next(kBackThreads, 0);
  std::vector<bool> urgent_seen(kUrgent, false);
  for (int got = 0; got < kBackThreads * kEach + kUrgent; ++got) {
    kq::CLiveMessage m;
    ASSERT_EQ(q.pop_front(m, std::chrono::seconds(30)), 0) << "after " << got;
    ASSERT_EQ(m.len, static_cast<int>(sizeof(Seq)));
    Seq v;
    std::memcpy(&v, m.data, sizeof v);
    kq::FreeBuffer(m.data, m.len);
    if (v.producer == kBackThreads) {
      ASSERT_STREQ(m.name, "urgent");
      ASSERT_FALSE(urgent_seen[v.index]) << "urgent " << v.index << " twice";
      urgent_seen[v.index] = true;
    } else {
      ASSERT_EQ(v.index, next[v.producer]) << "producer " << v.producer;
      ++next[v.producer];
    }
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(q.size(), 0u);
  kq::CLiveMessage extra;
  EXPECT_EQ(q.pop_front(extra, std::chrono::milliseconds(10)), -1) << "nothing more, nothing twice";
}

// Urgent posts go ahead of everything still queued, also of back posts the
// consumer has already moved off the producers' side, and the most recent
// urgent post first.
TEST(LiveQueue, UrgentPostsOvertakeWhatTheConsumerAlreadyHolds) {
  kq::CLiveMessageQueue q;
  auto post = [&q](const char* name, bool front) {
    kq::CLiveMessage m;
    kq::convert_single_message(name, "", 0, m);
    front ? q.post_front(m) : q.post_back(m);
  };
  std::string order;
  auto take = [&q, &order] {
    kq::CLiveMessage m;
    ASSERT_EQ(q.pop_front(m, std::chrono::seconds(5)), 0);
    order += m.name;
    kq::FreeBuffer(m.data, m.len);
  };
  post("a", false);
  post("b", false);
  post("c", false);
  take();  // "a"; "b" and "c" now wait on the consumer's side
  post("U", true);
  post("d", false);
  post("V", true);
  take();
  post("W", true);
  while (q.size() > 0) take();
  EXPECT_EQ(order, "aVWUbcd");
}

// Producers are network threads: a post wakes the consumer only when it
// sleeps, never one that is busy or watching the queue, and one sleep
// costs one wake-up however many posts follow.
TEST(LiveQueue, PostsSignalOnlyASleepingConsumerAndOnlyOnce) {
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
  // the test does) takes one record, then holds off until told.
  std::atomic<int> taken{0};
  std::atomic<bool> go_on{false};
  std::thread consumer([&] {
    kq::CLiveMessage got;
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(q.pop_front(got, std::chrono::minutes(10)), 0);
      kq::FreeBuffer(got.data, got.len);
      taken.fetch_add(1);
      while (!go_on.load()) std::this_thread::yield();
    }
  });
  // Waits for the state, not for time: the consumer spins briefly first.
  auto until = Clock::now() + std::chrono::seconds(30);
  while (q.sleepers() == 0 && Clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(q.sleepers(), 1);
  // A burst from several threads: the first post wakes it, the rest find it
  // woken or busy.
  std::vector<std::thread> burst;
  for (int t = 0; t < 4; ++t)
    burst.emplace_back([&q] {
      for (int i = 0; i < 25; ++i) {
        kq::CLiveMessage b;
        kq::convert_single_message("a", "", 0, b);
        q.post_back(b);
      }
    });
  for (auto& t : burst) t.join();
  while (taken.load() == 0 && Clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(taken.load(), 1);
  EXPECT_EQ(q.signals(), 1u);
  // Drained and asleep again: a front post wakes it as well.
  go_on.store(true);
  consumer.join();
  for (int i = 0; i < 98; ++i) {
    ASSERT_EQ(q.pop_front(m), 0);
    kq::FreeBuffer(m.data, m.len);
  }
  EXPECT_EQ(q.signals(), 1u);
  std::thread sleeper([&] {
    kq::CLiveMessage got;
    ASSERT_EQ(q.pop_front(got, std::chrono::minutes(10)), 0);
    EXPECT_STREQ(got.name, "b");
    kq::FreeBuffer(got.data, got.len);
  });
  while (q.sleepers() == 0 && Clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(q.sleepers(), 1);
  kq::convert_single_message("b", "", 0, m);
  q.post_front(m);
  sleeper.join();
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
