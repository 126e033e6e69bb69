// A trading platform that misbehaves as real gateways sometimes do, for the
// smart re-order tests: PlaceOrders books each order at once but may answer
// with an error after booking, or only once the test lets it; CancelOrders
// may be refused (FAILED_PRECONDITION); and the order events of each child
// are published as a plan says: late, twice, out of order, with stale or
// impossible fill numbers. A fill that rises is preceded by its execution
// report. Everything goes to `publish(topic, payload)` (a real broker in the
// tests, one connection, so in order) on the strategy's trade topics.
//
// "Late" is counted in the client's calls, not in time: an event goes out
// at its cause (the booking, or an accepted cancel) or at a later
// PlaceOrders or CancelOrders, and whatever a call sends has reached the
// client's order cache (`reached` tells) before the call answers. So each
// step of a task reads what was reported before it and nothing reported
// after it, however slowly the machine runs the task.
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
#include <vector>

#include "account.pb.h"
#include "trading_fakes.h"

namespace kqfake {

class HostileExchange {
 public:
  using Publish = std::function<void(const std::string& topic, const std::string& payload)>;
  // Whether an order event with this client order id is in the client's
  // order cache yet.
  using Reached = std::function<bool(const std::string& cl_ord_id)>;

  // One order event of a child, sent at what causes it (the booking, or an
  // accepted cancel) or `after_calls` PlaceOrders and CancelOrders after
  // it. `filled` unset: the child's true fill when the event goes out.
  struct Event {
    static constexpr int64_t kAll = INT64_MAX;  // `filled`: the child's whole volume
    int status = 1;
    std::optional<int64_t> filled;
    int after_calls = 0;
    bool twice = false;  // published twice in a row
  };
  struct Plan {
    bool held = false;                                     // PlaceOrders answers only after release()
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
    Plan& answering(grpc::StatusCode code) {
      place_answer = code;
      return *this;
    }
    // The order is booked (and its events sent) at once; the answer waits.
    Plan& answered_when_released() {
      held = true;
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

  HostileExchange(Publish publish, Reached reached);
  // Releases a held placement and waits for the calls in progress.
  ~HostileExchange();
  HostileExchange(const HostileExchange&) = delete;
  HostileExchange& operator=(const HostileExchange&) = delete;

  // The plan of the n-th child booked (from 0); unplanned children get the
  // default Plan.
  void plan(int n, Plan p);
  // Answers PlaceOrders and CancelOrders of `trade`.
  void serve(FakeTrade& trade);
  // Lets held placements answer, now and from now on.
  void release();
  // The client order id of the n-th child.
  static std::string child_id(int n);

  std::vector<Child> children() const;
  // Publishes an order event no task placed (volume 1, New) after
  // everything sent so far, and returns its client order id: once the
  // client has it, it has every event before it.
  std::string mark();
  // The marks of calls whose events did not reach the order cache within
  // a minute (a fault): each case expects none.
  std::vector<std::string> undelivered() const;

 private:
  struct Due {
    int calls_left;
    std::string cl_ord_id;
    Event event;
  };
  using Batch = std::vector<std::pair<std::string, Event>>;  // cl_ord_id, event
  grpc::Status place(const core::api::Orders& orders, core::api::Orders* reply);
  grpc::Status cancel(const core::api::Orders& orders);
  // Under mu_: the events of earlier causes that this call brings due.
  Batch due_at_call();
  // Under mu_: a cause's events, those due now into `now`.
  void schedule(const std::string& cl_ord_id, const std::vector<Event>& events, Batch& now);
  // Under publish_mu_: publishes `batch` and waits until the client's order
  // cache has it.
  void send(const Batch& batch, const core::api::Order& like);
  std::string publish_mark(const core::api::Order& like);
  void publish_event(const std::string& cl_ord_id, const Event& e);

  Publish publish_;
  Reached reached_;
  // Held across taking a call's events and publishing them, so that calls
  // send in the order they took.
  std::mutex publish_mu_;
  mutable std::mutex mu_;
  std::condition_variable released_cv_;
  std::map<int, Plan> plans_;
  std::vector<Child> children_;
  std::vector<Due> due_;
  core::api::Order last_booked_;  // the strategy and account a mark goes to
  int executions_ = 0;
  int marks_ = 0;
  int in_calls_ = 0;
  bool released_ = false;
  std::vector<std::string> undelivered_;
};

}  // namespace kqfake
