// Fake fundamentals service.
#pragma once

#include "fundamental.service.grpc.pb.h"
#include "market_data_gen.h"
#include "scripted.h"

namespace kqfake {

// Every method of the fundamentals service: X(method, request, reply).
#define KQ_FAKE_FUNDAMENTAL_METHODS(X) \
  X(GetFundamentals, fundamental::api::GetFundamentalsReq, fundamental::api::GetFundamentalsRsp) \
  X(GetFundamentalsN, fundamental::api::GetFundamentalsNReq, fundamental::api::GetFundamentalsRsp) \
  X(GetInstrumentInfos, fundamental::api::GetInstrumentInfosReq, data::api::InstrumentInfos) \
  X(GetFuzzyMatchInstrumentInfos, fundamental::api::GetFuzzyMatchInstrumentInfosReq, data::api::InstrumentInfos) \
  X(GetInstruments, fundamental::api::GetInstrumentsReq, data::api::Instruments) \
  X(GetHistoryInstruments, fundamental::api::GetHistoryInstrumentsReq, data::api::Instruments) \
  X(GetConstituents, fundamental::api::GetConstituentsReq, data::api::Constituents) \
  X(GetSector, fundamental::api::GetSectorReq, fundamental::api::GetSectorRsp) \
  X(GetIndustry, fundamental::api::GetIndustryReq, fundamental::api::GetIndustryRsp) \
  X(GetConcept, fundamental::api::GetConceptReq, fundamental::api::GetConceptRsp) \
  X(GetTradingDates, fundamental::api::GetTradingDatesReq, fundamental::api::GetTradingDatesRsp) \
  X(GetPreviousTradingDate, fundamental::api::GetPreviousTradingDateReq, fundamental::api::GetPreviousTradingDateRsp) \
  X(GetNextTradingDate, fundamental::api::GetNextTradingDateReq, fundamental::api::GetNextTradingDateRsp) \
  X(GetTradingTimes, fundamental::api::GetTradingTimesReq, fundamental::api::GetTradingTimesRsp) \
  X(GetTradingTimesExt, fundamental::api::GetTradingTimesExtReq, fundamental::api::GetTradingTimesExtRsp) \
  X(GetDividends, fundamental::api::GetDividendsReq, data::api::Dividends) \
  X(GetDividendsSnapshot, fundamental::api::GetDividendsSnapshotReq, data::api::Dividends) \
  X(GetContinuousContracts, fundamental::api::GetContinuousContractsReq, data::api::ContinuousContracts) \
  X(GetVarietyInfos, fundamental::api::GetVarietyInfosReq, data::api::VarietyInfos) \
  X(GetOptionSymbolsByExchange, fundamental::api::GetOptionSymbolsByExchangeReq, fundamental::api::GetOptionSymbolsByExchangeRsp) \
  X(GetOptionSymbolsByInAtOut, fundamental::api::GetOptionSymbolsByInAtOutReq, fundamental::api::GetOptionSymbolsByInAtOutRsp) \
  X(GetOptionDelistedDates, fundamental::api::GetOptionDelistedDatesReq, fundamental::api::GetOptionDelistedDatesRsp) \
  X(GetOptionExercisePrices, fundamental::api::GetOptionExercisePricesReq, fundamental::api::GetOptionExercisePricesRsp) \
  X(GetRawInstruments, fundamental::api::GetRawInstrumentsReq, fundamental::api::GetRawInstrumentsRsp) \
  X(GetConvertibleBondCallInfo, fundamental::api::GetConvertibleBondCallInfoReq, fundamental::api::GetConvertibleBondCallInfoRsp)

// The fundamentals service, with its methods made by KQ_FAKE_UNARY, one per row of the list above,
// with the request and reply types that row names. Several rows share a reply type.
// GetFundamentals and GetFundamentalsN both answer GetFundamentalsRsp. The two instrument-info
// methods answer data::api::InstrumentInfos. GetInstruments and GetHistoryInstruments answer
// data::api::Instruments.
class FakeFundamental : public fundamental::api::FundamentalService::Service {
 public:
  // Public, so that a test can script answers on it directly, before the server starts or while it
  // runs.
  Script script;
  // The method list is a macro so that it can be expanded more than once with different X, as the
  // level-2 fake does. To add a method, add one row with its generated request and reply types.
  KQ_FAKE_FUNDAMENTAL_METHODS(KQ_FAKE_UNARY)

  // Every method answers generated data (generated_reply) from now on.
  void serve_generated(uint64_t seed, int rows);
};

}  // namespace kqfake
