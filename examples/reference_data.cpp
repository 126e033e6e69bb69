// Reference data on the C++ API: instrument information, the trading days
// around a date and a few daily indicators, each returned as a container
// that the program reads and releases. No run mode or event loop is needed.
// Its last line sums the run up ("summary instruments=...").
//
//   reference_data [--serv-addr HOST:PORT] [--token T] [--date YYYY-MM-DD]   (--help)
#include <cstdio>
#include <cstring>
#include <string>

#include "example_options.h"
#include "kqcsdk.h"
#include "kqfundamentals.h"

namespace {

// Prints the failure of a container (its code, the code's text and the
// extended message: which address, what went wrong) and tells whether
// there was one.
template <class C>
bool failed(const char* what, C* c) {
  if (c->status() == KQ_OK) return false;
  std::printf("%s failed: %d %s %s\n", what, c->status(), kqi_strerror(c->status()), c->errer_msg());
  c->release();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string addr;
  std::string token = "demo-token";
  std::string date_text = "2024-01-03";
  ExampleOptions opts("reference_data",
                      "Instrument information, trading days around a date and daily indicators through the\n"
                      "C++ container functions.");
  opts.text("--serv-addr", "HOST:PORT", "discovery address of the platform (not given: the library's, 127.0.0.1:7001)",
            &addr);
  opts.text("--date", "YYYY-MM-DD", "the date whose neighbouring trading days are listed", &date_text);
  opts.text("--token", "TOKEN", "the user's token", &token);
  if (int status = opts.parse(argc, argv); status >= 0) return status;
  const char* date = date_text.c_str();
  kqi_set_token(token.c_str());
  if (!addr.empty()) kqi_set_serv_addr(addr.c_str());
  int instruments = 0, trading_days = 0, daily_rows = 0;

  DataArray<SymbolInfo>* infos = get_symbol_infos(0, 0, nullptr, "SHSE.600000,SZSE.000001");
  if (failed("get_symbol_infos", infos)) return 1;
  instruments = infos->count();
  for (int i = 0; i < infos->count(); ++i)
    std::printf("instrument %s %s listed %s tick %.2f\n", infos->at(i)->symbol, infos->at(i)->sec_name,
                infos->at(i)->listed_date, infos->at(i)->price_tick);
  infos->release();

  DataArray<char[LEN_ISO_DATATIME]>* before = get_previous_n_trading_dates("SHSE", date, 3);
  if (failed("get_previous_n_trading_dates", before)) return 1;
  DataArray<char[LEN_ISO_DATATIME]>* after = get_next_n_trading_dates("SHSE", date, 3);
  if (failed("get_next_n_trading_dates", after)) {
    before->release();
    return 1;
  }
  std::printf("trading days before %s:", date);
  for (int i = 0; i < before->count(); ++i) std::printf(" %s", *before->at(i));
  std::printf("\ntrading days after %s:", date);
  for (int i = 0; i < after->count(); ++i) std::printf(" %s", *after->at(i));
  std::printf("\n");
  trading_days = before->count() + after->count();
  before->release();
  after->release();

  DataSet* basic = stk_get_daily_basic("SHSE.600000", "tclose,turnrate", "2024-01-02", "2024-01-08");
  if (failed("stk_get_daily_basic", basic)) return 1;
  for (; !basic->is_end(); basic->next()) {
    ++daily_rows;
    std::printf("daily %s %s close %.2f turnover %.2f\n", basic->get_string("symbol"), basic->get_string("trade_date"),
                basic->get_real("tclose"), basic->get_real("turnrate"));
  }
  basic->release();
  std::printf("summary instruments=%d trading_days=%d daily_rows=%d\n", instruments, trading_days, daily_rows);
  return 0;
}
