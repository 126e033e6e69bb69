/*
 * Interns symbols in an open-addressing table: a slot holds id + 1 (0 is empty), and a lookup
 * probes linearly from the key's hash. On a miss, the key and name are appended under the next id,
 * in the slot where probing stopped. The slots double once they are more than half full.
 */
#include "backtest/symbol_table.h"

namespace kq {

static_assert(LEN_SYMBOL / 8 == 4, "the hash reads four words");

SymbolTable::SymbolTable() : slots_(64, 0) {}

uint32_t SymbolTable::add(const Key& k, size_t slot, std::string name) {
  const uint32_t id = size();
  keys_.push_back(k);
  names_.push_back(std::move(name));
  slots_[slot] = id + 1;
  if (2 * keys_.size() > slots_.size()) grow();  // at most half full: probes stay short
  return id;
}

void SymbolTable::grow() {
  std::vector<uint32_t> slots(slots_.size() * 2, 0);
  const size_t mask = slots.size() - 1;
  for (uint32_t id = 0; id < keys_.size(); ++id) {
    size_t slot = hash(keys_[id]) & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = id + 1;
  }
  slots_.swap(slots);
}

uint32_t SymbolTable::intern(std::string_view symbol) {
  // A longer text would not fit the key with room for a terminator, and an embedded NUL would give
  // the key of a shorter text.
  if (symbol.size() >= LEN_SYMBOL || symbol.find('\0') != std::string_view::npos) return kNone;
  const Key k = key_of_text(symbol);
  size_t slot;
  const uint32_t found = lookup(k, slot);
  return found != kNone ? found : add(k, slot, std::string(symbol));
}

uint32_t SymbolTable::find(std::string_view symbol) const {
  if (symbol.size() >= LEN_SYMBOL || symbol.find('\0') != std::string_view::npos) return kNone;
  size_t slot;
  return lookup(key_of_text(symbol), slot);
}

}  // namespace kq
