/*
 * Replaces opendir and open for the test program: while hide_list or hide_names is on, listing
 * /proc/self/task or opening a comm file under it fails, and every other call goes to the next
 * definition found with dlsym(RTLD_NEXT). The two atomic flags are the only shared state, set by
 * the test and read on each call from any thread.
 */
#include "hidden_threads.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace hiddenthreads {
namespace {

std::atomic<bool> g_list{false};
std::atomic<bool> g_names{false};

const char kTasks[] = "/proc/self/task";

// Needs the /proc/self/task prefix and a "/comm" ending; n > 5 keeps path + n - 5 inside the
// string.
bool is_name_path(const char* path) {
  const size_t n = std::strlen(path);
  return std::strncmp(path, kTasks, sizeof kTasks - 1) == 0 && n > 5 && std::strcmp(path + n - 5, "/comm") == 0;
}

}  // namespace

void hide_list(bool hide) { g_list.store(hide); }
void hide_names(bool hide) { g_names.store(hide); }

}  // namespace hiddenthreads

extern "C" DIR* opendir(const char* name) {
  using Real = DIR* (*)(const char*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "opendir"));
  // Only this exact path is refused, so "/proc/<pid>/task" still opens.
  if (hiddenthreads::g_list.load() && std::strcmp(name, hiddenthreads::kTasks) == 0) {
    errno = ENOENT;
    return nullptr;
  }
  return real(name);
}

extern "C" int open(const char* path, int flags, ...) {
  using Real = int (*)(const char*, int, ...);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  // A mode argument is read only for O_CREAT or O_TMPFILE, the flags that come with one.
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (hiddenthreads::g_names.load() && hiddenthreads::is_name_path(path)) {
    errno = EMFILE;
    return -1;
  }
  return real(path, flags, mode);
}
