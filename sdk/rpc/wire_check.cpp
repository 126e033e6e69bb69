#include "rpc/wire_check.h"

#include <google/protobuf/message.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kq {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::internal::WireFormatLite;

// What the walk does with a field, by its tag.
enum Action : uint8_t {
  // The three that only move on, first: the walk takes them without a jump.
  kVarint,
  kFixed32,
  kFixed64,
  kFail,  // tag 0, field number 0, wire types 6 and 7
  kEndGroup,
  kSkipLength,  // bytes, a proto2 string, or an unknown length-delimited field
  kString,      // a proto3 string: UTF-8
  kMessage,
  kPackedVarint,
  kPackedFixed32,
  kPackedFixed64,
  kGroup,  // unknown: walked to its end tag
};

// Field numbers below this are looked up in a table indexed by tag.
constexpr uint32_t kTableNumbers = 128;
// The nesting the parse allows (its default recursion limit).
constexpr int kRecursionLimit = 100;
// The parse refuses a length this close to INT_MAX (its buffer slop).
constexpr uint32_t kMaxLength = INT_MAX - 16;

Action unknown_action(uint32_t wire_type) {
  switch (wire_type) {
    case WireFormatLite::WIRETYPE_VARINT: return kVarint;
    case WireFormatLite::WIRETYPE_FIXED64: return kFixed64;
    case WireFormatLite::WIRETYPE_LENGTH_DELIMITED: return kSkipLength;
    case WireFormatLite::WIRETYPE_START_GROUP: return kGroup;
    case WireFormatLite::WIRETYPE_END_GROUP: return kEndGroup;
    case WireFormatLite::WIRETYPE_FIXED32: return kFixed32;
    default: return kFail;
  }
}

uint32_t wire_type_of(const FieldDescriptor* f) {
  return WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(f->type()));
}

Action field_action(const FieldDescriptor* f) {
  switch (wire_type_of(f)) {
    case WireFormatLite::WIRETYPE_VARINT: return kVarint;
    case WireFormatLite::WIRETYPE_FIXED64: return kFixed64;
    case WireFormatLite::WIRETYPE_FIXED32: return kFixed32;
    default: break;
  }
  if (f->type() == FieldDescriptor::TYPE_MESSAGE) return kMessage;
  // proto3 strings are refused unless valid UTF-8; proto2 types are never
  // walked (they go to the parse), so every string here is proto3's.
  return f->type() == FieldDescriptor::TYPE_STRING ? kString : kSkipLength;
}

Action packed_action(const FieldDescriptor* f) {
  switch (wire_type_of(f)) {
    case WireFormatLite::WIRETYPE_FIXED64: return kPackedFixed64;
    case WireFormatLite::WIRETYPE_FIXED32: return kPackedFixed32;
    default: return kPackedVarint;
  }
}

// The actions of the eight tags of one field number.
void actions_of(const FieldDescriptor* f, uint32_t number, uint8_t out[8]) {
  for (uint32_t wire = 0; wire < 8; ++wire) {
    Action a = unknown_action(wire);
    if (f && wire == wire_type_of(f)) a = field_action(f);
    // A repeated number may come packed or one value at a time, whatever
    // its declaration says.
    else if (f && f->is_packable() && wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) a = packed_action(f);
    if (number == 0 && wire != WireFormatLite::WIRETYPE_END_GROUP) a = kFail;
    out[wire] = a;
  }
}

// Whether the walk models every type reachable from `type`.
bool walkable(const Descriptor* type, std::set<const Descriptor*>& seen) {
  if (!seen.insert(type).second) return true;
  if (type->file()->syntax() != FileDescriptor::SYNTAX_PROTO3) return false;
  if (type->extension_range_count() > 0 || type->options().message_set_wire_format()) return false;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* f = type->field(i);
    if (f->type() == FieldDescriptor::TYPE_GROUP) return false;
    if (f->type() == FieldDescriptor::TYPE_MESSAGE && !walkable(f->message_type(), seen)) return false;
  }
  return true;
}

