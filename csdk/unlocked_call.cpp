#include "unlocked_call.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "kqcsdk.h"

namespace cbridge {

namespace {

thread_local DeliveringCall* t_delivering = nullptr;
// True during a watched call: a call that a handler makes inside a watched
// run is ended by the run's watch.
thread_local bool t_watching = false;

// True unless SIGINT has a Python handler of the program's own: only the
// default one turns Ctrl-C into KeyboardInterrupt, which ends the call. Any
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

namespace {
// Never destroyed: daemon threads may hold it at exit.
std::atomic<std::timed_mutex*> g_text_mutex{new std::timed_mutex};
std::timed_mutex& text_mutex() { return *g_text_mutex.load(); }

// A forked child gets a mutex of its own: a getter on another thread of the
// parent may have held the parent's at the fork, and would never let it go
// here. The texts are whole: their writers hold the interpreter lock, which
// the forking thread held.
void renew_text_mutex_in_child() { g_text_mutex.store(new std::timed_mutex); }
[[maybe_unused]] const int g_text_mutex_renewed = pthread_atfork(nullptr, nullptr, &renew_text_mutex_in_child);
// How long the main thread waits for the texts between two looks at its
// signals (a setter) or at the watch (a getter): Ctrl-C ends the wait as
// promptly as it ends a sleep.
constexpr std::chrono::milliseconds kSignalLook{50};
}  // namespace

TextGuard::TextGuard(const UnlockedCall& call) {
  if (!call.ends_on_ctrl_c()) {
    text_mutex().lock();
  } else {
    while (!text_mutex().try_lock_for(kSignalLook))
      if (call.interrupted()) return;
    // The stop itself may have freed it: the watcher notes the interruption
    // before it stops, so it shows by now.
    if (call.interrupted()) {
      text_mutex().unlock();
      return;
    }
  }
  held_ = true;
}

// The mutex is only ever taken with the lock held by try_lock: taking the
// lock back while holding the mutex could end this thread there (Python
// ends its threads that take the lock back during exit), and the mutex with
// it, for good. Only the main thread handles signals, so only it looks.
TextGuard::TextGuard(LockHeld) {
  const bool main_thread = _PyOS_IsMainThread();
  while (!text_mutex().try_lock()) {
    if (PyErr_CheckSignals() < 0) return;
    Py_BEGIN_ALLOW_THREADS
    if (main_thread) {
      if (text_mutex().try_lock_for(kSignalLook)) text_mutex().unlock();
    } else {
      std::lock_guard<std::timed_mutex> until_free(text_mutex());
    }
    Py_END_ALLOW_THREADS
  }
  held_ = true;
}

TextGuard::~TextGuard() {
  if (held_) text_mutex().unlock();
}

// Ctrl-C during a call on the main thread. The interpreter's C-level signal
// handler only notes a signal for the main thread to handle between two
// bytecodes, and that thread is waiting inside the library. So during the
// call the interpreter's wakeup descriptor is a pipe that a watcher thread
// reads: on SIGINT it stops the library (kqi_stop), the call returns, and
// the main thread handles the signal as usual (KeyboardInterrupt). Bytes go
// on to the descriptor a program (asyncio) had set, which is restored
// afterwards.
//
// kqi_stop is the one way the C API offers to end a call in flight, and it
// is process-wide: it also ends the run, the timers, the smart re-orders
// and the calls other threads are in (README, "The Python module cbridge").
//
// One watcher serves the process, started by the first call it watches: a
// thread per call cost more than a local remote call. Only the main thread
// arms it (only that thread handles signals), one call at a time.
class SigintWatcher {
 public:
  // The process's watcher, started if need be; null when it cannot run (no
  // descriptors or thread: Ctrl-C then waits for the call's end, or the
  // run's next event, as it did before). Main thread, lock held.
  static SigintWatcher* get() {
    if (!instance_) {
      static const bool registered = pthread_atfork(nullptr, nullptr, &forget_in_child) == 0;
      if (!registered) return nullptr;
      auto* w = new (std::nothrow) SigintWatcher;
      if (w && w->open() && w->start()) {
        instance_ = w;
      } else if (w) {
        w->close_all();
        delete w;
      }
    }
    return instance_;
  }

  // Lock held: the wakeup descriptor is ours and a SIGINT stops the library
  // until disarm(). False when the descriptor could not be set.
  bool arm() {
    const int previous = set_wakeup_fd(signals_write_);
    if (previous == -2) return false;
    std::lock_guard<std::mutex> lock(mu_);
    previous_wakeup_ = previous;
    interrupted_ = false;
    armed_ = true;
    return true;
  }

