// Trading messages <-> Order, ExecRpt, Cash, Position, Account, AccountStatus,
// AlgoOrder, Parameter, Indicator; the text form of algo parameters.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "records/converters.h"
#include "records/field_copy.h"

namespace kq {


namespace {

// Built once at load, so that looking a key up allocates nothing while
// converting.
const std::string kOriginProduct = "origin_product";
const std::string kOriginModule = "origin_module";
const std::string kSellableVolume = "credit_position_sellable_volume";

using Properties = google::protobuf::Map<std::string, std::string>;

template <size_t N>
void copy_property(char (&dst)[N], const Properties& props, const std::string& key) noexcept {
  auto it = props.find(key);
  if (it != props.end()) copy_text(dst, it->second);
}

// Field lists written once per direction. M: the message, R: the record.
#define KQ_TEXT(f) copy_text(r.f, m.f());
#define KQ_NUM(f) r.f = m.f();
#define KQ_SECS(f) r.f = m.f().seconds();
#define KQ_TEXT_OUT(f) \
  if (!records::set_request_text(m.mutable_##f(), r.f)) return ERR_INVALID_PARAMETER;
#define KQ_NUM_OUT(f) m.set_##f(r.f);
#define KQ_BOOL_OUT(f) m.set_##f(bool_byte(r.f));

// A record's bool as the caller left it: C code may put any byte there (a
// memset, a char cast), and loading a bool whose byte is neither 0 nor 1 is
// undefined (in practice the byte went on the wire as a malformed varint).
// Every byte but 0 reads as true.
bool bool_byte(const bool& field) noexcept {
  unsigned char byte;
  std::memcpy(&byte, &field, 1);
  return byte != 0;
}

// Order fields 1-24 and 26-36: both directions.
#define KQ_ORDER_FIELDS(TEXT, NUM)                                                        \
  TEXT(strategy_id) TEXT(account_id) TEXT(account_name) TEXT(cl_ord_id) TEXT(order_id)    \
  TEXT(ex_ord_id) TEXT(algo_order_id) NUM(order_business) TEXT(symbol) NUM(side)          \
  NUM(position_effect) NUM(position_side) NUM(order_type) NUM(order_duration)             \
  NUM(order_qualifier) NUM(order_src) NUM(position_src) TEXT(debtsno) NUM(repay_type)     \
  NUM(status) NUM(ord_rej_reason) TEXT(ord_rej_reason_detail) NUM(price) NUM(stop_price)  \
  NUM(order_style) NUM(volume) NUM(value) NUM(percent) NUM(target_volume)                 \
  NUM(target_value) NUM(target_percent) NUM(filled_volume) NUM(filled_vwap)               \
  NUM(filled_amount) NUM(filled_commission)

// AlgoOrder fields 1-32 and 34-37 (algo_provider, 33, travels outward only).
#define KQ_ALGO_ORDER_FIELDS(TEXT, NUM)                                                   \
  TEXT(strategy_id) TEXT(account_id) TEXT(account_name) TEXT(cl_ord_id) TEXT(order_id)    \
  TEXT(ex_ord_id) NUM(order_business) TEXT(symbol) NUM(side) NUM(position_effect)         \
  NUM(position_side) NUM(order_type) NUM(order_duration) NUM(order_qualifier)             \
  NUM(order_src) NUM(position_src) NUM(status) NUM(ord_rej_reason)                        \
  TEXT(ord_rej_reason_detail) NUM(price) NUM(stop_price) NUM(order_style) NUM(volume)     \
  NUM(value) NUM(percent) NUM(target_volume) NUM(target_value) NUM(target_percent)        \
  NUM(filled_volume) NUM(filled_vwap) NUM(filled_amount) NUM(filled_commission)           \
  TEXT(algo_name) TEXT(algo_param) NUM(algo_status) TEXT(algo_comment)

#define KQ_PARAMETER_FIELDS(TEXT, NUM, BOOL) \
  TEXT(key) NUM(value) NUM(min) NUM(max) TEXT(name) TEXT(intro) TEXT(group) BOOL(readonly)

// Adds the pairs of the text (see copy_algo_param_to_google_map). May throw
// std::bad_alloc.
void add_algo_params(std::string_view text, Properties* map) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t bar = text.find('|', start);
    std::string_view item =
        text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    size_t amp = item.find('&');
    // Exactly two parts: one '&', no second one.
    if (!item.empty() && amp != std::string_view::npos &&
        item.find('&', amp + 1) == std::string_view::npos) {
      std::string key(item.substr(0, amp));
      if (map->find(key) == map->end()) (*map)[key] = std::string(item.substr(amp + 1));
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
}

}  // namespace

int copy_msg_to_order(const core::api::Order& m, Order& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_ORDER_FIELDS(KQ_TEXT, KQ_NUM)
  KQ_NUM(trigger_type)
  KQ_SECS(created_at)
  KQ_SECS(updated_at)
  copy_property(r.origin_product, m.properties(), kOriginProduct);
  copy_property(r.origin_module, m.properties(), kOriginModule);
  return 0;
}

int copy_order_to_msg(Order& r, core::api::Order& m) noexcept {
  try {
    KQ_ORDER_FIELDS(KQ_TEXT_OUT, KQ_NUM_OUT)
    return 0;
  } catch (const std::exception&) {
    return kRecordConvertFailed;
  }
}

int copy_msg_to_execrpt(const core::api::ExecRpt& m, ExecRpt& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_TEXT(strategy_id) KQ_TEXT(account_id) KQ_TEXT(account_name) KQ_TEXT(cl_ord_id)
  KQ_TEXT(order_id) KQ_TEXT(exec_id) KQ_TEXT(symbol) KQ_NUM(position_effect) KQ_NUM(side)
  KQ_NUM(ord_rej_reason) KQ_TEXT(ord_rej_reason_detail) KQ_NUM(exec_type) KQ_NUM(price)
  KQ_NUM(volume) KQ_NUM(amount) KQ_NUM(commission) KQ_NUM(cost) KQ_SECS(created_at)
  KQ_NUM(order_business)
  return 0;
}

int copy_msg_to_cash(const core::api::Cash& m, Cash& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_TEXT(account_id) KQ_TEXT(account_name) KQ_NUM(currency)
  KQ_NUM(nav) KQ_NUM(pnl) KQ_NUM(fpnl) KQ_NUM(fpnl_diluted) KQ_NUM(frozen) KQ_NUM(order_frozen)
  KQ_NUM(available) KQ_NUM(balance) KQ_NUM(market_value) KQ_NUM(market_value_long)
  KQ_NUM(market_value_short) KQ_NUM(used_bail) KQ_NUM(enable_bail) KQ_NUM(cum_inout)
  KQ_NUM(cum_trade) KQ_NUM(cum_pnl) KQ_NUM(cum_commission) KQ_NUM(last_trade) KQ_NUM(last_pnl)
  KQ_NUM(last_commission) KQ_NUM(last_inout) KQ_NUM(change_reason)
  KQ_SECS(created_at) KQ_SECS(updated_at)
  return 0;
}

int copy_msg_to_position(const core::api::Position& m, Position& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_TEXT(account_id) KQ_TEXT(account_name) KQ_TEXT(symbol) KQ_NUM(side) KQ_NUM(volume)
  KQ_NUM(volume_today) KQ_NUM(vwap) KQ_NUM(vwap_diluted) KQ_NUM(vwap_open) KQ_NUM(amount)
  KQ_NUM(price) KQ_NUM(fpnl) KQ_NUM(fpnl_diluted) KQ_NUM(fpnl_open) KQ_NUM(cost)
  KQ_NUM(order_frozen) KQ_NUM(order_frozen_today) KQ_NUM(available) KQ_NUM(available_today)
  KQ_NUM(available_now) KQ_NUM(market_value) KQ_NUM(last_price) KQ_NUM(last_volume)
  KQ_NUM(last_inout) KQ_NUM(change_reason) KQ_NUM(has_dividend)
  KQ_SECS(created_at) KQ_SECS(updated_at)
  auto it = m.properties().find(kSellableVolume);
  if (it != m.properties().end()) {
    // The whole 64-bit value: a volume past 2^31 cut to 32 bits would read
    // as a small, plausible one. Beyond 64 bits strtoll gives the nearest
    // end of the range.
    r.credit_position_sellable_volume = std::strtoll(it->second.c_str(), nullptr, 10);
  }
  return 0;
}

int copy_msg_to_account(const core::api::Account& m, Account& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_TEXT(account_id) KQ_TEXT(account_name) KQ_TEXT(title) KQ_TEXT(intro) KQ_TEXT(comment)
  return 0;
}

int copy_msg_to_account_status(const core::api::AccountStatus& m, AccountStatus& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_TEXT(account_id) KQ_TEXT(account_name)
  // Absent status or error read as their defaults: 0 and "".
  r.state = m.status().state();
  r.error_code = m.status().error().code();
  copy_text(r.error_info, m.status().error().info());
  return 0;
}

int copy_msg_to_algo_order(const core::api::AlgoOrder& m, AlgoOrder& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_ALGO_ORDER_FIELDS(KQ_TEXT, KQ_NUM)
  KQ_SECS(created_at)
  KQ_SECS(updated_at)
  copy_property(r.origin_product, m.properties(), kOriginProduct);
  copy_property(r.origin_module, m.properties(), kOriginModule);
  return 0;
}

int copy_algo_order_to_msg(AlgoOrder& r, core::api::AlgoOrder& m) noexcept {
  try {
    KQ_ALGO_ORDER_FIELDS(KQ_TEXT_OUT, KQ_NUM_OUT)
    KQ_TEXT_OUT(algo_provider)
    // algo_param was checked as a field; cut at ASCII separators, each of
    // its pairs is UTF-8 too.
    add_algo_params(text_of(r.algo_param), m.mutable_algo_params());
    return 0;
  } catch (const std::exception&) {
    return kRecordConvertFailed;
  }
}

int copy_msg_to_parameter(const rtconf::api::Parameter& m, Parameter& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_PARAMETER_FIELDS(KQ_TEXT, KQ_NUM, KQ_NUM)
  return 0;
}

int copy_parameter_to_msg(Parameter& r, rtconf::api::Parameter& m) noexcept {
  try {
    KQ_PARAMETER_FIELDS(KQ_TEXT_OUT, KQ_NUM_OUT, KQ_BOOL_OUT)
    return 0;
  } catch (const std::exception&) {
    return kRecordConvertFailed;
  }
}

int copy_msg_to_indicator(const performance::api::Indicator& m, Indicator& r) noexcept {
  std::memset(&r, 0, sizeof r);
  KQ_TEXT(account_id) KQ_NUM(pnl_ratio) KQ_NUM(pnl_ratio_annual) KQ_NUM(sharp_ratio)
  KQ_NUM(max_drawdown) KQ_NUM(risk_ratio) KQ_NUM(open_count) KQ_NUM(close_count)
  KQ_NUM(win_count) KQ_NUM(lose_count) KQ_NUM(win_ratio)
  KQ_SECS(created_at) KQ_SECS(updated_at)
  return 0;
}

int copy_algo_param_to_google_map(const char* text, Properties* map) noexcept {
  if (!text || !map) return 0;
  try {
    add_algo_params(text, map);
    return 0;
  } catch (const std::exception&) {
    return kRecordConvertFailed;
  }
}

#undef KQ_TEXT
#undef KQ_NUM
#undef KQ_SECS
#undef KQ_TEXT_OUT
#undef KQ_NUM_OUT
#undef KQ_BOOL_OUT
#undef KQ_ORDER_FIELDS
#undef KQ_ALGO_ORDER_FIELDS
#undef KQ_PARAMETER_FIELDS

}  // namespace kq
