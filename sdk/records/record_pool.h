// The library's pool of record memory: the order-queue blocks of Tick
// records, the element arrays of DataArray containers and the blocks of the
// protobuf arenas that replies are parsed on.
//
// Why: a large reply's records are hundreds of megabytes (100,000 ticks with
// queues on ten levels hold 416 MiB of order-queue blocks). Taken fresh from
// the system for every reply, each page is faulted in and zeroed by the
// kernel, which costs more than the conversion itself. Memory given back here
// is kept and handed out again, so a strategy that queries repeatedly reuses
// pages that are already mapped.
//
// Bounds: the pool keeps at most kRecordPoolIdleCap bytes of memory that no
// record uses (given back and not yet taken again); past that the spans idle
// the longest go back to the system first. A span idle for more than
// kRecordPoolIdleMs goes back to the system too, checked once a second by a
// thread the pool starts the first time memory is given back. Memory in use
// is the callers' and is not bounded here.
//
// Every function is thread-safe and never throws.
#pragma once

#include <google/protobuf/arena.h>

#include <cstddef>
#include <cstdint>

namespace kq {

constexpr size_t kRecordPoolIdleCap = size_t{512} << 20;  // 512 MiB
constexpr int64_t kRecordPoolIdleMs = 30000;

// At least `bytes` bytes, aligned to 64, contents unspecified; null when the
// system has no memory for it. Give it back with record_pool_give.
void* record_pool_take(size_t bytes) noexcept;
// The same, zero-filled.
void* record_pool_take_zeroed(size_t bytes) noexcept;
// Returns memory obtained from record_pool_take; null does nothing.
void record_pool_give(void* p) noexcept;

// Options of a protobuf arena whose blocks come from the pool (and go back
// when the arena is destroyed): a large reply parsed on it reuses mapped
// memory instead of allocating its messages one by one. The arena throws
// std::bad_alloc when the pool has no memory.
google::protobuf::ArenaOptions record_pool_arena_options();

}  // namespace kq
