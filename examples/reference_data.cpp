// Reference data on the C++ API: instrument information, the trading days
// around a date and a few daily indicators, each returned as a container
// that the program reads and releases. No run mode or event loop is needed.
//
//   reference_data [--serv-addr HOST:PORT] [--token T] [--date YYYY-MM-DD]
#include <cstdio>
#include <cstring>

#include "kqcsdk.h"
#include "kqfundamentals.h"

namespace {

// Prints the failure of a container and tells whether there was one.
template <class C>
bool failed(const char* what, C* c) {
  if (c->status() == KQ_OK) return false;
  std::printf("%s failed: %d %s %s\n", what, c->status(), kqi_strerror(c->status()), c->errer_msg());
  c->release();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* addr = nullptr;
  const char* token = "demo-token";
  const char* date = "2024-01-03";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--serv-addr") == 0) addr = argv[i + 1];
    else if (std::strcmp(argv[i], "--token") == 0) token = argv[i + 1];
    else if (std::strcmp(argv[i], "--date") == 0) date = argv[i + 1];
  }
  kqi_set_token(token);
  if (addr) kqi_set_serv_addr(addr);

  DataArray<SymbolInfo>* infos = get_symbol_infos(0, 0, nullptr, "SHSE.600000,SZSE.000001");
  if (failed("get_symbol_infos", infos)) return 1;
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
  before->release();
  after->release();

  DataSet* basic = stk_get_daily_basic("SHSE.600000", "tclose,turnrate", "2024-01-02", "2024-01-08");
  if (failed("stk_get_daily_basic", basic)) return 1;
  for (; !basic->is_end(); basic->next())
    std::printf("daily %s %s close %.2f turnover %.2f\n", basic->get_string("symbol"), basic->get_string("trade_date"),
                basic->get_real("tclose"), basic->get_real("turnrate"));
  basic->release();
  return 0;
}
