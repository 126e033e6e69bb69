// kqi_run and kqi_poll: the strategy's thread takes one event at a time from
// the live queue and hands it to the callbacks. Network and timer threads
// only queue; no user code runs anywhere else in live mode.
#include <exception>

#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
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
    g_msg_status.reset_msg();
    FreeBuffer(msg.data, msg.len);
    msg.data = nullptr;
    g_msg_status.count_callback();
  }
};

int poll_once() {
  CLiveMessage msg;
  if (get_message_queue()->pop_front(msg) != 0) return -1;
  g_msg_status.set_current_msg(msg);
  g_msg_status.set_msg_invoking();
  DispatchGuard guard{msg};
  deliver_event(msg.name, msg.data, msg.len);
  return 0;
}

int run_live() {
  while (g_running.load()) poll_once();
  end_of_run();
  return g_run_ret_code.load();
}

}  // namespace
}  // namespace kq

KQ_API int kqi_run(void) {
  try {
    kq::zero_ext_errormsg_buf();
    switch (kq::get_config()->mode) {
      case kq::kModeLive:
        return kq::run_live();
      case kq::kModeBacktest:
        return kq::backtest_mode().run();
      default:
        return 0;
    }
  } catch (const std::exception& e) {
    KQ_LOG_ERROR("kqi_run: " << e.what());
  } catch (...) {
    KQ_LOG_ERROR("kqi_run: unknown exception");
  }
  kq::end_of_run();
  return -1;  // an internal failure, not a caller error
}

KQ_API int kqi_poll(void) {
  try {
    return kq::poll_once();
  } catch (const std::exception& e) {
    KQ_LOG_ERROR("kqi_poll: " << e.what());
  } catch (...) {
    KQ_LOG_ERROR("kqi_poll: unknown exception");
  }
  return -1;
}
