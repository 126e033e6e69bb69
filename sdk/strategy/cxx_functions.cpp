// The C++ free functions: set-up, Strategy's subscription and parameter
// methods, current prices and last ticks, history, reference data and
// universes. Each builds its request, calls the C function or the
// message-level query under it, and copies the answer into a container.
#include <climits>
#include <cstring>
#include <string>

#include "core/c_boundary.h"
#include "core/comma_list.h"
#include "core/config.h"
#include "core/timeutil.h"
#include "data/data_queries.h"
#include "fundamentals/fund_queries.h"
#include "kqstrategy.h"
#include "records/converters.h"
#include "records/fillers.h"
#include "records/text_copy.h"
#include "rpc/call.h"
#include "runtime/backtest_mode.h"
#include "strategy/cxx_internal.h"

#include "fundamental.service.grpc.pb.h"
#include "instrument_pool.service.pb.h"

namespace kq {
namespace {

// The version text that get_version returns and that set_token registers with the C layer,
// together with the language tag "c++", before it sets the token.
const char* const kCxxSdkVersion = KQ_SDK_VERSION;

// One record per element of `msgs`, each converted into a zeroed record;
// `hook` frees what the records own. On a failed conversion the records
// made so far are released and the array is left empty.
template <class Rec, class Msgs, class Convert>
void fill_records(CDataArrayImp<Rec>& out, const Msgs& msgs, Convert convert,
                  void (*hook)(void*, int) = nullptr) {
  // The array is sized before any conversion, so each convert call writes into a slot that already
  // exists. With three messages and a failure on the second, the hook is called with count 1 to
  // free the one record already made, and then the array is cut back to zero.
  out.allocate(msgs.size());
  for (int i = 0; i < msgs.size(); ++i) {
    // A nonzero return from convert stops the loop, and that code becomes the array's status. The
    // records after the failing one are never converted.
    if (int rc = convert(msgs.Get(i), out.data_[i])) {
      if (hook) hook(out.data_, i);
      out.allocate(0);
      out.status_ = rc;
      return;
    }
  }
  // The hook is attached only after every conversion has succeeded. Until then a memory exception
  // caught in guarded finds hook_ unset and frees nothing through it.
  out.hook_ = hook;
}

// Texts into an array of fixed text elements, each cut to fit.
template <size_t N, class Texts>
void fill_texts(CDataArrayImp<char[N]>& out, const Texts& texts) {
  // Every text gets a slot before any copy starts; i walks the slots in the same order the
  // container yields its texts.
  out.allocate(static_cast<int>(texts.size()));
  int i = 0;
  // Each item is turned into a std::string first, so containers of protobuf strings and of
  // std::string both work here.
  for (const auto& t : texts) copy_text(out.data_[i++], std::string(t));
}

// A container made and filled by `fill(container)`; an exception (memory)
// leaves it empty with `fallback` as status. Null only when not even the
// container could be made.
template <class Container, class Fill>
Container* guarded(const char* label, int fallback, Fill&& fill) {
  // This uses nothrow new, so a failed allocation gives a null return instead of an exception;
  // callers must handle null.
  Container* out = new (std::nothrow) Container();
  if (!out) return nullptr;
  try {
    // When refused_in_forked_child_into reports true, the container is returned as that call left
    // it. No session scope is opened and fill never runs.
    if (refused_in_forked_child_into(*out, label)) return out;
    // The scope is opened before fill and lives until fill returns or throws, so it spans the
    // whole query and conversion.
    SessionCallScope scope;
    fill(*out);
  } KQ_CATCH_ALL {
    KQ_LOG_ERROR(label << ": out of memory");
    if constexpr (std::is_same_v<Container, CDataSetImp>) {
      // A table only drops its rows and takes the fallback code; any status fill had already set
      // is overwritten.
      out->data()->clear();
      out->set_status(fallback);
    } else {
      // For arrays, records that were already handed a hook release what they own first, over all
      // count_ elements. Only then is the storage reset to empty.
      if (out->hook_) out->hook_(out->data_, out->count_);
      out->hook_ = nullptr;
      out->allocate(0);
      out->status_ = fallback;
    }
  }
  return out;
}

// A query of the message-level layer into records: status the query's
// code, with its extended message on failure.
template <class Rec, class Reply, class Request, class Convert>
DataArray<Rec>* query_records(const char* label, int (*query)(Request&, Reply&), Request& request, Convert convert,
                              void (*hook)(void*, int) = nullptr) {
  // A parse-error code is the fallback only for exceptions; a failed query keeps its own code.
  return guarded<CDataArrayImp<Rec>>(label, ERR_PARSE_NETWORK_MESSAGE, [&](CDataArrayImp<Rec>& out) {
    Reply reply;
    // The query's return value is the array's status, so 0 means the reply was filled and is ready
    // to convert.
    out.status_ = query(request, reply);
    if (out.status_ != 0) {
      // The extended message is fetched right after the failure, while it still belongs to this
      // call.
      out.errer_msg_ = ext_errormsg();
      return;
    }
    // A conversion failure inside fill_records replaces the status 0 set above with the
    // converter's code.
    fill_records(out, reply.data(), convert, hook);
  });
}

// Serialized request through a protobuf-bytes C function; `on_reply` gets
// the parsed reply. Returns the C function's code, or 1012 when the reply
// does not parse (then on_reply is not called).
template <class Reply, class Request, class OnReply>
int bytes_call(int (*fn)(const void*, int, void**, int*), const Request& request, OnReply&& on_reply) {
  // The request is sent as its serialized bytes. The C function does not see the C++ message
  // object.
  const std::string bytes = request.SerializeAsString();
  void* reply = nullptr;
  int length = 0;
  // Any nonzero code from the C function is returned unchanged, and the reply buffer is not
  // examined.
  if (int rc = fn(bytes.data(), static_cast<int>(bytes.size()), &reply, &length)) return rc;
  Reply parsed;
  // A negative length, or a positive length with no buffer, counts as a parse failure without
  // trying to parse. A zero length goes on to the parser.
  if (length < 0 || (length > 0 && reply == nullptr) || !parsed.ParseFromArray(reply, length)) {
    return ERR_PARSE_NETWORK_MESSAGE;
  }
  // on_reply runs only after a complete parse, so it never sees a partly filled reply.
  on_reply(parsed);
  return 0;
}

// Group A: a table from the reply.
template <class Reply, class Request, class Filler>
DataSet* table_query(const char* label, int (*fn)(const void*, int, void**, int*), const Request& request,
                     Filler filler) {
  // Tables use the same parse-error fallback as arrays when an exception occurs during the query.
  return guarded<CDataSetImp>(label, ERR_PARSE_NETWORK_MESSAGE, [&](CDataSetImp& out) {
    int rc = bytes_call<Reply>(fn, request, [&](Reply& reply) {
      // When the filler fails, the rows are cleared. The status still comes from rc, so a
      // successful call with a failing filler ends as an empty table with status 0.
      if (filler(reply, &out) != 0) out.data()->clear();
    });
    // The status is set after the reply callback, so the parse-error code from bytes_call also
    // reaches the table.
    out.set_status(rc);
    if (rc != 0) out.set_errormsg(ext_errormsg());
  });
}

// A null text leaves the protobuf field as it was, so optional arguments may be passed as null.
void set_text(std::string* field, const char* text) {
  // The text is copied into the field's std::string; the caller's buffer is not kept.
  if (text) *field = text;
}

}  // namespace
}  // namespace kq

