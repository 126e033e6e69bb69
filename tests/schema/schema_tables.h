// Hand-copied tables of the platform's schema: files, messages, fields,
// enumerations, example wire bytes and service methods. Each test source
// registers its tables with the macros below; schema_checks.cpp compares
// them with the generated descriptors, the generated classes and a real
// in-process gRPC server.
#pragma once

#include <grpcpp/grpcpp.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kqtest {

// type is written as in a .proto file, with full names for message and
// enumeration types: "string", "repeated int32", "map<string, string>",
// "google.protobuf.Timestamp", "repeated core.api.Order",
// "map<string, core.api.Property>".
struct ExpectedField {
  const char* name;
  int number;
  const char* type;
};

struct ExpectedMessage {
  const char* full_name;
  std::vector<ExpectedField> fields;
};

struct ExpectedEnum {
  const char* full_name;
  std::vector<std::pair<const char*, int>> values;
};

// One schema file. When complete is true the file must declare exactly the
// listed messages (nested ones included, map entries excluded) and
// enumerations, so a dropped or extra message shows.
struct ExpectedFile {
  const char* file;
  const char* package;
  std::vector<const char*> imports;
  std::vector<ExpectedMessage> messages;
  std::vector<ExpectedEnum> enums;
  bool complete = true;
};

// An example of the wire format: the message of type `type`, filled from
// the protobuf text form `text`, serializes to `hex` (Serialize), or `hex`
// parses to the message `text` describes (Parse), or both.
enum class Wire { Both, Serialize, Parse };
struct WireCase {
  const char* label;
  const char* type;
  const char* text;
  const char* hex;  // spaces allowed
  Wire direction = Wire::Both;
};

// A gRPC method: "/package.Service/Method", request and reply full names.
struct ExpectedMethod {
  const char* path;
  const char* request;
  const char* reply;
  bool client_streaming = false;
  bool server_streaming = false;
};

// The services of one file, listed completely: every service of `file` must
// appear, with every method.
struct ExpectedServiceFile {
  const char* file;
  std::vector<ExpectedMethod> methods;
};

std::vector<ExpectedFile>& expected_files();
std::vector<WireCase>& wire_cases();
std::vector<ExpectedServiceFile>& expected_service_files();
using ServiceFactory = std::function<std::unique_ptr<grpc::Service>()>;
std::vector<std::pair<std::string, ServiceFactory>>& service_factories();

struct Registrar {
  explicit Registrar(std::function<void()> f) { f(); }
};

template <class S>
struct ServeRegistrar {
  ServeRegistrar() {
    service_factories().emplace_back(S::service_full_name(), [] {
      return std::unique_ptr<grpc::Service>(new typename S::Service());
    });
  }
};

}  // namespace kqtest

#define KQ_CAT2(a, b) a##b
#define KQ_CAT(a, b) KQ_CAT2(a, b)

// KQ_SCHEMA_FILE({ "common.proto", "core.api", {imports}, {messages}, {enums} });
#define KQ_SCHEMA_FILE(...) \
  static ::kqtest::Registrar KQ_CAT(kq_file_, __LINE__)([] { ::kqtest::expected_files().push_back(::kqtest::ExpectedFile __VA_ARGS__); })

// KQ_WIRE_CASES({ {label, type, text, hex}, ... });
#define KQ_WIRE_CASES(...)                                                      \
  static ::kqtest::Registrar KQ_CAT(kq_wire_, __LINE__)([] {                    \
    for (const auto& c : std::vector<::kqtest::WireCase> __VA_ARGS__)            \
      ::kqtest::wire_cases().push_back(c);                                        \
  })

// KQ_SERVICE_FILE({ "trade.service.proto", { {path, req, rsp}, ... } });
#define KQ_SERVICE_FILE(...) \
  static ::kqtest::Registrar KQ_CAT(kq_svc_, __LINE__)([] { ::kqtest::expected_service_files().push_back(::kqtest::ExpectedServiceFile __VA_ARGS__); })

// KQ_SERVE(trade::api::TradeService): the generated service base joins the
// in-process server that answers every listed method.
#define KQ_SERVE(S) static ::kqtest::ServeRegistrar<S> KQ_CAT(kq_serve_, __LINE__)
