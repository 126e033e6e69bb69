#include "core/c_boundary.h"

#include <pthread.h>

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

}  // namespace kq
