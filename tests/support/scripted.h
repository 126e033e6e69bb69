// Scripted gRPC handlers for the fake platform: each method answers from a
// queue of scripted responses (or its default), records every request with
// its metadata, and can delay, fail or send initial metadata.
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kqfake {

struct Response {
  grpc::StatusCode code = grpc::StatusCode::OK;
  std::string message;
  std::string reply;  // serialized reply for OK
  std::vector<std::pair<std::string, std::string>> headers;  // initial metadata
  int delay_ms = 0;
  // Builds the reply from the request bytes when set (takes precedence over reply).
  std::function<grpc::Status(const std::string& request, std::string* reply)> dynamic;

  static Response ok(const google::protobuf::Message& m) {
    Response r;
    r.reply = m.SerializeAsString();
    return r;
  }
  static Response fail(grpc::StatusCode c, std::string msg = "") {
    Response r;
    r.code = c;
    r.message = std::move(msg);
    return r;
  }
  static Response compute(std::function<grpc::Status(const std::string&, std::string*)> fn) {
    Response r;
    r.dynamic = std::move(fn);
    return r;
  }
  Response& header(std::string k, std::string v) {
    headers.emplace_back(std::move(k), std::move(v));
    return *this;
  }
  Response& after(int ms) {
    delay_ms = ms;
    return *this;
  }
};

struct RecordedCall {
  std::string request;  // serialized request as received
  std::vector<std::pair<std::string, std::string>> metadata;  // in arrival order
  std::string value(const std::string& key) const {
    for (const auto& kv : metadata)
      if (kv.first == key) return kv.second;
    return {};
  }
  std::vector<std::string> values(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& kv : metadata)
      if (kv.first == key) out.push_back(kv.second);
    return out;
  }
};

class Script {
 public:
  // Queues responses for the next calls of `method`, in order.
  void push(const std::string& method, Response r) {
    std::lock_guard<std::mutex> lock(mu_);
    queued_[method].push_back(std::move(r));
  }
  // The response once the queue of `method` is empty.
  void set_default(const std::string& method, Response r) {
    std::lock_guard<std::mutex> lock(mu_);
    defaults_[method] = std::move(r);
  }
  std::vector<RecordedCall> calls(const std::string& method) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = calls_.find(method);
    return it == calls_.end() ? std::vector<RecordedCall>{} : it->second;
  }
  size_t count(const std::string& method) const { return calls(method).size(); }
  // Every call recorded, of any method.
  size_t total() const {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    for (const auto& [method, calls] : calls_) n += calls.size();
    return n;
  }
  bool wait_for_calls(const std::string& method, size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return calls_[method].size() >= n; });
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    queued_.clear();
    calls_.clear();
  }

  template <class Req, class Rsp>
  grpc::Status handle(const char* method, grpc::ServerContext* ctx, const Req* req, Rsp* rsp) {
    Response r;
    {
      std::lock_guard<std::mutex> lock(mu_);
      RecordedCall call;
      call.request = req->SerializeAsString();
      for (const auto& kv : ctx->client_metadata())
        call.metadata.emplace_back(std::string(kv.first.data(), kv.first.size()),
                                   std::string(kv.second.data(), kv.second.size()));
      calls_[method].push_back(std::move(call));
      auto q = queued_.find(method);
      if (q != queued_.end() && !q->second.empty()) {
        r = std::move(q->second.front());
        q->second.pop_front();
      } else {
        auto d = defaults_.find(method);
        if (d == defaults_.end()) {
          cv_.notify_all();
          return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "");
        }
        r = d->second;
      }
    }
    cv_.notify_all();
    if (r.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.delay_ms));
    for (const auto& h : r.headers) ctx->AddInitialMetadata(h.first, h.second);
    if (r.dynamic) {
      std::string out;
      grpc::Status s = r.dynamic(req->SerializeAsString(), &out);
      if (s.ok() && !rsp->ParseFromString(out)) return grpc::Status(grpc::StatusCode::INTERNAL, "bad scripted reply");
      return s;
    }
    if (r.code != grpc::StatusCode::OK) return grpc::Status(r.code, r.message);
    if (!rsp->ParseFromString(r.reply)) return grpc::Status(grpc::StatusCode::INTERNAL, "bad scripted reply");
    return grpc::Status::OK;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::deque<Response>> queued_;
  std::map<std::string, Response> defaults_;
  std::map<std::string, std::vector<RecordedCall>> calls_;
};

}  // namespace kqfake

// Overrides one unary method of a generated service base so that it answers
// from the script. Used inside a class deriving from the generated Service.
#define KQ_FAKE_UNARY(Method, Req, Rsp)                                                      \
  grpc::Status Method(grpc::ServerContext* ctx, const Req* req, Rsp* rsp) override {          \
    return script.handle(#Method, ctx, req, rsp);                                      \
  }
