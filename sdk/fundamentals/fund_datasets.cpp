// The C++ container functions that return statements and indicators as
// tables: one row per record, the record's key columns first, then one
// column per entry of its item map.
#include <string>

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

template <class Layout, class Req, class Rsp, class FillRequest>
DataSet* table_query(const char* label, int (*wrapper)(Req&, Rsp&), FillRequest&& fill_request) noexcept {
  return guarded_container<CDataSetImp>(label, [&](CDataSetImp& table) {
    table.set_status(ERR_CALL_FUNDAMENTAL_SERVICE);  // until the call has answered
    Req req;
    fill_request(req);
    Rsp rsp;
    const int rc = wrapper(req, rsp);
    if (rc != 0) {
      table.set_status(rc);
      table.set_errormsg(ext_errormsg());
      return;
    }
    std::vector<Row>& rows = *table.data();
    rows.clear();
    rows.resize(static_cast<size_t>(rsp.data_size()));
    for (int i = 0; i < rsp.data_size(); ++i) {
      const auto& record = rsp.data(i);
      Row& row = rows[static_cast<size_t>(i)];
      Layout::keys(record, row);
      for (const auto& item : record.data()) row.try_emplace(item.first, item.second);
    }
    if (!rows.empty()) table.set_pos(0);
    table.set_status(0);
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

// X(function, call wrapper, argument shape, layout)
#define KQ_FUND_TABLE_QUERIES(X)                                                              \
  X(stk_get_fundamentals_balance, StkGetFundamentalsBalance, RANGE, Statement)               \
  X(stk_get_fundamentals_balance_pt, StkGetFundamentalsBalancePt, POINT, Statement)          \
  X(stk_get_fundamentals_cashflow, StkGetFundamentalsCashflow, RANGE, Statement)             \
  X(stk_get_fundamentals_cashflow_pt, StkGetFundamentalsCashflowPt, POINT, Statement)        \
  X(stk_get_fundamentals_income, StkGetFundamentalsIncome, RANGE, Statement)                 \
  X(stk_get_fundamentals_income_pt, StkGetFundamentalsIncomePt, POINT, Statement)            \
  X(stk_get_finance_prime, StkGetFinancePrime, RANGE, Indicator)                             \
  X(stk_get_finance_prime_pt, StkGetFinancePrimePt, POINT, Indicator)                        \
  X(stk_get_finance_deriv, StkGetFinanceDeriv, RANGE, Indicator)                             \
  X(stk_get_finance_deriv_pt, StkGetFinanceDerivPt, POINT, Indicator)                        \
  X(stk_get_daily_valuation, StkGetDailyValuation, DAILY_RANGE, Daily)                       \
  X(stk_get_daily_valuation_pt, StkGetDailyValuationPt, DAILY_POINT, Daily)                  \
  X(stk_get_daily_mktvalue, StkGetDailyMktvalue, DAILY_RANGE, Daily)                         \
  X(stk_get_daily_mktvalue_pt, StkGetDailyMktvaluePt, DAILY_POINT, Daily)                    \
  X(stk_get_daily_basic, StkGetDailyBasic, DAILY_RANGE, Daily)                               \
  X(stk_get_daily_basic_pt, StkGetDailyBasicPt, DAILY_POINT, Daily)

#define KQ_DEFINE_TABLE_QUERY(function, wrapper, shape, layout)                                          \
  DataSet* function KQ_SHAPE_PARAMS_##shape {                                                            \
    return ::kq::table_query<::kq::layout##Layout>(#function, &::kq::wrapper,                            \
                                                    [&](auto& req) { KQ_SHAPE_FILL_##shape });          \
  }
KQ_FUND_TABLE_QUERIES(KQ_DEFINE_TABLE_QUERY)
#undef KQ_DEFINE_TABLE_QUERY
