// Every function of the fundamentals and reference-data queries against the
// fake platform: the protobuf-bytes C functions and the call wrappers (rows
// taken from the method table the library is expanded from), and the C++
// container functions (rows written from their interface tables, each with
// the request its arguments must build). For each: which method it reaches,
// the request as it arrives, what comes back, and how failures map.
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>

#include "core/timeutil.h"
#include "fund_fixture.h"
#include "fundamentals/fund_queries.h"
#include "kqcsdk.h"
#include "kqfundamentals.h"
#include "market_data_gen.h"
#include "records/fund_converters.h"
#include "records/record_arrays.h"

namespace {

using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using kqfake::Response;
using BytesExport = int (*)(const void*, int, void**, int*);

// Selects the calling convention a row exercises. Bytes is a C export that takes and fills
// serialized protobuf. Wrapper takes and fills message objects. Container returns a DataArray or
// DataSet built from plain arguments. The form decides what request_of sends and which of the test
// body's checks apply.
enum class Form { Bytes, Wrapper, Container };

// What a call gave back.
struct Outcome {
  // Starts at -1 so that an Outcome returned early, such as a wrapper whose request fails to
  // parse, is never mistaken for success, which is 0.
  int code = -1;
  // Left empty unless the call returned 0. An empty reply message also serializes to the empty
  // string, and the empty-reply step of the test expects exactly that.
  std::string reply;  // bytes and wrapper forms: the serialized reply
  // Only containers fill this. Bytes and wrapper rows read their error text from
  // kq::ext_errormsg() instead.
  std::string error;  // containers: errer_msg()
};

// One parameter row of the suites. It holds the method the function must reach, the message
// prototypes for that method, and a type-erased `call` that runs the function in its own form.
struct FundCase {
  std::string name;
  Form form;
  // Keys the fake server's script and call log. exhaustion_cases groups rows by the text before
  // its last '/'.
  std::string path;
  // Bytes rows use the method name. Wrapper rows use the label given in the method table.
  // Containers are given their wrapper's label inside cases().
  std::string label;  // of the wait and error log lines
  // Default instances used only as prototypes: New() makes fresh requests and replies of the
  // method's exact types.
  const Message* request_type;
  const Message* reply_type;
  // Bytes and wrapper forms send `request`; containers send what their
  // arguments build and check what they hold against `served`, the reply the
  // server sent.
  std::function<Outcome(const std::string& request, const Message& served)> call;
  // Non-null only for bytes rows. The argument-refusal checks at the end of the main test run only
  // when it is set.
  BytesExport raw = nullptr;
  // Parsed with TextFormat in the test. An empty text means the request must arrive with every
  // field unset.
  std::string expected_request;  // containers, in text format
};

// Makes gtest print a row by its name instead of dumping the struct's bytes.
void PrintTo(const FundCase& c, std::ostream* os) { *os << c.name; }

// Derives the request and reply types from the stub method pointer through UnaryTraits, so a row's
// prototypes always match the method its path names. `call` is left unset for bytes_case,
// wrapper_case, array_case or table_case to fill.
template <auto Method>
FundCase method_case(std::string name, Form form, const char* service, const char* method, const char* label) {
  using Traits = kq::UnaryTraits<Method>;
  FundCase c;
  c.name = std::move(name);
  c.form = form;
  c.path = kqfake::method_path(service, method);
  c.label = label;
  c.request_type = &Traits::Request::default_instance();
  c.reply_type = &Traits::Reply::default_instance();
  return c;
}

// Adapts a C export to `call`. The served reply is ignored because the bytes come back through the
// export's out-parameters.
FundCase bytes_case(FundCase c, BytesExport fn) {
  c.raw = fn;
  c.call = [fn](const std::string& request, const Message&) {
    Outcome out;
    // Placeholder out-values. They are read only when the export returns 0, so a failed call's
    // out-parameters are never touched.
    void* reply = nullptr;
    int length = -1;
    out.code = fn(request.data(), static_cast<int>(request.size()), &reply, &length);
    // Copies exactly `length` bytes from the export's buffer into the Outcome, so the reply may
    // hold embedded zero bytes.
    if (out.code == 0) out.reply.assign(static_cast<const char*>(reply), static_cast<size_t>(length));
    return out;
  };
  return c;
}

template <class Req, class Rsp>
FundCase wrapper_case(FundCase c, int (*fn)(Req&, Rsp&)) {
  // Parses the row's request bytes into the wrapper's own request type. The bytes carry
  // kUnknownField, which the parse keeps as an unknown field; the server-side check then expects
  // it re-serialized byte for byte.
  c.call = [fn](const std::string& request, const Message&) {
    Outcome out;
    Req req;
    // A parse failure returns code -1, which fails the test's first ASSERT rather than calling the
    // wrapper with a half-built request.
    if (!req.ParseFromString(request)) return out;
    Rsp rsp;
    out.code = fn(req, rsp);
    if (out.code == 0) out.reply = rsp.SerializeAsString();
    return out;
  };
  return c;
}

// ---------------------------------------------------------------------------
// Containers
// ---------------------------------------------------------------------------

template <class A>
struct ElementOf;
// Maps a container function's return type DataArray<T>* to T, so array_case can name the record
// type from `call()` alone.
template <class T>
struct ElementOf<DataArray<T>*> {
  using type = T;
};

// Compares whole records byte by byte, so every field must match. The expected side is
// value-initialized before convert fills it.
template <class T>
bool same_record(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Ticks hold pointers to their own order-queue blocks: compare what they
// point to.
bool same_record(const Tick& a, const Tick& b) {
  // Works on copies so the queue-block pointers can be cleared before the final memcmp without
  // altering either record.
  Tick x = a, y = b;
  for (int l = 0; l < DEPTH_OF_QUOTE; ++l) {
    // A pointer-to-member walks both sides of each quote level with one body.
    for (auto side : {&TickQuote::bid_q, &TickQuote::ask_q}) {
      const OrderQueueBlock* qa = a.quotes[l].*side;
      const OrderQueueBlock* qb = b.quotes[l].*side;
      // Null on one side only is a mismatch. Two nulls match without any dereference.
      if ((qa == nullptr) != (qb == nullptr)) return false;
      // Compares the blocks pointed to, not the pointers, since each Tick owns separate blocks.
      if (qa && std::memcmp(qa, qb, sizeof *qa) != 0) return false;
      x.quotes[l].*side = nullptr;
      y.quotes[l].*side = nullptr;
    }
  }
  // With every queue pointer cleared, the remaining bytes must match exactly.
  return std::memcmp(&x, &y, sizeof x) == 0;
}

// Builds a Container row for a function returning DataArray<T>*. `pick` selects the reply's
// repeated field that holds the records the array must mirror.
template <auto Method, class Call, class Pick>
FundCase array_case(const char* name, const char* service, const char* method, Call call, Pick pick,
                    const char* expected) {
  using T = typename ElementOf<decltype(call())>::type;
  using Reply = typename kq::UnaryTraits<Method>::Reply;
  // The "cxx_" prefix keeps gtest names distinct from the bytes_ and msg_ rows. The empty label is
  // replaced in cases().
  FundCase c = method_case<Method>(std::string("cxx_") + name, Form::Container, service, method, "");
  c.expected_request = expected;
  // The request string is ignored: the container function builds its own request from the
  // arguments bound into `call`.
  c.call = [call, pick](const std::string&, const Message& served) {
    DataArray<T>* array = call();
    Outcome out;
    // On a non-zero status the array must be empty; on success each element is checked against the
    // served reply.
    out.code = array->status();
    out.error = array->errer_msg();
    if (out.code == 0) {
      // `served` is the reply given to the fake server. Each record is converted with the same
      // RecordTraits<T>::convert into a local T and compared with the array's element.
      const auto& records = pick(static_cast<const Reply&>(served));
      EXPECT_EQ(array->count(), records.size());
      for (int i = 0; i < std::min(array->count(), records.size()); ++i) {
        T expected{};
        EXPECT_EQ(kq::RecordTraits<T>::convert(records.Get(i), expected), 0);
        // at(i) must address the array's contiguous storage, data() + i.
        EXPECT_EQ(array->at(i), array->data() + i);
        EXPECT_TRUE(same_record(expected, *array->at(i))) << "record " << i;
        // Hands `expected` to RecordTraits<T>::release through release_records once the comparison
        // is done.
        kq::release_records(kq::RecordTraits<T>::release, &expected, 1);
      }
    } else {
      EXPECT_EQ(array->count(), 0);
    }
    // The array is released after every call, on success and on failure alike.
    array->release();
    return out;
  };
  return c;
}

// The key columns a record's fields give: symbol as sent, dates as China
// dates, codes in decimal.
std::map<std::string, std::string> key_columns(const Message& record) {
  // The map is ordered by column name, and the test only looks entries up by name, so field order
  // in the record does not matter.
  std::map<std::string, std::string> out;
  const auto* d = record.GetDescriptor();
  const auto* r = record.GetReflection();
  // Every record this is used on must have a `symbol` field. The date and code columns are added
  // only when the record has them.
  out["symbol"] = r->GetString(record, d->FindFieldByName("symbol"));
  for (const char* date : {"pub_date", "rpt_date", "trade_date"}) {
    if (const auto* f = d->FindFieldByName(date)) {
      const auto& ts = static_cast<const google::protobuf::Timestamp&>(r->GetMessage(record, f));
      out[date] = kq::utc2strdate(ts.seconds());
    }
  }
  for (const char* code : {"rpt_type", "data_type"}) {
    // Codes are compared as strings. For example, rpt_type 6 must read back as "6".
    if (const auto* f = d->FindFieldByName(code)) out[code] = std::to_string(r->GetInt32(record, f));
  }
  return out;
}

// Builds a Container row for a function returning a DataSet. Rows are walked with next() in step
// with the served reply's `data()` records.
template <auto Method, class Call>
FundCase table_case(const char* name, const char* service, const char* method, Call call, const char* expected) {
  using Reply = typename kq::UnaryTraits<Method>::Reply;
  FundCase c = method_case<Method>(std::string("cxx_") + name, Form::Container, service, method, "");
  c.expected_request = expected;
  c.call = [call](const std::string&, const Message& served) {
    DataSet* table = call();
    Outcome out;
    out.code = table->status();
    out.error = table->errer_msg();
    if (out.code == 0) {
      const auto& records = static_cast<const Reply&>(served).data();
      // The cursor advances once per served record, so a short table shows up as is_end() too
      // early.
      for (int i = 0; i < records.size(); ++i, table->next()) {
        EXPECT_FALSE(table->is_end()) << "row " << i;
        const auto keys = key_columns(records.Get(i));
        for (const auto& [column, value] : keys) EXPECT_EQ(table->get_string(column.c_str()), value) << column;
        // Each record's free-form data() items are compared as strings. Items whose names match a
        // key column are skipped, because the key columns already set those values.
        for (const auto& [item, value] : records.Get(i).data()) {
          if (keys.count(item) == 0) {
            EXPECT_EQ(table->get_string(item.c_str()), value) << item;
          }
        }
      }
    }
    // Runs after success, after a failure and after an empty reply alike. The cursor must be at
    // the end, so a table never holds rows beyond those served.
    EXPECT_TRUE(table->is_end());
    table->release();
    return out;
  };
  return c;
}

// Stringizes `fn` for the row name and `method` for the path. `fn args` pastes the parenthesized
// argument list into a call, and `records` names the reply accessor that `pick` reads.
#define KQ_ARRAY(fn, service, method, records, args, expected)                                              \
  array_case<&kq::service::Stub::method>(#fn, kq::service::service_full_name(), #method, [] { return fn args; }, \
                                         [](const auto& r) -> const auto& { return r.records(); }, expected)
// Same as KQ_ARRAY with an explicit name, for a second row of one function; gtest needs every row
// name unique.
#define KQ_ARRAY_NAMED(name, fn, service, method, records, args, expected)                                  \
  array_case<&kq::service::Stub::method>(name, kq::service::service_full_name(), #method, [] { return fn args; }, \
                                         [](const auto& r) -> const auto& { return r.records(); }, expected)
// Takes no records accessor, because table_case always reads the reply's data().
#define KQ_TABLE(fn, service, method, args, expected) \
  table_case<&kq::service::Stub::method>(#fn, kq::service::service_full_name(), #method, [] { return fn args; }, expected)

// The container functions with the request their arguments must build,
// copied from their interface tables: NULL texts leave fields unset, lists
// drop empty pieces and keep blanks, numbers and flags always go.
std::vector<FundCase> container_cases() {
  // Splitting rules these rows pin: "SHSE,,SZSE," yields two exchanges, and " SHSE.600000" keeps
  // its blank. The balance and money-flow symbols stay one unsplit string. A null ranking
  // indicator sends "volume", while "" sends none. A quota count of 5 is sent, but -5 leaves count
  // unset. The portfolio functions set portfolio_type to "stk", "bnd" or "fnd" from the function
  // itself.
  return {
      KQ_ARRAY(get_symbol_infos, InstrumentService, GetSymbolInfos, symbol_infos,
               (1, 2, "SHSE,,SZSE,", " SHSE.600000,SZSE.000001"),
               R"(sec_type1: 1 sec_type2: 2 exchanges: "SHSE" exchanges: "SZSE"
                  symbols: " SHSE.600000" symbols: "SZSE.000001")"),
      KQ_ARRAY_NAMED("get_symbol_infos_nulls", get_symbol_infos, InstrumentService, GetSymbolInfos, symbol_infos,
                     (0, 0, nullptr, nullptr), ""),
      KQ_ARRAY(get_symbols_by_date, InstrumentService, GetSymbols, symbols,
               (1010, 101001, "SHSE", "SHSE.600000,SHSE.600004", true, true, "2024-01-02"),
               R"(sec_type1: 1010 sec_type2: 101001 exchanges: "SHSE" symbols: "SHSE.600000"
                  symbols: "SHSE.600004" skip_suspended: true skip_st: true trade_date: "2024-01-02")"),
      KQ_ARRAY(get_history_symbol, InstrumentService, GetHistorySymbol, symbols,
               ("SHSE.600000", "2024-01-01", nullptr), R"(symbol: "SHSE.600000" start_date: "2024-01-01")"),
      KQ_ARRAY(get_trading_session, InstrumentService, GetTradingSession, trading_sessions, ("SHSE.600000,DCE.m2405"),
               R"(symbols: "SHSE.600000" symbols: "DCE.m2405")"),
      KQ_ARRAY(get_contract_expire_rest_days, InstrumentService, GetContractExpireRestDays, contract_expire_rest_days,
               ("DCE.m2405", "2024-01-01", "2024-02-01", true),
               R"(symbols: "DCE.m2405" start_date: "2024-01-01" end_date: "2024-02-01" by_trading_days: true)"),
      KQ_ARRAY(get_trading_dates_by_year, InstrumentService, GetTradingDatesByYear, dates, ("SZSE", 2020, 2024),
               R"(exchange: "SZSE" start_year: 2020 end_year: 2024)"),
      KQ_ARRAY(get_open_call_auction, FundGeneralService, GetOpenCallAuction, data,
               ("SHSE.600000,SZSE.000001", "2024-01-02"),
               R"(symbols: "SHSE.600000" symbols: "SZSE.000001" trade_date: "2024-01-02")"),

      KQ_ARRAY(stk_get_industry_category, FundStkService, GetIndustryCategory, data, ("sw2021", 2),
               R"(source: "sw2021" level: 2)"),
      KQ_ARRAY_NAMED("stk_get_industry_category_nulls", stk_get_industry_category, FundStkService,
                     GetIndustryCategory, data, (nullptr, 0), ""),
      KQ_ARRAY(stk_get_industry_constituents, FundStkService, GetIndustryConstituents, data, ("801010", "2024-01-02"),
               R"(industry_code: "801010" date: "2024-01-02")"),
      KQ_ARRAY(stk_get_symbol_industry, FundStkService, GetSymbolIndustry, data,
               ("SHSE.600000,,SZSE.000001", nullptr, 1, nullptr),
               R"(symbols: "SHSE.600000" symbols: "SZSE.000001" level: 1)"),
      KQ_ARRAY(stk_get_index_constituents, FundStkService, GetIndexConstituents, data, ("SHSE.000300", "2024-01-02"),
               R"(index: "SHSE.000300" trade_date: "2024-01-02")"),
      KQ_ARRAY(stk_get_dividend, FundStkService, GetDividend, data, ("SHSE.600000", "2020-01-01", "2024-01-01"),
               R"(symbol: "SHSE.600000" start_date: "2020-01-01" end_date: "2024-01-01")"),
      KQ_ARRAY(stk_get_adj_factor, FundStkService, GetAdjFactor, data,
               ("SHSE.600000", "2020-01-01", "2024-01-01", "2023-01-01"),
               R"(symbol: "SHSE.600000" start_date: "2020-01-01" end_date: "2024-01-01" base_date: "2023-01-01")"),
      KQ_ARRAY(stk_get_sector_category, FundStkService, GetSectorCategory, data, ("1001"), R"(sector_type: "1001")"),
      KQ_ARRAY(stk_get_sector_constituents, FundStkService, GetSectorConstituents, data, ("007089"),
               R"(sector_code: "007089")"),
      KQ_ARRAY(stk_get_symbol_sector, FundStkService, GetSymbolSector, data, ("SHSE.600000", "1001"),
               R"(symbols: "SHSE.600000" sector_type: "1001")"),
      KQ_ARRAY(stk_get_ration, FundStkService, GetRation, data, ("SHSE.600000", "2020-01-01", "2024-01-01"),
               R"(symbol: "SHSE.600000" start_date: "2020-01-01" end_date: "2024-01-01")"),
      KQ_ARRAY(stk_get_shareholder_num, FundStkService, GetShareholderNum, data, ("SHSE.600000", nullptr, "2024-01-01"),
               R"(symbol: "SHSE.600000" end_date: "2024-01-01")"),
      KQ_ARRAY(stk_get_top_shareholder, FundStkService, GetTopShareholder, data,
               ("SHSE.600000", "2020-01-01", "2024-01-01", true),
               R"(symbol: "SHSE.600000" start_date: "2020-01-01" end_date: "2024-01-01" tradable_holder: true)"),
      KQ_ARRAY(stk_get_share_change, FundStkService, GetShareChange, data, ("SHSE.600000", "2020-01-01", "2024-01-01"),
               R"(symbol: "SHSE.600000" start_date: "2020-01-01" end_date: "2024-01-01")"),

      KQ_TABLE(stk_get_fundamentals_balance, FundStkService, GetFundamentalsBalance,
               ("SHSE.600000,SZSE.000001", "a,,b", 1, -1, "2020-01-01", "2024-01-01"),
               R"(symbol: "SHSE.600000,SZSE.000001" fields: "a" fields: "b" rpt_type: 1 data_type: -1
                  start_date: "2020-01-01" end_date: "2024-01-01")"),
      KQ_TABLE(stk_get_fundamentals_balance_pt, FundStkService, GetFundamentalsBalancePt,
               ("SHSE.600000,SZSE.000001", "a,b", 0, 101, "2023-12-31"),
               R"(symbols: "SHSE.600000" symbols: "SZSE.000001" fields: "a" fields: "b" data_type: 101
                  date: "2023-12-31")"),
      KQ_TABLE(stk_get_fundamentals_cashflow, FundStkService, GetFundamentalsCashflow,
               ("SHSE.600000", nullptr, 6, 0, nullptr, "2024-01-01"),
               R"(symbol: "SHSE.600000" rpt_type: 6 end_date: "2024-01-01")"),
      KQ_TABLE(stk_get_fundamentals_cashflow_pt, FundStkService, GetFundamentalsCashflowPt,
               ("SHSE.600000", "c", 1, 1, "2023-12-31"),
               R"(symbols: "SHSE.600000" fields: "c" rpt_type: 1 data_type: 1 date: "2023-12-31")"),
      KQ_TABLE(stk_get_fundamentals_income, FundStkService, GetFundamentalsIncome,
               ("SHSE.600000", "d", 1, 1, "2020-01-01", "2024-01-01"),
               R"(symbol: "SHSE.600000" fields: "d" rpt_type: 1 data_type: 1 start_date: "2020-01-01"
                  end_date: "2024-01-01")"),
      KQ_TABLE(stk_get_fundamentals_income_pt, FundStkService, GetFundamentalsIncomePt,
               (nullptr, nullptr, 0, 0, nullptr), ""),
      KQ_TABLE(stk_get_finance_prime, FundStkService, GetFinancePrime, ("SHSE.600000", "eps", 1, 2, "2020", "2024"),
               R"(symbol: "SHSE.600000" fields: "eps" rpt_type: 1 data_type: 2 start_date: "2020" end_date: "2024")"),
      KQ_TABLE(stk_get_finance_prime_pt, FundStkService, GetFinancePrimePt, ("SHSE.600000,SHSE.600004", "eps", 1, 2, "2024"),
               R"(symbols: "SHSE.600000" symbols: "SHSE.600004" fields: "eps" rpt_type: 1 data_type: 2 date: "2024")"),
      KQ_TABLE(stk_get_finance_deriv, FundStkService, GetFinanceDeriv, ("SHSE.600000", "roe", 1, 2, "2020", "2024"),
               R"(symbol: "SHSE.600000" fields: "roe" rpt_type: 1 data_type: 2 start_date: "2020" end_date: "2024")"),
      KQ_TABLE(stk_get_finance_deriv_pt, FundStkService, GetFinanceDerivPt, ("SHSE.600000", "roe", 1, 2, "2024"),
               R"(symbols: "SHSE.600000" fields: "roe" rpt_type: 1 data_type: 2 date: "2024")"),
      KQ_TABLE(stk_get_daily_valuation, FundStkService, GetDailyValuation, ("SHSE.600000", "pe_ttm,pb", "2024-01-01", "2024-02-01"),
               R"(symbol: "SHSE.600000" fields: "pe_ttm" fields: "pb" start_date: "2024-01-01" end_date: "2024-02-01")"),
      KQ_TABLE(stk_get_daily_valuation_pt, FundStkService, GetDailyValuationPt, ("SHSE.600000,SZSE.000001", "pe_ttm", "2024-01-02"),
               R"(symbols: "SHSE.600000" symbols: "SZSE.000001" fields: "pe_ttm" trade_date: "2024-01-02")"),
      KQ_TABLE(stk_get_daily_mktvalue, FundStkService, GetDailyMktvalue, ("SHSE.600000", "tot_mv", nullptr, nullptr),
               R"(symbol: "SHSE.600000" fields: "tot_mv")"),
      KQ_TABLE(stk_get_daily_mktvalue_pt, FundStkService, GetDailyMktvaluePt, ("SHSE.600000", nullptr, "2024-01-02"),
               R"(symbols: "SHSE.600000" trade_date: "2024-01-02")"),
      KQ_TABLE(stk_get_daily_basic, FundStkService, GetDailyBasic, ("SHSE.600000", "tclose", "2024-01-01", "2024-02-01"),
               R"(symbol: "SHSE.600000" fields: "tclose" start_date: "2024-01-01" end_date: "2024-02-01")"),
      KQ_TABLE(stk_get_daily_basic_pt, FundStkService, GetDailyBasicPt, (",SHSE.600000,", "tclose,", "2024-01-02"),
               R"(symbols: "SHSE.600000" fields: "tclose" trade_date: "2024-01-02")"),

      KQ_ARRAY(stk_abnor_change_stocks, FundStkService, GetAbnorChangeStocks, data,
               ("SHSE.600000,SZSE.000001", "1,2", "2024-01-02"),
               R"(symbols: "SHSE.600000" symbols: "SZSE.000001" change_types: "1" change_types: "2"
                  trade_date: "2024-01-02")"),
      KQ_ARRAY_NAMED("stk_abnor_change_stocks_nulls", stk_abnor_change_stocks, FundStkService, GetAbnorChangeStocks,
                     data, (nullptr, nullptr, nullptr), ""),
      KQ_ARRAY(stk_abnor_change_detail, FundStkService, GetAbnorChangeDetail, data, ("SHSE.600000", nullptr, "2024-01-02"),
               R"(symbols: "SHSE.600000" trade_date: "2024-01-02")"),
      KQ_ARRAY(stk_quota_shszhk_infos, FundStkService, GetQuotaShszhkInfos, data, ("SH,SZ", "2024-01-01", "2024-02-01", 0),
               R"(types: "SH" types: "SZ" start_date: "2024-01-01" end_date: "2024-02-01")"),
      KQ_ARRAY_NAMED("stk_quota_shszhk_infos_count", stk_quota_shszhk_infos, FundStkService, GetQuotaShszhkInfos, data,
                     (nullptr, nullptr, nullptr, 5), "count: 5"),
      KQ_ARRAY_NAMED("stk_quota_shszhk_infos_negative_count", stk_quota_shszhk_infos, FundStkService,
                     GetQuotaShszhkInfos, data, (nullptr, nullptr, nullptr, -5), ""),
      KQ_ARRAY(stk_hk_inst_holding_detail_info, FundStkService, GetHkInstHoldingDetailInfo, data,
               ("SHSE.600000,SZSE.000001", "2024-01-02"),
               R"(symbols: "SHSE.600000" symbols: "SZSE.000001" trade_date: "2024-01-02")"),
      KQ_ARRAY(stk_hk_inst_holding_info, FundStkService, GetHkInstHoldingInfo, data,
               ("SHSE.600000,SZSE.000001", "2024-01-02"),
               R"(symbols: "SHSE.600000" symbols: "SZSE.000001" trade_date: "2024-01-02")"),
      KQ_ARRAY(stk_active_stock_top10_shszhk_info, FundStkService, GetActiveStockTop10ShszhkInfo, data,
               ("SH,SZ", "2024-01-02"), R"(types: "SH" types: "SZ" trade_date: "2024-01-02")"),
      KQ_ARRAY(stk_get_money_flow, FundStkService, GetMoneyFlow, data, ("SHSE.600000,SZSE.000001", "2024-01-02"),
               R"(symbols: "SHSE.600000,SZSE.000001" trade_date: "2024-01-02")"),
      KQ_ARRAY(stk_get_finance_audit, FundStkService, GetFinanceAudit, data, ("SHSE.600000,SZSE.000001", "2024", "2023"),
               R"(symbols: "SHSE.600000,SZSE.000001" date: "2024" rpt_date: "2023")"),
      KQ_ARRAY(stk_get_finance_forecast, FundStkService, GetFinanceForecast, data, ("SHSE.600000", "1", nullptr),
               R"(symbols: "SHSE.600000" rpt_type: "1")"),

      KQ_ARRAY(fut_get_continuous_contracts, FundFutService, GetContinuousContracts, data,
               ("DCE.M99", "2024-01-01", "2024-02-01"),
               R"(csymbol: "DCE.M99" start_date: "2024-01-01" end_date: "2024-02-01")"),
      KQ_ARRAY(fut_get_contract_info, FundFutService, FutGetContractInfo, data, ("M,, RB"),
               R"(product_codes: "M" product_codes: " RB")"),
      KQ_ARRAY(fut_get_transaction_ranking, FundFutService, FutGetTransactionRanking, data,
               ("DCE.m2405", "2024-01-02", nullptr),
               R"(symbol: "DCE.m2405" trade_date: "2024-01-02" indicator: "volume")"),
      KQ_ARRAY_NAMED("fut_get_transaction_ranking_empty_indicator", fut_get_transaction_ranking, FundFutService,
                     FutGetTransactionRanking, data, ("DCE.m2405", "2024-01-02", ""),
                     R"(symbol: "DCE.m2405" trade_date: "2024-01-02")"),
      KQ_ARRAY(fut_get_transaction_rankings, FundFutService, FutGetTransactionRankings, data,
               ("DCE.m2405,DCE.m2409", "2024-01-02", nullptr),
               R"(symbols: "DCE.m2405" symbols: "DCE.m2409" trade_date: "2024-01-02" indicators: "volume")"),
      KQ_ARRAY_NAMED("fut_get_transaction_rankings_indicators", fut_get_transaction_rankings, FundFutService,
                     FutGetTransactionRankings, data, ("DCE.m2405", nullptr, "long,short"),
                     R"(symbols: "DCE.m2405" indicators: "long" indicators: "short")"),
      KQ_ARRAY_NAMED("fut_get_transaction_rankings_only_commas", fut_get_transaction_rankings, FundFutService,
                     FutGetTransactionRankings, data, ("DCE.m2405", nullptr, ",,"), R"(symbols: "DCE.m2405")"),
      KQ_ARRAY(fut_get_warehouse_receipt, FundFutService, GetWarehouseReceipt, data, ("M", "2024-01-01", "2024-02-01"),
               R"(product_code: "M" start_date: "2024-01-01" end_date: "2024-02-01")"),

      KQ_ARRAY(fnd_get_adj_factor, FundFndService, FndGetAdjFactor, data, ("SHSE.510300", "2020", "2024", "2023"),
               R"(fund: "SHSE.510300" start_date: "2020" end_date: "2024" base_date: "2023")"),
      KQ_ARRAY_NAMED("fnd_get_adj_factor_nulls", fnd_get_adj_factor, FundFndService, FndGetAdjFactor, data,
                     (nullptr, nullptr, nullptr, nullptr), ""),
      KQ_ARRAY(fnd_get_dividend, FundFndService, FndGetDividend, data, ("SHSE.510300", "2020", "2024"),
               R"(fund: "SHSE.510300" start_date: "2020" end_date: "2024")"),
      KQ_ARRAY(fnd_get_split, FundFndService, GetSplit, data, ("SHSE.510300", "2020", "2024"),
               R"(fund: "SHSE.510300" start_date: "2020" end_date: "2024")"),
      KQ_ARRAY(fnd_get_share, FundFndService, GetShare, data, ("SHSE.510300", "2020", "2024"),
               R"(fund: "SHSE.510300" start_date: "2020" end_date: "2024")"),
      KQ_ARRAY(fnd_get_etf_constituents, FundFndService, GetEtfConstituents, data, ("SHSE.510300,x"),
               R"(etf: "SHSE.510300,x")"),
      KQ_ARRAY(fnd_get_stock_portfolio, FundFndService, GetPortfolio, portfolio_stock, ("SHSE.510300", 1, "2020", "2024"),
               R"(fund: "SHSE.510300" start_date: "2020" end_date: "2024" report_type: 1 portfolio_type: "stk")"),
      KQ_ARRAY(fnd_get_bond_portfolio, FundFndService, GetPortfolio, portfolio_bond, ("SHSE.510300", 0, "2020", "2024"),
               R"(fund: "SHSE.510300" start_date: "2020" end_date: "2024" portfolio_type: "bnd")"),
      KQ_ARRAY(fnd_get_fund_portfolio, FundFndService, GetPortfolio, portfolio_fund, (nullptr, 3, nullptr, nullptr),
               R"(report_type: 3 portfolio_type: "fnd")"),
      KQ_ARRAY(fnd_get_net_value, FundFndService, GetNetValue, data, ("SHSE.510300", "2020", "2024"),
               R"(fund: "SHSE.510300" start_date: "2020" end_date: "2024")"),

      KQ_ARRAY(bnd_get_conversion_price, FundBndService, GetConversionPrice, data, ("SHSE.110059", "2020", "2024"),
               R"(symbol: "SHSE.110059" start_date: "2020" end_date: "2024")"),
      KQ_ARRAY(bnd_get_call_info, FundBndService, GetCallInfo, data, ("SHSE.110059", "2020", "2024"),
               R"(symbol: "SHSE.110059" start_date: "2020" end_date: "2024")"),
      KQ_ARRAY(bnd_get_put_info, FundBndService, GetPutInfo, data, ("SHSE.110059", "2020", "2024"),
               R"(symbol: "SHSE.110059" start_date: "2020" end_date: "2024")"),
      KQ_ARRAY(bnd_get_amount_change, FundBndService, GetAmountChange, data, ("SHSE.110059", "2020", "2024"),
               R"(symbol: "SHSE.110059" start_date: "2020" end_date: "2024")"),
      KQ_ARRAY(bnd_get_analysis, FundBndService, GetAnalysis, data, (nullptr, nullptr, nullptr), ""),
  };
}

// The bytes functions and the call wrappers, row by row from the table the
// library expands them from; containers log under their wrapper's label.
const std::vector<FundCase>& cases() {
  // Built once and shared by both instantiations, exhaustion_cases (which calls cases()
  // repeatedly) and the coverage test.
  static const std::vector<FundCase> table = [] {
    std::vector<FundCase> out;
    // Maps a method path to its wrapper's label, so a container reaching the same method is
    // expected to log under that label.
    std::map<std::string, std::string> wrapper_labels;
// Each method-table row yields two rows. The bytes row is named after the export and labelled with
// the method name. The wrapper row is named after the kq wrapper and labelled with the table's
// label.
#define KQ_METHOD_ROWS(service, method, wrapper, label, bytes_export)                                                \
  out.push_back(bytes_case(method_case<&kq::service::Stub::method>("bytes_" #bytes_export, Form::Bytes,             \
                                                                   kq::service::service_full_name(), #method, #method), \
                           bytes_export));                                                                          \
  out.push_back(wrapper_case(method_case<&kq::service::Stub::method>("msg_" #wrapper, Form::Wrapper,               \
                                                                     kq::service::service_full_name(), #method, label), \
                             &kq::wrapper));                                                                        \
  wrapper_labels[kqfake::method_path(kq::service::service_full_name(), #method)] = label;
    // Applies the row macro to the method table, emitting every bytes and wrapper row before any
    // container row.
    KQ_FUND_METHODS(KQ_METHOD_ROWS)
#undef KQ_METHOD_ROWS
    for (FundCase& c : container_cases()) {
      // at() throws if a container reaches a method with no table row, which aborts building the
      // table during static initialization.
      c.label = wrapper_labels.at(c.path);
      out.push_back(std::move(c));
    }
    return out;
  }();
  return table;
}

// Field 999 as a varint: no request type defines it, so it must survive the
// library's parse and re-serialization untouched.
const std::string kUnknownField("\xb8\x3e\x07", 3);
// A length-delimited field 1 that claims five bytes and has two.
const std::string kBrokenBytes("\x0a\x05" "ab", 4);
// Seed passed to every fill_generated call here, for both the requests and the served replies.
constexpr uint64_t kSeed = 20240611;

// Runs each row against the fake platform from FundPlatform, with `sleeps` and `log` collecting
// retry waits and log lines.
class FundQuery : public kqtest::FundPlatform, public ::testing::WithParamInterface<FundCase> {
 protected:
  // The request a row sends (containers send their own).
  std::string request_of(const FundCase& c) {
    // The empty string is never sent; container `call`s ignore it.
    if (c.form == Form::Container) return {};
    std::unique_ptr<Message> req(c.request_type->New());
    kqfake::fill_generated(req.get(), kSeed);
    // Appending the field's bytes after a serialized message is still a valid encoding of that
    // message plus one extra field, which is what lets the bytes form accept it.
    return req->SerializeAsString() + kUnknownField;
  }
  // A reply with three records of every repeated field, served to every call.
  std::unique_ptr<Message> serve_reply(const FundCase& c) {
    std::unique_ptr<Message> reply(c.reply_type->New());
    kqfake::fill_generated(reply.get(), kSeed, 3);
    // Becomes the server's default answer for this path. Responses the test pushes later are
    // expected to be served ahead of it.
    fund.script.set_default(c.path, Response::ok(*reply));
    return reply;
  }
};

// What one function does end to end: the method it reaches with the request
// it sends, the reply it brings back, a transient failure retried under its
// label, final failures mapped, an empty reply, and the arguments refused
// before any call.
TEST_P(FundQuery, ReachesItsMethodBringsTheReplyBackAndMapsFailures) {
  const FundCase& c = GetParam();
  auto served = serve_reply(c);
  const std::string request = request_of(c);
  // The first call must succeed against the default reply.
  Outcome out = c.call(request, *served);
  ASSERT_EQ(out.code, 0) << out.error;

  auto calls = fund.script.calls(c.path);
  // Exactly one attempt: a success is never retried.
  ASSERT_EQ(calls.size(), 1u);
  // The token set in SetUp must arrive as a bearer authorization header, with no x-code header at
  // all.
  EXPECT_EQ(calls[0].value("authorization"), "bearer tok-fund");
  EXPECT_TRUE(calls[0].values("x-code").empty());
  if (c.form == Form::Container) {
    // The sent request is compared field by field with the text-format expectation, so the byte
    // order of fields does not matter.
    std::unique_ptr<Message> sent(c.request_type->New()), expected(c.request_type->New());
    ASSERT_TRUE(sent->ParseFromString(calls[0].request));
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.expected_request, expected.get()));
    EXPECT_TRUE(MessageDifferencer::Equals(*sent, *expected)) << sent->ShortDebugString();
    EXPECT_EQ(out.error, "");
  } else {
    // Bytes and wrapper forms must forward the request byte for byte, the unknown field included.
    EXPECT_EQ(calls[0].request, request);
    std::unique_ptr<Message> got(c.reply_type->New());
    ASSERT_TRUE(got->ParseFromString(out.reply));
    // The reply must come back equal to what the server sent.
    EXPECT_TRUE(MessageDifferencer::Equals(*got, *served));
  }
  EXPECT_TRUE(recorded_sleeps().empty());

  // A transient failure waits 1000 ms under the row's label; the server's
  // refusal then ends the call with its own code and text.
  fund.script.push(c.path, Response::fail(grpc::StatusCode::INTERNAL, "flaky"));
  // Sequence: the second attempt gets INTERNAL and waits 1000 ms, then the third gets
  // INVALID_ARGUMENT, which is final and gives code 1027. That makes three calls in total.
  fund.script.push(c.path, Response::fail(grpc::StatusCode::INVALID_ARGUMENT, "no such symbol"));
  out = c.call(request, *served);
  EXPECT_EQ(out.code, 1027);
  // Containers carry the server's text in their own error message; the other forms leave it in
  // ext_errormsg().
  EXPECT_EQ(c.form == Form::Container ? out.error : std::string(kq::ext_errormsg()), "no such symbol");
  EXPECT_EQ(fund.script.count(c.path), 3u);
  EXPECT_EQ(recorded_sleeps(), std::vector<int64_t>{1000});
  // The INFO line is the label plus the wait, and the ERROR line adds gRPC's numeric code 13 for
  // INTERNAL. For example, "GetSymbolInfos: 13, flaky".
  EXPECT_EQ(count_lines("INFO", c.label + " wait: 1000ms"), 1u);
  EXPECT_EQ(count_lines("ERROR", c.label + ": 13, flaky"), 1u);

  // A method the server lacks is final at once.
  fund.script.push(c.path, Response::fail(grpc::StatusCode::UNIMPLEMENTED, "gone"));
  out = c.call(request, *served);
  EXPECT_EQ(out.code, 1028);
  EXPECT_EQ(fund.script.count(c.path), 4u);
  EXPECT_EQ(recorded_sleeps().size(), 1u);

  // An empty reply is a success with nothing in it.
  fund.script.push(c.path, Response::ok(*c.reply_type));
  std::unique_ptr<Message> empty(c.reply_type->New());
  out = c.call(request, *empty);
  EXPECT_EQ(out.code, 0);
  if (c.form != Form::Container) {
    EXPECT_EQ(out.reply, "");
  }

  if (c.raw) {
    // Refused before any call: a request that does not parse, and arguments
    // no call can use. Nothing is written back.
    void* reply = reinterpret_cast<void*>(0x1);
    int length = -7;
    // Unparseable bytes give 1011. A null reply pointer, a null length pointer, null data with a
    // non-zero size, and a negative size each give 1027.
    EXPECT_EQ(c.raw(kBrokenBytes.data(), static_cast<int>(kBrokenBytes.size()), &reply, &length), 1011);
    EXPECT_EQ(c.raw(request.data(), static_cast<int>(request.size()), nullptr, &length), 1027);
    EXPECT_EQ(c.raw(request.data(), static_cast<int>(request.size()), &reply, nullptr), 1027);
    EXPECT_EQ(c.raw(nullptr, 3, &reply, &length), 1027);
    EXPECT_EQ(c.raw(request.data(), -1, &reply, &length), 1027);
    EXPECT_EQ(reply, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(length, -7);
    // Only the empty-reply call reached the server since the last count, so refused calls made no
    // request.
    EXPECT_EQ(fund.script.count(c.path), 5u) << "a refused call reached the server";
  }
}

// A separate fixture, so only the representative rows from exhaustion_cases run this slow test.
class FundQueryExhaustion : public FundQuery {};

TEST_P(FundQueryExhaustion, GivesUpWith1017AfterTheLastCountedAttempt) {
  const FundCase& c = GetParam();
  auto served = serve_reply(c);
  // Replaces the success default, so every attempt fails with INTERNAL.
  fund.script.set_default(c.path, Response::fail(grpc::StatusCode::INTERNAL, "boom"));
  Outcome out = c.call(request_of(c), *served);
  EXPECT_EQ(out.code, 1017);
  // Expects 1025 attempts and as many 1000 ms waits and wait lines: a wait follows even the final
  // counted attempt before the call gives up with 1017.
  EXPECT_EQ(fund.script.count(c.path), 1025u);
  auto waits = recorded_sleeps();
  EXPECT_EQ(waits.size(), 1025u);
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 1000), 1025);
  EXPECT_EQ(count_lines("INFO", c.label + " wait: 1000ms"), 1025u);
}

// Row names become the gtest parameter names, so they must be unique and made only of letters,
// digits and underscores.
std::string case_name(const ::testing::TestParamInfo<FundCase>& info) { return info.param.name; }

// Every row of a service shares its service row and the call frame of its
// form: the 1025 attempts are exercised once per service, the three forms
// taking turns, which keeps the suite fast.
std::vector<FundCase> exhaustion_cases() {
  // Service k takes form k % 3: the first service found gets Bytes, the second Wrapper, the third
  // Container, then the cycle repeats.
  const Form turns[] = {Form::Bytes, Form::Wrapper, Form::Container};
  // For example, "/instrument.api.InstrumentService/GetSymbols" gives
  // "/instrument.api.InstrumentService".
  auto service_of = [](const FundCase& c) { return c.path.substr(0, c.path.rfind('/')); };
  std::vector<std::string> services;
  // Services are kept in the order cases() first reaches them, which fixes which form each one
  // takes.
  for (const auto& c : cases())
    if (std::find(services.begin(), services.end(), service_of(c)) == services.end()) services.push_back(service_of(c));
  std::vector<FundCase> out;
  for (size_t k = 0; k < services.size(); ++k) {
    auto it = std::find_if(cases().begin(), cases().end(),
                           [&](const FundCase& c) { return service_of(c) == services[k] && c.form == turns[k % 3]; });
    // A service with no row of its turn's form gets no representative.
    if (it != cases().end()) out.push_back(*it);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, FundQuery, ::testing::ValuesIn(cases()), case_name);
INSTANTIATE_TEST_SUITE_P(ServiceRepresentatives, FundQueryExhaustion, ::testing::ValuesIn(exhaustion_cases()),
                         case_name);

// Uses a fresh FakeFundData only to list every path it serves. Only bytes rows are counted,
// because each method-table row yields exactly one of them.
TEST(FundFunctionTable, CoversEveryMethodOfTheSixServicesButTheUncalledOnes) {
  kqfake::FakeFundData fake;
  std::vector<std::string> called;
  for (const auto& c : cases())
    if (c.form == Form::Bytes) called.push_back(c.path);
  std::vector<std::string> missing;
  for (const auto& p : fake.paths())
    if (std::find(called.begin(), called.end(), p) == called.end()) missing.push_back(p);
  // These four instrument methods are the only paths no bytes row reaches.
  EXPECT_EQ(missing, (std::vector<std::string>{"/instrument.api.InstrumentService/GetHistorySymbolBat",
                                               "/instrument.api.InstrumentService/GetIncSymbolInfos",
                                               "/instrument.api.InstrumentService/GetTradingDatesPrevN",
                                               "/instrument.api.InstrumentService/GetTradingDatesNextN"}));
  // The method table yields 63 bytes rows.
  EXPECT_EQ(called.size(), 63u);
}

}  // namespace
