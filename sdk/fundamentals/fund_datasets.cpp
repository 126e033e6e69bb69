// The C++ container functions that return statements and indicators as
// tables: one row per record, the record's key columns first, then one
// column per entry of its item map.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <grpcpp/support/proto_buffer_reader.h>

#include <algorithm>
#include <climits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/c_boundary.h"
#include "core/timeutil.h"
#include "fundamentals/container_query.h"
#include "kqfundamentals.h"

namespace kq {

namespace {

using Row = CDataSetImp::Row;

// Key columns are inserted before the items, and an insertion never
// replaces a cell: an item named like a key column is dropped.
void put(Row& row, const char* name, std::string value) { row.try_emplace(name, std::move(value)); }

// symbol, pub_date, rpt_date
struct StatementLayout {
  template <class Record>
  static void keys(const Record& r, Row& row) {
    put(row, "symbol", r.symbol());
    put(row, "pub_date", utc2strdate(r.pub_date().seconds()));
    put(row, "rpt_date", utc2strdate(r.rpt_date().seconds()));
  }
};

// The statement columns, then rpt_type and data_type in decimal.
struct IndicatorLayout {
  template <class Record>
  static void keys(const Record& r, Row& row) {
    StatementLayout::keys(r, row);
    put(row, "rpt_type", std::to_string(r.rpt_type()));
    put(row, "data_type", std::to_string(r.data_type()));
  }
};

// symbol, trade_date
struct DailyLayout {
  template <class Record>
  static void keys(const Record& r, Row& row) {
    put(row, "symbol", r.symbol());
    put(row, "trade_date", utc2strdate(r.trade_date().seconds()));
  }
};

// The records of a reply, read one at a time from the bytes the service
// sent into one reused record message, each made into a row at once: a
// large table is never held whole as messages beside its rows.
// False when the bytes are not a reply of this type.
template <class Layout, class Record>
bool append_rows(grpc::ByteBuffer& reply, std::vector<Row>& rows) {
  using google::protobuf::internal::WireFormatLite;
  // The reply's one field: data (1), its records, length-delimited.
  constexpr uint32_t kRecordTag = WireFormatLite::MakeTag(1, WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
  grpc::ProtoBufferReader reader(&reply);
  if (!reader.status().ok()) return false;
  google::protobuf::io::CodedInputStream in(&reader);
  // The reply's end as a limit, so that a record's length can be held
  // against what is left: a stream without a limit ends a record that runs
  // past the reply (or whose length is beyond an int) where the bytes end,
  // and takes it for whole.
  in.PushLimit(static_cast<int>(std::min<size_t>(reply.Length(), INT_MAX)));
  Record record;
  for (uint32_t tag = in.ReadTag(); tag != 0; tag = in.ReadTag()) {
    if (tag != kRecordTag) {
      // Fields this client does not know are passed over, as a parse would.
      if (!WireFormatLite::SkipField(&in, tag)) return false;
      continue;
    }
    uint32_t length = 0;
    if (!in.ReadVarint32(&length) || length > static_cast<uint32_t>(in.BytesUntilLimit())) return false;
    const auto limit = in.PushLimit(static_cast<int>(length));
    record.Clear();
    if (!record.MergePartialFromCodedStream(&in) || !in.ConsumedEntireMessage()) return false;
    in.PopLimit(limit);
    Row& row = rows.emplace_back();
    Layout::keys(record, row);
    for (const auto& item : record.data()) row.try_emplace(item.first, item.second);
  }
  return in.ConsumedEntireMessage();
}

template <class Layout, auto Method, class FillRequest>
DataSet* table_query(const char* label, const char* rpc, FillRequest&& fill_request) {
  using Traits = UnaryTraits<Method>;
  using Record = std::decay_t<decltype(std::declval<typename Traits::Reply>().data(0))>;
  return guarded_container<CDataSetImp>(label, [&](CDataSetImp& table) {
    table.set_status(ERR_CALL_FUNDAMENTAL_SERVICE);  // until the call has answered
    typename Traits::Request req;
    fill_request(req);
    const CallSpec spec{rpc};
    grpc::ByteBuffer reply;
    int rc = Rpc<FundStkService>::raw<Method>(spec, req, reply);
    std::vector<Row>& rows = *table.data();
    rows.clear();
    if (rc == 0) {
      bool whole = false;
      try {
        whole = append_rows<Layout, Record>(reply, rows);
      } KQ_CATCH_ALL {
        rows.clear();  // a table is whole or empty
        throw;
      }
      if (!whole) {
        rows.clear();
        rc = Rpc<FundStkService>::not_parsed<Method>(spec);
      }
    }
    if (rc != 0) table.set_errormsg(ext_errormsg());
    if (!rows.empty()) table.set_pos(0);
    table.set_status(rc);
  });
}

}  // namespace

}  // namespace kq

// The four argument shapes: range and cross-section forms of the statement
// and indicator queries, and of the daily queries.
#define KQ_SHAPE_PARAMS_RANGE \
  (const char* symbol, const char* fields, int rpt_type, int data_type, const char* start_date, const char* end_date)
#define KQ_SHAPE_FILL_RANGE \
  KQ_TEXT(symbol) KQ_LIST(fields) KQ_NUM(rpt_type) KQ_NUM(data_type) KQ_TEXT(start_date) KQ_TEXT(end_date)
#define KQ_SHAPE_PARAMS_POINT (const char* symbols, const char* fields, int rpt_type, int data_type, const char* date)
#define KQ_SHAPE_FILL_POINT KQ_LIST(symbols) KQ_LIST(fields) KQ_NUM(rpt_type) KQ_NUM(data_type) KQ_TEXT(date)
#define KQ_SHAPE_PARAMS_DAILY_RANGE (const char* symbol, const char* fields, const char* start_date, const char* end_date)
#define KQ_SHAPE_FILL_DAILY_RANGE KQ_TEXT(symbol) KQ_LIST(fields) KQ_TEXT(start_date) KQ_TEXT(end_date)
#define KQ_SHAPE_PARAMS_DAILY_POINT (const char* symbols, const char* fields, const char* trade_date)
#define KQ_SHAPE_FILL_DAILY_POINT KQ_LIST(symbols) KQ_LIST(fields) KQ_TEXT(trade_date)

// X(function, method of FundStkService, argument shape, layout). Each logs
// under its method's name, as its call wrapper (Stk<method>) does.
#define KQ_FUND_TABLE_QUERIES(X)                                                 \
  X(stk_get_fundamentals_balance, GetFundamentalsBalance, RANGE, Statement)     \
  X(stk_get_fundamentals_balance_pt, GetFundamentalsBalancePt, POINT, Statement) \
  X(stk_get_fundamentals_cashflow, GetFundamentalsCashflow, RANGE, Statement)   \
  X(stk_get_fundamentals_cashflow_pt, GetFundamentalsCashflowPt, POINT, Statement) \
  X(stk_get_fundamentals_income, GetFundamentalsIncome, RANGE, Statement)       \
  X(stk_get_fundamentals_income_pt, GetFundamentalsIncomePt, POINT, Statement)  \
  X(stk_get_finance_prime, GetFinancePrime, RANGE, Indicator)                   \
  X(stk_get_finance_prime_pt, GetFinancePrimePt, POINT, Indicator)              \
  X(stk_get_finance_deriv, GetFinanceDeriv, RANGE, Indicator)                   \
  X(stk_get_finance_deriv_pt, GetFinanceDerivPt, POINT, Indicator)              \
  X(stk_get_daily_valuation, GetDailyValuation, DAILY_RANGE, Daily)             \
  X(stk_get_daily_valuation_pt, GetDailyValuationPt, DAILY_POINT, Daily)        \
  X(stk_get_daily_mktvalue, GetDailyMktvalue, DAILY_RANGE, Daily)               \
  X(stk_get_daily_mktvalue_pt, GetDailyMktvaluePt, DAILY_POINT, Daily)          \
  X(stk_get_daily_basic, GetDailyBasic, DAILY_RANGE, Daily)                     \
  X(stk_get_daily_basic_pt, GetDailyBasicPt, DAILY_POINT, Daily)

#define KQ_DEFINE_TABLE_QUERY(function, method, shape, layout)                                      \
  DataSet* function KQ_SHAPE_PARAMS_##shape {                                                       \
    return ::kq::table_query<::kq::layout##Layout, &::kq::FundStkService::Stub::method>(            \
        #function, #method, [&](auto& req) { KQ_SHAPE_FILL_##shape });                              \
  }
KQ_FUND_TABLE_QUERIES(KQ_DEFINE_TABLE_QUERY)
#undef KQ_DEFINE_TABLE_QUERY
