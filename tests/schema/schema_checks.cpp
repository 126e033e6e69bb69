// Checks every registered schema table against the generated code.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/unknown_field_set.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/generic/generic_stub.h>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>
#include <sstream>

#include "kq_proto_files.h"
#include "schema_tables.h"

namespace pb = google::protobuf;

namespace kqtest {

// Registries are function-local statics, constructed on first call, so entries appended while
// other translation units run their static initializers always find a constructed vector, whatever
// the initialization order.
std::vector<ExpectedFile>& expected_files() { static std::vector<ExpectedFile> v; return v; }
std::vector<WireCase>& wire_cases() { static std::vector<WireCase> v; return v; }
std::vector<ExpectedServiceFile>& expected_service_files() { static std::vector<ExpectedServiceFile> v; return v; }
std::vector<std::pair<std::string, ServiceFactory>>& service_factories() {
  static std::vector<std::pair<std::string, ServiceFactory>> v;
  return v;
}

namespace {

// The generated pool holds the descriptors of every generated file linked into the test, found by
// each file's import path.
const pb::DescriptorPool* pool() { return pb::DescriptorPool::generated_pool(); }

// Yields the spelling the tables use: messages, groups and enums by full name, such as
// google.protobuf.Timestamp, and every other type by its lower-case proto keyword, such as int64
// or string.
std::string scalar_type_name(const pb::FieldDescriptor* f) {
  switch (f->type()) {
    case pb::FieldDescriptor::TYPE_MESSAGE:
    case pb::FieldDescriptor::TYPE_GROUP:
      return f->message_type()->full_name();
    case pb::FieldDescriptor::TYPE_ENUM:
      return f->enum_type()->full_name();
    default:
      return f->type_name();
  }
}

// Maps are tested first because a map field is also a repeated message of a synthesized entry
// type; checked later, it would print as a repeated entry message instead of, say, map<string,
// int32>.
std::string type_of(const pb::FieldDescriptor* f) {
  if (f->is_map()) {
    const auto* entry = f->message_type();
    return "map<" + scalar_type_name(entry->map_key()) + ", " + scalar_type_name(entry->map_value()) + ">";
  }
  std::string t = scalar_type_name(f);
  return f->is_repeated() ? "repeated " + t : t;
}

// A comma and any spaces after it become one comma and one space, so "map<string,  int32>" reads
// "map<string, int32>"; spaces before a comma are kept.
std::string normalize(std::string t) {
  // Accept "map<string,string>" and "map<string, string>" alike.
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == ',' ) { out += ", "; while (i + 1 < t.size() && t[i + 1] == ' ') ++i; continue; }
    out += t[i];
  }
  return out;
}

// Map entry types are skipped together with anything nested in them, since the tables never list
// them; every other nested message is gathered by full name.
void collect_messages(const pb::Descriptor* d, std::set<std::string>* out) {
  if (d->options().map_entry()) return;
  out->insert(d->full_name());
  for (int i = 0; i < d->nested_type_count(); ++i) collect_messages(d->nested_type(i), out);
}

void collect_enums(const pb::Descriptor* d, std::set<std::string>* out) {
  for (int i = 0; i < d->enum_type_count(); ++i) out->insert(d->enum_type(i)->full_name());
  for (int i = 0; i < d->nested_type_count(); ++i) collect_enums(d->nested_type(i), out);
}

// Lower-case digit pairs joined by single spaces, the form the case tables use, so a failed
// comparison shows readable bytes: "\x1a\x01x" becomes "1a 01 78".
std::string to_hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Everything but hex digits is dropped before pairing, so spacing is free; an odd final digit is
// dropped, and empty input gives empty bytes.
std::string from_hex(const std::string& hex) {
  std::string clean;
  for (char c : hex)
    if (std::isxdigit(static_cast<unsigned char>(c))) clean += c;
  std::string out;
  for (size_t i = 0; i + 1 < clean.size(); i += 2) out += static_cast<char>(std::stoi(clean.substr(i, 2), nullptr, 16));
  return out;
}

// Returns null for a name absent from the generated pool; otherwise it returns a fresh,
// caller-owned instance made from the generated prototype.
std::unique_ptr<pb::Message> new_message(const std::string& type) {
  const auto* d = pool()->FindMessageTypeByName(type);
  if (!d) return nullptr;
  const auto* proto = pb::MessageFactory::generated_factory()->GetPrototype(d);
  return std::unique_ptr<pb::Message>(proto->New());
}

}  // namespace

