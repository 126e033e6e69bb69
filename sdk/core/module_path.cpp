/*
 * Asks the dynamic loader which loaded object holds current_module_directory, resolves symlinks
 * when realpath succeeds, and returns that file's directory.
 */
#include "core/module_path.h"

#include <dlfcn.h>
#include <limits.h>

#include <cstdlib>

#include "core/logging.h"

namespace kq {

std::string current_module_directory() {
  Dl_info info;
  std::string path;
  if (dladdr(reinterpret_cast<void*>(&current_module_directory), &info) && info.dli_fname) {
    char buf[PATH_MAX];
    path = realpath(info.dli_fname, buf) ? buf : info.dli_fname;
  }
  KQ_LOG_INFO("ModulePath path: " << path);
  size_t slash = path.rfind('/');
  // A path without a slash, including the empty one left by a failed lookup, gives ".".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace kq
