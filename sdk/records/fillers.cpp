// Reference-query replies into DataArray / DataSet containers.
#include "records/fillers.h"

#include <cstdio>
#include <exception>
#include <utility>

#include <rapidjson/document.h>

#include "core/timeutil.h"

namespace kq {

namespace {

using Row = CDataSetImp::Row;
using Rows = std::vector<Row>;

// Formats with plain "%f", so six decimals and no exponent: 1.5 gives "1.500000". snprintf returns
// the length the full text needs, not what fitted, and a negative value means a formatting error,
// which yields an empty text.
std::string fmt_f(double v) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%f", v);
  if (n < 0) return std::string();
  // n equal to the buffer size would already be cut by the terminator, so only n below 64 can take
  // the stack buffer. Larger values, such as magnitudes near 1e308, take the heap path.
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  // The string gets n + 1 bytes so snprintf has room for its terminator. The resize after the
  // second call drops that terminator again.
  std::string big(static_cast<size_t>(n) + 1, '\0');  // up to ~320 digits for 1e308
  std::snprintf(&big[0], big.size(), "%f", v);
  big.resize(static_cast<size_t>(n));
  return big;
}

// Only whole seconds are kept: a Timestamp of 5 s and 900000000 ns gives "5". An absent Timestamp
// reads 0 and gives "0".
std::string fmt_secs(const google::protobuf::Timestamp& t) { return std::to_string(t.seconds()); }

// A column already present keeps its first value.
void put(Row& row, const std::string& name, std::string value) {
  row.emplace(name, std::move(value));
}

// The shared frame of the set fillers: rows are built aside and swapped in,
// so a failure leaves the set without rows rather than half-filled.
template <typename Build>
int fill_set(CDataSetImp* ds, Build build) noexcept {
  // A NULL set counts as success and nothing is touched.
  if (!ds) return 0;
  try {
    Rows rows;
    // Everything that can throw happens here, on the local rows. The set is written only after
    // build returns.
    build(rows);
    // The swap replaces every old row. The old rows leave with the local vector when it goes out
    // of scope.
    ds->data()->swap(rows);
    // An empty reply leaves the current position where it was. Only a set that now has rows is
    // moved to its first row.
    if (!ds->data()->empty()) ds->set_pos(0);
    return 0;
  } catch (const std::exception&) {
    // The throw may come from the swap or set_pos as well, so the rows are cleared here too. The
    // set then ends with no rows.
    ds->data()->clear();
    return kRecordConvertFailed;
  }
}

// The shared frame of the array fillers: an empty reply leaves the array as
// the caller made it.
template <typename T, typename Field, typename Fill>
int fill_array(CDataArrayImp<T>* da, const Field& field, Fill fill) noexcept {
  // A NULL array or an empty reply returns 0 before allocate, so the caller's array keeps its
  // count and data.
  if (!da || field.empty()) return 0;
  try {
    da->allocate(field.size());
    // Elements are written by index in reply order. This relies on allocate having made exactly
    // field.size() elements.
    for (int i = 0; i < field.size(); ++i) fill(field.Get(i), da->data_[i]);
    return 0;
  } catch (const std::exception&) {
    // allocate(0) undoes any partial fill, so a failure leaves an empty array.
    da->allocate(0);
    return kRecordConvertFailed;
  }
}

// "a-b,c-d," into a field of N bytes. A list that does not fit keeps only
// its whole leading sections (up to the last ',' that fits), so a reader
// never sees half a time or a section without its end.
template <size_t N>
void join_times(char (&dst)[N], const google::protobuf::RepeatedPtrField<std::string>& list) {
  std::string joined;
  // Entries alternate start and end, so an even index is followed by "-" and an odd one by ",".
  // ["09:00","10:15","10:30","11:30"] gives "09:00-10:15,10:30-11:30,". A list with an odd count
  // ends with "-".
  for (int j = 0; j < list.size(); ++j) joined.append(list.Get(j)).append(j % 2 == 0 ? "-" : ",");
  if (joined.size() > N - 1) {
    // The longest text the field holds is N-1 bytes, so the last comma kept must sit at index N-2
    // or lower. With N = 16 and the 24-byte text above, rfind(',', 14) finds index 11, and the
    // text becomes "09:00-10:15,".
    size_t comma = joined.rfind(',', N - 2);
    // If no comma fits, the text becomes empty rather than a partial first section.
    joined.resize(comma == std::string::npos ? 0 : comma + 1);
  }
  copy_text(dst, joined);
}

}  // namespace

