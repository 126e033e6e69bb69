#include "core/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/logging.h"
#include "core/uuid.h"

namespace kq {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGTRAP, SIGSYS};
constexpr size_t kNumSignals = sizeof(kSignals) / sizeof(kSignals[0]);

struct sigaction g_previous[kNumSignals];
std::atomic<DumpCallback> g_cb{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_entered{false};
// The thread writing the dump, and whether it has finished (the dump closed
// and its callback returned).
std::atomic<long> g_writer{0};
std::atomic<bool> g_dump_done{false};
// Atomics that took a lock would not be safe in the handler.
static_assert(std::atomic<long>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the crash handler's flags must be lock-free");
char g_dump_path[1024];

// --- async-signal-safe output ---------------------------------------------

void put(int fd, const char* s) {
  size_t n = std::strlen(s);
  while (n > 0) {
    ssize_t w = ::write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

void put_hex(int fd, unsigned long long v) {
  char buf[19] = "0x";
  for (int i = 0; i < 16; ++i) buf[2 + i] = "0123456789abcdef"[(v >> (60 - 4 * i)) & 15];
  buf[18] = '\0';
  put(fd, buf);
}

void put_dec(int fd, long long v) {
  char buf[24];
  int i = 23;
  buf[i] = '\0';
  bool neg = v < 0;
  unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    buf[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u && i > 1);
  if (neg) buf[--i] = '-';
  put(fd, buf + i);
}

void write_registers(int fd, void* uc_void) {
#if defined(__x86_64__)
  static const struct { const char* name; int reg; } regs[] = {
      {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
      {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
      {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
      {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
  auto* uc = static_cast<ucontext_t*>(uc_void);
  put(fd, "registers:\n");
  for (const auto& r : regs) {
    put(fd, "  ");
    put(fd, r.name);
    put(fd, " ");
    put_hex(fd, static_cast<unsigned long long>(uc->uc_mcontext.gregs[r.reg]));
    put(fd, "\n");
  }
#else
  (void)fd;
  (void)uc_void;
#endif
}

void copy_maps(int fd) {
  int in = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(in, buf, sizeof buf)) > 0) {
    if (::write(fd, buf, static_cast<size_t>(n)) != n) break;
  }
  ::close(in);
}

void restore_previous() {
  for (size_t i = 0; i < kNumSignals; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

// Bounds of a later crash's wait: for the dump to be written, then for the
// writing thread's signal to end the process. Both only matter when the
// writer is stuck or its signal is handled by a handler that returns.
constexpr long kDumpWaitMs = 5000;
constexpr long kEndWaitMs = 1000;

// Sleeps up to `ms` in steps of a millisecond, less once `done` is set
// (nanosleep is async-signal-safe; a mutex or a condition variable is not).
void wait_ms(long ms, const std::atomic<bool>* done = nullptr) {
  const struct timespec tick = {0, 1000000};
  for (long i = 0; i < ms && !(done && done->load()); ++i) nanosleep(&tick, nullptr);
}

void on_fatal_signal(int sig, siginfo_t* info, void* uc) {
  const long self = ::syscall(SYS_gettid);
  // One dump only. A crash of another thread meanwhile waits for it, then
  // for the first signal to end the process: restoring the old handlers
  // and re-raising at once would kill the process under the writer, the
  // dump cut after its first lines and the log line never written. A crash
  // inside this handler on the writer's own thread goes straight on.
  if (g_entered.exchange(true)) {
    if (g_writer.load() != self) {
      wait_ms(kDumpWaitMs, &g_dump_done);
      wait_ms(kEndWaitMs);
    }
    restore_previous();
    raise(sig);
    return;
  }
  g_writer.store(self);
  bool written = false;
  int fd = ::open(g_dump_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    put(fd, "kqsdk crash dump\nversion: ");
    put(fd, kCoreVersion);
    put(fd, "\nsignal: ");
    put_dec(fd, sig);
    put(fd, "\ncode: ");
    put_dec(fd, info ? info->si_code : 0);
    put(fd, "\naddress: ");
    put_hex(fd, info ? reinterpret_cast<unsigned long long>(info->si_addr) : 0);
    put(fd, "\npid: ");
    put_dec(fd, ::getpid());
    put(fd, "\n");
    write_registers(fd, uc);
    put(fd, "backtrace:\n");
    void* frames[64];
    int depth = backtrace(frames, 64);
    backtrace_symbols_fd(frames, depth, fd);
    put(fd, "memory map:\n");
    copy_maps(fd);
    ::close(fd);
    written = true;
  }
  DumpCallback cb = g_cb.load();
  if (cb && written) cb(g_dump_path);
  g_dump_done.store(true);
  restore_previous();
  // Re-raise with the previous disposition; for a fault the instruction
  // simply runs again on return and faults under the old handler.
  raise(sig);
}

}  // namespace

void break_pad_init(const char* dir, DumpCallback cb) {
  if (cb) g_cb.store(cb);
  if (g_installed.exchange(true)) return;
  std::string d = dir ? dir : ".";
  if (!d.empty() && d.back() != '/') d += '/';
  snprintf(g_dump_path, sizeof g_dump_path, "%skqsdk.%s.%s.dmp", d.c_str(), nowstring().c_str(),
           sole::uuid4().str().c_str());

  // backtrace() loads libgcc on first use, which is not safe inside a
  // signal handler: do it now.
  void* warm[1];
  backtrace(warm, 1);

  static char* alt_stack = new char[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = 64 * 1024;
  sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_sigaction = on_fatal_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < kNumSignals; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
}

const char* crash_dump_path() { return g_dump_path; }

}  // namespace kq
