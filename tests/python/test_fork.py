"""A forked child of a program that imported cbridge ends however it ends
(sys.exit, os._exit, the end of the script) without calling the library,
with or without a live session; the live parent keeps its connections and
every tick. A multiprocessing pool's workers forked from a parent whose
session is open are refused it at once, and leave the parent's calls alone;
workers that start afresh open their own. Each case runs in a fresh
interpreter with a bound, so a child that never ends fails instead of
hanging the suite."""
import json
import subprocess
import sys

import pytest

from conftest import assert_none_lost, python_env, run_python

# fork_and_reap(end): forks; the child ends as `end` says ("end-of-script":
# the function returns and the script runs to its end); the parent waits up
# to 20 s and prints "child <end> exited <code>" or "child <end> hung".
FORK = ("import os, sys, time\n"
        "def fork_and_reap(end):\n"
        "    sys.stdout.flush()\n"
        "    pid = os.fork()\n"
        "    if pid == 0:\n"
        "        if end == 'sys.exit':\n"
        "            sys.exit(0)\n"
        "        if end == 'os._exit':\n"
        "            os._exit(0)\n"
        "        return True\n"
        "    since = time.monotonic()\n"
        "    while time.monotonic() - since < 20:\n"
        "        done, status = os.waitpid(pid, os.WNOHANG)\n"
        "        if done:\n"
        "            print('child', end, 'exited', os.waitstatus_to_exitcode(status), flush=True)\n"
        "            return False\n"
        "        time.sleep(0.001)\n"
        "    print('child', end, 'hung', flush=True)\n"
        "    os.kill(pid, 9)\n"
        "    os.waitpid(pid, 0)\n"
        "    return False\n")


def run(code, args=()):
    r = run_python(code, timeout=90, args=args)
    assert r.returncode == 0, r.stderr
    return r.stdout.splitlines()


@pytest.mark.parametrize("end", ["sys.exit", "os._exit", "end-of-script"])
def test_child_ends_after_import(end):
    out = run(FORK + "import cbridge\n"
                     "fork_and_reap(sys.argv[1])\n", args=(end,))
    assert out == [f"child {end} exited 0"]


# Live against the platform at sys.argv[1]: 20 ticks through py_kqi_run,
# a child forked outside the run (ticks keep arriving meanwhile), 20 more
# ticks; prints the child's end and, as JSON, the events and the ticks.
LIVE = FORK + """import json, cbridge as cb, data_pb2
events, ticks = [], {}
def handler(name, payload):
    events.append(name)
    if name == 'data.api.Tick':
        t = data_pb2.Tick.FromString(payload)
        ticks.setdefault(t.symbol, []).append(f"{(t.created_at.seconds * 10**9 + t.created_at.nanos) / 1e9:.3f}")
        if sum(map(len, ticks.values())) % 20 == 0:
            cb.py_kqi_stop()
cb.py_kqi_set_token(b'demo-token')
cb.py_kqi_set_serv_addr(sys.argv[1].encode())
cb.kqi_set_mode(1)
cb.py_kqi_set_data_callback(handler)
assert cb.kqi_init() == 0
assert cb.py_kqi_subscribe(b'SHSE.600000,SZSE.000001', b'tick', False) == 0
assert cb.py_kqi_run() == 0
fork_and_reap('sys.exit')
assert cb.py_kqi_run() == 0
print(json.dumps({'events': events, 'ticks': ticks}))
"""


def test_child_of_a_live_session_ends_and_the_session_keeps_every_tick(local_platform):
    out = run(LIVE, args=(local_platform.address,))
    assert out[0] == "child sys.exit exited 0"
    seen = json.loads(out[1])
    events, ticks = seen["events"], seen["ticks"]
    assert events.count("md-connected") == 1 and not [e for e in events if "disconnected" in e or e == "error"]
    assert sum(map(len, ticks.values())) == 40
    assert_none_lost(local_platform.published, ticks)


