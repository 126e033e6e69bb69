#include "hostile_exchange.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace kqfake {

namespace {

constexpr int kStatusCanceled = 5;
constexpr double kFillPrice = 10.0;

std::string topic_of(const core::api::Order& order, const char* kind) {
  return "pb/users/u-hostile/strategies/" + order.strategy_id() + "/" + kind;
}

}  // namespace

HostileExchange::HostileExchange(Publish publish) : publish_(std::move(publish)), thread_([this] { run(); }) {}

HostileExchange::~HostileExchange() {
  {
    std::lock_guard<std::mutex> guard(mu_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::string HostileExchange::child_id(int n) {
  char id[32];
  std::snprintf(id, sizeof id, "hx-%06d", n);
  return id;
}

void HostileExchange::plan(int n, Plan p) {
  std::lock_guard<std::mutex> guard(mu_);
  plans_[n] = std::move(p);
}

std::vector<HostileExchange::Child> HostileExchange::children() const {
  std::lock_guard<std::mutex> guard(mu_);
  return children_;
}

bool HostileExchange::idle() const {
  std::lock_guard<std::mutex> guard(mu_);
  return due_.empty() && publishing_ == 0;
}

void HostileExchange::schedule(const std::string& cl_ord_id, const std::vector<Event>& events) {
  const auto now = std::chrono::steady_clock::now();
  for (const Event& e : events)
    due_.push_back(Due{now + std::chrono::milliseconds(e.after_ms), seq_++, cl_ord_id, e});
  wake_.notify_all();
}

grpc::Status HostileExchange::place(const core::api::Orders& orders, core::api::Orders* reply) {
  Plan plan;
  std::vector<size_t> booked;
  {
    std::lock_guard<std::mutex> guard(mu_);
    for (const auto& in : orders.data()) {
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
      schedule(c.order.cl_ord_id(), plan.on_place);
    }
  }
  if (plan.place_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(plan.place_delay_ms));
  if (plan.place_answer != grpc::StatusCode::OK) return grpc::Status(plan.place_answer, "booked, answered late");
  std::lock_guard<std::mutex> guard(mu_);
  for (size_t i : booked) {
    children_[i].id_answered = true;
    *reply->add_data() = children_[i].order;
  }
  return grpc::Status::OK;
}

grpc::Status HostileExchange::cancel(const core::api::Orders& orders) {
  std::lock_guard<std::mutex> guard(mu_);
  for (const auto& in : orders.data()) {
    auto c = std::find_if(children_.begin(), children_.end(),
                          [&](const Child& c) { return c.order.cl_ord_id() == in.cl_ord_id(); });
    if (c == children_.end() || !c->working)
      return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "no working order " + in.cl_ord_id());
    const size_t n = static_cast<size_t>(c - children_.begin());
    auto p = plans_.find(static_cast<int>(n));
    const Plan plan = p != plans_.end() ? p->second : Plan();
    if (plan.refuse_cancels)
      return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, plan.refusal);
    c->working = false;
    Event canceled;
    canceled.status = kStatusCanceled;
    schedule(c->order.cl_ord_id(), plan.on_cancel.empty() ? std::vector<Event>{canceled} : plan.on_cancel);
  }
  return grpc::Status::OK;
}

void HostileExchange::serve(FakeTrade& trade) {
  serve_orders(
      trade, [this](const core::api::Orders& orders, core::api::Orders* reply) { return place(orders, reply); },
      [this](const core::api::Orders& orders) { return cancel(orders); });
}

void HostileExchange::publish_event(const std::string& cl_ord_id, const Event& e) {
  std::vector<std::pair<std::string, std::string>> out;  // topic, payload
  {
    std::lock_guard<std::mutex> guard(mu_);
    auto c = std::find_if(children_.begin(), children_.end(),
                          [&](const Child& c) { return c.order.cl_ord_id() == cl_ord_id; });
    if (c == children_.end()) return;
    core::api::Order order = c->order;
    const int64_t filled = e.filled == Event::kAll ? order.volume() : e.filled.value_or(c->filled);
    const bool possible = filled >= 0 && filled <= order.volume();
    if (possible && filled > c->filled) {
      const core::api::ExecRpt rpt = fill_of(order, order.cl_ord_id() + "-" + std::to_string(++executions_),
                                             kFillPrice, filled - c->filled);
      out.emplace_back(topic_of(order, "execrpt"), rpt.SerializeAsString());
      c->filled = filled;
      if (filled == order.volume()) c->working = false;
    }
    order.set_status(e.status);
    order.set_filled_volume(filled);
    order.set_filled_vwap(filled > 0 ? kFillPrice : 0);
    order.set_filled_amount(kFillPrice * static_cast<double>(filled));
    stamp_now(order.mutable_updated_at());
    out.emplace_back(topic_of(order, "order"), order.SerializeAsString());
  }
  for (int i = 0; i < (e.twice ? 2 : 1); ++i)
    for (const auto& [topic, payload] : out) publish_(topic, payload);
}

void HostileExchange::run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!done_) {
    auto next = std::min_element(due_.begin(), due_.end(), [](const Due& a, const Due& b) {
      return a.at != b.at ? a.at < b.at : a.seq < b.seq;
    });
    if (next == due_.end()) {
      wake_.wait(lock);
      continue;
    }
    if (next->at > std::chrono::steady_clock::now()) {
      wake_.wait_until(lock, next->at);
      continue;
    }
    const Due d = *next;
    due_.erase(next);
    ++publishing_;
    lock.unlock();
    publish_event(d.cl_ord_id, d.event);
    lock.lock();
    --publishing_;
  }
}

}  // namespace kqfake
