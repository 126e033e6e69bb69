/*
 * Serves every method of the given services as a unary gRPC call on raw bytes. The constructor
 * registers one handler per method, keyed by its path. Each handler copies the request bytes into
 * RawBytes and passes them through Script::handle, then sends the scripted bytes back only on an
 * OK status. unparsable_reply uses the generated descriptors to build a reply that the client's
 * parse refuses.
 */
#include "raw_services.h"

#include <google/protobuf/message.h>
#include <grpcpp/impl/rpc_service_method.h>
#include <grpcpp/support/method_handler.h>

#include <memory>
#include <stdexcept>

namespace kqfake {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// The raw bytes of a request or reply, in the shape Script::handle expects
// of a message.
struct RawBytes {
  // Serializing and parsing only copy bytes, so Script records requests and returns replies
  // unchanged.
  std::string bytes;
  std::string SerializeAsString() const { return bytes; }
  bool ParseFromString(const std::string& s) {
    bytes = s;
    return true;
  }
};

std::string to_string(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string out;
  // Empty when the buffer cannot be dumped; otherwise its slices joined in order.
  if (!buffer.Dump(&slices).ok()) return out;
  for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return out;
}

// Sets the first string field met, its own before those of its messages, to
// text that is not UTF-8.
bool set_text_not_utf8(Message& m, int depth) {
  const google::protobuf::Descriptor* d = m.GetDescriptor();
  const google::protobuf::Reflection* r = m.GetReflection();
  const std::string bad = "\xff\xfe";
  // The message's own string fields come first, in declaration order; a repeated one gets one more
  // element.
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->type() != FieldDescriptor::TYPE_STRING) continue;
    if (f->is_repeated())
      r->AddString(&m, f, bad);
    else
      r->SetString(&m, f, bad);
    return true;
  }
  // `depth` counts the message levels still allowed below this one. The 3 from unparsable_reply
  // reaches the reply and three levels of nested messages.
  if (depth == 0) return false;
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->type() != FieldDescriptor::TYPE_MESSAGE) continue;
    // The inner message is created or added even when no string turns up in it, and it stays in
    // the reply.
    Message* inner = f->is_repeated() ? r->AddMessage(&m, f) : r->MutableMessage(&m, f);
    if (set_text_not_utf8(*inner, depth - 1)) return true;
  }
  return false;
}

}  // namespace

std::string method_path(const std::string& service, const std::string& method) {
  return "/" + service + "/" + method;
}

RawServices::RawServices(const std::vector<const google::protobuf::ServiceDescriptor*>& services) {
  using Handler = grpc::internal::RpcMethodHandler<RawServices, grpc::ByteBuffer, grpc::ByteBuffer>;
  for (const auto* service : services) {
    for (int i = 0; i < service->method_count(); ++i) {
      // A deque keeps each string in place as more are added, so `key` stays valid for the method
      // table and the handler that hold it.
      const std::string& path =
          path_storage_.emplace_back(method_path(service->full_name(), service->method(i)->name()));
      paths_.push_back(path);
      const char* key = path.c_str();
      AddMethod(new grpc::internal::RpcServiceMethod(
          key, grpc::internal::RpcMethod::NORMAL_RPC,
          new Handler(
              [key](RawServices* self, grpc::ServerContext* ctx, const grpc::ByteBuffer* request,
                    grpc::ByteBuffer* reply) {
                RawBytes in{to_string(*request)};
                RawBytes out;
                grpc::Status status = self->script.handle(key, ctx, &in, &out);
                // On a failing status the reply buffer is left empty and only the status goes
                // back.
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

Response unparsable_reply(const std::string& path) {
  // "/a.b.Service/Method" is the method "a.b.Service.Method".
  std::string name = path.substr(1);
  name[name.rfind('/')] = '.';
  const google::protobuf::MethodDescriptor* method =
      google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(name);
  // Only methods whose schema is linked into the generated pool can be found; any other path
  // throws.
  if (!method) throw std::invalid_argument("no method " + path);
  const Message* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->output_type());
  std::unique_ptr<Message> reply(prototype->New());
  Response r;
  // The serializer only logs text that is not UTF-8; the parse refuses it.
  r.reply = set_text_not_utf8(*reply, 3) ? reply->SerializePartialAsString() : std::string("\x0a\x05\xff", 3);
  return r;
}

}  // namespace kqfake
