#include "records/record_pool.h"

#include <sys/mman.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "core/c_boundary.h"
#include "core/fork_guard.h"
#include "records/record_pool_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#define KQ_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KQ_POOL_ASAN 1
#endif
#endif

#if defined(KQ_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#define KQ_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KQ_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KQ_POOL_POISON(p, n) ((void)(p), (void)(n))
#define KQ_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace kq {

namespace {

constexpr uint64_t kMagic = 0x6b71706f6f6c7370ULL;  // "kqpoolsp"
// Spans of this size or more are mapped directly, so that returning one
// gives its pages back to the system at once.
constexpr size_t kMapFrom = size_t{128} << 10;
constexpr size_t kSmallLimit = size_t{64} << 10;  // 64-byte steps up to here
constexpr size_t kSmallStep = 64;
constexpr int kSmallClasses = static_cast<int>(kSmallLimit / kSmallStep);  // 1..1024
constexpr int kLargeShiftMin = 16;  // (64 KiB, 128 KiB] is the first large octave
constexpr int kLargeShiftMax = 46;  // spans up to 128 TiB: far beyond any reply
constexpr int kStepsPerOctave = 8;  // large classes waste at most 1/8
constexpr int kClasses = kSmallClasses + 1 + (kLargeShiftMax - kLargeShiftMin + 1) * kStepsPerOctave;

// Sits just before the memory handed out; 64 bytes keep that memory aligned
// to a cache line.
struct alignas(64) Span {
  uint64_t magic;
  size_t capacity;
  int32_t cls;
  bool mapped;
  int64_t idle_since_ms;
  // Idle spans only: the list of their class (most recent first) and the
  // list of all idle spans (most recent first, oldest last).
  Span* class_next;
  Span* class_prev;
  Span* age_next;
  Span* age_prev;
};
static_assert(sizeof(Span) == 64, "the span header keeps records aligned to 64");

// The class of a request and the capacity it stands for; -1 when too large.
int class_of(size_t bytes, size_t& capacity) {
  if (bytes == 0) bytes = 1;
  if (bytes <= kSmallLimit) {
    const size_t steps = (bytes + kSmallStep - 1) / kSmallStep;
    capacity = steps * kSmallStep;
    return static_cast<int>(steps);
  }
  int shift = kLargeShiftMin;  // bytes in (2^shift, 2^(shift+1)]
  while (shift <= kLargeShiftMax && bytes > (size_t{2} << shift)) ++shift;
  if (shift > kLargeShiftMax) return -1;
  const size_t step = size_t{1} << (shift - 3);
  const size_t steps = (bytes + step - 1) / step;  // 9..16
  capacity = steps * step;
  return kSmallClasses + 1 + (shift - kLargeShiftMin) * kStepsPerOctave + static_cast<int>(steps - 9);
}

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class Pool {
 public:
  // A child releases the containers its parent made: it must find the lock
  // free and the lists whole.
  Pool() { hold_across_forks(mu_); }

  void* take(size_t bytes) {
    size_t capacity = 0;
    const int cls = class_of(bytes, capacity);
    if (cls < 0) return nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (Span* s = heads_[cls]) {
        unlink_idle(s);
        ++stats_.reused;
        note_used(s);
        KQ_POOL_UNPOISON(s + 1, s->capacity);
        return s + 1;
      }
    }
    Span* s = fresh_span(capacity);
    if (!s) return nullptr;
    s->cls = cls;
    std::lock_guard<std::mutex> lock(mu_);
    ++stats_.fresh;
    note_used(s);
    return s + 1;
  }

