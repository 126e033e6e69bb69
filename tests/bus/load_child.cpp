// The child process of the bus-loading test: opens the SDK library at the
// path given, as a program that links it would find it, and starts it live
// with a bus configured. Prints "rc <kqi_init's code>" and "message <the
// extended message>".
#include <dlfcn.h>

#include <cstdio>

#include "kqcsdk.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY HOST:PORT\n", argv[0]);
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
  KQ_RESOLVE(kqi_init)
  KQ_RESOLVE(kqi_get_ext_errormsg)
#undef KQ_RESOLVE
  kqi_set_token_("tok");
  kqi_set_strategy_id_("strat-1");
  kqi_set_serv_addr_(argv[2]);
  kqi_set_mode_(1);
  kqi_set_bus_info_("nats://127.0.0.1:1", nullptr, nullptr);
  const int rc = kqi_init_();
  std::printf("rc %d\nmessage %s\n", rc, kqi_get_ext_errormsg_());
  std::fflush(stdout);
  return 0;
}
