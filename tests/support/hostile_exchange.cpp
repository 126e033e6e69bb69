/*
 * Implements the misbehaving exchange. place and cancel turn a client call into a batch of order
 * events under mu_. While still holding publish_mu_, they publish the batch, then a trailing mark,
 * and wait until reached_ reports the mark. Events with after_calls wait in due_ until that many
 * later calls have come. publish_event keeps each child's true fill and sends an execution report
 * before any order event that raises it. serve counts calls in progress so that the destructor can
 * wait for them. Locks are taken publish_mu_ first, then mu_.
 */
#include "hostile_exchange.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "watchdog.h"

namespace kqfake {

namespace {

constexpr int kStatusCanceled = 5;
// Every fill is at this price, so 3 filled gives filled_vwap 10 and filled_amount 30.
constexpr double kFillPrice = 10.0;
// How long a call waits for its events to reach the client: only a fault
// (a lost message, a stuck receive path) takes this long.
constexpr std::chrono::seconds kDeliveryBound{60};

// For strategy "strat-1" and kind "order" this gives
// "pb/users/u-hostile/strategies/strat-1/order". An order with no strategy id leaves that segment
// empty.
std::string topic_of(const core::api::Order& order, const char* kind) {
  return "pb/users/u-hostile/strategies/" + order.strategy_id() + "/" + kind;
}

}  // namespace

HostileExchange::HostileExchange(Publish publish, Reached reached)
    : publish_(std::move(publish)), reached_(std::move(reached)) {}

// One condition variable serves both waits. Setting released_ wakes held placements, and the calls
// signal it as in_calls_ drops to zero.
HostileExchange::~HostileExchange() {
  std::unique_lock<std::mutex> lock(mu_);
  released_ = true;
  released_cv_.notify_all();
  released_cv_.wait(lock, [this] { return in_calls_ == 0; });
}

// Six zero-padded digits: 7 gives "hx-000007". place uses it for both the client and the exchange
// order id.
std::string HostileExchange::child_id(int n) {
  char id[32];
  std::snprintf(id, sizeof id, "hx-%06d", n);
  return id;
}

// Keyed by booking index across all calls; a second plan for the same n replaces the first. place
// reads the plan at booking and cancel reads it again at cancel time. So a plan set after booking
// still governs cancels.
void HostileExchange::plan(int n, Plan p) {
  std::lock_guard<std::mutex> guard(mu_);
  plans_[n] = std::move(p);
}

void HostileExchange::release() {
  std::lock_guard<std::mutex> guard(mu_);
  released_ = true;
  released_cv_.notify_all();
}

std::vector<HostileExchange::Child> HostileExchange::children() const {
  std::lock_guard<std::mutex> guard(mu_);
  return children_;
}

// Runs before the call schedules its own events, so those are not counted down by their own call.
// An event with after_calls 2, scheduled at call k, drops to 1 at call k+1 and goes out at call
// k+2.
HostileExchange::Batch HostileExchange::due_at_call() {
  Batch now;
  for (auto d = due_.begin(); d != due_.end();) {
    if (--d->calls_left > 0) {
      ++d;
      continue;
    }
    now.emplace_back(d->cl_ord_id, d->event);
    d = due_.erase(d);
  }
  return now;
}

// An after_calls of zero or less means now.
void HostileExchange::schedule(const std::string& cl_ord_id, const std::vector<Event>& events, Batch& now) {
  for (const Event& e : events) {
    if (e.after_calls > 0) {
      due_.push_back(Due{e.after_calls, cl_ord_id, e});
    } else {
      now.emplace_back(cl_ord_id, e);
    }
  }
}

grpc::Status HostileExchange::place(const core::api::Orders& orders, core::api::Orders* reply) {
  // Left as the plan of the last order in the request, so only that order decides held and
  // place_answer.
  Plan plan;
  std::vector<size_t> booked;
  {
    // Held through booking and sending, so a later call cannot publish its batch before this one.
    std::lock_guard<std::mutex> sending(publish_mu_);
    Batch batch;
    core::api::Order like;
    {
      std::lock_guard<std::mutex> guard(mu_);
      // Events brought due by this call come first in the batch, before the on_place events of the
      // new bookings.
      batch = due_at_call();
      for (const auto& in : orders.data()) {
        // n counts every child ever booked, which is the index plan() keys on.
        const int n = static_cast<int>(children_.size());
        auto p = plans_.find(n);
        plan = p != plans_.end() ? p->second : Plan();
        Child c;
        c.order = in;
        c.order.set_cl_ord_id(child_id(n));
        c.order.set_order_id(child_id(n));
        c.order.set_status(1);
        stamp_now(c.order.mutable_created_at());
        children_.push_back(c);
        booked.push_back(children_.size() - 1);
        last_booked_ = c.order;
        schedule(c.order.cl_ord_id(), plan.on_place, batch);
      }
      // A mark goes to the strategy and account of the last booking.
      like = last_booked_;
    }
    // mu_ is released first: publish_event and publish_mark lock it again, and the wait can last
    // up to kDeliveryBound.
    send(batch, like);
  }
  std::unique_lock<std::mutex> lock(mu_);
  // The events are already out, so the client can see a booking before its answer. The
  // destructor's release also ends this wait.
  if (plan.held) released_cv_.wait(lock, [this] { return released_; });
  // The children stay booked, id_answered stays false, and the reply stays empty.
  if (plan.place_answer != grpc::StatusCode::OK) return grpc::Status(plan.place_answer, "booked, answered late");
  for (size_t i : booked) {
    children_[i].id_answered = true;
    *reply->add_data() = children_[i].order;
  }
  return grpc::Status::OK;
}

grpc::Status HostileExchange::cancel(const core::api::Orders& orders) {
  // Held for the whole call, across both the checks and the sending.
  std::lock_guard<std::mutex> sending(publish_mu_);
  Batch batch;
  core::api::Order like;
  grpc::Status answer = grpc::Status::OK;
  {
    std::lock_guard<std::mutex> guard(mu_);
    batch = due_at_call();
    like = last_booked_;
    for (const auto& in : orders.data()) {
      auto c = std::find_if(children_.begin(), children_.end(),
                            [&](const Child& c) { return c.order.cl_ord_id() == in.cl_ord_id(); });
      // An unknown id, a fully filled child or one already cancelled fails the call at that order.
      // Orders before it in the request stay cancelled and their events are still sent.
      if (c == children_.end() || !c->working) {
        answer = grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "no working order " + in.cl_ord_id());
        break;
      }
      const size_t n = static_cast<size_t>(c - children_.begin());
      auto p = plans_.find(static_cast<int>(n));
      const Plan plan = p != plans_.end() ? p->second : Plan();
      if (plan.refuse_cancels) {
        answer = grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, plan.refusal);
        break;
      }
      // The child stops working as soon as the cancel is accepted, even if its events are delayed.
      c->working = false;
      Event canceled;
      canceled.status = kStatusCanceled;
      // The default is one Canceled event with `filled` unset, so it reports the true fill when it
      // goes out.
      schedule(c->order.cl_ord_id(), plan.on_cancel.empty() ? std::vector<Event>{canceled} : plan.on_cancel, batch);
    }
  }
  // Sent even when the answer is a failure, since the batch may hold due events and earlier
  // cancels.
  send(batch, like);
  return answer;
}

