// A process that loads the library and then crashes; it prints the dump and
// log paths the library chose before it does.
//
// No argument: it crashes inside the allocator while it holds its arena
// lock: a use-after-free write corrupts a free chunk's list pointers and the
// next allocation faults on them. Run with tcache disabled
// (GLIBC_TUNABLES=glibc.malloc.tcache_count=0) so that the freed chunk goes
// to the arena's unsorted list.
//
// "threads N": N threads meet at a barrier, then all write through a null
// pointer at the same instant.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/crash_handler.h"
#include "core/logging.h"

namespace {

void crash_in_allocator() {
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
}

void crash_in_threads(int count) {
  std::atomic<int> arrived{0};
  // Through a volatile pointer, so that the compiler emits the write (a
  // fault, SIGSEGV) and not a trap of its own for a known null.
  static volatile int* volatile target = nullptr;
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&] {
      arrived.fetch_add(1);
      while (arrived.load() < count) {
      }
      *target = 1;
    });
  }
  for (auto& t : threads) t.join();
  std::printf("not reached\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("dump %s\nlog %s\n", kq::crash_dump_path(), kq::log_file_path());
  std::fflush(stdout);
  if (argc == 3 && std::strcmp(argv[1], "threads") == 0) {
    crash_in_threads(std::atoi(argv[2]));
  } else {
    crash_in_allocator();
  }
  return 0;
}
