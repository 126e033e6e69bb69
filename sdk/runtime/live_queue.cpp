#include "runtime/live_queue.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kq {

namespace {

// ---------------------------------------------------------------- blocks

// Under AddressSanitizer every block is its own heap allocation, so a read
// after FreeBuffer is reported instead of landing in a recycled block.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecycle = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kRecycle = false;
#else
constexpr bool kRecycle = true;
#endif
#else
constexpr bool kRecycle = true;
#endif

// Classes of 128 bytes to 64 KiB (header included), doubling; larger blocks
// are plain heap allocations.
constexpr int kClasses = 10;
constexpr size_t kSmallestBlock = 128;
constexpr size_t kLargestBlock = kSmallestBlock << (kClasses - 1);
// Blocks move between a thread's own cache and the shared one in batches of
// this many, so the shared lock is taken once per batch.
constexpr int kBatch = 32;
// Idle blocks kept in the shared cache, all classes together; beyond this,
// blocks go back to the heap (a burst does not hold its memory forever).
constexpr int64_t kSharedIdleCap = int64_t{64} << 20;

size_t class_bytes(int c) { return kSmallestBlock << c; }

// Free blocks are linked through `next` too; only their owner touches them.
MessageBlock* link_of(MessageBlock* b) { return b->next.load(std::memory_order_relaxed); }
void set_link(MessageBlock* b, MessageBlock* n) { b->next.store(n, std::memory_order_relaxed); }

int class_of(size_t bytes) {
  int c = 0;
  for (size_t s = kSmallestBlock; s < bytes; s <<= 1) ++c;
  return c;
}

MessageBlock* heap_block(size_t bytes) {
  void* p = std::malloc(bytes);
  if (!p) throw std::bad_alloc();
  return new (p) MessageBlock;  // trivially destructible: std::free is its end
}

// A batch in the shared cache: its blocks linked through `next`, the next
// batch kept in the first block's name field (free blocks carry no name).
MessageBlock* batch_link(MessageBlock* head) {
  MessageBlock* n;
  std::memcpy(&n, head->name, sizeof n);
  return n;
}
void set_batch_link(MessageBlock* head, MessageBlock* n) { std::memcpy(head->name, &n, sizeof n); }

// Never destroyed: threads may free blocks while the process exits.
struct SharedBlocks {
  struct Class {
    std::mutex lock;
    MessageBlock* batches = nullptr;  // each of kBatch blocks
  };
  Class classes[kClasses];
  std::atomic<int64_t> idle_bytes{0};

