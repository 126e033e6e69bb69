// The child process of the loading tests: opens the SDK library at the
// path given, as a program that links it would find it, and starts it live
// with the one front it loads at run time configured: the message bus
// ("bus") or a CTP front ("ctp"). Prints "rc <kqi_init's code>",
// "message <the extended message>" and "shim <the file the CTP shim was
// loaded from>" (empty when none was).
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kqcsdk.h"

namespace {

int find_shim(dl_phdr_info* info, size_t, void* out) {
  static const char kName[] = "/libthostmd_wrap.so";
  const size_t n = info->dlpi_name ? std::strlen(info->dlpi_name) : 0;
  if (n >= sizeof kName - 1 && std::strcmp(info->dlpi_name + n - (sizeof kName - 1), kName) == 0) {
    *static_cast<std::string*>(out) = info->dlpi_name;
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "bus") != 0 && std::strcmp(argv[3], "ctp") != 0)) {
    std::fprintf(stderr, "usage: %s LIBRARY HOST:PORT bus|ctp\n", argv[0]);
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::printf("dlopen %s\n", dlerror());
    return 1;
  }
#define KQ_RESOLVE(name)                                                  \
  auto name##_ = reinterpret_cast<decltype(&name)>(dlsym(lib, #name));    \
  if (!name##_) {                                                         \
    std::printf("missing %s\n", #name);                                   \
    return 1;                                                             \
  }
  KQ_RESOLVE(kqi_set_token)
  KQ_RESOLVE(kqi_set_strategy_id)
  KQ_RESOLVE(kqi_set_serv_addr)
  KQ_RESOLVE(kqi_set_mode)
  KQ_RESOLVE(kqi_set_bus_info)
  KQ_RESOLVE(kqi_set_ctp_md_info)
  KQ_RESOLVE(kqi_init)
  KQ_RESOLVE(kqi_get_ext_errormsg)
#undef KQ_RESOLVE
  kqi_set_token_("tok");
  kqi_set_strategy_id_("strat-1");
  kqi_set_serv_addr_(argv[2]);
  kqi_set_mode_(1);
  if (std::strcmp(argv[3], "bus") == 0)
    kqi_set_bus_info_("nats://127.0.0.1:1", nullptr, nullptr);
  else
    kqi_set_ctp_md_info_("127.0.0.1:41205", "investor", "pw");
  const int rc = kqi_init_();
  std::string shim;
  dl_iterate_phdr(find_shim, &shim);
  std::printf("rc %d\nmessage %s\nshim %s\n", rc, kqi_get_ext_errormsg_(), shim.c_str());
  std::fflush(stdout);
  // The library's threads may be running: leave without the exit handlers.
  std::_Exit(0);
}
