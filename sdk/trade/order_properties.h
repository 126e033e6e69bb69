// What every trading request that leaves carries in its `properties` map:
// the terminal information the host program registered with kqi_set_mfp,
// and the two entries that mark the request as coming from the API.
#pragma once

#include <google/protobuf/map.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kq {

using Properties = google::protobuf::Map<std::string, std::string>;
using TerminalPairs = std::vector<std::pair<std::string, std::string>>;

// The entries as registered when it was made: for a list of orders, one
// read of the registry for all of them. Callable from any thread.
class OrderProperties {
 public:
  OrderProperties();
  // Inserts the terminal pairs (in the order registered; of two pairs with
  // one key the first wins), then "origin_product" = "TALVERN" and
  // "origin_module" = "API"; an entry already present keeps its value.
  void apply(Properties* properties) const;

  // The entries apply() adds to an empty map, as the bytes of map entries of
  // field `field_number` of the message that holds the map: written behind
  // an encoded message whose own map is empty they read as apply() on it,
  // and a batch of orders takes them without a map insert per entry.
  std::string encoded_entries(int field_number) const;

 private:
  friend TerminalPairs terminal_info();
  std::shared_ptr<const TerminalPairs> pairs_;
};

// OrderProperties().apply(properties).
void set_properties(Properties* properties);

// The registered terminal pairs, in order (tests and diagnostics).
TerminalPairs terminal_info();

}  // namespace kq