  // Takes one batch of class c, or nullptr.
  MessageBlock* take(int c) {
    Class& k = classes[c];
    std::lock_guard<std::mutex> guard(k.lock);
    MessageBlock* b = k.batches;
    if (!b) return nullptr;
    k.batches = batch_link(b);
    idle_bytes.fetch_sub(static_cast<int64_t>(class_bytes(c)) * kBatch, std::memory_order_relaxed);
    return b;
  }
  // Keeps a batch of kBatch blocks of class c, or frees it over the cap.
  void give(int c, MessageBlock* batch) {
    const int64_t bytes = static_cast<int64_t>(class_bytes(c)) * kBatch;
    if (idle_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes > kSharedIdleCap) {
      idle_bytes.fetch_sub(bytes, std::memory_order_relaxed);
      while (batch) {
        MessageBlock* next = link_of(batch);
        std::free(batch);
        batch = next;
      }
      return;
    }
    Class& k = classes[c];
    std::lock_guard<std::mutex> guard(k.lock);
    set_batch_link(batch, k.batches);
    k.batches = batch;
  }
};

SharedBlocks& shared_blocks() {
  static SharedBlocks* s = new SharedBlocks();
  return *s;
}

// Each thread's own cache: up to two batches per class. Plain data (no
// destructor of its own), so it can be used at any point of a thread's
// life; LocalFlush returns it when the thread ends.
struct LocalBlocks {
  MessageBlock* head[kClasses];
  int count[kClasses];
  bool registered;
  bool ended;
};
thread_local LocalBlocks t_blocks;

void give_back_all(LocalBlocks& l) {
  for (int c = 0; c < kClasses; ++c) {
    MessageBlock* b = l.head[c];
    // Whole batches to the shared cache, the rest to the heap.
    while (l.count[c] >= kBatch) {
      MessageBlock* first = b;
      for (int i = 1; i < kBatch; ++i) b = link_of(b);
      MessageBlock* rest = link_of(b);
      set_link(b, nullptr);
      shared_blocks().give(c, first);
      b = rest;
      l.count[c] -= kBatch;
    }
    while (b) {
      MessageBlock* next = link_of(b);
      std::free(b);
      b = next;
    }
    l.head[c] = nullptr;
    l.count[c] = 0;
  }
}

struct LocalFlush {
  ~LocalFlush() {
    give_back_all(t_blocks);
    t_blocks.ended = true;
  }
  // The first use of the object on a thread registers its destructor.
  void arm() { armed = true; }
  bool armed = false;
};
thread_local LocalFlush t_flush;

// This thread's cache, or nullptr once the thread is ending.
LocalBlocks* local_blocks() {
  LocalBlocks& l = t_blocks;
  if (l.ended) return nullptr;
  if (!l.registered) {
    l.registered = true;
    t_flush.arm();
  }
  return &l;
}

MessageBlock* take_block(int c) {
  LocalBlocks* l = local_blocks();
  if (l) {
    if (!l->head[c]) {
      l->head[c] = shared_blocks().take(c);
      if (l->head[c]) l->count[c] = kBatch;
    }
    if (MessageBlock* b = l->head[c]) {
      l->head[c] = link_of(b);
      --l->count[c];
      return b;
    }
  }
  return heap_block(class_bytes(c));
}

void recycle_block(MessageBlock* b) {
  const int c = b->size_class;
  LocalBlocks* l = local_blocks();
  if (!l) {
    std::free(b);
    return;
  }
  set_link(b, l->head[c]);
  l->head[c] = b;
  if (++l->count[c] < 2 * kBatch) return;
  // Keeps the most recently freed batch (warm in this CPU's cache) and hands
  // the older one to the threads that allocate.
  MessageBlock* last_kept = b;
  for (int i = 1; i < kBatch; ++i) last_kept = link_of(last_kept);
  MessageBlock* older = link_of(last_kept);
  set_link(last_kept, nullptr);
  l->count[c] = kBatch;
  shared_blocks().give(c, older);
}

// ---------------------------------------------------------------- queue

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

[[maybe_unused]] CLiveMessageQueue* const g_message_queue = get_message_queue();

#ifdef KQ_QUEUE_WINDOW_HOOKS
inline void in_window(QueueWindow w) {
  if (g_queue_window_hook) g_queue_window_hook(w);
}
#else
inline void in_window(QueueWindow) {}
#endif

}  // namespace

#ifdef KQ_QUEUE_WINDOW_HOOKS
void (*g_queue_window_hook)(QueueWindow) = nullptr;
#endif

MessageBlock* new_block(int n) {
  const size_t len = n > 0 ? static_cast<size_t>(n) : 0;
  const size_t bytes = sizeof(MessageBlock) + len + 1;
  MessageBlock* b;
  if (kRecycle && bytes <= kLargestBlock) {
    const int c = class_of(bytes);
    b = take_block(c);
    b->size_class = static_cast<int16_t>(c);
  } else {
    b = heap_block(bytes);
    b->size_class = kHeapBlock;
  }
  set_link(b, nullptr);
  b->kind = 0;
  b->len = static_cast<int32_t>(len);
  b->name[0] = '\0';
  b->payload()[len] = '\0';
  return b;
}

void free_block(MessageBlock* b) {
  if (!b) return;
  if (b->size_class == kHeapBlock) {
    std::free(b);
  } else {
    recycle_block(b);
  }
}

void set_block_name(MessageBlock* b, const char* name) {
  size_t n = name ? strnlen(name, sizeof b->name - 1) : 0;
  std::memcpy(b->name, name ? name : "", n);
  b->name[n] = '\0';
}

