// Whether reply bytes are a well-formed message of their type, judged by a
// walk over the wire format instead of a parse. A reply handed on as the
// bytes the service sent (the protobuf-bytes forms) only has to be shown
// parsable: the walk builds nothing, so it costs a small part of a parse
// into messages (which, for 100,000 ticks, allocated and freed a million
// of them to throw them away).
//
// The walk accepts exactly what the type's parse accepts: it refuses
// malformed varints and tags, lengths and fixed-size values that run past
// their message, field number 0, wire types 6 and 7, unmatched or stray
// end-group tags, nesting deeper than the parse's limit of 100, packed
// fixed-size values whose length is not a whole number of them, and
// invalid UTF-8 in `string` fields (keys and values of maps included) of
// proto3 types; a known field that arrives with another wire type is an
// unknown field to the parse, and so to the walk. A type the walk does not
// model (proto2, groups, extensions) is checked by a parse instead.
//
// In a large reply most records share a few layouts (the same fields, the
// same lengths, values of the same size): a record that matches the layout
// of one already walked is accepted by a masked comparison of its bytes
// instead of a walk (wire_check.cpp says why that is the same verdict).
#pragma once

#include <google/protobuf/descriptor.h>

#include <cstddef>

namespace kq {

class WireCheck {
 public:
  // The check of a message type: made on first use, kept for the process.
  static const WireCheck& of(const google::protobuf::Descriptor* type);

  // True exactly when the type's ParseFromArray accepts the bytes.
  bool accepts(const void* data, size_t size) const;

  // The same verdict, with the layouts of records used whatever the size of
  // the reply (accepts uses them only for large ones): for the tests and the
  // fuzz target, which see that both ways agree with the parse.
  bool accepts_by_layouts(const void* data, size_t size) const;

  struct Schema;

 private:
  explicit WireCheck(const google::protobuf::Descriptor* type, const Schema* schema)
      : type_(type), schema_(schema) {}
  const google::protobuf::Descriptor* type_;
  const Schema* schema_;  // null: checked by a parse
};

// The check of a generated message type.
template <class Message>
const WireCheck& wire_check_of() {
  static const WireCheck& check = WireCheck::of(Message::descriptor());
  return check;
}

}  // namespace kq
