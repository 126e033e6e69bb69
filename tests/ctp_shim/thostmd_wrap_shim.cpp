// A stand-in for libthostmd_wrap.so: the ten shim functions over a fake
// front that lives on its own thread, like the CTP API's. Every callback
// reaches the registered CThostFtdcMdSpi on that thread. Test-control
// functions (kqtest_ctp_*) let a test push depth records, drop the
// connection (it comes back and logs in again by itself), refuse logins and
// read back what the library asked for, session by session; the test
// resolves them with dlsym from the same loaded object.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ctp/thostmd_shim.h"

#define SHIM_API extern "C" __attribute__((visibility("default")))

namespace {

struct Front {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> work;
  bool busy = false;
  std::thread thread;

  CThostFtdcMdSpi* spi = nullptr;
  std::string flow_path;
  std::vector<std::string> fronts;
  // What the session of the current login holds; a front forgets it with
  // the connection, and takes requests only from a logged-in client.
  std::set<std::string> subscribed;
  int subscribe_calls = 0;
  int unsubscribe_calls = 0;
  int login_count = 0;
  int last_request_id = 0;
  bool last_login_empty = false;
  bool connected = false;
  bool logged_in = false;
  int sessions = 0;
  // Instruments subscribed while their session held them already.
  int repeated_subscriptions = 0;

  // Controls, set by the test before or after the library loads us.
  bool front_up = true;
  int login_error = 0;
  std::string login_error_message = "login refused";
  int subscribe_result = 0;
  bool fail_create = false;

  void post(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> g(mu);
      work.push_back(std::move(f));
    }
    cv.notify_all();
  }

  void run() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock<std::mutex> g(mu);
        cv.wait(g, [&] { return !work.empty(); });
        f = std::move(work.front());
        work.pop_front();
        busy = true;
      }
      f();
      {
        std::lock_guard<std::mutex> g(mu);
        busy = false;
      }
      cv.notify_all();
    }
  }

  void connect_if_up() {
    post([this] {
      bool up;
      {
        std::lock_guard<std::mutex> g(mu);
        up = front_up && !connected;
        if (up) connected = true;
      }
      if (up && spi) spi->OnFrontConnected();
    });
  }
};

Front& front() {
  static Front* f = new Front();  // outlives every caller; never joined
  return *f;
}

int copy_out(const std::string& s, char* buf, int size) {
  if (!buf || size <= 0) return static_cast<int>(s.size());
  size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
  return static_cast<int>(s.size());
}

}  // namespace

// ---------------------------------------------------------------- shim API

SHIM_API void* CreateFtdcMdApi(const char* flow_path, bool, bool) {
  Front& f = front();
  std::lock_guard<std::mutex> g(f.mu);
  if (f.fail_create) return nullptr;
  f.flow_path = flow_path ? flow_path : "";
  if (!f.thread.joinable()) {
    f.thread = std::thread([&f] { f.run(); });
    f.thread.detach();
  }
  return &f;
}

SHIM_API void Release(void*) {}
SHIM_API int Join(void*) { return 0; }

SHIM_API void RegisterSpi(void* api, CThostFtdcMdSpi* spi) {
  std::lock_guard<std::mutex> g(static_cast<Front*>(api)->mu);
  static_cast<Front*>(api)->spi = spi;
}

SHIM_API void RegisterFront(void* api, char* address) {
  std::lock_guard<std::mutex> g(static_cast<Front*>(api)->mu);
  static_cast<Front*>(api)->fronts.emplace_back(address ? address : "");
}

SHIM_API void Init(void* api) { static_cast<Front*>(api)->connect_if_up(); }

SHIM_API int ReqUserLogin(void* api, CThostFtdcReqUserLoginField* req, int request_id) {
  Front& f = *static_cast<Front*>(api);
  int error;
  {
    std::lock_guard<std::mutex> g(f.mu);
    ++f.login_count;
    f.last_request_id = request_id;
    CThostFtdcReqUserLoginField zero;
    std::memset(&zero, 0, sizeof zero);
    f.last_login_empty = req && std::memcmp(req, &zero, sizeof zero) == 0;
    error = f.login_error;
  }
  f.post([&f, error, request_id] {
    CThostFtdcRspUserLoginField rsp;
    std::memset(&rsp, 0, sizeof rsp);
    CThostFtdcRspInfoField info;
    std::memset(&info, 0, sizeof info);
    info.ErrorID = error;
    {
      std::lock_guard<std::mutex> g(f.mu);
      if (error) {
        // Cut to the field like the front's own text, not always terminated.
        std::memcpy(info.ErrorMsg, f.login_error_message.data(),
                    std::min(f.login_error_message.size(), sizeof info.ErrorMsg));
      } else if (f.connected) {
        f.logged_in = true;
        ++f.sessions;
        f.subscribed.clear();
      }
    }
    f.spi->OnRspUserLogin(&rsp, &info, request_id, true);
  });
  return 0;
}