HandOffQueue::HandOffQueue() : head_(&stub_), tail_(&stub_) {
  stub_.next.store(nullptr, std::memory_order_relaxed);
  stub_.size_class = kHeapBlock;
  stub_.kind = 0;
  stub_.len = 0;
  stub_.name[0] = '\0';
}

HandOffQueue::~HandOffQueue() {
  std::lock_guard<std::mutex> guard(take_lock_);
  while (MessageBlock* b = take_ready()) free_block(b);
}

void HandOffQueue::post_back(MessageBlock* b) {
  // Counted first, so size() never counts a block taken but not posted.
  posted_.fetch_add(1, std::memory_order_relaxed);
  b->next.store(nullptr, std::memory_order_relaxed);
  MessageBlock* prev = head_.exchange(b, std::memory_order_seq_cst);
  in_window(QueueWindow::kPostBeforeLink);
  // Until this store the consumer sees the list end at `prev` and waits for
  // the link (a few instructions, unless this thread is preempted here).
  prev->next.store(b, std::memory_order_release);
  wake_if_asleep();
}

void HandOffQueue::post_front(MessageBlock* b) {
  posted_.fetch_add(1, std::memory_order_relaxed);
  MessageBlock* top = front_.load(std::memory_order_relaxed);
  do {
    b->next.store(top, std::memory_order_relaxed);
  } while (!front_.compare_exchange_weak(top, b, std::memory_order_seq_cst, std::memory_order_relaxed));
  wake_if_asleep();
}

void HandOffQueue::wake_if_asleep() {
  // After the block is in: a consumer that counted itself asleep before
  // this load either saw the block or is woken here.
  if (sleepers_.load(std::memory_order_seq_cst) > 0) wake();
}

void HandOffQueue::wake() {
  bool notify = false;
  {
    std::lock_guard<std::mutex> guard(sleep_lock_);
    if (wakes_pending_ < sleepers_.load(std::memory_order_relaxed)) {
      ++wakes_pending_;
      notify = true;
    }
  }
  if (notify) {
    signals_.fetch_add(1, std::memory_order_relaxed);
    wake_cv_.notify_one();
  }
}

// The oldest back block, or nullptr when there is none or a post has not
// linked it to its successor yet. In the second case tail_ keeps the block
// (looks_empty() then says the queue is not empty), even where head_ is the
// stub: the stub went in behind a post that swapped itself in after the
// block but has not linked the block to itself yet.
MessageBlock* HandOffQueue::take_back() {
  MessageBlock* tail = tail_.load(std::memory_order_relaxed);
  MessageBlock* next = tail->next.load(std::memory_order_acquire);
  if (tail == &stub_) {
    if (!next) return nullptr;
    tail = next;
    tail_.store(tail, std::memory_order_relaxed);
    next = next->next.load(std::memory_order_acquire);
  }
  if (!next) {
    // `tail` is the newest block: the stub goes in behind it, so that
    // taking it leaves the list non-empty for the producers.
    if (tail != head_.load(std::memory_order_acquire)) return nullptr;
    in_window(QueueWindow::kStubBeforeSwap);
    stub_.next.store(nullptr, std::memory_order_relaxed);
    MessageBlock* prev = head_.exchange(&stub_, std::memory_order_acq_rel);
    prev->next.store(&stub_, std::memory_order_release);
    next = tail->next.load(std::memory_order_acquire);
    if (!next) return nullptr;
  }
  tail_.store(next, std::memory_order_relaxed);
  if (next != &stub_) {
    // The next block's header and first payload bytes, on their way into
    // this core's cache while the caller handles this one.
    __builtin_prefetch(next);
    __builtin_prefetch(reinterpret_cast<char*>(next) + 64);
    __builtin_prefetch(reinterpret_cast<char*>(next) + 128);
    __builtin_prefetch(reinterpret_cast<char*>(next) + 192);
  }
  return tail;
}