using kq::CDataArrayImp;
using kq::CDataSetImp;
using kq::set_text;

// ---------------------------------------------------------------------------
// Set-up

const char* get_version() { return kq::kCxxSdkVersion; }

// The version is registered on every call, and always before the token, so the C layer has it by
// the time the token is set.
int set_token(const char* token) {
  kqi_set_version(kq::kCxxSdkVersion, "c++", nullptr, nullptr);
  return kqi_set_token(token);
}

// The functions from here to the end of set-up pass their arguments straight to the C layer and
// return its result, if any, unchanged.
void set_serv_addr(const char* addr) { kqi_set_serv_addr(addr); }
void set_serv_addr_v5(const char* addr, const char* orgcode, const char* site_id) {
  kqi_set_serv_addr_v5(addr, orgcode, site_id);
}
void set_backtest_threadnum(int n) { kqi_set_backtest_threadnum(n); }
void set_ctp_md_info(const char* front_addresses, const char* user_name, const char* password) {
  kqi_set_ctp_md_info(front_addresses, user_name, password);
}
void set_bus_info(const char* server_addr, const char* user_name, const char* password) {
  kqi_set_bus_info(server_addr, user_name, password);
}
void set_bus_secure(int in_mode, const char* tlsca, const char* tlscert, const char* tlskey, bool skip_verify) {
  kqi_set_bus_secure(in_mode, tlsca, tlscert, tlskey, skip_verify);
}
void add_bus_topic(const char* topic) { kqi_add_bus_topic(topic); }
int send_msg_to_bus(const char* topic, const char* msg) { return kqi_send_msg_to_bus(topic, msg); }
void set_mode_consistency(bool consistency) { kqi_set_mode_consistency(consistency); }
void set_mfp(const char* mfp) { kqi_set_mfp(mfp); }
void set_simtrade_only() { kqi_set_simtrade_only(); }
void set_account_id(const char* account_ids) { kqi_set_account_id(account_ids); }
const char* gbk2utf(const char* text) { return kqi_gbk2utf(text); }
const char* utf2gbk(const char* text) { return kqi_utf2gbk(text); }

// ---------------------------------------------------------------------------
// Subscription, parameters, symbols

int Strategy::subscribe(const char* symbols, const char* frequency, bool unsubscribe_previous) {
  // The subscription and parameter methods also pass through to the C functions and return their
  // codes unchanged.
  return kqi_subscribe(symbols, frequency, unsubscribe_previous);
}
int Strategy::unsubscribe(const char* symbols, const char* frequency) { return kqi_unsubscribe(symbols, frequency); }
int Strategy::add_parameters(Parameter* params, int count) { return kqi_add_parameters(params, count); }
int Strategy::del_parameters(const char* keys) { return kqi_del_parameters(keys); }
int Strategy::set_parameters(Parameter* params, int count) { return kqi_set_parameters(params, count); }

// rows and count start as null and zero, so copy_rows gets defined values even when the C function
// fails before writing them.
DataArray<Parameter>* Strategy::get_parameters() {
  Parameter* rows = nullptr;
  int count = 0;
  const int rc = kqi_get_parameters(&rows, &count);
  // The C function's code is passed along with the rows, so copy_rows gets both the status and the
  // data.
  return kq::copy_rows<Parameter>("get_parameters", rc, rows, count);
}

int Strategy::set_symbols(const char* symbols) { return kqi_set_symbols(symbols); }