SHIM_API int ReqUserLogout(void*, CThostFtdcUserLogoutField*, int) { return 0; }

SHIM_API int SubscribeMarketData(void* api, char* ids[], int count) {
  Front& f = *static_cast<Front*>(api);
  std::lock_guard<std::mutex> g(f.mu);
  ++f.subscribe_calls;
  if (f.subscribe_result == 0 && f.logged_in)
    for (int i = 0; i < count; ++i)
      if (!f.subscribed.insert(ids[i]).second) ++f.repeated_subscriptions;
  return f.subscribe_result;
}

SHIM_API int UnSubscribeMarketData(void* api, char* ids[], int count) {
  Front& f = *static_cast<Front*>(api);
  std::lock_guard<std::mutex> g(f.mu);
  ++f.unsubscribe_calls;
  for (int i = 0; i < count; ++i) f.subscribed.erase(ids[i]);
  return 0;
}

// ---------------------------------------------------------------- test control

SHIM_API void kqtest_ctp_set_front_up(int up) {
  Front& f = front();
  bool started;
  {
    std::lock_guard<std::mutex> g(f.mu);
    f.front_up = up != 0;
    started = f.spi != nullptr;
  }
  if (up && started) f.connect_if_up();
}

SHIM_API void kqtest_ctp_set_login_error(int error_id) {
  std::lock_guard<std::mutex> g(front().mu);
  front().login_error = error_id;
}

// The text of a refusal, as the front sends it (GBK), cut to its field.
SHIM_API void kqtest_ctp_set_login_error_message(const char* message) {
  std::lock_guard<std::mutex> g(front().mu);
  front().login_error_message = message ? message : "";
}

SHIM_API void kqtest_ctp_set_subscribe_result(int rc) {
  std::lock_guard<std::mutex> g(front().mu);
  front().subscribe_result = rc;
}

SHIM_API void kqtest_ctp_set_fail_create(int fail) {
  std::lock_guard<std::mutex> g(front().mu);
  front().fail_create = fail != 0;
}

// Delivers a copy of the record on the front's thread.
SHIM_API void kqtest_ctp_push(const CThostFtdcDepthMarketDataField* record) {
  Front& f = front();
  CThostFtdcDepthMarketDataField copy = *record;
  f.post([&f, copy]() mutable {
    if (f.spi) f.spi->OnRtnDepthMarketData(&copy);
  });
}

// The connection drops; the front comes back by itself when it is up, as
// the CTP API reconnects on its own.
SHIM_API void kqtest_ctp_drop(int reason) {
  Front& f = front();
  f.post([&f, reason] {
    {
      std::lock_guard<std::mutex> g(f.mu);
      f.connected = false;
      f.logged_in = false;
      f.subscribed.clear();  // a new session starts with no subscriptions
    }
    if (f.spi) f.spi->OnFrontDisconnected(reason);
  });
  f.connect_if_up();
}

// Waits until everything posted so far has been delivered.
SHIM_API void kqtest_ctp_wait_idle() {
  Front& f = front();
  std::unique_lock<std::mutex> g(f.mu);
  f.cv.wait(g, [&] { return f.work.empty() && !f.busy; });
}

SHIM_API int kqtest_ctp_fronts(char* buf, int size) {
  std::lock_guard<std::mutex> g(front().mu);
  std::string s;
  for (const auto& x : front().fronts) s += (s.empty() ? "" : "|") + x;
  return copy_out(s, buf, size);
}

SHIM_API int kqtest_ctp_subscribed(char* buf, int size) {
  std::lock_guard<std::mutex> g(front().mu);
  std::string s;
  for (const auto& x : front().subscribed) s += (s.empty() ? "" : ",") + x;
  return copy_out(s, buf, size);
}

SHIM_API int kqtest_ctp_flow_path(char* buf, int size) {
  std::lock_guard<std::mutex> g(front().mu);
  return copy_out(front().flow_path, buf, size);
}

// 0 login count, 1 last request id, 2 last login request all zero,
// 3 subscribe calls, 4 unsubscribe calls, 5 sessions (successful logins),
// 6 instruments subscribed again in a session that held them, 7 logged in.
SHIM_API int kqtest_ctp_stat(int which) {
  Front& f = front();
  std::lock_guard<std::mutex> g(f.mu);
  switch (which) {
    case 0: return f.login_count;
    case 1: return f.last_request_id;
    case 2: return f.last_login_empty ? 1 : 0;
    case 3: return f.subscribe_calls;
    case 4: return f.unsubscribe_calls;
    case 5: return f.sessions;
    case 6: return f.repeated_subscriptions;
    case 7: return f.logged_in ? 1 : 0;
    default: return -1;
  }
}
