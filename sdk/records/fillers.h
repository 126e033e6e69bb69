// Fillers: reference-query replies into the result containers.
//
// The calling query has set the container's status and keeps the reply alive
// during the call. Like the converters, every filler returns 0 or
// kRecordConvertFailed (out of memory; the container is then left empty) and
// never throws.
//
// DataSet values are texts: strings verbatim, 32-bit integers "%d", 64-bit
// integers and Timestamps (whole seconds since the epoch) "%ld", float and
// double "%f". Date texts of the array and list fillers are utc2str of the
// seconds (China time, empty for 0 or less).
#pragma once

#include <string>
#include <vector>

#include "kqdef.h"
#include "records/containers.h"
#include "records/converters.h"

#include "data.pb.h"
#include "fundamental.service.pb.h"

namespace kq {

// Arrays: an empty reply leaves the array as made (count 0, data NULL);
// otherwise one element per entry, in reply order.
int copy_variety_infos_to_da(data::api::VarietyInfos& rsp, CDataArrayImp<VarietyInfo>* da) noexcept;
int copy_option_symbols_by_exchange_rsp_to_da(fundamental::api::GetOptionSymbolsByExchangeRsp& rsp,
                                              CDataArrayImp<char[LEN_SYMBOL]>* da) noexcept;
int copy_option_symbols_by_in_at_out_rsp_to_da(fundamental::api::GetOptionSymbolsByInAtOutRsp& rsp,
                                               CDataArrayImp<char[LEN_SYMBOL]>* da) noexcept;
int copy_option_exercise_prices_rsp_to_da(fundamental::api::GetOptionExercisePricesRsp& rsp,
                                          CDataArrayImp<double>* da) noexcept;
int copy_option_delisted_dates_rsp_to_da(fundamental::api::GetOptionDelistedDatesRsp& rsp,
                                         CDataArrayImp<char[LEN_ISO_DATATIME]>* da) noexcept;
// sections / auctions joined "a-b,c-d,"; a list that does not fit the field
// keeps its whole leading pieces only.
int copy_trading_times_rsp_to_da(fundamental::api::GetTradingTimesExtRsp& rsp,
                                 CDataArrayImp<TradingTimes>* da) noexcept;

// Lists (these may throw std::bad_alloc: they return C++ values to C++ callers).
std::vector<std::string> copy_tradeingdate_rsp_to_ls(fundamental::api::GetTradingDatesRsp& rsp);
std::vector<std::string> copy_industry_rsp_to_ls(fundamental::api::GetIndustryRsp& rsp);
std::vector<std::string> copy_concept_rsp_to_ls(fundamental::api::GetConceptRsp& rsp);
// An empty reply leaves `out` as it was; otherwise out becomes the symbols.
void copy_industry_rsp_to_ls(fundamental::api::GetIndustryRsp& rsp, std::vector<std::string>& out);

// Sets: all rows replaced; one row per entry; the current row is the first
// when rows were made (an empty reply leaves the row index alone).
int copy_instruments_to_ds(data::api::Instruments& rsp, CDataSetImp* ds) noexcept;
int copy_instrument_infos_to_ds(data::api::InstrumentInfos& rsp, CDataSetImp* ds) noexcept;
int copy_dividends_to_ds(data::api::Dividends& rsp, CDataSetImp* ds) noexcept;
int copy_continuous_contracts_to_ds(data::api::ContinuousContracts& rsp, CDataSetImp* ds) noexcept;
int copy_industry_rsp_to_ds(fundamental::api::GetIndustryRsp& rsp, CDataSetImp* ds) noexcept;
int copy_fundamentals_rsp_to_ds(fundamental::api::GetFundamentalsRsp& rsp, CDataSetImp* ds) noexcept;
// Only the first entry's map: one row per (symbol, weight), in map order.
int copy_constituents_to_ds(data::api::Constituents& rsp, CDataSetImp* ds) noexcept;

// A JSON array of objects with string members, one row per object. Returns 0,
// or -1 (no rows) when the text is not JSON or not of that shape: a root that
// is not an array, an element that is not an object or a member that is not a
// string. A NULL text is not JSON.
int copy_raw_to_ds(const char* json, CDataSetImp* ds) noexcept;

}  // namespace kq
