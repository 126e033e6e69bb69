// An arena for the messages of one call (a request built from the caller's
// records, the reply parsed to be converted back), whose first block is
// memory the calling thread keeps from call to call.
//
// A plain arena takes its blocks from malloc and gives them back when the
// call ends; for a batch of orders that is a few hundred KiB, and glibc
// returned the top of the heap to the system after every call and asked
// for it again at the next (brk and page faults each time, several times
// the cost of building the messages). The kept block grows to the largest
// call the thread has made, up to 4 MiB, and is freed when the thread ends.
#pragma once

#include <google/protobuf/arena.h>

#include <optional>

namespace kq {

class CallArena {
 public:
  CallArena();
  ~CallArena();
  CallArena(const CallArena&) = delete;
  CallArena& operator=(const CallArena&) = delete;

  google::protobuf::Arena* get() { return &*arena_; }

 private:
  bool owns_block_ = false;  // false for an arena made while another holds the block
  std::optional<google::protobuf::Arena> arena_;
};

}  // namespace kq
