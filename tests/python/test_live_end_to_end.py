"""A live run through cbridge against mosquitto and the local platform:
connection events during kqi_init, ticks and bars through py_kqi_run, a query
from inside the handler, a handler failure that the run survives, and a stop
from the handler."""
import time

import data_pb2
import history.service_pb2 as history_pb2

SYMBOLS = ["SHSE.600000", "SZSE.000001"]


def china(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds + 8 * 3600))


def published_ticks(path):
    """The stamps of the ticks the platform sent, per symbol: its lines,
    less those it marked unsent."""
    ticks = {s: [] for s in SYMBOLS}
    for line in open(path):
        if not line.endswith("\n"):
            break  # being written
        fields = line.split()
        unsent = fields[0] == "unsent"
        kind, symbol, _i, at = fields[unsent:unsent + 4]
        if kind == "tick":
            if unsent:
                assert ticks[symbol][-1] == at  # the mark follows the line it takes back
                ticks[symbol].pop()
            else:
                ticks[symbol].append(at)
    return ticks


def published_ticks_once_recorded(path, got, bound=60):
    """published_ticks, once it holds every tick in `got`. The platform
    writes a tick's line before it sends the tick, so this is at once; the
    bound only ends the wait for a tick that was never recorded."""
    deadline = time.monotonic() + bound
    while True:
        sent = published_ticks(path)
        if all(set(v) <= set(sent[s]) for s, v in got.items()) or time.monotonic() > deadline:
            return sent
        time.sleep(0.05)


def test_live_run(cb, local_platform, capfd, monkeypatch):
    unraisable = []
    monkeypatch.setattr("sys.unraisablehook", lambda u: unraisable.append(u.exc_type))
    events = []
    ticks = {s: [] for s in SYMBOLS}
    bars = []
    history = []

    def handler(name, payload):
        events.append(name)
        if name == "data.api.Tick":
            t = data_pb2.Tick.FromString(payload)
            ticks[t.symbol].append(f"{(t.created_at.seconds * 10**9 + t.created_at.nanos) / 1e9:.3f}")
            if sum(map(len, ticks.values())) == 5:
                raise RuntimeError("the fifth tick fails")
        elif name == "data.api.Bar":
            bars.append(data_pb2.Bar.FromString(payload))
            if len(bars) == 1:
                now = int(time.time())
                req = history_pb2.GetHistoryBarsReq(symbols=",".join(SYMBOLS), frequency="60s",
                                                    start_time=china(now - 600), end_time=china(now))
                history.append(cb.py_kqi_history_bars_pb(req.SerializeToString()))
        if len(bars) >= 2 and all(len(v) >= 10 for v in ticks.values()):
            cb.py_kqi_stop()

    assert cb.py_kqi_set_token(b"demo-token") == 0
    cb.py_kqi_set_strategy_id(b"demo-strategy")
    cb.kqi_set_mode(1)
    cb.py_kqi_set_serv_addr(local_platform.address.encode())
    cb.py_kqi_set_data_callback(handler)
    assert cb.kqi_init() == 0
    assert "md-connected" in events  # delivered during kqi_init, on this thread
    for frequency in (b"tick", b"60s"):
        assert cb.py_kqi_subscribe(",".join(SYMBOLS).encode(), frequency, False) == 0
    started = time.time()
    code = cb.py_kqi_run()
    assert code == 0 == cb.py_kqi_get_stop_error_code()
    assert time.time() - started < 60

    assert "RuntimeError: the fifth tick fails" in capfd.readouterr().err and unraisable == [RuntimeError]
    sent = published_ticks_once_recorded(local_platform.published, ticks)
    for symbol, got in ticks.items():
        assert len(got) >= 10 and len(set(got)) == len(got)
        start = sent[symbol].index(got[0])
        assert sent[symbol][start:start + len(got)] == got, symbol  # none lost, doubled or reordered
    assert {b.symbol for b in bars} <= set(SYMBOLS) and all(b.frequency == "60s" for b in bars)
    status, reply = history[0]
    assert status == 0 and len(data_pb2.Bars.FromString(reply).data) > 0
