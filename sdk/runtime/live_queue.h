// The carrier of events between the threads that produce them (network,
// library and timer threads) and the one thread that consumes them: the
// strategy's thread for the live queue, the order cache's own thread for
// order updates. Both use the same message blocks and the same hand-off
// queue, so the rules below hold for every consumer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "core/fork_guard.h"

namespace kq {

// A message block: this header, then the payload, then one NUL byte, in one
// allocation sized to the payload. Blocks are recycled by size class, so a
// steady stream of messages touches memory that is already mapped.
struct MessageBlock {
  std::atomic<MessageBlock*> next;  // the queue's link while queued
  int16_t size_class;               // recycling class, or kHeapBlock
  int16_t kind;                     // free for the consumer's use (the order cache's item kind)
  int32_t len;                      // payload length
  char name[64];                    // event name, terminated

  char* payload() { return reinterpret_cast<char*>(this + 1); }
  static MessageBlock* of(void* payload) { return reinterpret_cast<MessageBlock*>(payload) - 1; }
};
static_assert(sizeof(MessageBlock) % 16 == 0, "payloads keep the alignment of the allocation");
static_assert(std::is_trivially_destructible<MessageBlock>::value, "blocks are released with std::free");

constexpr int16_t kHeapBlock = -1;

// The hand-off's narrowest windows. A build of the queue alone for its
// tests (tests/runtime, KQ_QUEUE_WINDOW_HOOKS) calls g_queue_window_hook in
// each, so that a test can hold a producer or the consumer there as long as
// a preempted thread would stay; the library has no such call.
enum class QueueWindow {
  kPostBeforeLink,  // a back post has swapped itself in as the newest block, its predecessor not linked yet
  kStubBeforeSwap,  // the consumer found its oldest block to be the newest and is about to put the stub behind it
};
#ifdef KQ_QUEUE_WINDOW_HOOKS
extern void (*g_queue_window_hook)(QueueWindow);
#endif

// A block whose payload holds `n` bytes and a NUL after them (written here;
// nothing else is cleared). Throws std::bad_alloc. Any thread.
MessageBlock* new_block(int n);
void free_block(MessageBlock* b);
// Copies a name into the block, cut to 63 bytes and terminated.
void set_block_name(MessageBlock* b, const char* name);

// Unbounded, nothing lost, order kept: blocks posted at the back are taken
// in the order of their posts; blocks posted at the front are taken before
// every block still queued, the most recent front post first.
//
// Any thread may post; a post is one atomic exchange and never blocks,
// except to wake a consumer that sleeps on the empty queue, and then only
// the first post after it fell asleep does (one wake-up per sleep). The
// consumer follows the blocks' own links (no node allocation, no copy) and
// fetches the next block into its cache while the current one is handled.
// Consumers are expected one at a time; a second one waits for the first to
// finish its take, never for its sleep.
class HandOffQueue {
 public:
  HandOffQueue();
  // Frees the blocks still queued.
  ~HandOffQueue();
  HandOffQueue(const HandOffQueue&) = delete;
  HandOffQueue& operator=(const HandOffQueue&) = delete;

  void post_back(MessageBlock* b);
  void post_front(MessageBlock* b);

  // The next block, or nullptr when none arrived within `wait`. When the
  // queue is empty the consumer first watches it (pauses, then yields) for
  // as long as recent gaps between messages suggest, at most `max_spin`,
  // then sleeps until a post wakes it.
  MessageBlock* take(std::chrono::nanoseconds wait, std::chrono::nanoseconds max_spin);

  // Blocks queued and not yet taken (a post counts from its start).
  size_t size() const;
  // Consumers asleep in take right now, and how many posts have woken one
  // so far (tests, benchmarks).
  int sleepers() const { return sleepers_.load(); }
  uint64_t signals() const { return signals_.load(std::memory_order_relaxed); }

 private:
  bool spin_for(std::chrono::steady_clock::time_point now, std::chrono::nanoseconds max_spin);
  void wake_if_asleep();
  void wake();
  MessageBlock* take_ready();
  MessageBlock* take_back();
  bool looks_empty() const;

