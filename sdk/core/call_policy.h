// The policy every data, trading, strategy and backtest call follows: one
// fresh context per attempt (deadline, wait-for-ready, SDK metadata), the
// mapping of a failed status to an SDK code, and the retry rule.
#pragma once

#include <grpcpp/grpcpp.h>

#include <cstdint>
#include <functional>

namespace kq {

// 0, or 1027 when a value that would become a request header cannot be sent
// (gRPC accepts printable ASCII only and aborts the process on anything
// else); then no header is added (the deadline is) and the call must not be
// made.
int set_sysinfo(grpc::ClientContext& ctx, bool with_code, int seconds);
int _catch_error(const char* name, const grpc::Status& status, grpc::ClientContext& ctx, int default_code);

// The name of a gRPC status code ("UNAVAILABLE"), for error texts.
std::string status_name(grpc::StatusCode code);

// What a server or gRPC said about a failed call, as the library may show
// it: the status text with every secret cut out (CConfig::without_secrets),
// for a server may quote the request it refused, token and all. The only
// form in which a status text goes into the log or an extended message; the
// log escapes its line breaks (write_log_line).
std::string server_text(const grpc::Status& status);

int64_t get_grpc_wait_time(const grpc::Status& status, grpc::ClientContext& ctx, bool& flow_control);

// Attempts after which a call that keeps failing (not counting flow-control
// waits) gives up: 1 + kMaxCountedRetries.
constexpr int kMaxCountedRetries = 1024;
constexpr int kCallDeadlineSeconds = 60;

// Whether a kqi_stop made while a call runs ends it: every call ends, with
// 1022, except those of a backtest run, which kqi_stop does not interrupt.
enum class OnStop { kEnd, kRunOn };

// The `since` of a call that begins now: the stop count, or kUnstoppable;
// inside an operation of several calls on this thread, the operation's.
uint64_t stop_since_now(OnStop on_stop);

// An operation of several calls on this thread (an all-accounts query and
// its tries) for the life of the scope: every call made in it counts a stop
// from the operation's start rather than its own, so a kqi_stop made at any
// point of the operation, between its calls included, ends the calls still
// to come. An operation inside another belongs to the outer one.
class OperationSince {
 public:
  explicit OperationSince(OnStop on_stop);
  ~OperationSince();
  OperationSince(const OperationSince&) = delete;
  OperationSince& operator=(const OperationSince&) = delete;

  uint64_t since() const { return since_; }

 private:
  bool outermost_;
  uint64_t since_;
};

// Sleeps between attempts unless kqi_stop is called after `since` (a
// stop_count() value, or kUnstoppable for a pause no stop cuts short); true
// when a stop ended it. The sleep is replaceable from tests
// (call_policy_internal.h).
bool retry_sleep(int64_t ms, uint64_t since);

// The extended error message of a call that a kqi_stop interrupted.
constexpr const char* kInterruptedByStop = "interrupted by kqi_stop";

// The end of a call that a kqi_stop interrupted: logs it, sets the extended
// error message kInterruptedByStop and gives 1022.
int interrupted_by_stop(const char* name);

// One blocking attempt: the caller makes the call with the prepared context.
using Attempt = std::function<grpc::Status(grpc::ClientContext&)>;

// The retry loop: returns 0 when an attempt succeeded, else the SDK code of
// the last failure. `max_counted` is the number of counted failures after
// which it stops retrying (1024 for the standard loop). A kqi_stop made
// while the loop runs cancels the attempt in flight, ends the wait and
// returns 1022 with "interrupted by kqi_stop" as extended error message
// (unless `on_stop` says the call runs on). 1027 before any attempt when a
// header value cannot be sent; 1030 without one in a forked child
// (core/fork_guard.h).
int call_with_retry(const char* name, int default_code, const Attempt& attempt, bool with_code = false,
                    int max_counted = kMaxCountedRetries, OnStop on_stop = OnStop::kEnd);

// A single attempt under the policy; the SDK code of its failure, or 0
// (1027 without an attempt when a header value cannot be sent, 1030 in a
// forked child). A kqi_stop
// made while it runs cancels it as it cancels the loop's: 1022.
int call_once(const char* name, int default_code, const Attempt& attempt, bool with_code = false,
              OnStop on_stop = OnStop::kEnd);

}  // namespace kq
