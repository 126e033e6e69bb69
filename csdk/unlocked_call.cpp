#include "unlocked_call.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>
#include <new>
#include <system_error>
#include <thread>

#include "kqcsdk.h"

namespace cbridge {

namespace {

thread_local DeliveringCall* t_delivering = nullptr;

// True unless SIGINT has a Python handler of the program's own: only the
// default one turns Ctrl-C into KeyboardInterrupt, which ends the run. Any
// other handler runs when this thread next runs Python code (a delivery or
// the call's return), as it did before. Called off the Python threads.
bool sigint_means_keyboard_interrupt() {
  const PyGILState_STATE gil = PyGILState_Ensure();
  bool is_default = true;
  PyObject* module = PyImport_ImportModule("_signal");
  PyObject* handler = module ? PyObject_CallMethod(module, "getsignal", "i", SIGINT) : nullptr;
  PyObject* default_handler = module ? PyObject_GetAttrString(module, "default_int_handler") : nullptr;
  if (handler && default_handler) is_default = handler == default_handler;
  Py_XDECREF(default_handler);
  Py_XDECREF(handler);
  Py_XDECREF(module);
  PyErr_Clear();  // in doubt, Ctrl-C keeps its usual meaning
  PyGILState_Release(gil);
  return is_default;
}

// signal.set_wakeup_fd(fd): the previous descriptor, or -2 with nothing
// changed (the C form of it is not exported by the interpreter).
int set_wakeup_fd(int fd) {
  PyObject* module = PyImport_ImportModule("_signal");
  PyObject* previous = module ? PyObject_CallMethod(module, "set_wakeup_fd", "i", fd) : nullptr;
  Py_XDECREF(module);
  const long v = previous ? PyLong_AsLong(previous) : -2;
  Py_XDECREF(previous);
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return -2;
  }
  return static_cast<int>(v);
}

}  // namespace

DeliveringCall* current_delivering_call() { return t_delivering; }

// Ctrl-C during a run on the main thread. The interpreter's C-level signal
// handler only notes a signal for the main thread to handle between two
// bytecodes, and that thread is waiting inside the library. So for the run
// the interpreter's wakeup descriptor is a pipe that this watcher reads: on
// SIGINT it stops the run (kqi_stop), the run returns, and the main thread
// handles the signal as usual (KeyboardInterrupt). Bytes go on to the
// descriptor a program (asyncio) had set, which is restored afterwards.
struct UnlockedCall::Watch {
  int signals_read = -1;
  int signals_write = -1;
  int quit = -1;
  int previous_wakeup = -1;
  std::atomic<bool> interrupted{false};
  std::thread thread;

  bool open() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    signals_read = fds[0];
    signals_write = fds[1];
    quit = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return quit >= 0;
  }

  bool start() {
    try {
      thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  void stop() {
    const uint64_t one = 1;
    ssize_t written = write(quit, &one, sizeof one);
    (void)written;  // an eventfd below its maximum takes it
    thread.join();
  }

  void close_all() {
    for (int fd : {signals_read, signals_write, quit})
      if (fd >= 0) ::close(fd);
  }

  // Reads the signal numbers noted so far and passes them on; true when
  // SIGINT was among them.
  bool pass_on_signals() {
    bool sigint = false;
    unsigned char bytes[64];
    ssize_t n;
    while ((n = read(signals_read, bytes, sizeof bytes)) > 0) {
      if (previous_wakeup >= 0) {
        ssize_t passed = write(previous_wakeup, bytes, static_cast<size_t>(n));
        (void)passed;  // a full or closed descriptor is its owner's matter
      }
      for (ssize_t i = 0; i < n; ++i)
        if (bytes[i] == SIGINT) sigint = true;
    }
    return sigint;
  }

  void run() {
    pollfd fds[2] = {{signals_read, POLLIN, 0}, {quit, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (pass_on_signals() && !interrupted.load() && sigint_means_keyboard_interrupt()) {
        interrupted.store(true);
        kqi_stop();
      }
    }
  }
};

bool UnlockedCall::begin() {
  if (kind_ == Blocking::Runs && _PyOS_IsMainThread()) {
    // A Ctrl-C already noted ends the call before it starts.
    if (PyErr_CheckSignals() < 0) return false;
    // Without descriptors or a thread the run still works; only Ctrl-C
    // then waits for the next event, as it did before.
    auto* w = new (std::nothrow) Watch;
    if (w && w->open() && w->start()) {
      w->previous_wakeup = set_wakeup_fd(w->signals_write);
      if (w->previous_wakeup != -2) {
        watch_ = w;
      } else {
        w->stop();
      }
    }
    if (w && !watch_) {
      w->close_all();
      delete w;
    }
  }
  if (kind_ == Blocking::Delivers || kind_ == Blocking::Runs) {
    delivering_.ends_run = kind_ == Blocking::Runs;
    outer_ = t_delivering;
    t_delivering = &delivering_;
  }
  return true;
}

void UnlockedCall::release() { saved_ = PyEval_SaveThread(); }

void UnlockedCall::reacquire() {
  // The watcher may be waiting for the lock: it ends before we take it.
  if (watch_) watch_->stop();
  PyEval_RestoreThread(saved_);
}

bool UnlockedCall::end() {
  bool interrupted = false;
  if (watch_) {
    // A descriptor that the handler set meanwhile stays.
    const int current = set_wakeup_fd(watch_->previous_wakeup);
    if (current != watch_->signals_write && current != -2) set_wakeup_fd(current);
    watch_->pass_on_signals();  // those noted after the watcher ended
    interrupted = watch_->interrupted.load();
    watch_->close_all();
    delete watch_;
    watch_ = nullptr;
  }
  if (kind_ == Blocking::Delivers || kind_ == Blocking::Runs) t_delivering = outer_;
  if (delivering_.exit) {
    // sys.exit() in the handler: raised here, where Python can unwind as
    // usual (finally blocks, atexit) instead of ending inside the library.
    PyObject* exit = delivering_.exit;
    delivering_.exit = nullptr;
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exit)), exit);
    Py_DECREF(exit);
    return false;
  }
  if (interrupted) {
    // The handler's own KeyboardInterrupt, when the signal was handled
    // inside a delivery, was reported there; the run still ends with one.
    if (PyErr_CheckSignals() < 0) return false;
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    return false;
  }
  return true;
}

}  // namespace cbridge
