// A process that loads the library and then crashes inside the allocator
// while it holds its arena lock: a use-after-free write corrupts a free
// chunk's list pointers and the next allocation faults on them. Run with
// tcache disabled (GLIBC_TUNABLES=glibc.malloc.tcache_count=0) so that the
// freed chunk goes to the arena's unsorted list. Prints the dump and log
// paths the library chose before it crashes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/crash_handler.h"
#include "core/logging.h"

int main() {
  std::printf("dump %s\nlog %s\n", kq::crash_dump_path(), kq::log_file_path());
  std::fflush(stdout);
  // A second thread: from now on glibc locks the arena for every
  // allocation (a single-threaded process skips the lock).
  std::thread([] {}).join();

  auto* chunk = static_cast<char*>(std::malloc(0x500));
  void* guard = std::malloc(0x20);  // keeps the chunk from merging with the top
  std::free(chunk);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
  volatile unsigned long* links = reinterpret_cast<unsigned long*>(chunk);
  links[0] = 0x4141414141414141UL;  // fd
  links[1] = 0x4242424242424242UL;  // bk
  void* again = std::malloc(0x500);  // faults with the arena lock held
  std::printf("not reached %p %p\n", guard, again);
  return 0;
}