// For each registered file, the package, the import list in order, and each listed message's
// fields as name=number:type lines in descriptor order must all match. Each listed message must
// also be declared in that very file, not merely somewhere in the pool.
TEST(SchemaDescriptors, FilesMatchTheHandCopiedTables) {
  ASSERT_FALSE(expected_files().empty());
  for (const auto& expected : expected_files()) {
    SCOPED_TRACE(expected.file);
    const auto* file = pool()->FindFileByName(expected.file);
    ASSERT_NE(file, nullptr) << "file not registered under its bare name";
    EXPECT_EQ(file->package(), expected.package);
    std::vector<std::string> imports;
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    EXPECT_EQ(imports, std::vector<std::string>(expected.imports.begin(), expected.imports.end()));

    std::set<std::string> declared_messages, listed_messages, declared_enums, listed_enums;
    for (int i = 0; i < file->message_type_count(); ++i) {
      collect_messages(file->message_type(i), &declared_messages);
      collect_enums(file->message_type(i), &declared_enums);
    }
    for (int i = 0; i < file->enum_type_count(); ++i) declared_enums.insert(file->enum_type(i)->full_name());

    for (const auto& m : expected.messages) {
      SCOPED_TRACE(m.full_name);
      listed_messages.insert(m.full_name);
      const auto* d = pool()->FindMessageTypeByName(m.full_name);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->file(), file) << "declared in " << d->file()->name();
      std::ostringstream want, got;
      for (const auto& f : m.fields) want << f.name << "=" << f.number << ":" << normalize(f.type) << "\n";
      for (int i = 0; i < d->field_count(); ++i) {
        const auto* f = d->field(i);
        got << f->name() << "=" << f->number() << ":" << type_of(f) << "\n";
      }
      EXPECT_EQ(got.str(), want.str());
    }
    for (const auto& e : expected.enums) {
      SCOPED_TRACE(e.full_name);
      listed_enums.insert(e.full_name);
      const auto* d = pool()->FindEnumTypeByName(e.full_name);
      ASSERT_NE(d, nullptr);
      std::ostringstream want, got;
      for (const auto& v : e.values) want << v.first << "=" << v.second << "\n";
      for (int i = 0; i < d->value_count(); ++i) got << d->value(i)->name() << "=" << d->value(i)->number() << "\n";
      EXPECT_EQ(got.str(), want.str());
    }
    // Only a complete table must account for every declared message, nested ones included and map
    // entries excluded, and for every enum, top-level or nested.
    if (expected.complete) {
      EXPECT_EQ(declared_messages, listed_messages);
      EXPECT_EQ(declared_enums, listed_enums);
    }
  }
}

// Direction Parse skips the serialization half and Serialize skips the parsing half; any other
// direction runs both halves.
TEST(SchemaWire, ExampleBytesMatch) {
  ASSERT_FALSE(wire_cases().empty());
  for (const auto& c : wire_cases()) {
    SCOPED_TRACE(std::string(c.label) + " (" + c.type + ")");
    auto expected = new_message(c.type);
    ASSERT_NE(expected, nullptr) << "unknown type";
    ASSERT_TRUE(pb::TextFormat::ParseFromString(c.text, expected.get())) << "bad text form";
    const std::string bytes = from_hex(c.hex);
    if (c.direction != Wire::Parse) {
      std::string out;
      {
        // The streams live in their own block because the coded stream finishes writing into out
        // only when it is destroyed; comparing earlier could miss trailing bytes.
        pb::io::StringOutputStream stream(&out);
        pb::io::CodedOutputStream coded(&stream);
        // Deterministic mode fixes the order of map entries, so the same message always gives the
        // same bytes.
        coded.SetSerializationDeterministic(true);
        ASSERT_TRUE(expected->SerializeToCodedStream(&coded));
      }
      EXPECT_EQ(to_hex(out), to_hex(bytes));
    }
    if (c.direction != Wire::Serialize) {
      auto parsed = new_message(c.type);
      ASSERT_TRUE(parsed->ParseFromString(bytes));
      // Comparing debug strings rather than bytes checks the parsed values regardless of the order
      // of records on the wire.
      EXPECT_EQ(parsed->ShortDebugString(), expected->ShortDebugString());
    }
  }
}