MessageBlock* HandOffQueue::take_ready() {
  // Front posts since the last look go ahead of the front posts already
  // taken off the stack (newest first on both).
  if (front_.load(std::memory_order_relaxed)) {
    MessageBlock* got = front_.exchange(nullptr, std::memory_order_acquire);
    if (got) {
      MessageBlock* last = got;
      while (MessageBlock* n = last->next.load(std::memory_order_relaxed)) last = n;
      last->next.store(mine_front_, std::memory_order_relaxed);
      mine_front_ = got;
      holds_front_.store(true, std::memory_order_relaxed);
    }
  }
  MessageBlock* b = mine_front_;
  if (b) {
    mine_front_ = b->next.load(std::memory_order_relaxed);
    if (!mine_front_) holds_front_.store(false, std::memory_order_relaxed);
  } else {
    b = take_back();
    if (!b) return nullptr;
  }
  b->next.store(nullptr, std::memory_order_relaxed);
  // Written only here, under take_lock_: no read-modify-write needed.
  taken_.store(taken_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  return b;
}

// Nothing to take and no post under way. Read by a consumer that has
// counted itself asleep: the seq_cst loads pair with the posts' exchanges.
// head_ alone does not tell: with the stub there, a block may still wait in
// tail_ for a post's link (see take_back), and that post may have spent its
// wake-up already; the consumer must wait for the link, not sleep. tail_ is
// read relaxed: it was written by this consumer, or by another one that took
// meanwhile and then sees its own write and stays awake for the block.
bool HandOffQueue::looks_empty() const {
  return head_.load(std::memory_order_seq_cst) == &stub_ && tail_.load(std::memory_order_relaxed) == &stub_ &&
         front_.load(std::memory_order_seq_cst) == nullptr && !holds_front_.load(std::memory_order_relaxed);
}

// Watches the empty queue for up to the current budget; true when a block
// arrived meanwhile. The budget follows the gaps between messages: it grows
// (doubling, up to `max_spin`) when a message came within it and shrinks by
// an eighth when none did, so it settles near the length that covers most
// gaps. Bursts are then taken without a sleep, and without the wake-up
// system call a sleeping consumer costs the receive thread; paced messages,
// whose gaps no watch covers, let it shrink to half a microsecond.
bool HandOffQueue::spin_for(std::chrono::steady_clock::time_point now, std::chrono::nanoseconds max_spin) {
  using Clock = std::chrono::steady_clock;
  const int64_t budget = std::min<int64_t>(spin_budget_ns_.load(std::memory_order_relaxed), max_spin.count());
  const auto until = now + std::chrono::nanoseconds(budget);
  const auto pauses_until = now + std::chrono::nanoseconds(std::min<int64_t>(budget, kPauseSpinNs));
  bool arrived = false;
  // Pauses first: the next message of a burst mostly comes within a couple
  // of microseconds, sooner than a system call returns.
  for (unsigned i = 1; !arrived; ++i) {
    cpu_relax();
    arrived = !looks_empty();
    if (i % 16 == 0 && Clock::now() >= pauses_until) break;
  }
  // Then yields: on a busy machine the core goes to whoever needs it (the
  // receive thread, the broker) while this thread stays awake, so a post
  // still finds nobody to wake.
  while (!arrived && Clock::now() < until) {
    std::this_thread::yield();
    arrived = !looks_empty();
  }
  const int64_t next = arrived ? std::min<int64_t>(max_spin.count(), 2 * budget + kMinSpinNs)
                               : std::max<int64_t>(kMinSpinNs, budget - budget / 8);
  spin_budget_ns_.store(next, std::memory_order_relaxed);
  return arrived;
}

MessageBlock* HandOffQueue::take(std::chrono::nanoseconds wait, std::chrono::nanoseconds max_spin) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline{};
  bool spun = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(take_lock_);
      if (MessageBlock* b = take_ready()) return b;
    }
    const auto now = Clock::now();
    if (deadline == Clock::time_point{}) deadline = now + wait;
    if (!looks_empty()) {
      // A post is linking its block (the one in tail_ may be waiting for
      // that link), or another consumer holds blocks: a moment, then look
      // again, within the caller's wait.
      if (now >= deadline) return nullptr;
      std::this_thread::yield();
      continue;
    }
    if (!spun && max_spin.count() > 0) {
      spun = true;
      if (spin_for(now, max_spin)) continue;
    }
    bool timed_out = false;
    {
      std::unique_lock<std::mutex> lock(sleep_lock_);
      // Counted out however the wait ends: a thread cancelled in it unwinds
      // from here with the lock held.
      struct Sleeping {
        HandOffQueue& q;
        explicit Sleeping(HandOffQueue& queue) : q(queue) { q.sleepers_.fetch_add(1, std::memory_order_seq_cst); }
        ~Sleeping() {
          const int left = q.sleepers_.fetch_sub(1, std::memory_order_seq_cst) - 1;
          // A wake-up sent as the wait timed out reached nobody: it must
          // not stand in for the next sleeper's.
          if (q.wakes_pending_ > left) q.wakes_pending_ = left;
        }
      } sleeping(*this);
      while (looks_empty()) {
        if (wake_cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
          timed_out = true;
          break;
        }
        if (wakes_pending_ > 0) --wakes_pending_;  // this wake-up's, or a spare one
      }
    }
    if (timed_out && looks_empty()) return nullptr;
    spun = false;
  }
}

