"""A live run through cbridge against mosquitto and the local platform:
connection events during kqi_init, ticks and bars through py_kqi_run, a query
from inside the handler, a handler failure that the run survives, and a stop
from the handler."""
import time

import data_pb2
import history.service_pb2 as history_pb2

from conftest import SYMBOLS, assert_none_lost


def china(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds + 8 * 3600))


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
    assert all(len(got) >= 10 for got in ticks.values())
    assert_none_lost(local_platform.published, ticks)
    assert {b.symbol for b in bars} <= set(SYMBOLS) and all(b.frequency == "60s" for b in bars)
    status, reply = history[0]
    assert status == 0 and len(data_pb2.Bars.FromString(reply).data) > 0
