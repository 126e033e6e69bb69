// Filled messages, one per record family: every carried field has a value
// distinct from its neighbours, so a swapped or dropped field shows.
#pragma once

#include <string>

#include "account.pb.h"
#include "data.pb.h"
#include "performance.pb.h"
#include "rtconf.pb.h"
#include "separate.bandwidth.service.pb.h"
#include "trade.credit.service.pb.h"
#include "trade.ipo.service.pb.h"

namespace kqtest {

// Both parts of the Timestamp are written, and nanos defaults to 0 for whole seconds.
inline void set_time(google::protobuf::Timestamp* t, long long s, int nanos = 0) {
  t->set_seconds(s);
  t->set_nanos(nanos);
}

// levels quotes; each side of level i has a queue of i + 1 volumes
// (100 * (i + 1) + k), total_orders 10 + i.
inline data::api::Tick filled_tick(int levels = 10, bool queues = true) {
  data::api::Tick m;
  m.set_symbol("SHSE.600000");
  m.set_open(10.5f);
  m.set_high(11.25f);
  m.set_low(10.25f);
  m.set_price(11.0f);
  for (int i = 0; i < levels; ++i) {
    auto* q = m.add_quotes();
    // Bid prices step down 0.01 per level from 11.0 and ask prices step up from 11.01, so
    // neighbouring levels never share a price. Volumes 1000 + i and 2000 + i mark the level.
    q->set_bid_p(11.0f - 0.01f * i);
    q->set_bid_v(1000 + i);
    q->set_ask_p(11.01f + 0.01f * i);
    q->set_ask_v(2000 + i);
    // With queues false, the levels carry prices and volumes only, so converters create no blocks.
    if (queues) {
      q->mutable_bid_q()->set_total_orders(10 + i);
      q->mutable_ask_q()->set_total_orders(20 + i);
      // k runs to i inclusive, giving level i exactly i + 1 volumes. Level 0 has bid 100 and ask
      // 200, and level 2 has bid 300, 301, 302 and ask 400, 401, 402.
      for (int k = 0; k <= i; ++k) {
        q->mutable_bid_q()->add_queue_volumes(100 * (i + 1) + k);
        q->mutable_ask_q()->add_queue_volumes(200 * (i + 1) + k);
      }
    }
  }
  // This value is past 32 bits, so a narrowed integer shows. cum_amount and last_amount carry
  // fractions, so a rounded copy shows too.
  m.set_cum_volume(123456789012LL);
  m.set_cum_amount(9876543.21);
  m.set_cum_position(4242);
  m.set_last_amount(1100.5);
  m.set_last_volume(100);
  m.set_trade_type(7);
  // The time is a half second, so the nanos part stays visible after conversion.
  set_time(m.mutable_created_at(), 1700000000, 500000000);
  m.set_flag(1);
  m.set_iopv(3.125);
  return m;
}

inline data::api::Bar filled_bar(const std::string& frequency = "60s") {
  data::api::Bar m;
  m.set_symbol("SHFE.rb2405");
  m.set_frequency(frequency);
  m.set_open(3500.f);
  m.set_high(3550.f);
  m.set_low(3490.f);
  m.set_close(3520.f);
  // 8800000000 does not fit in 32 bits.
  m.set_volume(8800000000LL);
  m.set_amount(1.5e9);
  m.set_position(123456);
  m.set_pre_close(3495.f);
  // Both times carry nanos, so a converter that keeps whole seconds gives 1700000040 and
  // 1700000100.
  set_time(m.mutable_bob(), 1700000040, 250000000);
  set_time(m.mutable_eob(), 1700000100, 750000000);
  return m;
}

// Every field of this order gets a value distinct from its neighbours. properties hold
// origin_product, origin_module and one more key that no record field takes.
inline core::api::Order filled_order() {
  core::api::Order m;
  m.set_strategy_id("strategy-1");
  m.set_account_id("account-1");
  // The non-ASCII multi-byte name checks that such text arrives whole.
  m.set_account_name("账户一");
  m.set_cl_ord_id("cl-1");
  m.set_order_id("order-1");
  m.set_ex_ord_id("ex-1");
  m.set_algo_order_id("algo-1");
  m.set_order_business(11);
  m.set_symbol("SZSE.000001");
  m.set_side(1);
  m.set_position_effect(2);
  m.set_position_side(3);
  m.set_order_type(4);
  m.set_order_duration(5);
  m.set_order_qualifier(6);
  m.set_order_src(7);
  m.set_position_src(8);
  m.set_debtsno("debt-1");
  m.set_repay_type(9);
  m.set_status(12);
  m.set_ord_rej_reason(13);
  m.set_ord_rej_reason_detail("rejected");
  m.set_price(10.5);
  m.set_stop_price(10.25);
  m.set_trigger_type(14);
  m.set_order_style(15);
  m.set_volume(1600);
  m.set_value(16800.5);
  m.set_percent(0.17);
  m.set_target_volume(1800);
  m.set_target_value(19000.5);
  m.set_target_percent(0.2);
  m.set_filled_volume(2100);
  m.set_filled_vwap(10.22);
  m.set_filled_amount(22000.25);
  m.set_filled_commission(2.3);
  // The 999 nanos are expected to drop, because order records keep whole seconds.
  set_time(m.mutable_created_at(), 1700000001, 999);
  set_time(m.mutable_updated_at(), 1700000002);
  (*m.mutable_properties())["origin_product"] = "product-x";
  (*m.mutable_properties())["origin_module"] = "module-y";
  (*m.mutable_properties())["other"] = "ignored";
  return m;
}

// In the algo order, algo_param uses '|' between pairs and '&' between key and value. properties
// hold only origin_module, so origin_product must come out empty.
inline core::api::AlgoOrder filled_algo_order() {
  core::api::AlgoOrder m;
  m.set_strategy_id("strategy-2");
  m.set_account_id("account-2");
  m.set_account_name("name-2");
  m.set_cl_ord_id("cl-2");
  m.set_order_id("order-2");
  m.set_ex_ord_id("ex-2");
  m.set_symbol("SHSE.600519");
  m.set_side(2);
  m.set_position_effect(3);
  m.set_position_side(4);
  m.set_order_type(5);
  m.set_order_duration(6);
  m.set_order_qualifier(7);
  m.set_order_src(8);
  m.set_status(9);
  m.set_ord_rej_reason(10);
  m.set_ord_rej_reason_detail("detail-2");
  m.set_price(1700.5);
  m.set_stop_price(1690.25);
  m.set_order_style(11);
  m.set_volume(1200);
  m.set_value(13.5);
  m.set_percent(0.14);
  m.set_target_volume(1500);
  m.set_target_value(16.5);
  m.set_target_percent(0.17);
  m.set_filled_volume(1800);
  m.set_filled_vwap(19.5);
  m.set_filled_amount(20.5);
  m.set_filled_commission(21.5);
  m.set_algo_name("TWAP");
  m.set_algo_param("start&0930|end&1500");
  m.set_algo_status(22);
  m.set_algo_comment("comment-2");
  m.set_order_business(23);
  m.set_position_src(24);
  // It is set even though the message-to-record direction leaves algo_provider empty, and the
  // trade test relies on that.
  m.set_algo_provider("provider-2");
  set_time(m.mutable_created_at(), 1700000003);
  set_time(m.mutable_updated_at(), 1700000004);
  (*m.mutable_properties())["origin_module"] = "module-2";
  return m;
}

}  // namespace kqtest
