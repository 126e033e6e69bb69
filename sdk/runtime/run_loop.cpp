// kqi_run and kqi_poll: the strategy's thread takes one event at a time from
// the live queue and hands it to the callbacks. Network and timer threads
// only queue; no user code runs anywhere else in live mode.
#include <atomic>
#include <chrono>
#include <cstring>

#include "core/c_boundary.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/thread_cancel.h"
#include "kqcsdk.h"
#include "runtime/events.h"
#include "runtime/live_queue.h"
#include "runtime/msg_status.h"
#include "runtime/backtest_mode.h"
#include "runtime/runtime_state.h"

namespace kq {
namespace {

// Frees the payload and counts the dispatch however the callbacks ended.
struct DispatchGuard {
  CLiveMessage& msg;
  ~DispatchGuard() {
    // A child forked in a callback leaves the block, the statistics and
    // their locks as the parent had them at the fork.
    if (in_forked_child()) return;
    g_msg_status.reset_msg();
    FreeBuffer(msg.data, msg.len);
    msg.data = nullptr;
    g_msg_status.count_callback();
  }
};

// A run waits for events in slices this long, so that a kqi_stop from
// another thread (Ctrl-C in Python becomes one) ends an idle run within a
// slice rather than after the queue's one-second wait; kqi_poll keeps that
// wait.
constexpr std::chrono::milliseconds kRunWaitSlice{100};

int poll_once(std::chrono::milliseconds wait = std::chrono::seconds(1)) {
  // A wait on the queue is the session's: a fork meanwhile does not wait
  // for it to end, and the child is refused.
  own_session();
  CLiveMessage msg;
  CLiveMessageQueue* queue = get_message_queue();
  // The strategy's thread idles here: a pthread_cancel of it acts in this
  // wait, which unwinds cleanly (the queue counts the sleeper out). An event
  // already queued is taken without switching the cancel state back and
  // forth; its wait, if another consumer took it first, is one slice.
  const int taken = queue->size() > 0 ? queue->pop_front(msg, wait)
                                      : cancellable_wait([&] { return queue->pop_front(msg, wait); });
  if (taken != 0) return -1;
  g_msg_status.set_current_msg(msg);
  g_msg_status.set_msg_invoking();
  DispatchGuard guard{msg};
  // A run the library ended explains itself to the thread that delivers
  // its "stop", before the callbacks read it.
  if (std::strcmp(msg.name, event_name(Event::Stop)) == 0) take_stop_reason();
  deliver_event(msg.name, msg.data, msg.len);
  return 0;
}

// Live runs in progress: kqi_run on more than one thread, or again inside
// a callback of the running one.
std::atomic<int> g_live_runs{0};

// Ends the run however kqi_run is left: a return, an exception or a forced
// unwind of its thread (pthread_cancel, pthread_exit in a callback), so that
// a later kqi_run on any thread starts afresh. A backtest that returns has
// already ended its run itself. Of live runs that overlap, only the last one
// to end resets the flag: reset earlier, it would hide the stop from the
// runs still going, which would then wait for another one.
struct RunEnd {
  bool live;
  bool returned = false;
  explicit RunEnd(bool is_live) : live(is_live) {
    if (live) g_live_runs.fetch_add(1);
  }
  ~RunEnd() {
    if (live ? g_live_runs.fetch_sub(1) == 1 : !returned) end_of_run();
  }
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;
};

int run_live() {
  while (g_running.load()) {
    poll_once(kRunWaitSlice);
    // Forked in a callback: the child's run ends here, with the code the
    // child's next kqi_poll would give.
    if (in_forked_child()) return refuse_in_forked_child("kqi_run");
  }
  return g_run_ret_code.load();
}

int run_in_mode(bool live) {
  if (live) return run_live();
  if (in_backtest()) return backtest_mode().run();
  return 0;
}

}  // namespace
}  // namespace kq

KQ_API int kqi_run(void) {
  // -1: an internal failure, not a caller error.
  return KQ_C_ENTRY(ClearMessage, -1, [] {
    const bool live = kq::in_live();
    kq::RunEnd end(live);
    const int rc = kq::run_in_mode(live);
    // Ended by the library before its "stop" was delivered: the reason
    // reaches the caller all the same.
    if (live && !kq::in_forked_child()) kq::take_stop_reason();
    end.returned = true;
    return rc;
  });
}

KQ_API int kqi_poll(void) {
  return KQ_C_ENTRY(KeepMessage, -1, [] { return kq::poll_once(); });
}
