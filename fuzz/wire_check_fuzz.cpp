// The wire-format walk that stands in for a parse of reply bytes
// (rpc/wire_check.h), against the parse itself: for every input both must
// give the same verdict. The first byte chooses the reply type: ticks and
// bars (strings, floats, doubles, nested messages, packed integers), orders
// (maps of strings), service names (a map of messages), a packed double
// list, and a proto2 type, which the check hands to a parse. Both ways of
// the walk are compared: record by record, and by the layouts of records
// already walked (which a reply uses from 64 KiB on).
#include <google/protobuf/descriptor.pb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "account.pb.h"
#include "data.pb.h"
#include "discovery.service.pb.h"
#include "fundamental.service.pb.h"
#include "fuzz_support.h"
#include "rpc/wire_check.h"

namespace {

template <class Message>
void compare(const uint8_t* data, size_t size) {
  Message parsed;
  const bool parses = parsed.ParseFromArray(data, static_cast<int>(size));
  const kq::WireCheck& check = kq::wire_check_of<Message>();
  const bool accepted = check.accepts(data, size);
  const bool by_layouts = check.accepts_by_layouts(data, size);
  if (parses != accepted || parses != by_layouts) {
    std::fprintf(stderr, "%s, %zu bytes: the parse %s, the walk %s, the walk by layouts %s\n",
                 Message::descriptor()->full_name().c_str(), size, parses ? "accepts" : "refuses",
                 accepted ? "accepts" : "refuses", by_layouts ? "accepts" : "refuses");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kqfuzz::quiet_logger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* bytes = data + 1;
  const size_t length = size - 1;
  switch (data[0] % 6) {
    case 0: compare<data::api::Ticks>(bytes, length); break;
    case 1: compare<data::api::Bars>(bytes, length); break;
    case 2: compare<core::api::Orders>(bytes, length); break;
    case 3: compare<discovery::api::ServiceNames>(bytes, length); break;
    case 4: compare<fundamental::api::GetOptionExercisePricesRsp>(bytes, length); break;
    default: compare<google::protobuf::FileDescriptorProto>(bytes, length); break;
  }
  return 0;
}
