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
//
// "log KIND": before it crashes as "threads 1" does, the child leaves at its
// log's name what its crash line meets there:
//   symlink  a symbolic link to "<log>.target", an empty file of its own;
//   fifo     a named pipe, which an open for writing would wait on;
//   foreign  its log, given to another user (root only);
//   removed  nothing: the log removed;
//   cut      its log, whose last line a file-size limit cut short (the
//            limit lifted again).
// It prints "prepared yes" first, or "prepared no" and exits 0 when it
// cannot.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool prepare_log(const std::string& kind) {
  const std::string log = kq::log_file_path();
  if (log.empty()) return false;
  if (kind == "symlink") {
    const std::string target = log + ".target";
    if (FILE* f = std::fopen(target.c_str(), "w")) std::fclose(f);
    return ::unlink(log.c_str()) == 0 && ::symlink(target.c_str(), log.c_str()) == 0;
  }
  if (kind == "fifo") return ::unlink(log.c_str()) == 0 && ::mkfifo(log.c_str(), 0600) == 0;
  if (kind == "foreign") return ::geteuid() == 0 && ::chown(log.c_str(), 65534, 65534) == 0;
  if (kind == "removed") return ::unlink(log.c_str()) == 0;
  if (kind == "cut") {
    ::signal(SIGXFSZ, SIG_IGN);
    struct stat st;
    struct rlimit lim;
    if (::stat(log.c_str(), &st) != 0 || ::getrlimit(RLIMIT_FSIZE, &lim) != 0) return false;
    const rlim_t room = lim.rlim_cur;
    lim.rlim_cur = static_cast<rlim_t>(st.st_size) + 40;
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return false;
    KQ_LOG_WARN("a line longer than the room left in the file");
    lim.rlim_cur = room;
    return ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("dump %s\nlog %s\n", kq::crash_dump_path(), kq::log_file_path());
  std::fflush(stdout);
  if (argc == 3 && std::strcmp(argv[1], "threads") == 0) {
    crash_in_threads(std::atoi(argv[2]));
  } else if (argc == 3 && std::strcmp(argv[1], "log") == 0) {
    const bool prepared = prepare_log(argv[2]);
    std::printf("prepared %s\n", prepared ? "yes" : "no");
    std::fflush(stdout);
    if (!prepared) return 0;
    crash_in_threads(1);
  } else {
    crash_in_allocator();
  }
  return 0;
}
