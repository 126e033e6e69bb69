// kq-fault-platform [--unavailable | --unparsable] [--slow-discovery MS] [--slow-orders MS]:
// a platform whose data and trade calls fail, for the Python tests of calls
// that wait on a failing service. Discovery lists every service at this
// process, the user centre is in plain-token mode and the strategy has one
// account, "demo-account"; the history ticks, latest price and order
// placement answer empty replies, and so does the terminal's instrument list.
//
// With --unavailable those three answer UNAVAILABLE instead, which the
// library's retry loop keeps retrying, until SIGUSR2; with --unparsable they
// answer OK with replies that do not parse (GBK text in a string field). --slow-discovery makes
// the user centre, discovery's first call, answer MS milliseconds late (each
// time, printing "asked GetEntry" as the call arrives, so a test knows when
// discovery waits), --slow-orders the placement. (A frozen platform is this
// process stopped with SIGSTOP.) It prints "ready <address>" once serving and
// runs until SIGTERM; a bad command line ends it with status 2.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "fake_server.h"
#include "history_fakes.h"
#include "latest_price_fakes.h"
#include "live_platform_fakes.h"
#include "raw_services.h"
#include "trading_fakes.h"

namespace {

std::atomic<bool> g_unavailable{false};

kqfake::Response answer_unless_unavailable() {
  return kqfake::Response::compute([](const std::string&, std::string* reply) {
    if (g_unavailable.load()) return grpc::Status(grpc::StatusCode::UNAVAILABLE, "service unavailable");
    reply->clear();  // an empty message is a valid reply of every type
    return grpc::Status::OK;
  });
}

}  // namespace

int main(int argc, char** argv) {
  int slow_discovery_ms = 0;
  int slow_orders_ms = 0;
  bool unparsable = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    int* delay = arg == "--slow-discovery" ? &slow_discovery_ms : arg == "--slow-orders" ? &slow_orders_ms : nullptr;
    if (arg == "--unavailable") {
      g_unavailable.store(true);
      continue;
    }
    if (arg == "--unparsable") {
      unparsable = true;
      continue;
    }
    if (delay && i + 1 < argc && (*delay = std::atoi(argv[++i])) > 0) continue;
    std::cerr << "usage: kq-fault-platform [--unavailable | --unparsable] [--slow-discovery MS] [--slow-orders MS]\n";
    return 2;
  }
  // Taken by this thread alone: every thread made later inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGUSR2, SIGTERM, SIGINT}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  kqfake::LivePlatformFakes platform;
  kqfake::FakeHistory history;
  kqfake::FakeLatestPrice latest;
  kqfake::FakeTrade trade;
  // The same three services, as bytes that do not parse.
  kqfake::RawServices raw({kqfake::service_of<history::api::HistoryService>(),
                           kqfake::service_of<separate::api::SeparateDataService>(),
                           kqfake::service_of<trade::api::TradeService>()});
  kqfake::FakeServer server;
  platform.add_to(server);
  if (unparsable) {
    server.add(&raw);
    for (const std::string path : {"/history.api.HistoryService/GetHistoryTicks",
                                   "/separate.api.SeparateDataService/LatestPrice",
                                   "/trade.api.TradeService/PlaceOrders"})
      raw.script.set_default(path, kqfake::unparsable_reply(path));
  } else {
    server.add(&history);
    server.add(&latest);
    server.add(&trade);
  }
  if (!server.start()) {
    std::cerr << "cannot listen\n";
    return 1;
  }
  // No live connection is made: the brokers' port is never dialled.
  platform.serve(server, 1, {"demo-account"});
  history.script.set_default("GetHistoryTicks", answer_unless_unavailable());
  latest.script.set_default("LatestPrice", answer_unless_unavailable());
  trade.script.set_default("PlaceOrders", answer_unless_unavailable().after(slow_orders_ms));
  platform.term.script.set_default("GetInstruments", kqfake::Response::ok(data::api::Instruments()));
  // The user centre's usual answer (none: plain-token mode), late.
  if (slow_discovery_ms > 0)
    platform.termext.script.set_default(
        "GetEntry", kqfake::Response::compute([slow_discovery_ms](const std::string&, std::string*) {
          std::cout << "asked GetEntry" << std::endl;
          std::this_thread::sleep_for(std::chrono::milliseconds(slow_discovery_ms));
          return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "");
        }));
  std::cout << "ready " << server.address() << std::endl;

  for (;;) {
    int s = 0;
    sigwait(&signals, &s);
    if (s != SIGUSR2) break;
    g_unavailable.store(false);
  }
  server.stop();
  return 0;
}