// This uses the same memory guard as the queries. An exception here leaves an empty array with the
// parse-error code.
DataArray<char[LEN_SYMBOL]>* Strategy::get_symbols() {
  return kq::guarded<CDataArrayImp<char[LEN_SYMBOL]>>(
      "get_symbols", kq::ERR_PARSE_NETWORK_MESSAGE, [](CDataArrayImp<char[LEN_SYMBOL]>& out) {
        char* text = nullptr;
        out.status_ = kqi_get_symbols(&text);
        // A null text with status 0 ends as an empty array with status 0, the same result as an
        // empty symbol list.
        if (out.status_ != 0 || text == nullptr) return;
        // The text is split as a comma list with the EmptyItems::Drop option, and each item is
        // copied into a fixed symbol slot.
        kq::fill_texts(out, kq::split_list(text, kq::EmptyItems::Drop));
      });
}

// ---------------------------------------------------------------------------
// Current prices and last ticks

DataArray<Tick>* current(const char* symbols, bool include_call_auction) {
  // These start as null and zero so that the checks below are valid even if the C function writes
  // nothing.
  Tick* rows = nullptr;
  int count = 0;
  const int rc = kqi_current(symbols, include_call_auction, &rows, &count);
  // The status is set from rc at construction, so an empty or failed answer already has the right
  // code before anything is copied.
  auto* out = new (std::nothrow) CDataArrayImp<Tick>(rc);
  if (rc != 0) return kq::with_failure(out);
  // An empty answer still frees the order-queue blocks of any rows returned, because no copy will
  // take them over.
  if (rows == nullptr || count <= 0) {
    if (rows != nullptr) kq::free_order_queue_in_ticks(rows, count);
    return out;
  }
  try {
    // A failed nothrow new is sent to the catch block, which frees the order-queue blocks of the
    // rows.
    if (!out) throw std::bad_alloc();
    // The copies take over the order-queue blocks of the records.
    out->allocate(count);
    // This is a bytewise copy. The copies point at the same order-queue blocks as the rows, which
    // is why the hook set next is the only one that frees them.
    std::memcpy(static_cast<void*>(out->data_), rows, sizeof(Tick) * static_cast<size_t>(count));
    // From now on, releasing this array frees the order-queue blocks once, through the copies.
    out->hook_ = &kq::free_order_queue_in_ticks;
  } KQ_CATCH_ALL {
    kq::free_order_queue_in_ticks(rows, count);
    if (out) out->status_ = kq::ERR_PARSE_NETWORK_MESSAGE;
  }
  // After an exception, a non-null array carries the parse-error status, and the blocks have
  // already been freed from the rows.
  return out;
}

// This is the live path of current_price. It sends the symbol list to GetLatestPrice and converts
// each reply entry into a LatestPrice record.
DataArray<LatestPrice>* _cxx_current_price(const char* symbols) {
  return kq::guarded<CDataArrayImp<LatestPrice>>(
      "current_price", kq::ERR_PARSE_NETWORK_MESSAGE, [&](CDataArrayImp<LatestPrice>& out) {
        separate::api::LatestPriceReq req;
        // The comma text is split into the request's repeated field. A null argument sends an
        // empty symbol list.
        if (symbols) kq::split_proto_list(symbols, ",", req.mutable_symbols());
        separate::api::LatestPriceRsp rsp;
        // A nonzero code from GetLatestPrice stops the call, and the array keeps that code and the
        // extended message.
        out.status_ = kq::GetLatestPrice(req, rsp);
        if (out.status_ != 0) {
          out.errer_msg_ = kq::ext_errormsg();
          return;
        }
        kq::fill_records(out, rsp.data(), &kq::copy_msg_to_last_price);
      });
}

// This is the backtest path. Prices come from the backtest state rather than a request, and then
// go through the same conversion as the live path.
DataArray<LatestPrice>* _cxx_backtest_current_price(const char* symbols) {
  return kq::guarded<CDataArrayImp<LatestPrice>>(
      "current_price", kq::ERR_PARSE_NETWORK_MESSAGE, [&](CDataArrayImp<LatestPrice>& out) {
        separate::api::LatestPriceRsp rsp;
        // A null symbol text is passed as an empty string, because latest_prices takes text.
        out.status_ = kq::backtest_mode().latest_prices(symbols ? symbols : "", rsp);
        if (out.status_ != 0) {
          out.errer_msg_ = kq::ext_errormsg();
          return;
        }
        kq::fill_records(out, rsp.data(), &kq::copy_msg_to_last_price);
      });
}

// Only backtest mode is checked here. Every other mode takes the live path, unlike last_tick,
// which refuses modes it does not know.
DataArray<LatestPrice>* current_price(const char* symbols) {
  return kq::cxx_run_mode() == kq::kModeBacktest ? _cxx_backtest_current_price(symbols)
                                                 : _cxx_current_price(symbols);
}

namespace {
// This runs a tick source inside the memory guard and converts its Ticks message into Tick
// records. It is shared by the live and backtest last_tick.
template <class Source>
DataArray<Tick>* ticks_from(Source&& source) {
  return kq::guarded<CDataArrayImp<Tick>>("last_tick", kq::ERR_PARSE_NETWORK_MESSAGE, [&](CDataArrayImp<Tick>& out) {
    data::api::Ticks ticks;
    // The source's return code is the array's status, with the same meaning as a query code.
    out.status_ = source(ticks);
    if (out.status_ != 0) {
      out.errer_msg_ = kq::ext_errormsg();
      return;
    }
    // The hook is passed so that a conversion failure, or a later release, frees each record's
    // order-queue block.
    kq::fill_records(out, ticks.data(), &kq::copy_msg_to_tick, &kq::free_order_queue_in_ticks);
  });
}
}  // namespace