// Up to ten bytes, the last one without the continuation bit.
inline const uint8_t* skip_varint(const uint8_t* p, const uint8_t* end) {
  const uint8_t* limit = end - p > 10 ? p + 10 : end;
  while (p < limit)
    if (*p++ < 0x80) return p;
  return nullptr;
}

// Up to five bytes, the value taken modulo 2^32 as the parse takes it.
inline const uint8_t* read_tag(const uint8_t* p, const uint8_t* end, uint32_t* tag) {
  uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    if (p + i >= end) return nullptr;
    const uint32_t byte = p[i];
    value |= (byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      *tag = value;
      return p + i + 1;
    }
  }
  return nullptr;
}

// Up to five bytes, below 2 GiB and not within the parse's slop of INT_MAX.
inline const uint8_t* read_length(const uint8_t* p, const uint8_t* end, uint32_t* length) {
  uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    if (p + i >= end) return nullptr;
    const uint32_t byte = p[i];
    if (i == 4 && byte >= 8) return nullptr;
    value |= (byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      if (value > kMaxLength) return nullptr;
      *length = value;
      return p + i + 1;
    }
  }
  return nullptr;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF. Runs of ASCII are taken eight bytes at a time.
bool valid_utf8(const uint8_t* p, const uint8_t* end) {
  while (p < end) {
    if (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const uint8_t c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int more;
    uint8_t low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c == 0xE0) {
      more = 2;
      low = 0xA0;
    } else if (c == 0xED) {
      more = 2;
      high = 0x9F;
    } else if (c >= 0xE1 && c <= 0xEF) {
      more = 2;
    } else if (c == 0xF0) {
      more = 3;
      low = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      more = 3;
    } else if (c == 0xF4) {
      more = 3;
      high = 0x8F;
    } else {
      return false;
    }
    if (end - p <= more) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= more; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += more + 1;
  }
  return true;
}

}  // namespace

struct WireCheck::Schema {
  std::array<uint8_t, kTableNumbers * 8> actions{};  // by tag
  std::array<const Schema*, kTableNumbers> messages{};  // by field number
  struct Far {
    uint32_t number;
    uint8_t actions[8];
    const Schema* message;
  };
  std::vector<Far> far;  // the fields of higher numbers, by number

  Schema() {
    for (uint32_t number = 0; number < kTableNumbers; ++number) actions_of(nullptr, number, &actions[number * 8]);
  }

  // The action of a tag and, for a message, its schema.
  Action action(uint32_t tag, const Schema** message) const {
    if (tag < kTableNumbers * 8) {
      *message = messages[tag >> 3];
      return static_cast<Action>(actions[tag]);
    }
    auto it = std::lower_bound(far.begin(), far.end(), tag >> 3,
                               [](const Far& f, uint32_t n) { return f.number < n; });
    if (it == far.end() || it->number != tag >> 3) return unknown_action(tag & 7);
    *message = it->message;
    return static_cast<Action>(it->actions[tag & 7]);
  }
};

namespace {

using Schema = WireCheck::Schema;

// The schema of an unknown group: every field unknown.
const Schema& unknown_fields() {
  static const Schema* schema = new Schema();
  return *schema;
}

// What a walk notes of the bytes it passes, for the layouts below. The plain
// walk notes nothing.
struct NoNotes {
  static constexpr bool kNoting = false;
  void exact(const uint8_t*, size_t) {}
  void flags(const uint8_t*, size_t) {}
  void any(const uint8_t*, size_t) {}
  void text(const uint8_t*, size_t) {}
  void level(int) {}
};

// The largest record whose layout is kept, and the smallest worth keeping.
constexpr uint32_t kLayoutMax = 512;
constexpr uint32_t kLayoutMin = 16;

// The layout of one record that walked clean: for every byte, which of its
// bits another record of the same length must share with it to walk the
// same way. Tags and lengths are kept whole; of a varint only where it
// continues and where it ends; of a string its multi-byte characters whole
// and only that the rest is ASCII; of fixed-size values, bytes and unknown
// length-delimited fields nothing. A record that matches a layout thus
// takes the same path through the walk, meets the same lengths and the
// same ends, and holds valid UTF-8 wherever the layout's record did: it
// walks clean as well, without being walked.
struct Layout {
  const Schema* schema = nullptr;
  uint32_t length = 0;
  int levels = 0;  // the nesting the record uses below itself
  alignas(16) uint8_t mask[kLayoutMax];
  alignas(16) uint8_t value[kLayoutMax];