  // Producers' side: the back posts as a linked list whose newest block is
  // head_ (each post links the previous newest to its block), and the count
  // of posts, together on one cache line.
  alignas(64) std::atomic<MessageBlock*> head_;
  std::atomic<uint64_t> posted_{0};
  // Front posts, rare: a stack, newest on top, on a line of its own so the
  // consumer's look at it costs nothing while producers post at the back.
  alignas(64) std::atomic<MessageBlock*> front_{nullptr};

  // Consumer's side, written under take_lock_: the oldest back block not
  // yet taken (or the stub, when the consumer has caught up), and the front
  // posts already off their stack, in taking order. tail_ is read outside
  // the lock as well: a block there is queued even while take_back cannot
  // hand it out yet.
  alignas(64) std::mutex take_lock_;
  std::atomic<MessageBlock*> tail_;
  MessageBlock* mine_front_ = nullptr;
  std::atomic<bool> holds_front_{false};
  std::atomic<uint64_t> taken_{0};
  static constexpr int64_t kMinSpinNs = 500;
  static constexpr int64_t kPauseSpinNs = 2000;
  std::atomic<int64_t> spin_budget_ns_{kMinSpinNs};
  // Stands in the list when it is otherwise empty, so producers never see
  // an empty list and never touch the consumer's end.
  MessageBlock stub_;

  // Sleeping: a consumer counts itself in sleepers_ under sleep_lock_ before
  // it looks at the queue a last time; a post looks at sleepers_ after its
  // block is in. One of the two sees the other.
  alignas(64) std::mutex sleep_lock_;
  std::condition_variable wake_cv_;
  std::atomic<int> sleepers_{0};
  int wakes_pending_ = 0;  // under sleep_lock_
  std::atomic<uint64_t> signals_{0};
};

// One event: a name ("data.api.Tick", "init", ...), a payload and its
// length. The record owns the payload until the consumer frees it with
// FreeBuffer(data, len).
struct CLiveMessage {
  char name[64];
  char* data;
  int32_t len;
};

// The live event queue over a HandOffQueue: records in, records out.
class CLiveMessageQueue {
 public:
  // The longest watch of an empty queue before the consumer sleeps. The
  // watch adapts below it: it stays long while messages come in bursts (a
  // receive thread hands over a network read's messages microseconds apart;
  // catching them spares the receive thread a wake-up system call each) and
  // shrinks to half a microsecond while they come further apart than it, so
  // waiting between paced events costs next to no CPU.
  static constexpr int kPollSpinMicros = 50;

  // `m.data` must come from MallocBuffer (or be null); the record's name and
  // length are what the consumer gets. Always 0.
  int post_back(const CLiveMessage& m);
  int post_front(const CLiveMessage& m);
  // 0 with a record, or -1 when none arrived within one second (`wait`).
  int pop_front(CLiveMessage& out);
  int pop_front(CLiveMessage& out, std::chrono::milliseconds wait);
  size_t size() const { return queue_.size(); }

  int sleepers() const { return queue_.sleepers(); }
  uint64_t signals() const { return queue_.signals(); }

  // A block that already carries its name, length and payload.
  void post_block(MessageBlock* b, bool front) {
    own_session();  // a queued event is the session's, never a forked child's
    front ? queue_.post_front(b) : queue_.post_back(b);
  }

 private:
  static MessageBlock* block_of(const CLiveMessage& m);
  HandOffQueue queue_;
};

CLiveMessageQueue* get_message_queue();

// A payload block of at least n bytes (n < 0 counts as 0), followed by a
// NUL, so a text payload is always terminated; FreeBuffer releases it (the
// length is no longer needed to tell how, but callers pass it as before).
char* MallocBuffer(int n);
void FreeBuffer(void* p, int n);

// Copies the payload into a new block; the caller keeps what it passed.
void convert_single_message(const char* name, const void* data, int len, CLiveMessage& out);
int post_back_single_live_message(const char* name, const void* data, int len);
// For urgent events ("stop", "schedule"): taken before everything queued.
int post_front_single_live_message(const char* name, const void* data, int len);

void MySleep(unsigned long ms);
int64_t MyAtoi64(const char* text);

}  // namespace kq
