#include "rpc/call_arena.h"

#include <cstddef>
#include <memory>
#include <new>

namespace kq {

namespace {

constexpr size_t kFirstBlock = 64 * 1024;
constexpr size_t kLargestBlock = 4 * 1024 * 1024;

struct KeptBlock {
  std::unique_ptr<char[]> memory;
  size_t size = 0;
  bool in_use = false;
};

KeptBlock& kept_block() {
  thread_local KeptBlock block;
  return block;
}

}  // namespace

CallArena::CallArena() {
  KeptBlock& block = kept_block();
  google::protobuf::ArenaOptions options;
  if (!block.in_use) {
    if (!block.memory) {
      block.memory.reset(new char[kFirstBlock]);
      block.size = kFirstBlock;
    }
    options.initial_block = block.memory.get();
    options.initial_block_size = block.size;
    block.in_use = true;
    owns_block_ = true;
  }
  arena_.emplace(options);
}

CallArena::~CallArena() {
  const size_t used = static_cast<size_t>(arena_->SpaceAllocated());
  arena_.reset();
  if (!owns_block_) return;
  KeptBlock& block = kept_block();
  block.in_use = false;
  // A call that outgrew the block had the rest from malloc: the next one
  // gets a block that holds it all.
  if (used > block.size && block.size < kLargestBlock) {
    size_t size = block.size;
    while (size < used && size < kLargestBlock) size *= 2;
    // The old block goes first (the peak is one block); a failed allocation
    // leaves none, and the next call starts again from the first size.
    block.memory.reset();
    block.memory.reset(new (std::nothrow) char[size]);
    block.size = block.memory ? size : 0;
  }
}

}  // namespace kq
