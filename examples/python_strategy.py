#!/usr/bin/python3
"""A small live strategy in Python through cbridge: subscribes to ticks and
one-minute bars of two symbols, prints every event as one line, asks for the
last hour of bars, places one market order on the first tick of SHSE.600000
and prints the order and fill events that come back, and stops after a number
of events (not before its order is done) or on Ctrl-C. Its last line sums the
run up ("summary ticks=... fills=...").

    python_strategy.py [--serv-addr HOST:PORT] [--events N] [--token T]   (--help)

It runs on /usr/bin/python3 (the Python cbridge is built for) and needs on
PYTHONPATH:
- the directory of cbridge, beside libkq3-c.so (installed: <prefix>/lib;
  in the build tree: build/sdk);
- the platform's own Python package `kq`, which cbridge imports when it
  loads (this repository's tests/python/kq_standin is a stand-in for tests
  and demos, never to be installed);
- the Python classes of the platform's messages (installed:
  <prefix>/share/kq3-c/python_messages; in the build tree:
  build/python_messages).
scripts/demo sets it. Requests and replies are serialized protobuf messages;
events arrive as (name, payload bytes) in one handler, on this thread,
inside py_kqi_run.
"""
import argparse
import signal
import sys
import time

import account_pb2
import cbridge
import data_pb2
import history.service_pb2 as history_pb2

SYMBOLS = "SHSE.600000,SZSE.000001"


def china_time(seconds):
    # China time is UTC+8 whatever the host's zone.
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds + 8 * 3600))


def failure(code):
    """A failed call's code, its text and the library's extended message
    (which address, what went wrong)."""
    text = cbridge.py_kqi_strerror(code).decode("utf-8", "replace")
    detail = cbridge.py_kqi_get_ext_errormsg().decode("utf-8", "replace")
    return f"{code} {text} {detail}"


# Order states that end an order: filled, cancelled, rejected.
DONE = (3, 5, 8)


class Strategy:
    def __init__(self, limit):
        self.limit = limit
        self.events = 0
        self.order_placed = False
        self.order_done = False
        # For the summary.
        self.ticks = self.bars = self.history_bars = self.fills = self.filled_volume = 0
        self.fill_value = 0.0

    def place_order(self, symbol):
        """One market buy of 100 shares; its states and fill come back later
        as events. The strategy's only account takes it."""
        self.order_placed = True
        order = account_pb2.Order(symbol=symbol, side=1, position_effect=1, order_type=2, order_style=1,
                                  volume=100)
        status, reply = cbridge.py_kqi_place_order(account_pb2.Orders(data=[order]).SerializeToString())
        accepted = account_pb2.Orders.FromString(reply).data if status == cbridge.CSDK_OPERATE_SUCCESS else []
        if len(accepted) != 1:
            print(f"place order failed {failure(status)}")
            self.order_done = True
            return
        a = accepted[0]
        print(f"placed {a.cl_ord_id} {a.symbol} volume={a.volume} account={a.account_id}")

    def on_event(self, name, payload):
        if name == "data.api.Tick":
            t = data_pb2.Tick.FromString(payload)
            self.ticks += 1
            q = t.quotes[0] if t.quotes else data_pb2.Quote()
            at = (t.created_at.seconds * 10**9 + t.created_at.nanos) / 1e9
            print(f"tick {t.symbol} price={t.price:.2f} last_volume={t.last_volume} "
                  f"bid1={q.bid_p:.2f} ask1={q.ask_p:.2f} at={at:.3f}")
            if not self.order_placed and t.symbol == "SHSE.600000":
                self.place_order(t.symbol)
        elif name == "data.api.Bar":
            b = data_pb2.Bar.FromString(payload)
            self.bars += 1
            print(f"bar {b.symbol} {b.frequency} open={b.open:.2f} close={b.close:.2f} high={b.high:.2f} "
                  f"low={b.low:.2f} volume={b.volume:.0f} eob={china_time(b.eob.seconds)}")
        elif name == "core.api.Order":
            o = account_pb2.Order.FromString(payload)
            print(f"order {o.cl_ord_id} {o.symbol} status={o.status} filled={o.filled_volume} "
                  f"vwap={o.filled_vwap:.2f}")
            if o.status in DONE:
                self.order_done = True
        elif name == "core.api.ExecRpt":
            e = account_pb2.ExecRpt.FromString(payload)
            self.fills += 1
            self.filled_volume += e.volume
            self.fill_value += e.price * e.volume
            print(f"execrpt {e.cl_ord_id} {e.symbol} price={e.price:.2f} volume={e.volume}")
        else:
            # Text events ("init", "md-connected", "error", ...) carry raw text.
            print(f"event {name} {payload.decode('utf-8', 'replace')}")
        sys.stdout.flush()
        self.events += 1
        if self.events >= self.limit and (not self.order_placed or self.order_done):
            cbridge.py_kqi_stop()