int copy_variety_infos_to_da(data::api::VarietyInfos& rsp, CDataArrayImp<VarietyInfo>* da) noexcept {
  return fill_array(da, rsp.data(), [](const data::api::VarietyInfo& m, VarietyInfo& r) {
    copy_text(r.variety_name, m.variety_name());
    r.sec_type = m.sec_type();
    r.sec_type_ext = m.sec_type_ext();
    copy_text(r.exchange, m.exchange());
    copy_text(r.quote_unit, m.quote_unit());
    r.price_tick = m.price_tick();
    r.multiplier = m.multiplier();
    r.trade_n = m.trade_n();
    r.option_type = string_to_char(m.option_type());
  });
}

int copy_option_symbols_by_exchange_rsp_to_da(fundamental::api::GetOptionSymbolsByExchangeRsp& rsp,
                                              CDataArrayImp<char[LEN_SYMBOL]>* da) noexcept {
  return fill_array(da, rsp.symbols(),
                    [](const std::string& s, char (&r)[LEN_SYMBOL]) { copy_text(r, s); });
}

int copy_option_symbols_by_in_at_out_rsp_to_da(fundamental::api::GetOptionSymbolsByInAtOutRsp& rsp,
                                               CDataArrayImp<char[LEN_SYMBOL]>* da) noexcept {
  return fill_array(da, rsp.symbols(),
                    [](const std::string& s, char (&r)[LEN_SYMBOL]) { copy_text(r, s); });
}

int copy_option_exercise_prices_rsp_to_da(fundamental::api::GetOptionExercisePricesRsp& rsp,
                                          CDataArrayImp<double>* da) noexcept {
  return fill_array(da, rsp.exercise_prices(), [](double p, double& r) { r = p; });
}

int copy_option_delisted_dates_rsp_to_da(fundamental::api::GetOptionDelistedDatesRsp& rsp,
                                         CDataArrayImp<char[LEN_ISO_DATATIME]>* da) noexcept {
  return fill_array(da, rsp.delisted_date(),
                    [](const google::protobuf::Timestamp& t, char (&r)[LEN_ISO_DATATIME]) {
                      copy_text(r, utc2str(t.seconds()));
                    });
}

int copy_trading_times_rsp_to_da(fundamental::api::GetTradingTimesExtRsp& rsp,
                                 CDataArrayImp<TradingTimes>* da) noexcept {
  return fill_array(da, rsp.data(),
                    [](const fundamental::api::GetTradingTimesExtRsp::TTE& m, TradingTimes& r) {
                      copy_text(r.variety_name, m.variety_name());
                      join_times(r.sections, m.sections());
                      join_times(r.auctions, m.auctions());
                    });
}

// Reserving first means the loop's pushes do not reallocate. A throw from push_back or utc2str
// reaches the caller, as the header allows.
std::vector<std::string> copy_tradeingdate_rsp_to_ls(fundamental::api::GetTradingDatesRsp& rsp) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(rsp.dates_size()));
  for (const auto& t : rsp.dates()) out.push_back(utc2str(t.seconds()));
  return out;
}

std::vector<std::string> copy_industry_rsp_to_ls(fundamental::api::GetIndustryRsp& rsp) {
  return std::vector<std::string>(rsp.symbols().begin(), rsp.symbols().end());
}