// The live source reads the ticks through _context_get_ticks and passes the call-auction flag
// through.
DataArray<Tick>* _cxx_last_tick(const char* symbols, bool include_call_auction) {
  return ticks_from(
      [&](data::api::Ticks& ticks) { return kq::_context_get_ticks(symbols, ticks, include_call_auction); });
}

// The backtest source uses the same flag; a null symbol text becomes an empty string.
DataArray<Tick>* _cxx_backtest_last_tick(const char* symbols, bool include_call_auction) {
  return ticks_from([&](data::api::Ticks& ticks) {
    return kq::backtest_mode().get_ticks(symbols ? symbols : "", ticks, include_call_auction);
  });
}

// There is one branch per supported mode. Any other mode gets an empty array with
// ERR_MODE_NOT_SUPPORT and no query is made.
DataArray<Tick>* last_tick(const char* symbols, bool include_call_auction) {
  switch (kq::cxx_run_mode()) {
    case kq::kModeBacktest:
      return _cxx_backtest_last_tick(symbols, include_call_auction);
    case kq::kModeLive:
      return _cxx_last_tick(symbols, include_call_auction);
    default:
      // This may return null if the allocation fails; callers must check for it.
      return new (std::nothrow) CDataArrayImp<Tick>(kq::ERR_MODE_NOT_SUPPORT);
  }
}

// ---------------------------------------------------------------------------
// History

namespace {
// The fields every tick and bar request shares.
template <class Req>
void set_adjustment(Req& req, int adjust, const char* adjust_end_time, bool skip_suspended, const char* fill_missing) {
  // adjust is always set. The two text fields stay unset when they are null.
  req.set_adjust(adjust);
  set_text(req.mutable_adjust_end_time(), adjust_end_time);
  req.set_skip_suspended(skip_suspended);
  set_text(req.mutable_fill_missing(), fill_missing);
}

template <class Req>
void set_range(Req& req, const char* symbols, const char* start_time, const char* end_time) {
  // Each of the three range texts is set only when it is non-null, through set_text.
  set_text(req.mutable_symbols(), symbols);
  set_text(req.mutable_start_time(), start_time);
  set_text(req.mutable_end_time(), end_time);
}
}  // namespace

// Tick history goes through query_records with the order-queue hook, because Tick records own
// order-queue blocks.
DataArray<Tick>* history_ticks(const char* symbols, const char* start_time, const char* end_time, int adjust,
                               const char* adjust_end_time, bool skip_suspended, const char* fill_missing) {
  history::api::GetHistoryTicksReq req;
  set_range(req, symbols, start_time, end_time);
  set_adjustment(req, adjust, adjust_end_time, skip_suspended, fill_missing);
  // The label names this call in the out-of-memory log line written by guarded.
  return kq::query_records<Tick>("history_ticks", &kq::GetHistoryTicks, req, &kq::copy_msg_to_tick,
                                 &kq::free_order_queue_in_ticks);
}

// Bars take a frequency in addition to the shared range and adjustment fields. No hook is given,
// so Bar records are converted without any release step.
DataArray<Bar>* history_bars(const char* symbols, const char* frequency, const char* start_time, const char* end_time,
                             int adjust, const char* adjust_end_time, bool skip_suspended, const char* fill_missing) {
  history::api::GetHistoryBarsReq req;
  set_range(req, symbols, start_time, end_time);
  set_text(req.mutable_frequency(), frequency);
  set_adjustment(req, adjust, adjust_end_time, skip_suspended, fill_missing);
  return kq::query_records<Bar>("history_bars", &kq::GetHistoryBars, req, &kq::copy_msg_to_bar);
}

// This is the count-based form: one symbol, a count and an end time, with no start time.
DataArray<Tick>* history_ticks_n(const char* symbol, int count, const char* end_time, int adjust,
                                 const char* adjust_end_time, bool skip_suspended, const char* fill_missing) {
  history::api::GetHistoryTicksNReq req;
  set_text(req.mutable_symbol(), symbol);
  // count is sent as given; this code does not check its range.
  req.set_count(count);
  set_text(req.mutable_end_time(), end_time);
  set_adjustment(req, adjust, adjust_end_time, skip_suspended, fill_missing);
  return kq::query_records<Tick>("history_ticks_n", &kq::GetHistoryTicksN, req, &kq::copy_msg_to_tick,
                                 &kq::free_order_queue_in_ticks);
}

// The count-based bar query combines the fields of history_bars_n's tick form with a frequency.
DataArray<Bar>* history_bars_n(const char* symbol, const char* frequency, int count, const char* end_time,
                               int adjust, const char* adjust_end_time, bool skip_suspended,
                               const char* fill_missing) {
  history::api::GetHistoryBarsNReq req;
  set_text(req.mutable_symbol(), symbol);
  set_text(req.mutable_frequency(), frequency);
  req.set_count(count);
  set_text(req.mutable_end_time(), end_time);
  set_adjustment(req, adjust, adjust_end_time, skip_suspended, fill_missing);
  return kq::query_records<Bar>("history_bars_n", &kq::GetHistoryBarsN, req, &kq::copy_msg_to_bar);
}