# A multiprocessing pool of 4 workers over the start method sys.argv[2], for
# the platform at sys.argv[1]. The parent sets itself up; with sys.argv[4]
# "opened" it makes its own query (its session is open by the time a worker
# is forked), then a thread of its keeps querying every 50 ms while the pool
# works and for sys.argv[3] s after the pool ended. Each worker sets itself
# up (token, address) and makes one query; the barrier holds each worker on
# its task until all 4 made theirs, so every worker takes exactly one.
# Prints, as JSON, the parent's pid and first status, the workers' results
# (or what ended the pool) and the parent's queries as [status, seconds,
# after the pool].
POOL = """import json, multiprocessing, os, sys, threading, time
import cbridge as cb
import data_pb2
import history.service_pb2 as history_pb2

def china(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds + 8 * 3600))

def bars_request():
    now = int(time.time())
    req = history_pb2.GetHistoryBarsReq(symbols="SHSE.600000", frequency="60s",
                                        start_time=china(now - 3600), end_time=china(now))
    return req.SerializeToString()

def set_up(address, barrier):
    global BARRIER
    BARRIER = barrier
    cb.py_kqi_set_token(b"demo-token")
    cb.py_kqi_set_serv_addr(address.encode())

def query(_):
    since = time.monotonic()
    status, reply = cb.py_kqi_history_bars_pb(bars_request())
    took = time.monotonic() - since
    message = cb.py_kqi_get_ext_errormsg().decode()
    bars = data_pb2.Bars.FromString(reply).data if reply else []
    BARRIER.wait(timeout=40)
    return {"pid": os.getpid(), "status": status, "took": took, "message": message, "reply": reply is not None,
            "bars": len(bars), "symbols": sorted({b.symbol for b in bars}),
            "version": cb.kqi_get_c_version().decode(), "strerror": cb.py_kqi_strerror(1030).decode()}

if __name__ == "__main__":
    address, method, after, opened = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4] == "opened"
    set_up(address, None)
    first = cb.py_kqi_history_bars_pb(bars_request())[0] if opened else None
    parent, ended, stop = [], [], threading.Event()

    def keep_querying():
        while not stop.is_set():
            since = time.monotonic()
            status = cb.py_kqi_history_bars_pb(bars_request())[0]
            parent.append([status, time.monotonic() - since, bool(ended)])
            stop.wait(0.05)

    thread = threading.Thread(target=keep_querying, daemon=True)
    if opened:
        thread.start()
    ctx = multiprocessing.get_context(method)
    try:
        with ctx.Pool(4, initializer=set_up, initargs=(address, ctx.Barrier(4))) as pool:
            workers = pool.map_async(query, range(4)).get(timeout=60)
            pool.close()
            pool.join()
    except multiprocessing.TimeoutError:
        workers, after = "pool timed out", 0
    except Exception as e:
        workers, after = repr(e), 0
    ended.append(time.monotonic())
    time.sleep(after)
    stop.set()
    if opened:
        thread.join(60)
    print(json.dumps({"pid": os.getpid(), "first": first, "workers": workers, "parent": parent,
                      "parent_stuck": thread.is_alive()}), flush=True)
"""


def run_pool(tmp_path, address, method, after, opened=True):
    script = tmp_path / "pool.py"
    script.write_text(POOL)
    r = subprocess.run([sys.executable, str(script), address, method, str(after), "opened" if opened else "fresh"],
                       env=python_env(), capture_output=True, text=True, timeout=150)
    assert r.returncode == 0, r.stderr
    seen = json.loads(r.stdout.splitlines()[-1])
    assert seen["first"] == (0 if opened else None)
    assert isinstance(seen["workers"], list), seen["workers"]
    assert len({w["pid"] for w in seen["workers"]} | {seen["pid"]}) == 5
    return seen


def assert_parent_kept_its_pace(seen):
    # A reply the child took off the shared socket left the parent's call
    # waiting for gRPC's keep-alive (a ping every 3 s, given up 9 s later):
    # 12 s or more. Well under that is a call that never waited so.
    assert not seen["parent_stuck"]
    assert seen["parent"] and all(status == 0 for status, _, _ in seen["parent"]), seen["parent"]
    assert max(took for _, took, _ in seen["parent"]) < 8, seen["parent"]


def test_fork_pool_workers_are_refused_at_once_and_the_parent_keeps_its_pace(local_platform, tmp_path):
    # The parent keeps querying for 12 s after its workers ended: a ping
    # whose answer a child took ends the parent's connection only at the
    # keep-alive timeout, after the pool may be gone.
    seen = run_pool(tmp_path, local_platform.address, "fork", 12)
    for w in seen["workers"]:
        assert (w["status"], w["reply"], w["bars"]) == (1030, False, 0), w
        assert w["message"].startswith("kqi_history_bars_pb: not supported in a forked child: "), w
        assert f" belong to process {seen['pid']}, " in w["message"], w
        assert w["took"] < 5, w
        # what touches only the process's own settings and texts still works
        assert w["version"] == "3.9.3" and w["strerror"] == "该函数不支持在当前策略运行模式", w
    assert any(after for _, _, after in seen["parent"])
    assert_parent_kept_its_pace(seen)


# Workers that start afresh: those of a new program (spawn; forkserver's
# server imports the script, and with it cbridge, but opens no session),
# and those forked from a parent that has made its settings but opened
# nothing yet.
@pytest.mark.parametrize("method,parent_opened", [("spawn", True), ("forkserver", True), ("fork", False)])
def test_pool_workers_that_start_afresh_get_their_own_data(local_platform, tmp_path, method, parent_opened):
    seen = run_pool(tmp_path, local_platform.address, method, 0, parent_opened)
    for w in seen["workers"]:
        assert (w["status"], w["reply"], w["message"]) == (0, True, ""), w
        assert w["bars"] >= 1 and w["symbols"] == ["SHSE.600000"], w
    if parent_opened:
        assert_parent_kept_its_pace(seen)
