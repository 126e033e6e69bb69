#include "core/c_boundary.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace kq {

void report_entry_exception(const char* function, bool explain, const char* what) noexcept {
  // Writing the log line is a cancellation point: a cancel pending now would
  // start an unwind inside this noexcept function and end the process.
  int cancel_state = PTHREAD_CANCEL_ENABLE;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
  try {
    KQ_LOG_ERROR(function << ": " << what);
  } catch (const std::exception&) {
    // No memory for the line: the code still reaches the caller.
  }
  if (explain) {
    // Whole, so that the store cuts it at a character's end: a text cut
    // here inside one would not be UTF-8 and would be dropped. An
    // exception's text is another party's, of any encoding.
    try {
      set_ext_errormsg_raw(std::string(function) + ": " + what);
    } catch (const std::exception&) {
      set_ext_errormsg(function);
    }
  }
  pthread_setcancelstate(cancel_state, nullptr);
}

int refuse_in_forked_child(const char* function) {
  if (!in_forked_child()) return 0;
  // Logged once in each child: a child that polls in a loop would fill the
  // log, which is its parent's file.
  static std::atomic<pid_t> logged_in{0};
  try {
    const std::string text = std::string(function ? function : "this call") +
                             ": not supported in a forked child: the library's connections, threads and events "
                             "belong to process " +
                             std::to_string(session_owner_pid()) +
                             ", which opened them (a process that needs the library of its own is started "
                             "before they are opened, or is a new program: in Python, the spawn or forkserver "
                             "start method)";
    set_ext_errormsg(text.c_str());
    const pid_t self = ::getpid();
    // The log is the parent's file: the pid tells the children apart.
    if (logged_in.exchange(self) != self) KQ_LOG_WARN("pid " << self << ": " << text);
  } catch (const std::exception&) {
    set_ext_errormsg("not supported in a forked child");
  }
  return ERR_MODE_NOT_SUPPORT;
}

}  // namespace kq