// The level-2 tick query builds the same request as history_ticks but sends it to
// L2GetHistoryTicks.
DataArray<Tick>* history_l2ticks(const char* symbols, const char* start_time, const char* end_time, int adjust,
                                 const char* adjust_end_time, bool skip_suspended, const char* fill_missing) {
  history::api::GetHistoryL2TicksReq req;
  set_range(req, symbols, start_time, end_time);
  set_adjustment(req, adjust, adjust_end_time, skip_suspended, fill_missing);
  return kq::query_records<Tick>("history_l2ticks", &kq::L2GetHistoryTicks, req, &kq::copy_msg_to_tick,
                                 &kq::free_order_queue_in_ticks);
}

// The level-2 bar query mirrors history_bars against L2GetHistoryBars.
DataArray<Bar>* history_l2bars(const char* symbols, const char* frequency, const char* start_time,
                               const char* end_time, int adjust, const char* adjust_end_time, bool skip_suspended,
                               const char* fill_missing) {
  history::api::GetHistoryL2BarsReq req;
  set_range(req, symbols, start_time, end_time);
  set_text(req.mutable_frequency(), frequency);
  set_adjustment(req, adjust, adjust_end_time, skip_suspended, fill_missing);
  return kq::query_records<Bar>("history_l2bars", &kq::L2GetHistoryBars, req, &kq::copy_msg_to_bar);
}

// Level-2 transactions, orders and order queues take only a symbol range, with no adjustment
// fields.
DataArray<L2Transaction>* history_l2transactions(const char* symbols, const char* start_time, const char* end_time) {
  history::api::GetHistoryL2TransactionsReq req;
  set_range(req, symbols, start_time, end_time);
  return kq::query_records<L2Transaction>("history_l2transactions", &kq::L2GetHistoryTransactions, req,
                                          &kq::copy_msg_to_l2transaction);
}

DataArray<L2Order>* history_l2orders(const char* symbols, const char* start_time, const char* end_time) {
  history::api::GetHistoryL2OrdersReq req;
  set_range(req, symbols, start_time, end_time);
  return kq::query_records<L2Order>("history_l2orders", &kq::L2GetHistoryOrders, req, &kq::copy_msg_to_l2order);
}

// The queue records come from copy_msg_to_l2order_queue, and no hook is passed.
DataArray<L2OrderQueue>* history_l2orders_queue(const char* symbols, const char* start_time, const char* end_time) {
  history::api::GetHistoryL2OrderQueuesReq req;
  set_range(req, symbols, start_time, end_time);
  return kq::query_records<L2OrderQueue>("history_l2orders_queue", &kq::L2GetHistoryOrderQueues, req,
                                         &kq::copy_msg_to_l2order_queue);
}

// ---------------------------------------------------------------------------
// Fundamentals and reference data

namespace fa = fundamental::api;

// This is a table query: the request bytes go to the C function, and the reply fills a DataSet
// through copy_fundamentals_rsp_to_ds.
DataSet* get_fundamentals(const char* table, const char* symbols, const char* start_date, const char* end_date,
                          const char* fields, const char* filter, const char* order_by, int limit) {
  fa::GetFundamentalsReq req;
  set_text(req.mutable_table(), table);
  set_text(req.mutable_symbols(), symbols);
  set_text(req.mutable_start_date(), start_date);
  set_text(req.mutable_end_date(), end_date);
  set_text(req.mutable_fields(), fields);
  set_text(req.mutable_filter(), filter);
  set_text(req.mutable_order_by(), order_by);
  // limit is sent as given, including zero or negative values.
  req.set_limit(limit);
  return kq::table_query<fa::GetFundamentalsRsp>("get_fundamentals", &kqi_get_fundamentals, req,
                                                 &kq::copy_fundamentals_rsp_to_ds);
}

// The count-based form has an end date and a count but no start date. It reuses the same reply
// type and filler as get_fundamentals.
DataSet* get_fundamentals_n(const char* table, const char* symbols, const char* end_date, const char* fields,
                            int count, const char* filter, const char* order_by) {
  fa::GetFundamentalsNReq req;
  set_text(req.mutable_table(), table);
  set_text(req.mutable_symbols(), symbols);
  set_text(req.mutable_end_date(), end_date);
  set_text(req.mutable_fields(), fields);
  req.set_count(count);
  set_text(req.mutable_filter(), filter);
  set_text(req.mutable_order_by(), order_by);
  return kq::table_query<fa::GetFundamentalsRsp>("get_fundamentals_n", &kqi_get_fundamentals_n, req,
                                                 &kq::copy_fundamentals_rsp_to_ds);
}

// The full instrument query. get_instruments calls it with some fields left out.
DataSet* _get_instruments(const char* symbols, const char* exchanges, const char* sec_types, const char* names,
                          bool skip_suspended, bool skip_st, const char* fields) {
  fa::GetInstrumentsReq req;
  set_text(req.mutable_symbols(), symbols);
  set_text(req.mutable_exchanges(), exchanges);
  set_text(req.mutable_sec_types(), sec_types);
  set_text(req.mutable_names(), names);
  req.set_skip_suspended(skip_suspended);
  req.set_skip_st(skip_st);
  set_text(req.mutable_fields(), fields);
  return kq::table_query<data::api::Instruments>("get_instruments", &kqi_get_instruments, req,
                                                 &kq::copy_instruments_to_ds);
}

DataSet* get_instruments(const char* exchanges, const char* sec_types, const char* fields) {
  // Null symbols and names leave those fields unset, and both skip flags are false.
  return _get_instruments(nullptr, exchanges, sec_types, nullptr, false, false, fields);
}

