// What every trading request that leaves carries in its `properties` map:
// the terminal information the host program registered with kqi_set_mfp,
// and the two entries that mark the request as coming from the API.
#pragma once

#include <google/protobuf/map.h>

#include <string>
#include <utility>
#include <vector>

namespace kq {

using Properties = google::protobuf::Map<std::string, std::string>;

// Inserts the terminal pairs (in the order registered; of two pairs with
// one key the first wins), then "origin_product" = "TALVERN" and
// "origin_module" = "API"; an entry already present keeps its value.
// Callable from any thread.
void set_properties(Properties* properties);

// The registered terminal pairs, in order (tests and diagnostics).
std::vector<std::pair<std::string, std::string>> terminal_info();

}  // namespace kq