  bool matches(const uint8_t* record) const {
    uint32_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: this comparison is most of the walk's work
    // on a large reply.
    __m128i differs16 = _mm_setzero_si128();
    for (; i + 16 <= length; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + i));
      const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask + i));
      const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(value + i));
      differs16 = _mm_or_si128(differs16, _mm_xor_si128(_mm_and_si128(bytes, m), v));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(differs16, _mm_setzero_si128())) != 0xFFFF) return false;
#endif
    uint64_t differs = 0;
    for (; i + 8 <= length; i += 8) {
      uint64_t bytes, m, v;
      std::memcpy(&bytes, record + i, 8);
      std::memcpy(&m, mask + i, 8);
      std::memcpy(&v, value + i, 8);
      differs |= (bytes & m) ^ v;
    }
    for (; i < length; ++i) differs |= static_cast<uint64_t>((record[i] & mask[i]) ^ value[i]);
    return differs == 0;
  }
};

// Notes a record's layout as the walk passes its bytes.
struct LayoutNotes {
  static constexpr bool kNoting = true;
  const uint8_t* base;
  Layout* layout;
  void exact(const uint8_t* p, size_t n) {
    const size_t at = static_cast<size_t>(p - base);
    std::memset(layout->mask + at, 0xFF, n);
    std::memcpy(layout->value + at, p, n);
  }
  void flags(const uint8_t* p, size_t n) {
    const size_t at = static_cast<size_t>(p - base);
    for (size_t i = 0; i < n; ++i) {
      layout->mask[at + i] = 0x80;
      layout->value[at + i] = p[i] & 0x80;
    }
  }
  void any(const uint8_t* p, size_t n) {
    const size_t at = static_cast<size_t>(p - base);
    std::memset(layout->mask + at, 0, n);
    std::memset(layout->value + at, 0, n);
  }
  void text(const uint8_t* p, size_t n) {
    const size_t at = static_cast<size_t>(p - base);
    for (size_t i = 0; i < n; ++i) {
      const bool ascii = p[i] < 0x80;
      layout->mask[at + i] = ascii ? 0x80 : 0xFF;
      layout->value[at + i] = ascii ? 0 : p[i];
    }
  }
  void level(int depth) { layout->levels = std::max(layout->levels, depth); }
};

class Layouts;

// Walks `top` from `p` to `limit`, with at most `depth_limit` nested
// messages and groups below it. Nested messages and unknown groups are
// frames of an explicit stack: a reply holds a few nested messages per
// record, and a call per message would cost more than the fields it checks.
// `buffer_end` is the end of the whole reply (words are read up to it).
template <class Notes>
bool walk(const Schema& top, const uint8_t* p, const uint8_t* const end, const uint8_t* const buffer_end,
          int depth_limit, Notes& notes, Layouts* layouts);

// Records are matched against the layouts of the last ones that walked
// clean: eight per set, sets by length, the most recently matched tried
// first; a record that matches none is walked and its layout takes the
// place of the one matched longest ago.
class Layouts {
 public:
  // Whether the record at `p` of `length` bytes walks clean as a `schema`
  // with `room` nested levels below it.
  bool accepts(const Schema* schema, const uint8_t* p, uint32_t length, int room, const uint8_t* buffer_end) {
    Set& set = sets_[length % kSets];
    for (int i = 0; i < kWays; ++i) {
      const Layout& l = set.ways[set.by_recency[i]];
      if (l.schema == schema && l.length == length && l.levels <= room && l.matches(p)) {
        set.used(i);
        return true;
      }
    }
    set.used(kWays - 1);
    Layout& l = set.ways[set.by_recency[0]];
    l.schema = nullptr;
    l.length = length;
    l.levels = 0;
    LayoutNotes notes{p, &l};
    if (!walk(*schema, p, p + length, buffer_end, room, notes, nullptr)) return false;
    l.schema = schema;
    return true;
  }