// The history form sends a date range and reuses the instrument filler.
DataSet* get_history_instruments(const char* symbols, const char* start_date, const char* end_date,
                                 const char* fields) {
  fa::GetHistoryInstrumentsReq req;
  set_text(req.mutable_symbols(), symbols);
  set_text(req.mutable_start_date(), start_date);
  set_text(req.mutable_end_date(), end_date);
  set_text(req.mutable_fields(), fields);
  return kq::table_query<data::api::Instruments>("get_history_instruments", &kqi_get_history_instruments, req,
                                                 &kq::copy_instruments_to_ds);
}

// Instrument infos use their own reply type and filler, and take no date and no skip flags.
DataSet* get_instrumentinfos(const char* symbols, const char* exchanges, const char* sec_types, const char* names,
                             const char* fields) {
  fa::GetInstrumentInfosReq req;
  set_text(req.mutable_symbols(), symbols);
  set_text(req.mutable_exchanges(), exchanges);
  set_text(req.mutable_sec_types(), sec_types);
  set_text(req.mutable_names(), names);
  set_text(req.mutable_fields(), fields);
  return kq::table_query<data::api::InstrumentInfos>("get_instrumentinfos", &kqi_get_instrumentInfos, req,
                                                     &kq::copy_instrument_infos_to_ds);
}

// The one date is used as both start and end, so the request covers a single day.
DataSet* get_constituents(const char* index, const char* date) {
  fa::GetConstituentsReq req;
  set_text(req.mutable_index(), index);
  set_text(req.mutable_start_date(), date);
  set_text(req.mutable_end_date(), date);
  return kq::table_query<data::api::Constituents>("get_constituents", &kqi_get_constituents, req,
                                                  &kq::copy_constituents_to_ds);
}

// The dividend query sends one symbol with a date range and fills the table through
// copy_dividends_to_ds.
DataSet* get_dividend(const char* symbol, const char* start_date, const char* end_date) {
  fa::GetDividendsReq req;
  set_text(req.mutable_symbol(), symbol);
  set_text(req.mutable_start_date(), start_date);
  set_text(req.mutable_end_date(), end_date);
  return kq::table_query<data::api::Dividends>("get_dividend", &kqi_get_dividends, req, &kq::copy_dividends_to_ds);
}

// The continuous-contract query keys on csymbol and a date range.
DataSet* get_continuous_contracts(const char* csymbol, const char* start_date, const char* end_date) {
  fa::GetContinuousContractsReq req;
  set_text(req.mutable_csymbol(), csymbol);
  set_text(req.mutable_start_date(), start_date);
  set_text(req.mutable_end_date(), end_date);
  return kq::table_query<data::api::ContinuousContracts>("get_continuous_contracts", &kqi_get_continuous_contracts,
                                                         req, &kq::copy_continuous_contracts_to_ds);
}

namespace {
// Group B arrays. A reply that does not parse is the C function's failure
// (1012), as every other: an empty array with status 0 would read as a
// calendar or an industry without entries.
template <size_t N, class Reply, class Request, class Texts>
DataArray<char[N]>* text_query(const char* label, int (*fn)(const void*, int, void**, int*), const Request& req,
                               Texts&& texts) {
  // The texts callback runs only on a parsed reply. Its items are cut to N bytes by fill_texts.
  return kq::guarded<CDataArrayImp<char[N]>>(label, kq::ERR_PARSE_NETWORK_MESSAGE, [&](CDataArrayImp<char[N]>& out) {
    // A failure inside bytes_call leaves the array empty, with the C code or the parse-error code
    // as status.
    out.status_ = kq::bytes_call<Reply>(fn, req, [&](Reply& reply) { kq::fill_texts(out, texts(reply)); });
    if (out.status_ != 0) out.errer_msg_ = kq::ext_errormsg();
  });
}

// This is shared by the previous and next trading date. It writes one date text into the caller's
// buffer and returns the call's code.
template <class Reply, class Request>
int date_query(int (*fn)(const void*, int, void**, int*), const char* exchange, const char* date, char* output) {
  // A null output is refused before any request is built or sent.
  if (output == nullptr) return kq::ERR_INVALID_PARAMETER;
  try {
    Request req;
    set_text(req.mutable_exchange(), exchange);
    set_text(req.mutable_date(), date);
    // On any nonzero code the output buffer is left untouched.
    return kq::bytes_call<Reply>(fn, req, [&](Reply& reply) {
      // At most "YYYY-MM-DD HH:MM:SS": the 20 bytes the caller provides.
      const std::string text = kq::utc2str(reply.date().seconds());
      // Longer texts keep their first 19 characters, so a 25-character text becomes 19 characters
      // plus the terminator at index 19.
      const size_t n = text.size() < 19 ? text.size() : 19;
      std::memcpy(output, text.data(), n);
      output[n] = '\0';
    });
  } KQ_CATCH_ALL {
    return kq::ERR_CALL_FUNDAMENTAL_SERVICE;
  }
}
}  // namespace

// The industry and concept queries send one code and return the member symbols as fixed symbol
// texts.
DataArray<char[LEN_SYMBOL]>* get_industry(const char* code) {
  fa::GetIndustryReq req;
  set_text(req.mutable_code(), code);
  return text_query<LEN_SYMBOL, fa::GetIndustryRsp>("get_industry", &kqi_get_industry, req,
                                                    [](fa::GetIndustryRsp& r) { return r.symbols(); });
}

