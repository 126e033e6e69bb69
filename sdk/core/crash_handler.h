// In-process crash handler: on a fatal signal it writes a text dump (signal,
// fault address, registers, backtrace, memory map) into a directory, calls a
// completion callback with the dump's path, then hands the signal on to the
// handler that was installed before, so the host program still sees it.
#pragma once

namespace kq {

// Called inside the signal handler, after the dump was written. It must be
// async-signal-safe: the crashed thread may hold any lock, the allocator's
// included, so no allocation, no lock, no logging library (write(2) is fine).
using DumpCallback = void (*)(const char* path);

// Installs the handler once per process; `dir` "." when null. A later call
// only replaces the callback.
void break_pad_init(const char* dir, DumpCallback cb);

// The path the next dump will be written to (for tests and the log).
const char* crash_dump_path();

}  // namespace kq
