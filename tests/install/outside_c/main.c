/* A user's first strategy, in C, outside the repository: connects, buys 100
 * shares of SHSE.600000 at market on its first tick and stops once the fill
 * has come back. Prints "fill <symbol> <volume> at <price>". Given a NATS
 * URL as well, it also enables the message bus, publishes "hello" on
 * "install.check" and waits for it to come back: "bus <subject> <body>". */
#include <stdio.h>
#include <string.h>

#include "kqcsdk.h"

static int placed = 0;
static int filled = 0;
static int bus_enabled = 0;
static int bus_back = 0;

static void stop_when_done(void) {
  if (filled && (!bus_enabled || bus_back)) kqi_stop();
}

static void on_event(const char* name, const void* data, int size) {
  if (strcmp(name, "data.api.Tick") == 0 && size == (int)sizeof(Tick) && !placed) {
    Order order;
    Order* accepted = NULL;
    int count = 0;
    memset(&order, 0, sizeof order);
    snprintf(order.symbol, sizeof order.symbol, "%s", "SHSE.600000");
    order.side = 1;
    order.position_effect = 1;
    order.order_type = 2;
    order.order_style = 1;
    order.volume = 100;
    placed = 1;
    if (kqi_place_order(&order, 1, 0, &accepted, &count) != 0 || count != 1) {
      printf("order failed: %s\n", kqi_get_ext_errormsg());
      kqi_stop();
    }
  } else if (strcmp(name, "core.api.ExecRpt") == 0 && size == (int)sizeof(ExecRpt)) {
    const ExecRpt* e = (const ExecRpt*)data;
    printf("fill %s %lld at %.2f\n", e->symbol, e->volume, e->price);
    filled = 1;
    stop_when_done();
  } else if (strcmp(name, "customized_message") == 0) {
    /* core.api.CustomizedMessage: field 1 the subject, field 2 the body;
     * short texts, so one-byte lengths. */
    const unsigned char* p = (const unsigned char*)data;
    if (size >= 4 && p[0] == 0x0a && 4 + p[1] <= size && p[2 + p[1]] == 0x12 &&
        4 + p[1] + p[3 + p[1]] == size) {
      printf("bus %.*s %.*s\n", (int)p[1], (const char*)p + 2, (int)p[3 + p[1]], (const char*)p + 4 + p[1]);
    }
    bus_back = 1;
    stop_when_done();
  }
}

int main(int argc, char** argv) {
  int rc;
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s HOST:PORT [NATS_URL]\n", argv[0]);
    return 2;
  }
  kqi_set_token("install-test");
  kqi_set_strategy_id("install-test");
  kqi_set_mode(1);
  kqi_set_serv_addr(argv[1]);
  kqi_set_event_callback(on_event);
  if (argc == 3) {
    bus_enabled = 1;
    kqi_set_bus_info(argv[2], NULL, NULL);
    kqi_add_bus_topic("install.check");
  }
  rc = kqi_init();
  if (rc != 0) {
    printf("init failed %d %s\n", rc, kqi_get_ext_errormsg());
    return 1;
  }
  if (kqi_subscribe("SHSE.600000", "tick", false) != 0) return 1;
  printf("library %s\n", kqi_get_c_version());
  if (bus_enabled && kqi_send_msg_to_bus("install.check", "hello") != 0) return 1;
  rc = kqi_run();
  return rc == 0 && filled && (!bus_enabled || bus_back) ? 0 : 1;
}