// This has the same shape as get_industry, with the concept request, reply and C function.
DataArray<char[LEN_SYMBOL]>* get_concept(const char* code) {
  fa::GetConceptReq req;
  set_text(req.mutable_code(), code);
  return text_query<LEN_SYMBOL, fa::GetConceptRsp>("get_concept", &kqi_get_concept, req,
                                                   [](fa::GetConceptRsp& r) { return r.symbols(); });
}

// Each trading date comes back as seconds, is turned into text by utc2str, and is then cut to
// LEN_ISO_DATATIME by fill_texts.
DataArray<char[LEN_ISO_DATATIME]>* get_trading_dates(const char* exchange, const char* start_date,
                                                     const char* end_date) {
  fa::GetTradingDatesReq req;
  set_text(req.mutable_exchange(), exchange);
  set_text(req.mutable_start_date(), start_date);
  set_text(req.mutable_end_date(), end_date);
  return text_query<LEN_ISO_DATATIME, fa::GetTradingDatesRsp>(
      "get_trading_dates", &kqi_get_trading_dates, req, [](fa::GetTradingDatesRsp& r) {
        std::vector<std::string> dates;
        // The dates keep the reply's order, and none are dropped or sorted.
        for (const auto& d : r.dates()) dates.push_back(kq::utc2str(d.seconds()));
        return dates;
      });
}

// On success, output holds the date text before the given date, as the service returns it.
int get_previous_trading_date(const char* exchange, const char* date, char* output) {
  return date_query<fa::GetPreviousTradingDateRsp, fa::GetPreviousTradingDateReq>(&kqi_get_previous_trading_date,
                                                                                  exchange, date, output);
}

// This mirrors get_previous_trading_date against the next-date C function.
int get_next_trading_date(const char* exchange, const char* date, char* output) {
  return date_query<fa::GetNextTradingDateRsp, fa::GetNextTradingDateReq>(&kqi_get_next_trading_date, exchange,
                                                                          date, output);
}

namespace {
using Fundamental = fa::FundamentalService;

// Group C: the service check, then up to five tries without pause.
template <auto Method, class Elem, class Request, class Filler>
DataArray<Elem>* direct_query(const char* label, const Request& req, Filler filler) {
  // These calls use the fundamental service error code as their fallback, not the parse-error code
  // used by the other groups.
  return kq::guarded<CDataArrayImp<Elem>>(label, kq::ERR_CALL_FUNDAMENTAL_SERVICE, [&](CDataArrayImp<Elem>& out) {
    // A failed service check ends the call with the check's code and without the extended message.
    if (int rc = kq::Rpc<Fundamental>::check()) {
      out.status_ = rc;
      return;
    }
    typename kq::UnaryTraits<Method>::Reply rsp;
    // The try count is 5, the pause argument is 0, and the label from the caller is also given to
    // CallSpec.
    out.status_ = kq::Rpc<Fundamental>::template tries<Method>(
        kq::CallSpec{label, kq::ERR_CALL_FUNDAMENTAL_SERVICE, false, 60}, 5, 0, req, rsp);
    if (out.status_ != 0) {
      out.errer_msg_ = kq::ext_errormsg();
      return;
    }
    // A nonzero filler result replaces status 0; the filler writes straight into the array.
    if (int rc = filler(rsp, &out)) out.status_ = rc;
  });
}
}  // namespace

// A null list of variety names sends an empty repeated field.
DataArray<VarietyInfo>* get_varietyinfos(const char* variety_names) {
  fa::GetVarietyInfosReq req;
  if (variety_names) kq::split_proto_list(variety_names, ",", req.mutable_variety_names());
  return direct_query<&Fundamental::Stub::GetVarietyInfos, VarietyInfo>("GetVarietyInfos", req,
                                                                         &kq::copy_variety_infos_to_da);
}

// The request type is the extended trading-times form, and copy_trading_times_rsp_to_da fills the
// array.
DataArray<TradingTimes>* get_trading_time(const char* variety_names) {
  fa::GetTradingTimesExtReq req;
  if (variety_names) kq::split_proto_list(variety_names, ",", req.mutable_variety_names());
  return direct_query<&Fundamental::Stub::GetTradingTimesExt, TradingTimes>("GetTradingTimesExt", req,
                                                                            &kq::copy_trading_times_rsp_to_da);
}

// The three texts are set only when non-null, and the array is filled with fixed symbol texts.
DataArray<char[LEN_SYMBOL]>* option_get_symbols_by_exchange(const char* exchange, const char* trade_date,
                                                            const char* call_or_put) {
  fa::GetOptionSymbolsByExchangeReq req;
  set_text(req.mutable_exchange(), exchange);
  set_text(req.mutable_trade_date(), trade_date);
  set_text(req.mutable_call_or_put(), call_or_put);
  return direct_query<&Fundamental::Stub::GetOptionSymbolsByExchange, char[LEN_SYMBOL]>(
      "GetOptionSymbolsByExchange", req, &kq::copy_option_symbols_by_exchange_rsp_to_da);
}