 private:
  static constexpr int kSets = 16;
  static constexpr int kWays = 8;
  struct Set {
    Layout ways[kWays];
    uint8_t by_recency[kWays] = {0, 1, 2, 3, 4, 5, 6, 7};
    // The way at rank `i` becomes the most recent.
    void used(int i) {
      const uint8_t way = by_recency[i];
      for (; i > 0; --i) by_recency[i] = by_recency[i - 1];
      by_recency[0] = way;
    }
  };
  Set sets_[kSets];
};

template <class Notes>
bool walk(const Schema& top, const uint8_t* p, const uint8_t* const end, const uint8_t* const buffer_end,
          int depth_limit, Notes& notes, Layouts* layouts) {
  struct Frame {
    const Schema* schema;
    const uint8_t* limit;
    uint32_t end_tag;
  };
  Frame stack[kRecursionLimit];
  int depth = 0;
  const Schema* schema = &top;
  const uint8_t* limit = end;  // where the current message ends
  uint32_t end_tag = 0;        // in an unknown group: the tag that closes it
  for (;;) {
    if (p >= limit) {
      // A message ends at its limit, a group only at its end tag.
      if (end_tag != 0) return false;
      if (depth == 0) return true;
      const Frame& up = stack[--depth];
      schema = up.schema;
      limit = up.limit;
      end_tag = up.end_tag;
      continue;
    }
    const uint8_t* const tag_at = p;
    uint32_t tag = *p;
    if (tag < 0x80) {
      ++p;
    } else if (!(p = read_tag(p, limit, &tag))) {
      return false;
    }
    notes.exact(tag_at, static_cast<size_t>(p - tag_at));
    const Schema* message = nullptr;
    const Action action = schema->action(tag, &message);
    if (action <= kFixed64) {
      // Most fields of a record: the length of a varint of up to eight
      // bytes is read from one word, and a fixed value's is known, so the
      // walk moves on without a branch on the field's kind.
      size_t advance = 0;
      if (buffer_end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        const uint64_t stops = ~word & 0x8080808080808080ULL;
        const size_t varint_length = stops ? (static_cast<size_t>(__builtin_ctzll(stops)) >> 3) + 1 : 0;
        advance = action == kVarint ? varint_length : size_t{4} << (action - kFixed32);
      }
      if (advance == 0) {  // near the end of the reply, or a varint of nine or ten bytes
        if (action == kVarint) {
          const uint8_t* next = skip_varint(p, limit);
          if (!next) return false;
          advance = static_cast<size_t>(next - p);
        } else {
          advance = size_t{4} << (action - kFixed32);
        }
      }
      if (advance > static_cast<size_t>(limit - p)) return false;
      if (action == kVarint) {
        notes.flags(p, advance);
      } else {
        notes.any(p, advance);
      }
      p += advance;
      continue;
    }
    switch (action) {
      case kGroup:
        if (depth == depth_limit) return false;
        stack[depth++] = Frame{schema, limit, end_tag};
        notes.level(depth);
        schema = &unknown_fields();
        end_tag = tag + 1;  // the same number, wire type 4
        continue;
      case kEndGroup:
        if (end_tag == 0 || tag != end_tag) return false;
        {
          const Frame& up = stack[--depth];
          schema = up.schema;
          limit = up.limit;
          end_tag = up.end_tag;
        }
        continue;
      case kFail:
        return false;
      default:
        break;
    }
    const uint8_t* const length_at = p;
    uint32_t length;
    if (!(p = read_length(p, limit, &length)) || length > static_cast<uint64_t>(limit - p)) return false;
    notes.exact(length_at, static_cast<size_t>(p - length_at));
    const uint8_t* field_end = p + length;
    switch (action) {
      case kMessage:
        if (depth == depth_limit) return false;
        if (!Notes::kNoting && layouts && length >= kLayoutMin && length <= kLayoutMax) {
          if (!layouts->accepts(message, p, length, depth_limit - depth - 1, buffer_end)) return false;
          break;
        }
        stack[depth++] = Frame{schema, limit, end_tag};
        notes.level(depth);
        schema = message;
        limit = field_end;
        end_tag = 0;
        continue;
      case kString:
        if (!valid_utf8(p, field_end)) return false;
        notes.text(p, length);
        break;
      case kPackedVarint:
        for (const uint8_t* q = p; q < field_end;)
          if (!(q = skip_varint(q, field_end))) return false;
        notes.flags(p, length);
        break;
      case kPackedFixed32:
        if (length % 4 != 0) return false;
        notes.any(p, length);
        break;
      case kPackedFixed64:
        if (length % 8 != 0) return false;
        notes.any(p, length);
        break;
      default:
        notes.any(p, length);
        break;
    }
    p = field_end;
  }
}

