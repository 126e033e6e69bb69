// The hand-off queue built alone with its window hooks: producers and the
// consumer are held in the queue's in-between states (a post swapped in but
// not linked, the stub on its way back in) for as long as a preempted thread
// would stay there, and the consumer must never sleep while blocks are
// queued.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/live_queue.h"

namespace {

using Clock = std::chrono::steady_clock;
using kq::QueueWindow;

// What the window hooks do in the current round. The consumer sets it
// before it lets the producers post.
struct Windows {
  kq::HandOffQueue* queue = nullptr;
  // The consumer, about to put the stub behind the newest block, waits
  // there for a post to swap itself in (so the stub lands behind that post).
  std::atomic<bool> hold_consumer{false};
  std::atomic<int> pairs_open{0};  // producers between the two posts of a pair
  std::atomic<bool> consumer_at_stub{false};
  std::atomic<int> posts_unlinked{0};
  std::atomic<int> consumer_met_post{0};  // rounds where the two met
  // A post between its swap and its link stays there this long, or until
  // the consumer sleeps.
  std::atomic<int64_t> hold_post_ns{0};
};
Windows g_windows;

template <class Done>
void spin_until(Done done, std::chrono::nanoseconds at_most) {
  const auto until = Clock::now() + at_most;
  while (!done() && Clock::now() < until) std::this_thread::yield();
}

void hold_in_window(QueueWindow w) {
  Windows& s = g_windows;
  if (w == QueueWindow::kStubBeforeSwap) {
    if (!s.hold_consumer.load() || s.pairs_open.load() == 0) return;
    s.consumer_at_stub.store(true);
    spin_until([&] { return s.posts_unlinked.load() > 0; }, std::chrono::microseconds(300));
    if (s.posts_unlinked.load() > 0) s.consumer_met_post.fetch_add(1);
    s.consumer_at_stub.store(false);
    return;
  }
  s.posts_unlinked.fetch_add(1);
  const int64_t ns = s.hold_post_ns.load();
  if (ns > 0) spin_until([&] { return s.queue->sleepers() > 0; }, std::chrono::nanoseconds(ns));
  s.posts_unlinked.fetch_sub(1);
}

struct Tag {
  int producer, round, seq;  // seq: 0 and 1 the back pair, 2 the front post
};

kq::MessageBlock* tagged(Tag t) {
  kq::MessageBlock* b = kq::new_block(sizeof t);
  std::memcpy(b->payload(), &t, sizeof t);
  return b;
}

// Rounds of: every producer posts two blocks back to back at the queue's
// back (now and then a front post before, between or after them) while the
// consumer takes with a long wait. Each round varies the holds, among them
// the one of the lost wake-up: the consumer takes the first block of a pair
// and, finding it the newest, puts the stub behind it just as the second
// post swaps itself in and before that post links the first to it. The
// consumer must then wait for the link, never sleep: no take may sleep
// through posts that have all returned.
//
// The proof is the queue's own protocol, not a stopwatch on the consumer. A
// post puts its block in (seq_cst exchange) and then looks at sleepers_; a
// consumer counts itself in sleepers_ and then looks at the queue (a block
// held in tail_ for a post's link counts) before it waits, and again after
// each wake-up. So once every post of a round has returned, a consumer
// either saw the blocks and stayed awake or was signalled by a post that saw
// it asleep, and its take comes back as soon as its thread runs: on a loaded
// machine milliseconds later, not seconds. Each take therefore waits
// kTakeWait, and one that lasts its whole wait although the round's posts had
// all returned kTakeWait / 2 before its end slept through them: a lost
// wake-up, whether it comes back empty (the consumer took the queue for
// empty) or with a block (a post woke nobody). A take that ends sooner is
// never judged by how long it took.
TEST(HandOffQueueWindows, ConsumerNeverSleepsWithBlocksQueued) {
  constexpr std::chrono::seconds kTakeWait(20);
  // Rounds go on until the consumer has met a post in the window kMeetings
  // times, and for at least kRoundsAtLeast, the span the rounds always had
  // (a fast machine meets it hundreds to thousands of times in it); on
  // loaded cores the meetings come slower and the rounds simply go on
  // longer. Only hooks that never hold the two threads together reach
  // kGiveUp, and fail.
  constexpr int kMeetings = 20;
  constexpr std::chrono::milliseconds kRoundsAtLeast(500);
  constexpr std::chrono::seconds kGiveUp(40);
  struct Case {
    int producers;
    std::chrono::microseconds watch;  // the consumer's watch before it sleeps
  } cases[] = {
      {1, std::chrono::microseconds(0)},   // the order cache's consumer
      {1, std::chrono::microseconds(50)},  // the live queue's
      {2, std::chrono::microseconds(0)},
  };
  kq::g_queue_window_hook = hold_in_window;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.producers << " producer(s), watch " << c.watch.count() << " us");
    kq::HandOffQueue q;
    g_windows.queue = &q;
    g_windows.consumer_met_post.store(0);
    std::atomic<int> round{-1};
    std::atomic<bool> stop{false};
    std::atomic<bool> wait_for_consumer{false};
    std::atomic<int> front_at{-1};  // -1: none; 0, 1, 2: before, between, after the pair
    std::atomic<int> done{0};
    std::atomic<int64_t> posted_at{0};  // when the round's last post returned (ns since epoch), or 0
    std::vector<std::thread> producers;
    for (int p = 0; p < c.producers; ++p)
      producers.emplace_back([&, p] {
        for (int r = 0;; ++r) {
          while (round.load() < r && !stop.load()) std::this_thread::yield();
          if (stop.load()) return;
          const bool front = p == 0 && front_at.load() >= 0;
          if (front && front_at.load() == 0) q.post_front(tagged({p, r, 2}));
          g_windows.pairs_open.fetch_add(1);
          q.post_back(tagged({p, r, 0}));
          if (front && front_at.load() == 1) q.post_front(tagged({p, r, 2}));
          if (wait_for_consumer.load())
            spin_until([&] { return g_windows.consumer_at_stub.load(); }, std::chrono::microseconds(300));
          q.post_back(tagged({p, r, 1}));
          g_windows.pairs_open.fetch_sub(1);
          if (front && front_at.load() == 2) q.post_front(tagged({p, r, 2}));
          if (done.fetch_add(1) + 1 == c.producers) posted_at.store(Clock::now().time_since_epoch().count());
        }
      });

