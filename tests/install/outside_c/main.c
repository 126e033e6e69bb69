/* A user's first strategy, in C, outside the repository: connects, buys 100
 * shares of SHSE.600000 at market on its first tick and stops once the fill
 * has come back. Prints "fill <symbol> <volume> at <price>". */
#include <stdio.h>
#include <string.h>

#include "kqcsdk.h"

static int placed = 0;
static int filled = 0;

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
    kqi_stop();
  }
}

int main(int argc, char** argv) {
  int rc;
  if (argc != 2) {
    fprintf(stderr, "usage: %s HOST:PORT\n", argv[0]);
    return 2;
  }
  kqi_set_token("install-test");
  kqi_set_strategy_id("install-test");
  kqi_set_mode(1);
  kqi_set_serv_addr(argv[1]);
  kqi_set_event_callback(on_event);
  rc = kqi_init();
  if (rc != 0) {
    printf("init failed %d %s\n", rc, kqi_get_ext_errormsg());
    return 1;
  }
  if (kqi_subscribe("SHSE.600000", "tick", false) != 0) return 1;
  printf("library %s\n", kqi_get_c_version());
  rc = kqi_run();
  return rc == 0 && filled ? 0 : 1;
}
