// The symbols met in a run, each with a small id. The replay's per-record
// work (the last price, the next-price map, the cache file's checks) goes
// through arrays indexed by the id instead of maps keyed by text: a record's
// 32-byte symbol field is turned into its id with a few word operations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kqdef.h"

namespace kq {

class SymbolTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  SymbolTable();

  // The length of the text in a record's LEN_SYMBOL-byte symbol field:
  // LEN_SYMBOL when the field holds no terminator.
  static size_t field_length(const char* field) {
    Key k;
    std::memcpy(k.w, field, sizeof k.w);
    for (size_t i = 0; i < kWords; ++i) {
      const uint64_t zero = (k.w[i] - 0x0101010101010101ull) & ~k.w[i] & 0x8080808080808080ull;
      if (zero) return i * 8 + byte_index(zero);
    }
    return LEN_SYMBOL;
  }

  // The id of the symbol in a record's symbol field whose text is `length`
  // (< LEN_SYMBOL, see field_length) bytes long; a new id the first time.
  // Inlined: once per replayed record.
  __attribute__((always_inline)) uint32_t intern(const char* field, size_t length) {
    const Key k = key_of_field(field, length);
    size_t slot;
    const uint32_t found = lookup(k, slot);
    return found != kNone ? found : add(k, slot, std::string(field, length));
  }
  // The same for a text; kNone for one no symbol field can hold.
  uint32_t intern(std::string_view symbol);
  // kNone when the symbol was never met.
  uint32_t find(std::string_view symbol) const;
  const std::string& name(uint32_t id) const { return names_[id]; }
  uint32_t size() const { return static_cast<uint32_t>(names_.size()); }

 private:
  static constexpr size_t kWords = LEN_SYMBOL / 8;
  static_assert(LEN_SYMBOL % 8 == 0, "a symbol field is read word by word");
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte of a field is the low byte of its word");
  struct Key {
    uint64_t w[kWords];
  };
  static size_t byte_index(uint64_t zero_bits) { return static_cast<size_t>(__builtin_ctzll(zero_bits)) / 8; }
  // The field's words with every byte from the terminator on cleared:
  // equal texts give equal keys whatever followed them in the field.
  static Key key_of_field(const char* field, size_t length) {
    Key k;
    std::memcpy(k.w, field, sizeof k.w);
    for (size_t i = 0; i < kWords; ++i) {
      // The bytes of word i that belong to the text: 0 to 8 (no branch).
      const size_t n = length > i * 8 ? std::min<size_t>(length - i * 8, 8) : 0;
      const uint64_t keep = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
      k.w[i] &= keep;
    }
    return k;
  }
  static Key key_of_text(std::string_view text) {
    Key k{};
    std::memcpy(k.w, text.data(), text.size());
    return k;
  }
  static size_t hash(const Key& k) {
    uint64_t h = k.w[0] * 0x9E3779B97F4A7C15ull + k.w[1] * 0xC2B2AE3D27D4EB4Full + k.w[2] * 0x165667B19E3779F9ull +
                 k.w[3] * 0x27D4EB2F165667C5ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  static bool same(const Key& a, const Key& b) {
    return ((a.w[0] ^ b.w[0]) | (a.w[1] ^ b.w[1]) | (a.w[2] ^ b.w[2]) | (a.w[3] ^ b.w[3])) == 0;
  }
  __attribute__((always_inline)) uint32_t lookup(const Key& k, size_t& slot) const {
    const size_t mask = slots_.size() - 1;
    for (slot = hash(k) & mask;; slot = (slot + 1) & mask) {
      const uint32_t s = slots_[slot];
      if (s == 0) return kNone;
      if (same(keys_[s - 1], k)) return s - 1;
    }
  }
  uint32_t add(const Key& k, size_t slot, std::string name);
  void grow();

  std::vector<Key> keys_;           // by id
  std::vector<std::string> names_;  // by id
  std::vector<uint32_t> slots_;     // open addressing: id + 1, 0 empty
};

}  // namespace kq
