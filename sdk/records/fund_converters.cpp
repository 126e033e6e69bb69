#include "records/fund_converters.h"

#include <cstring>
#include <exception>
#include <string>

#include "core/timeutil.h"
#include "records/text_copy.h"

namespace kq {

namespace {

// The China-time date of a Timestamp into a date member; empty for a
// missing Timestamp (seconds 0) and for seconds <= 0.
template <size_t N>
void put_date(char (&dst)[N], const google::protobuf::Timestamp& t) noexcept {
  try {
    copy_text(dst, utc2strdate(t.seconds()));
  } catch (const std::exception&) {
    // Only a date beyond any calendar makes the text allocate; it stays empty.
    dst[0] = '\0';
  }
}

}  // namespace

#define KQ_PUT_TEXT(m) copy_text(rec.m, msg.m());
#define KQ_PUT_DATE(m) put_date(rec.m, msg.m());
#define KQ_PUT_NUMBER(m) rec.m = msg.m();

#define KQ_DEFINE_FUND_CONVERTER(record, message, converter)            \
  int converter(const message& msg, ::record& rec) noexcept {           \
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);               \
    KQ_FIELDS_##record(KQ_PUT_TEXT, KQ_PUT_DATE, KQ_PUT_NUMBER) return 0; \
  }
KQ_FUND_LISTED_RECORDS(KQ_DEFINE_FUND_CONVERTER)
#undef KQ_DEFINE_FUND_CONVERTER

int copy_msg_to_symbol_content(const instrument::api::Symbol& msg, ::SymbolContent& rec) noexcept {
  std::memset(static_cast<void*>(&rec), 0, sizeof rec);
  KQ_FIELDS_SymbolContent(KQ_PUT_TEXT, KQ_PUT_DATE, KQ_PUT_NUMBER)
  // A missing info reads as the empty message: an all-zero SymbolInfo.
  return copy_msg_to_symbol_info(msg.info(), rec.info);
}

namespace {

template <size_t N>
void put_sessions(TradingSessionTime (&dst)[N], int& count,
                  const google::protobuf::RepeatedPtrField<instrument::api::Session>& src) noexcept {
  // The count is the platform's; the array keeps the first N sessions.
  count = src.size();
  for (int i = 0; i < src.size() && static_cast<size_t>(i) < N; ++i) {
    copy_text(dst[i].start, src.Get(i).start());
    copy_text(dst[i].end, src.Get(i).end());
  }
}

}  // namespace

int copy_msg_to_trading_session(const instrument::api::TradingSession& msg, ::TradingSession& rec) noexcept {
  std::memset(static_cast<void*>(&rec), 0, sizeof rec);
  copy_text(rec.symbol, msg.symbol());
  copy_text(rec.exchange, msg.exchange());
  put_sessions(rec.time_trading, rec.time_trading_num, msg.time_trading());
  put_sessions(rec.time_auction, rec.time_auction_num, msg.time_auction());
  return 0;
}

#undef KQ_PUT_TEXT
#undef KQ_PUT_DATE
#undef KQ_PUT_NUMBER

}  // namespace kq