// The destructor of Out decrements the count as the call returns, so each call that counted in
// counts out.
void HostileExchange::serve(FakeTrade& trade) {
  // Counted in, so that the exchange outlives every call it is in.
  auto counted = [this](auto call) {
    {
      std::lock_guard<std::mutex> guard(mu_);
      ++in_calls_;
    }
    struct Out {
      HostileExchange* x;
      ~Out() {
        std::lock_guard<std::mutex> guard(x->mu_);
        if (--x->in_calls_ == 0) x->released_cv_.notify_all();
      }
    } out{this};
    return call();
  };
  serve_orders(
      trade,
      [this, counted](const core::api::Orders& orders, core::api::Orders* reply) {
        return counted([&] { return place(orders, reply); });
      },
      [this, counted](const core::api::Orders& orders) { return counted([&] { return cancel(orders); }); });
}

void HostileExchange::send(const Batch& batch, const core::api::Order& like) {
  // A call with nothing to send publishes no mark and does not wait.
  if (batch.empty()) return;
  for (const auto& [cl_ord_id, event] : batch) publish_event(cl_ord_id, event);
  const std::string mark = publish_mark(like);
  // The mark goes out after the batch on the same publish path, so reaching the mark means the
  // batch has reached the client.
  if (wait_until([&] { return reached_(mark); }, kDeliveryBound)) return;
  std::lock_guard<std::mutex> guard(mu_);
  // A timeout is recorded for undelivered() instead of failing the call.
  undelivered_.push_back(mark);
}