DataArray<char[LEN_SYMBOL]>* option_get_symbols_by_in_at_out(const char* underlying_symbol, const char* trade_time,
                                                             int execute_month, const char* call_or_put,
                                                             int in_at_out, const char* price_type, double price) {
  fa::GetOptionSymbolsByInAtOutReq req;
  set_text(req.mutable_underlying_symbol(), underlying_symbol);
  set_text(req.mutable_trade_time(), trade_time);
  req.set_execute_month(execute_month);
  set_text(req.mutable_call_or_put(), call_or_put);
  // INT_MAX means the field is left unset. Any other value is sent as decimal text, so -1 becomes
  // "-1".
  if (in_at_out != INT_MAX) req.set_in_at_out(std::to_string(in_at_out));
  set_text(req.mutable_price_type(), price_type);
  // Only a positive price is sent; zero or a negative price leaves the field unset.
  if (price > 0) req.set_price(price);
  return direct_query<&Fundamental::Stub::GetOptionSymbolsByInAtOut, char[LEN_SYMBOL]>(
      "GetOptionSymbolsByInAtOut", req, &kq::copy_option_symbols_by_in_at_out_rsp_to_da);
}

// The delisted dates come back as fixed date-time texts filled by their own converter.
DataArray<char[LEN_ISO_DATATIME]>* option_get_delisted_dates(const char* underlying_symbol, const char* trade_date,
                                                             int execute_month) {
  fa::GetOptionDelistedDatesReq req;
  set_text(req.mutable_underlying_symbol(), underlying_symbol);
  set_text(req.mutable_trade_date(), trade_date);
  req.set_execute_month(execute_month);
  return direct_query<&Fundamental::Stub::GetOptionDelistedDates, char[LEN_ISO_DATATIME]>(
      "GetOptionDelistedDates", req, &kq::copy_option_delisted_dates_rsp_to_da);
}

// The exercise prices fill an array of doubles.
DataArray<double>* option_get_exercise_prices(const char* underlying_symbol, const char* trade_date,
                                              int execute_month, const char* adjust_flag) {
  fa::GetOptionExercisePricesReq req;
  set_text(req.mutable_underlying_symbol(), underlying_symbol);
  set_text(req.mutable_trade_date(), trade_date);
  req.set_execute_month(execute_month);
  set_text(req.mutable_adjust_flag(), adjust_flag);
  return direct_query<&Fundamental::Stub::GetOptionExercisePrices, double>(
      "GetOptionExercisePrices", req, &kq::copy_option_exercise_prices_rsp_to_da);
}

// ---------------------------------------------------------------------------
// Universes

namespace ip = instrument_pool::api;

namespace {
// This serializes a pool request and returns the C function's code. No reply is read.
template <class Request>
int pool_command(const char* label, int (*fn)(const void*, int), const Request& req) {
  try {
    const std::string bytes = req.SerializeAsString();
    // The string lives until fn returns, so the pointer passed to fn stays valid for the whole
    // call.
    return fn(bytes.data(), static_cast<int>(bytes.size()));
  } KQ_CATCH_ALL {
    KQ_LOG_ERROR(label << ": out of memory");
    return kq::ERR_CALL_TRADE_SERVICE;
  }
}

// The pool readers: a pool list that cannot be read is the C function's
// failure code, and so is a reply that does not parse (1012).
template <size_t N, class Reply, class Request, class Texts>
DataArray<char[N]>* pool_texts(const char* label, int (*fn)(const void*, int, void**, int*), const Request& req,
                               Texts&& texts) {
  // A parsed reply fills the texts, and a failure leaves an empty array with the code and the
  // extended message.
  return kq::guarded<CDataArrayImp<char[N]>>(label, kq::ERR_PARSE_NETWORK_MESSAGE, [&](CDataArrayImp<char[N]>& out) {
    out.status_ = kq::bytes_call<Reply>(fn, req, [&](Reply& reply) { kq::fill_texts(out, texts(reply)); });
    if (out.status_ != 0) out.errer_msg_ = kq::ext_errormsg();
  });
}
}  // namespace

// A null symbol text sends an empty symbol list for the named pool.
int universe_set(const char* name, const char* symbols) {
  ip::SetInstrumentPoolSymbolsReq req;
  set_text(req.mutable_pool_id(), name);
  if (symbols) kq::split_proto_list(symbols, ",", req.mutable_symbols());
  return pool_command("universe_set", &kqi_set_instrument_pool_symbols_pb, req);
}

int universe_delete(const char* name) {
  ip::DelInstrumentPoolReq req;
  // A null name is sent as one empty pool id rather than an empty id list.
  req.add_pool_ids(name ? name : "");
  return pool_command("universe_delete", &kqi_del_instrument_pool_by_name_pb, req);
}

// The reply is a single InstrumentPool, and its symbols are cut to LEN_SYMBOL.
DataArray<char[LEN_SYMBOL]>* universe_get_symbols(const char* name) {
  ip::GetInstrumentPoolByIdReq req;
  set_text(req.mutable_pool_id(), name);
  return pool_texts<LEN_SYMBOL, ip::InstrumentPool>("universe_get_symbols", &kqi_get_instrument_pool_by_name_pb, req,
                                                    [](ip::InstrumentPool& p) { return p.symbols(); });
}

// The request is sent with no fields set, so it asks for every pool.
DataArray<char[LEN_NAME]>* universe_get_names() {
  return pool_texts<LEN_NAME, ip::GetInstrumentPoolsRsp>(
      "universe_get_names", &kqi_get_instrument_pools_pb, ip::GetInstrumentPoolsReq(), [](ip::GetInstrumentPoolsRsp& r) {
        std::vector<std::string> names;
        // Only each pool's name is kept, in reply order, and cut to LEN_NAME.
        for (const auto& p : r.pools()) names.push_back(p.pool_name());
        return names;
      });
}