// Every file of both import roots loads into one pool, and rebuilding them
// into a fresh pool reports no clash between files of one package.
TEST(SchemaDescriptors, AllFilesLoadTogether) {
  // KQ_PROTO_FILES is one comma-separated string; empty items, such as one after a trailing comma,
  // are skipped.
  std::vector<std::string> files;
  std::stringstream list(KQ_PROTO_FILES);
  for (std::string name; std::getline(list, name, ',');)
    if (!name.empty()) files.push_back(name);
  ASSERT_FALSE(files.empty());

  // Errors are gathered as text, so the single comparison at the end reports all of them together.
  struct Collector : pb::DescriptorPool::ErrorCollector {
    std::string errors;
    void AddError(const std::string& file, const std::string& element, const pb::Message*, ErrorLocation,
                  const std::string& message) override {
      errors += file + ": " + element + ": " + message + "\n";
    }
  } collector;
  pb::DescriptorPool fresh;
  std::set<std::string> built;
  // Dependencies are built before the file that imports them, as a pool requires, and the built
  // set makes a shared import be built only once.
  std::function<void(const pb::FileDescriptor*)> build = [&](const pb::FileDescriptor* f) {
    if (!built.insert(f->name()).second) return;
    for (int i = 0; i < f->dependency_count(); ++i) build(f->dependency(i));
    pb::FileDescriptorProto proto;
    f->CopyTo(&proto);
    EXPECT_NE(fresh.BuildFileCollectingErrors(proto, &collector), nullptr) << f->name();
  };
  for (const auto& name : files) {
    const auto* f = pool()->FindFileByName(name);
    ASSERT_NE(f, nullptr) << name;
    build(f);
  }
  EXPECT_EQ(collector.errors, "");
}