std::vector<std::string> HostileExchange::undelivered() const {
  std::lock_guard<std::mutex> guard(mu_);
  return undelivered_;
}

std::string HostileExchange::mark() {
  // Waits for any call that is still sending, so the mark follows everything already sent.
  std::lock_guard<std::mutex> sending(publish_mu_);
  core::api::Order like;
  {
    std::lock_guard<std::mutex> guard(mu_);
    like = last_booked_;
  }
  return publish_mark(like);
}

std::string HostileExchange::publish_mark(const core::api::Order& like) {
  char id[32];
  {
    std::lock_guard<std::mutex> guard(mu_);
    // Marks are numbered from 1 under mu_, so each one is distinct: the first is "hx-mark-0001".
    std::snprintf(id, sizeof id, "hx-mark-%04d", ++marks_);
  }
  core::api::Order mark;
  mark.set_strategy_id(like.strategy_id());
  mark.set_account_id(like.account_id());
  mark.set_symbol(like.symbol());
  mark.set_cl_ord_id(id);
  mark.set_order_id(id);
  mark.set_status(1);
  mark.set_volume(1);
  stamp_now(mark.mutable_created_at());
  publish_(topic_of(mark, "order"), mark.SerializeAsString());
  return id;
}

void HostileExchange::publish_event(const std::string& cl_ord_id, const Event& e) {
  std::vector<std::pair<std::string, std::string>> out;  // topic, payload
  {
    std::lock_guard<std::mutex> guard(mu_);
    auto c = std::find_if(children_.begin(), children_.end(),
                          [&](const Child& c) { return c.order.cl_ord_id() == cl_ord_id; });
    // An id that names no child publishes nothing.
    if (c == children_.end()) return;
    core::api::Order order = c->order;
    // kAll means the whole volume; a set value is used as it stands; an unset one is the current
    // true fill. With volume 10 and true fill 4: 7 gives an execution report for 3 and a true fill
    // of 7; 2 reports 2 and keeps the true fill at 4; 12 reports 12 with no execution report.
    const int64_t filled = e.filled == Event::kAll ? order.volume() : e.filled.value_or(c->filled);
    const bool possible = filled >= 0 && filled <= order.volume();
    if (possible && filled > c->filled) {
      const core::api::ExecRpt rpt = fill_of(order, order.cl_ord_id() + "-" + std::to_string(++executions_),
                                             kFillPrice, filled - c->filled);
      out.emplace_back(topic_of(order, "execrpt"), rpt.SerializeAsString());
      c->filled = filled;
      // A full fill ends working, just as an accepted cancel does.
      if (filled == order.volume()) c->working = false;
    }
    order.set_status(e.status);
    order.set_filled_volume(filled);
    order.set_filled_vwap(filled > 0 ? kFillPrice : 0);
    order.set_filled_amount(kFillPrice * static_cast<double>(filled));
    stamp_now(order.mutable_updated_at());
    // Queued after the execution report, so a rising fill always follows its report.
    out.emplace_back(topic_of(order, "order"), order.SerializeAsString());
  }
  // Published after mu_ is released. With twice set, the whole pair goes out twice, report then
  // order event each time.
  for (int i = 0; i < (e.twice ? 2 : 1); ++i)
    for (const auto& [topic, payload] : out) publish_(topic, payload);
}

}  // namespace kqfake
