// Where the SDK's own code was loaded from: the libraries it loads at run
// time (libnats.so, the CTP shim) sit beside it.
#pragma once

#include <string>

namespace kq {

// The directory of the file that holds this code (libkq3-c.so, or the
// program when linked statically), without a trailing slash; "." when it
// cannot be told.
std::string current_module_directory();

}  // namespace kq
