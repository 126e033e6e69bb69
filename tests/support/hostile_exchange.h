// A trading platform that misbehaves as real gateways sometimes do, for the
// smart re-order tests: PlaceOrders books each order at once but may answer
// late, or with an error after booking; CancelOrders may be refused
// (FAILED_PRECONDITION); and the order events of each child are published
// when and as a plan says: late, twice, out of order, with stale or
// impossible fill numbers. A fill that rises is preceded by its execution
// report. Everything goes to `publish(topic, payload)` (a real broker in the
// tests) from a thread of its own, on the strategy's trade topics.
//
// Beside what it says, the exchange keeps what is true: each child's fill
// (the largest fill it reported that an order can have) and whether the
// child is still working (booked, not fully filled, no cancel accepted).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account.pb.h"
#include "trading_fakes.h"

namespace kqfake {

class HostileExchange {
 public:
  using Publish = std::function<void(const std::string& topic, const std::string& payload)>;

  // One order event of a child, `after_ms` after what causes it (the
  // booking, or an accepted cancel). `filled` unset: the child's true fill
  // when the event goes out.
  struct Event {
    static constexpr int64_t kAll = INT64_MAX;  // `filled`: the child's whole volume
    int status = 1;
    std::optional<int64_t> filled;
    int after_ms = 0;
    bool twice = false;  // published twice in a row
  };
  struct Plan {
    int place_delay_ms = 0;                                // PlaceOrders answers this late
    grpc::StatusCode place_answer = grpc::StatusCode::OK;  // a failure, after booking
    std::vector<Event> on_place{Event{}};                  // New, nothing filled
    std::vector<Event> on_cancel;  // empty: Canceled with the true fill
    bool refuse_cancels = false;
    std::string refusal;  // the status text of a refused cancel

    Plan& booked_as(std::vector<Event> events) {
      on_place = std::move(events);
      return *this;
    }
    Plan& cancelled_as(std::vector<Event> events) {
      on_cancel = std::move(events);
      return *this;
    }
    Plan& refusing_cancels(std::string why = "order cannot be cancelled now") {
      refuse_cancels = true;
      refusal = std::move(why);
      return *this;
    }
    Plan& answering(grpc::StatusCode code, int delay_ms = 0) {
      place_answer = code;
      place_delay_ms = delay_ms;
      return *this;
    }
  };
  // What became of one child.
  struct Child {
    core::api::Order order;  // as booked (with its cl_ord_id)
    int64_t filled = 0;      // true fill
    bool working = true;
    bool id_answered = false;  // PlaceOrders answered with it
  };

  explicit HostileExchange(Publish publish);
  ~HostileExchange();  // events not yet due are dropped
  HostileExchange(const HostileExchange&) = delete;
  HostileExchange& operator=(const HostileExchange&) = delete;

  // The plan of the n-th child booked (from 0); unplanned children get the
  // default Plan.
  void plan(int n, Plan p);
  // Answers PlaceOrders and CancelOrders of `trade`.
  void serve(FakeTrade& trade);
  // The client order id of the n-th child.
  static std::string child_id(int n);

  std::vector<Child> children() const;
  // True once every event planned so far has gone out.
  bool idle() const;

 private:
  struct Due {
    std::chrono::steady_clock::time_point at;
    uint64_t seq;
    std::string cl_ord_id;
    Event event;
  };
  grpc::Status place(const core::api::Orders& orders, core::api::Orders* reply);
  grpc::Status cancel(const core::api::Orders& orders);
  void schedule(const std::string& cl_ord_id, const std::vector<Event>& events);
  void run();
  void publish_event(const std::string& cl_ord_id, const Event& e);

  Publish publish_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::map<int, Plan> plans_;
  std::vector<Child> children_;
  std::vector<Due> due_;
  uint64_t seq_ = 0;
  int executions_ = 0;
  int publishing_ = 0;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace kqfake