size_t HandOffQueue::size() const {
  const uint64_t taken = taken_.load(std::memory_order_acquire);
  return static_cast<size_t>(posted_.load(std::memory_order_acquire) - taken);
}

// The record's name and length travel in its block's header.
MessageBlock* CLiveMessageQueue::block_of(const CLiveMessage& m) {
  MessageBlock* b = m.data ? MessageBlock::of(m.data) : new_block(0);
  set_block_name(b, m.name);
  if (m.data) b->len = m.len;
  return b;
}

int CLiveMessageQueue::post_back(const CLiveMessage& m) {
  post_block(block_of(m), false);
  return 0;
}

int CLiveMessageQueue::post_front(const CLiveMessage& m) {
  post_block(block_of(m), true);
  return 0;
}

int CLiveMessageQueue::pop_front(CLiveMessage& out) { return pop_front(out, std::chrono::seconds(1)); }

int CLiveMessageQueue::pop_front(CLiveMessage& out, std::chrono::milliseconds wait) {
  MessageBlock* b = queue_.take(wait, std::chrono::microseconds(kPollSpinMicros));
  if (!b) return -1;
  std::memcpy(out.name, b->name, sizeof out.name);
  out.data = b->payload();
  out.len = b->len;
  return 0;
}

CLiveMessageQueue* get_message_queue() {
  // Process-wide and never destroyed: detached threads may still post or
  // free blocks while static destructors run at exit.
  static CLiveMessageQueue* q = new CLiveMessageQueue();
  return q;
}

char* MallocBuffer(int n) { return new_block(n)->payload(); }

void FreeBuffer(void* p, int) {
  if (p) free_block(MessageBlock::of(p));
}

namespace {

// The payload copied into a new block; a length without data gives that
// many zero bytes.
MessageBlock* filled_block(const char* name, const void* data, int len) {
  if (len < 0) len = 0;
  MessageBlock* b = new_block(len);
  if (len > 0) {
    if (data)
      std::memcpy(b->payload(), data, static_cast<size_t>(len));
    else
      std::memset(b->payload(), 0, static_cast<size_t>(len));
  }
  set_block_name(b, name);
  return b;
}

}  // namespace

void convert_single_message(const char* name, const void* data, int len, CLiveMessage& out) {
  MessageBlock* b = filled_block(name, data, len);
  std::memcpy(out.name, b->name, sizeof out.name);
  out.len = b->len;
  out.data = b->payload();
}

int post_back_single_live_message(const char* name, const void* data, int len) {
  get_message_queue()->post_block(filled_block(name, data, len), false);
  return 0;
}

int post_front_single_live_message(const char* name, const void* data, int len) {
  get_message_queue()->post_block(filled_block(name, data, len), true);
  return 0;
}

void MySleep(unsigned long ms) { std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000ULL)); }

int64_t MyAtoi64(const char* text) { return text ? std::strtoll(text, nullptr, 10) : 0; }

}  // namespace kq