std::vector<std::string> copy_concept_rsp_to_ls(fundamental::api::GetConceptRsp& rsp) {
  return std::vector<std::string>(rsp.symbols().begin(), rsp.symbols().end());
}

// resize sets the vector to exactly the reply's count before every slot is overwritten. Extra old
// entries are dropped, and a shorter old vector grows.
void copy_industry_rsp_to_ls(fundamental::api::GetIndustryRsp& rsp, std::vector<std::string>& out) {
  // Unlike the returning overload, an empty reply returns here and keeps whatever out held.
  if (rsp.symbols_size() == 0) return;
  out.resize(static_cast<size_t>(rsp.symbols_size()));
  for (int i = 0; i < rsp.symbols_size(); ++i) out[static_cast<size_t>(i)] = rsp.symbols(i);
}

int copy_instruments_to_ds(data::api::Instruments& rsp, CDataSetImp* ds) noexcept {
  return fill_set(ds, [&](Rows& rows) {
    for (const auto& m : rsp.data()) {
      Row& row = rows.emplace_back();
      put(row, "symbol", m.symbol());
      put(row, "sec_level", std::to_string(m.sec_level()));
      put(row, "is_suspended", std::to_string(m.is_suspended()));
      put(row, "multiplier", fmt_f(m.multiplier()));
      put(row, "margin_ratio", fmt_f(m.margin_ratio()));
      put(row, "settle_price", fmt_f(m.settle_price()));
      put(row, "position", std::to_string(m.position()));
      put(row, "pre_close", fmt_f(m.pre_close()));
      put(row, "pre_settle", fmt_f(m.pre_settle()));
      put(row, "upper_limit", fmt_f(m.upper_limit()));
      put(row, "lower_limit", fmt_f(m.lower_limit()));
      put(row, "adj_factor", fmt_f(m.adj_factor()));
      put(row, "created_at", fmt_secs(m.created_at()));
      put(row, "strike_price", fmt_f(m.strike_price()));
      put(row, "conversion_price", fmt_f(m.conversion_price()));
      // A reply entry without info reads protobuf's default instance. This column then holds "0"
      // and underlying_symbol holds an empty text.
      put(row, "conversion_start_date", fmt_secs(m.info().conversion_start_date()));
      put(row, "underlying_symbol", m.info().underlying_symbol());
    }
  });
}

int copy_instrument_infos_to_ds(data::api::InstrumentInfos& rsp, CDataSetImp* ds) noexcept {
  return fill_set(ds, [&](Rows& rows) {
    for (const auto& m : rsp.data()) {
      Row& row = rows.emplace_back();
      put(row, "symbol", m.symbol());
      put(row, "sec_type", std::to_string(m.sec_type()));
      put(row, "exchange", m.exchange());
      put(row, "sec_id", m.sec_id());
      put(row, "sec_name", m.sec_name());
      put(row, "price_tick", fmt_f(m.price_tick()));
      put(row, "listed_date", fmt_secs(m.listed_date()));
      put(row, "delisted_date", fmt_secs(m.delisted_date()));
      // Deprecated in the schema in favour of the instrument's own field,
      // still the column callers of this set read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      put(row, "conversion_price", fmt_f(m.conversion_price()));
#pragma GCC diagnostic pop
      put(row, "conversion_start_date", fmt_secs(m.conversion_start_date()));
      put(row, "underlying_symbol", m.underlying_symbol());
    }
  });
}

int copy_dividends_to_ds(data::api::Dividends& rsp, CDataSetImp* ds) noexcept {
  return fill_set(ds, [&](Rows& rows) {
    for (const auto& m : rsp.data()) {
      Row& row = rows.emplace_back();
      put(row, "symbol", m.symbol());
      put(row, "created_at", fmt_secs(m.created_at()));
      put(row, "cash_div", fmt_f(m.cash_div()));
      put(row, "share_div_ratio", fmt_f(m.share_div_ratio()));
      put(row, "share_trans_ratio", fmt_f(m.share_trans_ratio()));
      put(row, "allotment_ratio", fmt_f(m.allotment_ratio()));
    }
  });
}