  void give(Span* s) {
    Span* evicted = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stats_.used_bytes -= s->capacity;
      --stats_.used_spans;
      if (s->capacity > idle_cap_) {
        evicted = s;
        s->class_next = nullptr;
        ++stats_.released;
      } else {
        // Under AddressSanitizer a record used after its release is
        // reported, pooled or not.
        KQ_POOL_POISON(s + 1, s->capacity);
        s->idle_since_ms = steady_ms();
        link_idle(s);
        evicted = evict_over(idle_cap_);
      }
    }
    release_list(evicted);
    start_trimmer();
  }

  void trim(int64_t now_ms) {
    Span* evicted = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      while (oldest_ && oldest_->idle_since_ms + idle_ms_ < now_ms) {
        Span* s = oldest_;
        unlink_idle(s);
        s->class_next = evicted;
        evicted = s;
        ++stats_.released;
      }
    }
    release_list(evicted);
  }

  void set_limits(size_t cap, int64_t idle_ms) {
    Span* evicted = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      idle_cap_ = cap ? cap : kRecordPoolIdleCap;
      idle_ms_ = idle_ms ? idle_ms : kRecordPoolIdleMs;
      evicted = evict_over(idle_cap_);
    }
    release_list(evicted);
  }

  RecordPoolStats stats() {
    std::lock_guard<std::mutex> lock(mu_);
    return stats_;
  }

 private:
  static Span* fresh_span(size_t capacity) {
    const size_t total = sizeof(Span) + capacity;
    void* raw = nullptr;
    bool mapped = total >= kMapFrom;
    if (mapped) {
      raw = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (raw == MAP_FAILED) return nullptr;
    } else if (::posix_memalign(&raw, alignof(Span), total) != 0) {
      return nullptr;
    }
    Span* s = static_cast<Span*>(raw);
    s->magic = kMagic;
    s->capacity = capacity;
    s->mapped = mapped;
    return s;
  }

  static void release_list(Span* s) {
    while (s) {
      Span* next = s->class_next;
      s->magic = 0;
      KQ_POOL_UNPOISON(s + 1, s->capacity);
      if (s->mapped)
        ::munmap(s, sizeof(Span) + s->capacity);
      else
        std::free(s);
      s = next;
    }
  }

  void note_used(Span* s) {
    stats_.used_bytes += s->capacity;
    ++stats_.used_spans;
  }

  void link_idle(Span* s) {
    s->class_prev = nullptr;
    s->class_next = heads_[s->cls];
    if (s->class_next) s->class_next->class_prev = s;
    heads_[s->cls] = s;
    s->age_prev = nullptr;
    s->age_next = newest_;
    if (newest_) newest_->age_prev = s;
    newest_ = s;
    if (!oldest_) oldest_ = s;
    stats_.idle_bytes += s->capacity;
    ++stats_.idle_spans;
  }

  void unlink_idle(Span* s) {
    if (s->class_prev)
      s->class_prev->class_next = s->class_next;
    else
      heads_[s->cls] = s->class_next;
    if (s->class_next) s->class_next->class_prev = s->class_prev;
    if (s->age_prev)
      s->age_prev->age_next = s->age_next;
    else
      newest_ = s->age_next;
    if (s->age_next)
      s->age_next->age_prev = s->age_prev;
    else
      oldest_ = s->age_prev;
    stats_.idle_bytes -= s->capacity;
    --stats_.idle_spans;
  }

  // Unlinks the oldest idle spans until at most `cap` bytes stay idle; they
  // are returned chained through class_next, to be released unlocked.
  Span* evict_over(size_t cap) {
    Span* evicted = nullptr;
    while (stats_.idle_bytes > cap && oldest_) {
      Span* s = oldest_;
      unlink_idle(s);
      s->class_next = evicted;
      evicted = s;
      ++stats_.released;
    }
    return evicted;
  }

  void start_trimmer() {
    std::call_once(trimmer_once_, [this] {
      try {
        start_library_thread([this] {
          for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            trim(steady_ms());
          }
        });
      } KQ_CATCH_ALL {
        // No thread: the cap still bounds what stays idle.
      }
    });
  }

  std::mutex mu_;
  Span* heads_[kClasses] = {};
  Span* newest_ = nullptr;
  Span* oldest_ = nullptr;
  size_t idle_cap_ = kRecordPoolIdleCap;
  int64_t idle_ms_ = kRecordPoolIdleMs;
  RecordPoolStats stats_;
  std::once_flag trimmer_once_;
};

// Never destroyed: records may be released by static destructors and by
// threads still running at exit.
Pool& pool() {
  static Pool* p = new Pool();
  return *p;
}
// Made at load, before any thread takes its lock: a fork made while it was
// being registered would not hold it.
[[maybe_unused]] const bool g_pool_made = (pool(), true);

Span* span_of(const void* p) {
  Span* s = static_cast<Span*>(const_cast<void*>(p)) - 1;
  return s->magic == kMagic ? s : nullptr;
}

}  // namespace

void* record_pool_take(size_t bytes) noexcept {
  try {
    return pool().take(bytes);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void* record_pool_take_zeroed(size_t bytes) noexcept {
  void* p = record_pool_take(bytes);
  if (p) std::memset(p, 0, bytes);
  return p;
}

void record_pool_give(void* p) noexcept {
  if (!p) return;
  Span* s = span_of(p);
  if (!s) return;  // not the pool's: leaking beats freeing what we do not own
  try {
    pool().give(s);
  } catch (const std::exception&) {
  }
}

google::protobuf::ArenaOptions record_pool_arena_options() {
  google::protobuf::ArenaOptions options;
  options.start_block_size = size_t{64} << 10;
  options.max_block_size = size_t{8} << 20;
  options.block_alloc = [](size_t bytes) {
    void* p = record_pool_take(bytes);
    if (!p) throw std::bad_alloc();
    return p;
  };
  options.block_dealloc = [](void* p, size_t) { record_pool_give(p); };
  return options;
}

RecordPoolStats record_pool_stats() { return pool().stats(); }

size_t record_pool_capacity(const void* p) {
  const Span* s = p ? span_of(p) : nullptr;
  return s ? s->capacity : 0;
}

int64_t record_pool_now_ms() { return steady_ms(); }

void record_pool_trim(int64_t now_ms) { pool().trim(now_ms); }

void set_record_pool_limits_for_tests(size_t idle_cap, int64_t idle_ms) { pool().set_limits(idle_cap, idle_ms); }

}  // namespace kq