  // Without the lock (the watcher may be waiting for it, under mu_): a
  // SIGINT from now on leaves the library alone; a stop in progress is over
  // when this returns, so the caller's next call begins after it.
  void disarm() {
    std::lock_guard<std::mutex> lock(mu_);
    armed_ = false;
  }

  // Without the lock, while armed: a SIGINT has stopped the library.
  bool interrupted() {
    std::lock_guard<std::mutex> lock(mu_);
    return interrupted_;
  }

  // Lock held, after disarm(): the program's descriptor back (one that a
  // handler set meanwhile stays) and the signals noted so far passed on.
  // True when a SIGINT stopped the call.
  bool finish() {
    const int current = set_wakeup_fd(previous_wakeup_);
    if (current != signals_write_ && current != -2) set_wakeup_fd(current);
    std::lock_guard<std::mutex> lock(mu_);
    pass_on_signals();
    previous_wakeup_ = -1;
    return interrupted_;
  }

 private:
  int signals_read_ = -1;
  int signals_write_ = -1;
  std::mutex mu_;
  // Under mu_. The watcher takes the interpreter lock only while armed_,
  // and the main thread takes mu_ with the lock held only while not armed_.
  bool armed_ = false;
  bool interrupted_ = false;
  int previous_wakeup_ = -1;

  static SigintWatcher* instance_;

  // A forked child has no watcher thread and must not share the parent's
  // pipe: it starts a watcher of its own when it needs one.
  static void forget_in_child() {
    if (!instance_) return;
    instance_->close_all();
    instance_ = nullptr;  // its mutex may be held by the parent's watcher: left as it is
  }

  bool open() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    signals_read_ = fds[0];
    signals_write_ = fds[1];
    return true;
  }

  bool start() {
    try {
      std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  void close_all() {
    for (int fd : {signals_read_, signals_write_})
      if (fd >= 0) ::close(fd);
  }

  // Under mu_: reads the signal numbers noted so far and passes them on;
  // true when SIGINT was among them.
  bool pass_on_signals() {
    bool sigint = false;
    unsigned char bytes[64];
    ssize_t n;
    while ((n = read(signals_read_, bytes, sizeof bytes)) > 0) {
      if (previous_wakeup_ >= 0) {
        ssize_t passed = write(previous_wakeup_, bytes, static_cast<size_t>(n));
        (void)passed;  // a full or closed descriptor is its owner's matter
      }
      for (ssize_t i = 0; i < n; ++i)
        if (bytes[i] == SIGINT) sigint = true;
    }
    return sigint;
  }

  // Never ends: the process's exit ends it, waiting in poll().
  void run() {
    pollfd fd = {signals_read_, POLLIN, 0};
    for (;;) {
      if (poll(&fd, 1, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::lock_guard<std::mutex> lock(mu_);
      if (pass_on_signals() && armed_ && !interrupted_ && sigint_means_keyboard_interrupt()) {
        interrupted_ = true;
        // Under mu_: the call's disarm() waits for the stop to be made, so
        // a stop never lands on the next call.
        kqi_stop();
      }
    }
  }
};

SigintWatcher* SigintWatcher::instance_ = nullptr;

bool UnlockedCall::begin() {
  inside_watch_ = t_watching;
  if ((kind_ == Blocking::Runs || kind_ == Blocking::Waits) && !t_watching && _PyOS_IsMainThread()) {
    // A Ctrl-C already noted ends the call before it starts.
    if (PyErr_CheckSignals() < 0) return false;
    SigintWatcher* w = SigintWatcher::get();
    watched_ = w && w->arm();
    t_watching = watched_;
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
  if (watched_) SigintWatcher::get()->disarm();
  PyEval_RestoreThread(saved_);
}

bool UnlockedCall::interrupted() const { return ends_on_ctrl_c() && SigintWatcher::get()->interrupted(); }

bool UnlockedCall::end() {
  bool interrupted = false;
  if (watched_) {
    interrupted = SigintWatcher::get()->finish();
    watched_ = false;
    t_watching = false;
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
    // inside a delivery, was reported there; the call still ends with one,
    // whatever it returned, as time.sleep does.
    if (PyErr_CheckSignals() < 0) return false;
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    return false;
  }
  return true;
}

}  // namespace cbridge
