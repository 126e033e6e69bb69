/*
 * Serves every method of the six fund-data and instrument services through one RawServices base,
 * built from those services' descriptors rather than from a hand-written method list. services()
 * finds each descriptor in the file of one of its generated request types. service_names caches
 * the services' full names. serve_generated walks the same descriptors and gives each method a
 * default answer. That answer is a new message of the method's reply type, filled by
 * generated_reply and sent as serialized bytes.
 */
#include "fund_fakes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>

#include "fund.bnd.service.grpc.pb.h"
#include "fund.fnd.service.grpc.pb.h"
#include "fund.fut.service.grpc.pb.h"
#include "fund.general.service.grpc.pb.h"
#include "fund.stk.service.grpc.pb.h"
#include "instrument.service.grpc.pb.h"
#include "market_data_gen.h"

namespace kqfake {

namespace {

// The descriptors of the six services; taken through their generated
// classes so that the schemas are linked in.
std::vector<const google::protobuf::ServiceDescriptor*> services() {
  // The order of these entries is the order of service_names().
  return {
      instrument::api::GetSymbolInfosReq::descriptor()->file()->FindServiceByName("InstrumentService"),
      data::fund::api::GetOpenCallAuctionReq::descriptor()->file()->FindServiceByName("FundGeneralService"),
      data::fund::api::GetDividendReq::descriptor()->file()->FindServiceByName("FundStkService"),
      data::fund::api::GetContinuousContractsReq::descriptor()->file()->FindServiceByName("FundFutService"),
      data::fund::api::GetSplitReq::descriptor()->file()->FindServiceByName("FundFndService"),
      data::fund::api::GetAnalysisReq::descriptor()->file()->FindServiceByName("FundBndService"),
  };
}

}  // namespace

const std::vector<std::string>& FakeFundData::service_names() {
  // A function-local static is built once, on the first call; every later call returns the same
  // vector.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto* s : services()) out.push_back(s->full_name());
    return out;
  }();
  return names;
}

// The base gets the same six descriptors that serve_generated walks, so the two cover the same
// methods.
FakeFundData::FakeFundData() : RawServices(services()) {}

void FakeFundData::serve_generated(uint64_t seed, int rows) {
  for (const auto* service : services()) {
    for (int i = 0; i < service->method_count(); ++i) {
      const auto* method = service->method(i);
      // Prototypes from the generated factory live for the whole program, so the lambda below can
      // hold a bare pointer to one.
      const google::protobuf::Message* prototype =
          google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->output_type());
      // The key is the method's full path, such as "/data.fund.api.FundStkService/GetDividend".
      // Each call builds its reply from a fresh New(), so concurrent calls share only the
      // prototype.
      script.set_default(method_path(service->full_name(), method->name()),
                         Response::compute([seed, rows, prototype](const std::string& request, std::string* out) {
                           std::unique_ptr<google::protobuf::Message> reply(prototype->New());
                           generated_reply(reply.get(), seed, request, rows);
                           *out = reply->SerializeAsString();
                           return grpc::Status::OK;
                         }));
    }
  }
}

}  // namespace kqfake