// Below this a reply is walked without layouts: they pay for themselves
// only over many records.
constexpr size_t kLayoutsFrom = 64 * 1024;

struct Registry {
  std::mutex mu;
  std::map<const Descriptor*, Schema*> schemas;
  std::map<const Descriptor*, WireCheck*> checks;
};

Registry& registry() {
  static Registry* r = new Registry();  // never freed: checks are handed out for the process
  return *r;
}

// Under the registry's lock. A type's schema is registered before its
// fields are filled, so a type that contains itself refers to itself.
Schema* schema_of(Registry& r, const Descriptor* type) {
  auto it = r.schemas.find(type);
  if (it != r.schemas.end()) return it->second;
  Schema* schema = new Schema();
  r.schemas[type] = schema;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* f = type->field(i);
    const uint32_t number = static_cast<uint32_t>(f->number());
    const Schema* message = f->type() == FieldDescriptor::TYPE_MESSAGE ? schema_of(r, f->message_type()) : nullptr;
    if (number < kTableNumbers) {
      actions_of(f, number, &schema->actions[number * 8]);
      schema->messages[number] = message;
    } else {
      Schema::Far far{number, {}, message};
      actions_of(f, number, far.actions);
      schema->far.push_back(far);
    }
  }
  std::sort(schema->far.begin(), schema->far.end(),
            [](const Schema::Far& a, const Schema::Far& b) { return a.number < b.number; });
  return schema;
}

}  // namespace

const WireCheck& WireCheck::of(const Descriptor* type) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.checks.find(type);
  if (it != r.checks.end()) return *it->second;
  std::set<const Descriptor*> seen;
  const Schema* schema = walkable(type, seen) ? schema_of(r, type) : nullptr;
  WireCheck* check = new WireCheck(type, schema);
  r.checks[type] = check;
  return *check;
}

namespace {

bool parse_accepts(const Descriptor* type, const void* data, size_t size) {
  const google::protobuf::Message* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
  if (!prototype) return false;
  std::unique_ptr<google::protobuf::Message> parsed(prototype->New());
  return parsed->ParseFromArray(data, static_cast<int>(size));
}

}  // namespace

bool WireCheck::accepts(const void* data, size_t size) const {
  if (size > static_cast<size_t>(INT_MAX)) return false;  // beyond what a parse takes
  if (size == 0) return true;
  if (!schema_) return parse_accepts(type_, data, size);
  const uint8_t* begin = static_cast<const uint8_t*>(data);
  NoNotes none;
  if (size < kLayoutsFrom) return walk(*schema_, begin, begin + size, begin + size, kRecursionLimit, none, nullptr);
  std::unique_ptr<Layouts> layouts(new Layouts);  // not zeroed: a layout is written before it is read
  return walk(*schema_, begin, begin + size, begin + size, kRecursionLimit, none, layouts.get());
}

bool WireCheck::accepts_by_layouts(const void* data, size_t size) const {
  if (size > static_cast<size_t>(INT_MAX)) return false;
  if (size == 0) return true;
  if (!schema_) return parse_accepts(type_, data, size);
  const uint8_t* begin = static_cast<const uint8_t*>(data);
  NoNotes none;
  std::unique_ptr<Layouts> layouts(new Layouts);
  return walk(*schema_, begin, begin + size, begin + size, kRecursionLimit, none, layouts.get());
}

}  // namespace kq