    std::mt19937 rng(7);
    const auto started = Clock::now();
    auto enough = [&] {
      const auto now = Clock::now();
      return now >= started + kGiveUp ||
             (g_windows.consumer_met_post.load() >= kMeetings && now >= started + kRoundsAtLeast);
    };
    int rounds = 0;
    std::string fault;
    for (int r = 0; !enough() && fault.empty(); ++r, ++rounds) {
      const unsigned plan = rng();
      g_windows.hold_consumer.store(plan % 4 != 0);
      wait_for_consumer.store(plan % 4 != 0);
      g_windows.hold_post_ns.store((plan >> 2) % 4 == 0 ? 0 : int64_t{1000} * ((plan >> 4) % 100));
      front_at.store((plan >> 12) % 4 == 0 ? static_cast<int>((plan >> 14) % 3) : -1);
      const int expected = 2 * c.producers + (front_at.load() >= 0 ? 1 : 0);
      done.store(0);
      posted_at.store(0);
      round.store(r);
      std::vector<int> next_seq(c.producers, 0);
      for (int got = 0; got < expected && fault.empty();) {
        const auto asked = Clock::now();
        kq::MessageBlock* b = q.take(kTakeWait, c.watch);
        const auto returned = Clock::now();
        const int64_t all_posted = posted_at.load();  // read after the take: 0 if a post is still under way
        if (returned - asked >= kTakeWait && all_posted != 0 &&
            all_posted <= (asked + kTakeWait / 2).time_since_epoch().count()) {
          fault = "round " + std::to_string(r) + ": the consumer took " + std::to_string(got) + " of " +
                  std::to_string(expected) + " blocks and slept with " + std::to_string(q.size()) +
                  " queued through its whole wait of " + std::to_string(kTakeWait.count()) +
                  " s, though every post had returned " +
                  std::to_string(((asked + kTakeWait).time_since_epoch().count() - all_posted) / 1000000) +
                  " ms before its end; it came back " + (b ? "with a block" : "empty");
        } else if (returned - asked >= kTakeWait && all_posted == 0) {
          fault = "round " + std::to_string(r) + ": a post had not returned after the consumer's whole wait of " +
                  std::to_string(kTakeWait.count()) + " s";
        }
        if (!b) continue;
        Tag t;
        std::memcpy(&t, b->payload(), sizeof t);
        kq::free_block(b);
        ++got;
        if (t.round != r || (t.seq != 2 && t.seq != next_seq[t.producer]++))
          fault = "round " + std::to_string(r) + ": block " + std::to_string(t.seq) + " of round " +
                  std::to_string(t.round) + " from producer " + std::to_string(t.producer) + " out of order";
      }
      // The round is over once every producer is through its posts.
      while (fault.empty() && done.load() < c.producers) std::this_thread::yield();
    }
    stop.store(true);
    for (auto& t : producers) t.join();
    EXPECT_EQ(fault, "");
    if (fault.empty()) {
      EXPECT_EQ(q.size(), 0u);
      // The test is only as good as the state it reaches: short of it after
      // kGiveUp, the hooks do not hold the two threads together.
      EXPECT_GE(g_windows.consumer_met_post.load(), kMeetings) << "in " << rounds << " rounds";
    }
    std::printf("%d producer(s), watch %lld us: %d rounds, %d with the consumer at the stub as a post swapped in\n",
                c.producers, static_cast<long long>(c.watch.count()), rounds, g_windows.consumer_met_post.load());
    g_windows.queue = nullptr;
  }
  kq::g_queue_window_hook = nullptr;
}

}  // namespace
