// A thread cancelled (pthread_cancel) while it waits in a remote call, in
// every form of the call frame. The cancellation used to unwind the thread
// out of gRPC's blocking call while the call, its completion queue and its
// metadata on that stack were still in flight: when the service answered,
// gRPC wrote into the dead frames (heap corruption in a plain build, a SEGV
// under ASan). The cancellation now waits until the call has ended and acts
// where the library unwinds cleanly: the pause before the next try, or the
// return from the call. Each case runs in a child process, so a crash there
// is a failed expectation here.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "account.pb.h"
#include "core/config.h"
#include "kqcsdk.h"
#include "rpc/call.h"
#include "rpc/single_call.h"
#include "runtime/runtime_state.h"
#include "trade.service.grpc.pb.h"
#include "fake_server.h"
#include "trading_fakes.h"
#include "watchdog.h"

using namespace std::chrono_literals;

namespace {

using Trade = trade::api::TradeService;
using Frame = kq::Rpc<Trade>;

// The service answers the first call this long after the cancellation was
// sent: a thread that ended without waiting for its call would be seen
// ending before the answer.
constexpr auto kAnswerAfterCancel = 300ms;
// How long the case waits for what must happen: reached only by a fault.
constexpr auto kBound = 60s;

const kq::CallSpec kSpec{"PlaceOrders"};

core::api::Orders one_order() {
  core::api::Orders orders;
  orders.add_data()->set_symbol("SHSE.600000");
  return orders;
}

struct Form {
  const char* name;
  void (*call)();
};

// Every form that waits in gRPC; the retrying ones meet a failure first, so
// the cancellation also finds the pause before their next try.
const Form kForms[] = {
    {"status", [] {
       core::api::Orders reply;
       Frame::status<&Trade::Stub::PlaceOrders>(kSpec, one_order(), reply);
     }},
    {"once", [] {
       core::api::Orders reply;
       Frame::once<&Trade::Stub::PlaceOrders>(kSpec, one_order(), reply);
     }},
    {"loop", [] {
       core::api::Orders reply;
       Frame::loop<&Trade::Stub::PlaceOrders>(kSpec, one_order(), reply);
     }},
    {"tries", [] {
       core::api::Orders reply;
       Frame::tries<&Trade::Stub::PlaceOrders>(kSpec, 5, 1000, one_order(), reply);
     }},
    {"message", [] {
       core::api::Orders reply;
       Frame::message<&Trade::Stub::PlaceOrders>(kSpec, one_order(), reply);
     }},
    {"bytes", [] {
       const std::string request = one_order().SerializeAsString();
       void* out = nullptr;
       int length = 0;
       Frame::bytes<&Trade::Stub::PlaceOrders>(kSpec, request.data(),
                                               static_cast<int>(request.size()), &out, &length);
     }},
    {"once_to_returnbuf", [] {
       void* out = nullptr;
       int length = 0;
       Frame::once_to_returnbuf<&Trade::Stub::PlaceOrders>(kSpec, one_order(), &out, &length);
     }},
    {"once_encoded", [] {
       const std::string bytes = one_order().SerializeAsString();
       grpc::Slice slice(bytes);
       grpc::ByteBuffer request(&slice, 1);
       core::api::Orders reply;
       Frame::once_encoded<&Trade::Stub::PlaceOrders>(kSpec, request, reply);
     }},
    {"raw", [] {
       grpc::ByteBuffer reply;
       Frame::raw<&Trade::Stub::PlaceOrders>(kSpec, one_order(), reply);
     }},
    {"single_call", [] {
       core::api::Orders reply;
       grpc::Status status;
       kq::single_call<Trade, &Trade::Stub::PlaceOrders>(kq::SingleSpec{"PlaceOrders", 60}, kq::Headers{},
                                                         one_order(), reply, status);
     }},
    // Through the C entry: the order placement, and a query whose tries
    // pause after a failure.
    {"kqi_place_order", [] {
       Order order{};
       std::snprintf(order.symbol, sizeof order.symbol, "SHSE.600000");
       Order* rows = nullptr;
       int count = 0;
       kqi_place_order(&order, 1, 0, &rows, &count);
     }},
    {"kqi_get_cash_pb_v2", [] {
       void* out = nullptr;
       int length = 0;
       kqi_get_cash_pb_v2("", 0, &out, &length);
     }},
};

void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

std::atomic<const Form*> g_form{nullptr};
std::atomic<bool> g_returned{false};
std::atomic<bool> g_cancelled{false};
std::atomic<bool> g_answered{false};

void* calling_thread(void*) {
  g_form.load()->call();
  g_returned.store(true);
  return nullptr;
}

// The first call of each method answers UNAVAILABLE once the calling
// thread was cancelled (and kAnswerAfterCancel more), every later one at
// once.
kqfake::Response late_failure() {
  return kqfake::Response::compute([](const std::string&, std::string*) {
    kqfake::wait_until([] { return g_cancelled.load(); }, kBound);
    std::this_thread::sleep_for(kAnswerAfterCancel);
    g_answered.store(true);
    return grpc::Status(grpc::StatusCode::UNAVAILABLE, "busy");
  });
}

// 0 when the thread cancelled inside the call ended after the service
// answered, without returning from the call, and later calls on another
// thread work.
int cancel_inside(const Form& form) {
  kqfake::FakeTrade trade;
  kqfake::FakeServer server;
  server.add(&trade);
  if (!server.start()) return 2;
  for (const char* method : {"PlaceOrders", "GetCash", "GetOrders"})
    trade.script.set_default(method, kqfake::Response::ok(core::api::Orders()));
  for (const char* method : {"PlaceOrders", "GetCash"}) trade.script.push(method, late_failure());
  kq::CConfig* cfg = kq::get_config();
  cfg->set_token("tok");
  cfg->strategy_id = "strat-1";
  cfg->term_serv_addr = server.address();
  cfg->addr_query_ok.store(true);
  cfg->query_result = 0;
  cfg->mode = kq::kModeLive;
  kq::AccountidCtx account;
  account.account_id = "acc-A";
  kq::g_account_ids.replace(kq::AccountList{account});

  g_form.store(&form);
  pthread_t caller;
  if (pthread_create(&caller, nullptr, &calling_thread, nullptr) != 0) return 3;
  // The service holds the call until the cancellation was sent, so it is
  // still in flight then.
  if (!kqfake::wait_until([&] { return trade.script.count("PlaceOrders") + trade.script.count("GetCash") > 0; },
                          kBound))
    return 4;
  std::this_thread::sleep_for(100ms);  // the caller waits inside gRPC by now, mostly
  pthread_cancel(caller);
  g_cancelled.store(true);

  timespec limit{};
  clock_gettime(CLOCK_REALTIME, &limit);
  limit.tv_sec += std::chrono::duration_cast<std::chrono::seconds>(kBound).count();
  void* result = nullptr;
  if (pthread_timedjoin_np(caller, &result, &limit) != 0) {
    std::fprintf(stderr, "%s: the cancelled thread did not end\n", form.name);
    return 5;
  }
  if (!g_answered.load()) {
    std::fprintf(stderr, "%s: the thread ended with its call still in flight\n", form.name);
    return 6;
  }
  if (result != PTHREAD_CANCELED || g_returned.load()) return 7;

  // The abandoned call has ended (its thread ended after the answer); a
  // call on another thread goes through.
  int later = -1;
  std::thread other([&] {
    trade::api::GetOrdersReq request;
    core::api::Orders reply;
    later = Frame::once<&Trade::Stub::GetOrders>(kq::CallSpec{"GetOrders"}, request, reply);
  });
  other.join();
  if (later != 0) return 8;
  // Nothing of the cancelled call is left registered or locked: a stop
  // runs every registered cancel under the lock the pauses wait on.
  return kqi_stop() == 0 ? 0 : 9;
}

class CancelledCallDeathTest : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(CancelledCallDeathTest, EndsAfterTheServiceAnswersAndLeavesLaterCallsWorking) {
  EXPECT_EXIT(std::_Exit(cancel_inside(GetParam())), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(EveryForm, CancelledCallDeathTest, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

}  // namespace