// string fields refuse text that is not UTF-8; bytes fields carry any octets.
TEST(SchemaWire, StringFieldsRefuseInvalidUtf8AndBytesFieldsAcceptIt) {
  std::stringstream list(KQ_PROTO_FILES);
  int strings = 0, bytes_fields = 0;
  for (std::string name; std::getline(list, name, ',');) {
    const auto* file = pool()->FindFileByName(name);
    // Files missing from the pool and files of the gogoproto package are left out.
    if (!file || file->package() == "gogoproto") continue;
    std::set<std::string> messages;
    for (int i = 0; i < file->message_type_count(); ++i) collect_messages(file->message_type(i), &messages);
    for (const auto& type : messages) {
      const auto* d = pool()->FindMessageTypeByName(type);
      for (int i = 0; i < d->field_count(); ++i) {
        const auto* f = d->field(i);
        if (f->type() != pb::FieldDescriptor::TYPE_STRING && f->type() != pb::FieldDescriptor::TYPE_BYTES) continue;
        // One record for the field: its tag with wire type 2, length 2, then ff fe, two bytes that
        // form no valid UTF-8 sequence.
        std::string wire;
        {
          pb::io::StringOutputStream stream(&wire);
          pb::io::CodedOutputStream coded(&stream);
          coded.WriteTag(pb::internal::WireFormatLite::MakeTag(f->number(), pb::internal::WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
          coded.WriteVarint32(2);
          coded.WriteRaw("\xff\xfe", 2);
        }
        auto m = new_message(type);
        SCOPED_TRACE(f->full_name());
        if (f->type() == pb::FieldDescriptor::TYPE_STRING) {
          ++strings;
          EXPECT_FALSE(m->ParseFromString(wire));
        } else {
          ++bytes_fields;
          EXPECT_TRUE(m->ParseFromString(wire));
        }
      }
    }
  }
  // At least one string field must have been found, so an empty or unmatched file list cannot pass
  // silently.
  EXPECT_GT(strings, 0);
}

// A record of an undeclared field number survives parse, copy and
// serialization, after the declared fields; Clear() drops it.
TEST(SchemaWire, UnknownFieldsRoundTrip) {
  auto m = new_message("core.api.Log");
  ASSERT_NE(m, nullptr);
  // msg = "x" (field 3), then field 99 varint 7.
  const std::string in = from_hex("98 06 07 1a 01 78");
  ASSERT_TRUE(m->ParseFromString(in));
  auto copy = new_message("core.api.Log");
  copy->CopyFrom(*m);
  // Tag 98 06 is the varint of 99<<3|0 = 792: the low seven bits 0x18 plus the continuation bit
  // give 0x98, and 792>>7 = 6. Serialization writes known fields first and unknown ones after
  // them, so the record ends up behind msg.
  EXPECT_EQ(to_hex(copy->SerializeAsString()), "1a 01 78 98 06 07");
  copy->Clear();
  EXPECT_EQ(copy->SerializeAsString(), "");
}

// Each row's path is split at its second slash into a service full name and a method name, then
// checked against that method's descriptor. The file's declared paths and the listed paths must be
// equal sets, so no method may be missing or extra.
TEST(SchemaServices, MethodPathsMatchDescriptors) {
  ASSERT_FALSE(expected_service_files().empty());
  for (const auto& expected : expected_service_files()) {
    SCOPED_TRACE(expected.file);
    const auto* file = pool()->FindFileByName(expected.file);
    ASSERT_NE(file, nullptr);
    std::set<std::string> listed, declared;
    for (int s = 0; s < file->service_count(); ++s)
      for (int m = 0; m < file->service(s)->method_count(); ++m) {
        const auto* md = file->service(s)->method(m);
        declared.insert("/" + file->service(s)->full_name() + "/" + md->name());
      }
    for (const auto& row : expected.methods) {
      SCOPED_TRACE(row.path);
      listed.insert(row.path);
      std::string path = row.path;
      ASSERT_EQ(path[0], '/');
      auto slash = path.find('/', 1);
      ASSERT_NE(slash, std::string::npos);
      const auto* svc = pool()->FindServiceByName(path.substr(1, slash - 1));
      ASSERT_NE(svc, nullptr);
      const auto* md = svc->FindMethodByName(path.substr(slash + 1));
      ASSERT_NE(md, nullptr);
      EXPECT_EQ(md->input_type()->full_name(), row.request);
      EXPECT_EQ(md->output_type()->full_name(), row.reply);
      EXPECT_EQ(md->client_streaming(), row.client_streaming);
      EXPECT_EQ(md->server_streaming(), row.server_streaming);
    }
    EXPECT_EQ(declared, listed);
  }
}

namespace {
// Answers every path that no generated service claims, so an UNIMPLEMENTED
// reply can only come from the generated base class of the right method.
class CatchAll : public grpc::CallbackGenericService {
  // Reject finishes in its constructor and deletes itself in OnDone, the last callback gRPC makes
  // on a reactor, so each unclaimed call owns one short-lived object.
  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext*) override {
    struct Reject : grpc::ServerGenericBidiReactor {
      Reject() { Finish(grpc::Status(grpc::StatusCode::NOT_FOUND, "no such method")); }
      void OnDone() override { delete this; }
    };
    return new Reject;
  }
};
}  // namespace

TEST(SchemaServices, InProcessServerServesEveryMethod) {
  // services is declared before builder and server, so the service objects are destroyed after the
  // server that uses them.
  std::vector<std::unique_ptr<grpc::Service>> services;
  grpc::ServerBuilder builder;
  int port = 0;
  // Port 0 asks for any free port; gRPC writes the chosen port into port when the server starts.
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  std::set<std::string> served;
  // Each factory makes a fresh service instance, and its name is what the loop below matches
  // against the service segment of each path.
  for (auto& [name, factory] : service_factories()) {
    services.push_back(factory());
    builder.RegisterService(services.back().get());
    served.insert(name);
  }
  CatchAll catch_all;
  builder.RegisterCallbackGenericService(&catch_all);
  auto server = builder.BuildAndStart();
  ASSERT_NE(server, nullptr);
  auto channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials());
  grpc::GenericStub stub(channel);

  // Each call sends a single empty slice, which is the encoding of a message with all defaults, so
  // every request type accepts it. The call blocks on the promise until the completion callback
  // runs, and the deadline keeps a stuck call from hanging the test.
  auto call = [&](const std::string& path) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    grpc::Slice empty;
    grpc::ByteBuffer request(&empty, 1), reply;
    std::promise<grpc::Status> done;
    stub.UnaryCall(&ctx, path, grpc::StubOptions(), &request, &reply,
                   [&](grpc::Status s) { done.set_value(std::move(s)); });
    return done.get_future().get();
  };
  // Confirms that unclaimed paths reach CatchAll and end as NOT_FOUND, which keeps the two
  // outcomes apart in the loop below.
  EXPECT_EQ(call("/no.such.Service/Method").error_code(), grpc::StatusCode::NOT_FOUND);

  for (const auto& expected : expected_service_files()) {
    for (const auto& row : expected.methods) {
      SCOPED_TRACE(row.path);
      std::string path = row.path;
      // The service full name is the text between the first two slashes.
      std::string service = path.substr(1, path.find('/', 1) - 1);
      EXPECT_TRUE(served.count(service)) << "no KQ_SERVE for " << service;
      EXPECT_EQ(call(path).error_code(), grpc::StatusCode::UNIMPLEMENTED);
    }
  }
  server->Shutdown();
}

}  // namespace kqtest
