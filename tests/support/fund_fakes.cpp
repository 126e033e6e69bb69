#include "fund_fakes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <grpcpp/impl/rpc_service_method.h>
#include <grpcpp/support/method_handler.h>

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

// The raw bytes of a request or reply, in the shape Script::handle expects
// of a message.
struct RawBytes {
  std::string bytes;
  std::string SerializeAsString() const { return bytes; }
  bool ParseFromString(const std::string& s) {
    bytes = s;
    return true;
  }
};

// The descriptors of the six services; taken through their generated
// classes so that the schemas are linked in.
std::vector<const google::protobuf::ServiceDescriptor*> services() {
  return {
      instrument::api::GetSymbolInfosReq::descriptor()->file()->FindServiceByName("InstrumentService"),
      data::fund::api::GetOpenCallAuctionReq::descriptor()->file()->FindServiceByName("FundGeneralService"),
      data::fund::api::GetDividendReq::descriptor()->file()->FindServiceByName("FundStkService"),
      data::fund::api::GetContinuousContractsReq::descriptor()->file()->FindServiceByName("FundFutService"),
      data::fund::api::GetSplitReq::descriptor()->file()->FindServiceByName("FundFndService"),
      data::fund::api::GetAnalysisReq::descriptor()->file()->FindServiceByName("FundBndService"),
  };
}

std::string to_string(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string out;
  if (!buffer.Dump(&slices).ok()) return out;
  for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return out;
}

}  // namespace

std::string method_path(const std::string& service, const std::string& method) {
  return "/" + service + "/" + method;
}

const std::vector<std::string>& FakeFundData::service_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto* s : services()) out.push_back(s->full_name());
    return out;
  }();
  return names;
}

FakeFundData::FakeFundData() {
  using Handler = grpc::internal::RpcMethodHandler<FakeFundData, grpc::ByteBuffer, grpc::ByteBuffer>;
  for (const auto* service : services()) {
    for (int i = 0; i < service->method_count(); ++i) {
      const std::string& path = path_storage_.emplace_back(method_path(service->full_name(), service->method(i)->name()));
      paths_.push_back(path);
      const char* key = path.c_str();
      AddMethod(new grpc::internal::RpcServiceMethod(
          key, grpc::internal::RpcMethod::NORMAL_RPC,
          new Handler(
              [key](FakeFundData* self, grpc::ServerContext* ctx, const grpc::ByteBuffer* request,
                    grpc::ByteBuffer* reply) {
                RawBytes in{to_string(*request)};
                RawBytes out;
                grpc::Status status = self->script.handle(key, ctx, &in, &out);
                if (status.ok()) {
                  grpc::Slice slice(out.bytes);
                  *reply = grpc::ByteBuffer(&slice, 1);
                }
                return status;
              },
              this)));
    }
  }
}

void FakeFundData::serve_generated(uint64_t seed, int rows) {
  for (const auto* service : services()) {
    for (int i = 0; i < service->method_count(); ++i) {
      const auto* method = service->method(i);
      const google::protobuf::Message* prototype =
          google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->output_type());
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