int copy_continuous_contracts_to_ds(data::api::ContinuousContracts& rsp, CDataSetImp* ds) noexcept {
  return fill_set(ds, [&](Rows& rows) {
    for (const auto& m : rsp.data()) {
      Row& row = rows.emplace_back();
      put(row, "symbol", m.symbol());
      put(row, "created_at", fmt_secs(m.created_at()));
    }
  });
}

int copy_industry_rsp_to_ds(fundamental::api::GetIndustryRsp& rsp, CDataSetImp* ds) noexcept {
  return fill_set(ds, [&](Rows& rows) {
    // Each symbol becomes its own row with the single column "symbol".
    for (const auto& s : rsp.symbols()) put(rows.emplace_back(), "symbol", s);
  });
}

int copy_fundamentals_rsp_to_ds(fundamental::api::GetFundamentalsRsp& rsp, CDataSetImp* ds) noexcept {
  return fill_set(ds, [&](Rows& rows) {
    for (const auto& m : rsp.data()) {
      Row& row = rows.emplace_back();
      put(row, "symbol", m.symbol());
      put(row, "pub_date", fmt_secs(m.pub_date()));
      put(row, "end_date", fmt_secs(m.end_date()));
      // Each map entry becomes a column named by its key, after the three fixed columns. A key
      // equal to "symbol", "pub_date" or "end_date" is ignored, because put keeps the first value.
      for (const auto& [name, value] : m.fields()) put(row, name, fmt_f(value));
    }
  });
}

int copy_constituents_to_ds(data::api::Constituents& rsp, CDataSetImp* ds) noexcept {
  return fill_set(ds, [&](Rows& rows) {
    // An empty reply returns with no rows, so the swap in fill_set still empties the set.
    if (rsp.data_size() == 0) return;
    for (const auto& [symbol, weight] : rsp.data(0).constituents()) {
      Row& row = rows.emplace_back();
      put(row, "symbol", symbol);
      put(row, "weight", fmt_f(weight));
    }
  });
}

// Failures here return -1 rather than kRecordConvertFailed.
int copy_raw_to_ds(const char* json, CDataSetImp* ds) noexcept {
  if (!ds) return -1;
  // Old rows are dropped before any check, so every -1 after this point leaves the set with no
  // rows.
  ds->data()->clear();
  if (!json) return -1;
  try {
    rapidjson::Document doc;
    // Iterative: a deeply nested text cannot exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json);
    if (doc.HasParseError() || !doc.IsArray()) return -1;
    // Every type is checked before it is read: RapidJSON asserts (aborts) on
    // a wrong-typed access.
    Rows rows;
    // doc.Size() is the number of array elements, so each element's row is placed without
    // reallocation.
    rows.reserve(doc.Size());
    for (const auto& element : doc.GetArray()) {
      // Returning mid-loop discards the partly built local rows, and the set stays as cleared
      // above.
      if (!element.IsObject()) return -1;
      Row& row = rows.emplace_back();
      for (const auto& member : element.GetObject()) {
        if (!member.name.IsString() || !member.value.IsString()) return -1;
        row.emplace(std::string(member.name.GetString(), member.name.GetStringLength()),
                    std::string(member.value.GetString(), member.value.GetStringLength()));
      }
    }
    ds->data()->swap(rows);
    // set_pos(0) runs even for an empty array "[]". This differs from fill_set, which positions
    // only when there are rows.
    ds->set_pos(0);
    return 0;
  } catch (const std::exception&) {
    // Reached on an allocation failure while building or swapping. The set is cleared again in
    // case the swap left it partly filled.
    ds->data()->clear();
    return -1;
  }
}

}  // namespace kq