def query_last_hour(strategy):
    now = int(time.time())
    req = history_pb2.GetHistoryBarsReq(symbols=SYMBOLS, frequency="60s", start_time=china_time(now - 3600),
                                        end_time=china_time(now))
    status, reply = cbridge.py_kqi_history_bars_pb(req.SerializeToString())
    if status != cbridge.CSDK_OPERATE_SUCCESS:
        print(f"history error {failure(status)}")
        return status
    bars = data_pb2.Bars.FromString(reply)
    strategy.history_bars = len(bars.data)
    line = f"history {len(bars.data)} bars of the last hour"
    if bars.data:
        last = bars.data[-1]
        line += f", last {last.symbol} close={last.close:.2f} eob={china_time(last.eob.seconds)}"
    print(line)
    return 0


def main():
    parser = argparse.ArgumentParser(
        description="A live strategy in Python through cbridge: ticks and one-minute bars of SHSE.600000 and "
                    "SZSE.000001, the last hour of bars, one market order on the first tick of SHSE.600000.")
    parser.add_argument("--serv-addr", metavar="HOST:PORT",
                        help="discovery address of the platform (not given: the library's, 127.0.0.1:7001)")
    parser.add_argument("--events", type=int, default=40, metavar="N",
                        help="events before the strategy stops, not before its order is done (default 40)")
    parser.add_argument("--token", default="demo-token", help="the user's token (default demo-token)")
    args = parser.parse_args()
    if args.events < 1:
        parser.error("--events needs a number from 1")

    strategy = Strategy(args.events)
    # A stop instead of KeyboardInterrupt, so the run ends cleanly. A Python
    # signal handler runs when this thread next runs Python code: in the
    # handler of the next event (ticks keep coming), or when py_kqi_run
    # returns.
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: cbridge.py_kqi_stop())

    cbridge.py_kqi_set_token(args.token)
    cbridge.py_kqi_set_strategy_id(b"demo-strategy")
    cbridge.kqi_set_mode(1)
    if args.serv_addr:
        cbridge.py_kqi_set_serv_addr(args.serv_addr)
    cbridge.py_kqi_set_data_callback(strategy.on_event)

    rc = cbridge.kqi_init()
    if rc != 0:
        print(f"init failed {failure(rc)}")
        return 1
    for frequency in ("tick", "60s"):
        rc = cbridge.py_kqi_subscribe(SYMBOLS, frequency, False)
        if rc != 0:
            print(f"subscribe {frequency} failed {failure(rc)}")
            return 1
    if query_last_hour(strategy) != 0:
        return 1

    rc = cbridge.py_kqi_run()
    print(f"stopped after {strategy.events} events, code {rc}")
    s = strategy
    line = (f"summary ticks={s.ticks} bars={s.bars} history_bars={s.history_bars} "
            f"orders={1 if s.order_placed else 0} fills={s.fills}")
    if s.filled_volume:
        line += f" filled={s.filled_volume}@{s.fill_value / s.filled_volume:.2f}"
    print(line)
    return 0 if rc == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
