// A host program that logs through log4cplus itself, with asynchronous
// appending, beside the library:
//   log_host <library> <its own log file> before|after <address>
// configures its logger before the library is loaded (dlopen) or after it,
// then writes 4 x 5000 lines "host <thread> <n>" from four threads while
// its main thread starts the library against <address> (which logs). It
// prints "library <the library's log file>" and "init <kqi_init's code>",
// and returns from main; log4cplus writes what is still queued as the
// program exits.
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <log4cplus/configurator.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kqcsdk.h"

namespace {

void configure(const std::string& file) {
  std::istringstream properties(
      "log4cplus.rootLogger=INFO, HOST\n"
      "log4cplus.appender.HOST=log4cplus::FileAppender\n"
      "log4cplus.appender.HOST.File=" + file + "\n"
      "log4cplus.appender.HOST.AsyncAppend=true\n"
      "log4cplus.appender.HOST.layout=log4cplus::PatternLayout\n"
      "log4cplus.appender.HOST.layout.ConversionPattern=%m%n\n");
  log4cplus::PropertyConfigurator config(properties);
  config.configure();
}

// The library's log file: the one of this process's descriptors that names
// a file of the library's.
std::string library_log_file() {
  DIR* d = opendir("/proc/self/fd");
  std::string found;
  for (dirent* e; d && (e = readdir(d));) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::strncmp(target, "/tmp/kqsdk.", 11) == 0) found = target;
  }
  if (d) closedir(d);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s LIBRARY HOST_LOG before|after ADDRESS\n", argv[0]);
    return 2;
  }
  const bool before = std::strcmp(argv[3], "before") == 0;
  if (before) configure(argv[2]);
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::printf("dlopen %s\n", dlerror());
    return 1;
  }
  if (!before) configure(argv[2]);
#define KQ_RESOLVE(name) auto name##_ = reinterpret_cast<decltype(&name)>(dlsym(lib, #name));
  KQ_RESOLVE(kqi_set_token)
  KQ_RESOLVE(kqi_set_serv_addr)
  KQ_RESOLVE(kqi_set_mode)
  KQ_RESOLVE(kqi_init)
#undef KQ_RESOLVE
  if (!kqi_set_token_ || !kqi_set_serv_addr_ || !kqi_set_mode_ || !kqi_init_) {
    std::printf("missing entry points\n");
    return 1;
  }

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      log4cplus::Logger host = log4cplus::Logger::getInstance("host");
      for (int n = 0; n < 5000; ++n) LOG4CPLUS_INFO(host, "host " << t << " " << n);
    });
  kqi_set_token_("tok");
  kqi_set_serv_addr_(argv[4]);
  kqi_set_mode_(1);
  const int rc = kqi_init_();
  for (auto& th : threads) th.join();
  std::printf("library %s\ninit %d\n", library_log_file().c_str(), rc);
  return 0;
}
